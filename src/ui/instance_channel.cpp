#include "ui/instance_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QElapsedTimer>
#include <QPointer>

#include "platform/linux/instance_lock.h"

namespace merovane {

void InstancePeer::Send(const InstanceMessage& answer) const {
  if (server_) server_->Send(id_, answer);
}

bool InstancePeer::Connected() const {
  if (!server_) return false;
  auto it = server_->peers_.find(id_);
  return it != server_->peers_.end() && it->second.socket->state() == QLocalSocket::ConnectedState;
}

InstanceServer::InstanceServer() : InstanceServer(Limits{}) {}

InstanceServer::InstanceServer(Limits limits) : limits_(limits) {
  acceptRetry_.setSingleShot(true);
  connect(&acceptRetry_, &QTimer::timeout, this, [this] {
    if (!notifier_) return;
    notifier_->setEnabled(true);
    Accept();
  });
  sweep_.setInterval(std::max(20, limits_.idleMs / 4));
  connect(&sweep_, &QTimer::timeout, this, [this] { Sweep(); });
}

InstanceServer::~InstanceServer() { Close(); }

bool InstanceServer::Listen(const std::filesystem::path& socketPath) {
  Close();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.native().size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.native().size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A socket file left by an instance that is gone (the lock says nobody listens there now).
  ::unlink(socketPath.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(socketPath.c_str(), 0600) != 0 ||
      ::listen(fd, 64) != 0) {
    ::close(fd);
    return false;
  }
  listenFd_ = fd;
  path_ = socketPath;
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Accept(); });
  return true;
}

void InstanceServer::Close() {
  while (!peers_.empty()) Drop(peers_.begin()->first);
  queue_.clear();
  acceptRetry_.stop();
  sweep_.stop();
  notifier_.reset();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(path_.c_str());
  }
}

void InstanceServer::Accept() {
  while (listenFd_ >= 0) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      if (acceptErrorSaid_) std::fprintf(stderr, "merovane: the instance socket takes connections again\n");
      acceptErrorSaid_ = false;
      Adopt(fd);
      continue;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) return;
    // A peer that gave up before it was taken: the next one may be waiting.
    if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
    // Out of descriptors or memory for now. The connection stays in the socket's queue and the
    // socket stays where second starts and merovane-cli look for it; it is tried again shortly
    // (not at once: the notifier would fire again and again meanwhile).
    ++acceptErrors_;
    if (!acceptErrorSaid_)
      std::fprintf(stderr, "merovane: the instance socket cannot take a connection now (%s); trying again\n",
                   std::strerror(error));
    acceptErrorSaid_ = true;
    if (notifier_) notifier_->setEnabled(false);
    acceptRetry_.start(limits_.acceptRetryMs);
    return;
  }
}

bool InstanceServer::MakeRoom() {
  if (static_cast<int>(peers_.size()) < limits_.maxPeers) return true;
  if (!capSaid_)
    std::fprintf(stderr, "merovane: %d peers on the instance socket at once; the quietest is let go for a new one\n",
                 limits_.maxPeers);
  capSaid_ = true;
  // The peer quiet for longest that waits for nothing makes room; peers waiting for an answer keep
  // their place and the newcomer is turned away.
  std::optional<uint64_t> quietest;
  qint64 longest = -1;
  for (auto& [id, peer] : peers_) {
    if (peer.waiting > 0) continue;
    qint64 quiet = peer.quiet.elapsed();
    if (quiet > longest) {
      longest = quiet;
      quietest = id;
    }
  }
  if (!quietest) return false;
  ++letGo_;
  Drop(*quietest);
  return true;
}

void InstanceServer::Adopt(int fd) {
  // Only this user's processes may ask anything of the instance.
  auto cred = GetPeerCredentials(fd);
  if (!cred || cred->uid != ::getuid() || !MakeRoom()) {
    ++refused_;
    ::close(fd);
    return;
  }
  // A child of the server, so that whatever is still pending at the end goes with it.
  auto* socket = new QLocalSocket(this);
  if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
    ::close(fd);
    delete socket;
    return;
  }
  const uint64_t id = nextId_++;
  Peer& peer = peers_[id];
  peer.socket = socket;
  peer.quiet.start();
  connect(socket, &QLocalSocket::readyRead, this, [this, id] { Read(id); });
  // Queued: the socket is let go of after its own signal has been delivered, never inside it.
  connect(socket, &QLocalSocket::disconnected, this, [this, id] { Drop(id); }, Qt::QueuedConnection);
  if (!sweep_.isActive()) sweep_.start();
  // Bytes that came before the socket was taken raise no signal of their own.
  if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(this, [this, id] { Read(id); }, Qt::QueuedConnection);
}

void InstanceServer::Read(uint64_t id) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Peer& peer = it->second;
  QByteArray bytes = peer.socket->readAll();
  if (bytes.isEmpty()) return;
  peer.quiet.restart();
  if (!peer.reader.Feed(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()))) {
    ++refused_;
    Drop(id);
    return;
  }
  // Only collected here: carrying a request out may open a window with a loop of its own, which
  // must not run inside this socket's signal.
  while (auto message = peer.reader.Next()) {
    ++received_;
    if (static_cast<int>(queue_.size()) >= limits_.maxQueued) {
      ++refused_;
      InstanceMessage answer;
      answer.kind = message->kind;
      answer.wParam = message->kind == kMessageCommandLine ? kHandOffRefused : 0;
      answer.lParam = kInstanceGuard;
      Send(id, answer);
      continue;
    }
    ++peer.waiting;
    queue_.push_back(Queued{id, std::move(*message)});
  }
  ScheduleDispatch();
}

void InstanceServer::Drop(uint64_t id) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  QLocalSocket* socket = it->second.socket;
  peers_.erase(it);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
  if (peers_.empty()) sweep_.stop();
}

void InstanceServer::ScheduleDispatch() {
  if (dispatchScheduled_ || queue_.empty()) return;
  dispatchScheduled_ = true;
  QMetaObject::invokeMethod(this, [this] { Dispatch(); }, Qt::QueuedConnection);
}

void InstanceServer::Dispatch() {
  dispatchScheduled_ = false;
  // A request being carried out may run a loop of its own; what arrives meanwhile waits for it.
  if (dispatching_) return;
  dispatching_ = true;
  while (!queue_.empty()) {
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    const InstanceMessage& message = next.message;
    if (message.kind == kMessageCommandLine) {
      // A tool that has gone is not run for: nobody would learn what the command did.
      if (!peers_.count(next.peer)) continue;
      if (OnCommand) {
        OnCommand(message, InstancePeer(this, next.peer));
        continue;
      }
    }
    // A second start that has gone still asked for the window (or the end).
    bool accepted = message.kind != kMessageCommandLine && OnRequest && OnRequest(message);
    if (!accepted) ++refused_;
    InstanceMessage answer;
    answer.kind = message.kind;
    answer.wParam = message.kind == kMessageCommandLine ? kHandOffRefused : accepted ? 1 : 0;
    answer.lParam = kInstanceGuard;
    Send(next.peer, answer);
  }
  dispatching_ = false;
}

void InstanceServer::Send(uint64_t id, const InstanceMessage& answer) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Peer& peer = it->second;
  const bool closing = answer.kind != kMessageCommandLine ||
                       (answer.wParam != kHandOffStdout && answer.wParam != kHandOffStderr &&
                        answer.wParam != kHandOffWorking);
  if (closing && peer.waiting > 0) --peer.waiting;
  peer.quiet.restart();
  QLocalSocket* socket = peer.socket;
  if (socket->state() != QLocalSocket::ConnectedState) return;
  auto frame = EncodeInstanceMessage(answer);
  socket->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
  socket->flush();
}

void InstanceServer::Sweep() {
  std::vector<uint64_t> idle;
  for (auto& [id, peer] : peers_)
    if (peer.waiting == 0 && peer.quiet.elapsed() >= limits_.idleMs) idle.push_back(id);
  for (uint64_t id : idle) {
    ++letGo_;
    Drop(id);
  }
}

InstanceReply SendInstanceRequest(const std::filesystem::path& socketPath, const InstanceMessage& message,
                                  int timeoutMs) {
  InstanceReply reply;
  QLocalSocket socket;
  QElapsedTimer clock;
  clock.start();
  socket.connectToServer(QString::fromStdString(socketPath.string()));
  if (!socket.waitForConnected(std::max(1, timeoutMs))) return reply;
  auto cred = GetPeerCredentials(static_cast<int>(socket.socketDescriptor()));
  if (!cred || cred->uid != ::getuid()) {
    socket.abort();
    return reply;
  }
  reply.connected = true;
  reply.serverPid = cred->pid;
  auto frame = EncodeInstanceMessage(message);
  socket.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
  if (!socket.waitForBytesWritten(std::max(1, timeoutMs))) return reply;
  InstanceMessageReader reader;
  while (clock.elapsed() < timeoutMs) {
    if (!socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, timeoutMs - clock.elapsed())))) break;
    QByteArray bytes = socket.readAll();
    if (!reader.Feed(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()))) break;
    if (auto answer = reader.Next()) {
      reply.answered = answer->kind == message.kind && answer->lParam == kInstanceGuard;
      reply.accepted = reply.answered && answer->wParam == 1;
      break;
    }
  }
  socket.abort();
  return reply;
}

}  // namespace merovane

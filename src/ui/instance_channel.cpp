#include "ui/instance_channel.h"

#include <unistd.h>

#include <QElapsedTimer>
#include <QPointer>

#include "platform/linux/instance_lock.h"

namespace merovane {

InstanceServer::InstanceServer() {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] { Accept(); });
}

InstanceServer::~InstanceServer() { Close(); }

bool InstanceServer::Listen(const std::filesystem::path& socketPath) {
  const QString path = QString::fromStdString(socketPath.string());
  QLocalServer::removeServer(path);
  return server_.listen(path);
}

void InstanceServer::Close() {
  for (auto& [socket, reader] : readers_) socket->deleteLater();
  readers_.clear();
  if (server_.isListening()) server_.close();
}

void InstanceServer::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // Only this user's processes may ask anything of the instance.
    auto cred = GetPeerCredentials(static_cast<int>(socket->socketDescriptor()));
    if (!cred || cred->uid != ::getuid()) {
      ++refused_;
      socket->abort();
      socket->deleteLater();
      continue;
    }
    readers_[socket] = std::make_unique<InstanceMessageReader>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      auto it = readers_.find(socket);
      if (it == readers_.end()) return;
      QByteArray bytes = socket->readAll();
      if (!it->second->Feed(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()))) {
        ++refused_;
        readers_.erase(it);
        socket->abort();
        socket->deleteLater();
        return;
      }
      for (;;) {
        it = readers_.find(socket);
        if (it == readers_.end()) return;
        auto message = it->second->Next();
        if (!message) break;
        ++received_;
        if (message->kind == kMessageCommandLine && OnCommand) {
          QPointer<QLocalSocket> peer(socket);
          OnCommand(*message, [peer](const InstanceMessage& answer) {
            if (!peer || peer->state() != QLocalSocket::ConnectedState) return;
            auto frame = EncodeInstanceMessage(answer);
            peer->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
            peer->flush();
          });
          continue;
        }
        bool accepted = OnRequest && OnRequest(*message);
        if (!accepted) ++refused_;
        InstanceMessage answer;
        answer.kind = message->kind;
        answer.wParam = accepted ? 1 : 0;
        answer.lParam = kInstanceGuard;
        auto frame = EncodeInstanceMessage(answer);
        // The request may have ended the program; the socket is still ours until the loop ends.
        if (readers_.count(socket) == 0) return;
        socket->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
        socket->flush();
      }
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      readers_.erase(socket);
      socket->deleteLater();
    });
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

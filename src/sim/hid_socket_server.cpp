#include "sim/hid_socket_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "sim/hid_socket_protocol.h"
#include "sim/unix_socket.h"

namespace merovane {

namespace {

// A device that stops reading must not stall the main thread for ever inside a write.
constexpr int kSendTimeoutMs = 1000;
constexpr size_t kReadChunk = 16384;

void Diagnose(uint64_t connection, const char* why) {
  if (std::getenv("MEROVANE_DEBUG"))
    std::fprintf(stderr, "hid socket: connection %llu closed: %s\n",
                 static_cast<unsigned long long>(connection), why);
}

}  // namespace

// One accepted connection, shared by its reader thread, the server and the transport the
// controller holds. The descriptor is closed only when the last of them lets go, so the main
// thread can never write into a descriptor number that has been reused meanwhile.
struct HidSocketServer::Connection {
  Connection(int socketFd, uint64_t connectionNumber) : fd(socketFd), number(connectionNumber) {}
  ~Connection() { ::close(fd); }

  // Ends the connection: both directions shut, waiting requests woken.
  void Shutdown() {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) return;
    closed = true;
    ::shutdown(fd, SHUT_RDWR);
    replyArrived.notify_all();
  }

  bool Send(const std::vector<uint8_t>& message) {
    if (message.empty()) return false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (closed) return false;
    }
    bool ok;
    {
      std::lock_guard<std::mutex> lock(sendMutex);
      ok = SendAll(fd, message);
    }
    // Part of a message may have gone out: the stream has lost its framing.
    if (!ok) {
      Diagnose(number, "write failed");
      Shutdown();
    }
    return ok;
  }

  void DeliverInput(std::vector<uint8_t> report) {
    std::lock_guard<std::mutex> lock(mutex);
    // Input reports before Open, or after Close, have nobody to go to.
    if (sink && !closed) sink(std::move(report));
  }

  void DeliverReply(uint8_t type, HidSocketFeatureReply reply) {
    std::lock_guard<std::mutex> lock(mutex);
    // Only the reply the current request waits for counts; a late one (its request has timed
    // out) or one for a request never made is dropped.
    if (!waiting || type != waitingType || reply.requestId != waitingId || answer) return;
    answer = std::move(reply);
    replyArrived.notify_all();
  }

  // Sends a feature request and waits for its reply (main thread).
  std::optional<HidSocketFeatureReply> Request(uint8_t replyType, uint32_t requestId,
                                               const std::vector<uint8_t>& message) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (closed) return std::nullopt;
      waiting = true;
      waitingType = replyType;
      waitingId = requestId;
      answer.reset();
    }
    std::optional<HidSocketFeatureReply> result;
    if (Send(message)) {
      std::unique_lock<std::mutex> lock(mutex);
      replyArrived.wait_for(lock, std::chrono::milliseconds(kFeatureTimeoutMs),
                            [&] { return answer.has_value() || closed; });
      result = std::move(answer);
    }
    std::lock_guard<std::mutex> lock(mutex);
    waiting = false;
    answer.reset();
    return result;
  }

  const int fd;
  const uint64_t number;
  std::mutex sendMutex;     // one message at a time on the wire
  std::mutex requestMutex;  // feature requests strictly one after the other

  std::mutex mutex;  // guards the fields below
  std::condition_variable replyArrived;
  bool closed = false;
  HidTransport::InputSink sink;
  uint32_t nextRequestId = 1;
  bool waiting = false;
  uint8_t waitingType = 0;
  uint32_t waitingId = 0;
  std::optional<HidSocketFeatureReply> answer;
};

class HidSocketServer::Transport : public HidTransport {
 public:
  explicit Transport(std::shared_ptr<Connection> connection) : c_(std::move(connection)) {}

  bool Open(InputSink sink) override {
    std::lock_guard<std::mutex> lock(c_->mutex);
    if (c_->closed) return false;
    c_->sink = std::move(sink);
    return true;
  }

  void Close() override {
    std::lock_guard<std::mutex> lock(c_->mutex);
    c_->sink = nullptr;
  }

  int Write(const uint8_t* report, size_t size) override {
    if (size == 0 || size > kHidSocketMaxPayload) return -1;
    return c_->Send(EncodeHidSocketOutput(std::span<const uint8_t>(report, size))) ? static_cast<int>(size)
                                                                                   : -1;
  }

  // The device was told the length; a reply longer than that, or for another report id, fails
  // the request (no real interface answers a GET_REPORT with more than was asked). A shorter
  // report is copied, the rest of the buffer zeroed, and its true length returned, as a short
  // hidraw read gives it; the controller then takes it as the failed read it is.
  int GetFeature(uint8_t* buf, size_t size) override {
    if (size == 0 || size > 0xFFFF) return -1;
    std::lock_guard<std::mutex> sequential(c_->requestMutex);
    HidSocketGetFeature request{NextRequestId(), static_cast<uint16_t>(size), buf[0]};
    auto reply = c_->Request(kHidSocketGetFeatureReply, request.requestId, EncodeHidSocketGetFeature(request));
    if (!reply || !reply->Succeeded()) return -1;
    const auto& report = reply->report;
    if (report.size() > size || report[0] != buf[0]) return -1;
    std::copy(report.begin(), report.end(), buf);
    std::fill(buf + report.size(), buf + size, 0);
    return static_cast<int>(report.size());
  }

  bool SetFeature(const uint8_t* buf, size_t size) override {
    if (size == 0) return false;
    std::lock_guard<std::mutex> sequential(c_->requestMutex);
    HidSocketSetFeature request{NextRequestId(), std::vector<uint8_t>(buf, buf + size)};
    auto message = EncodeHidSocketSetFeature(request);
    if (message.empty()) return false;
    auto reply = c_->Request(kHidSocketSetFeatureReply, request.requestId, message);
    return reply && reply->Succeeded();
  }

 private:
  uint32_t NextRequestId() {
    std::lock_guard<std::mutex> lock(c_->mutex);
    return c_->nextRequestId++;
  }

  std::shared_ptr<Connection> c_;
};

struct HidSocketServer::Reader {
  std::shared_ptr<Connection> connection;
  std::shared_ptr<std::atomic<bool>> done;
  std::thread thread;
};

HidSocketServer::HidSocketServer(HidController& controller) : controller_(controller) {}

HidSocketServer::~HidSocketServer() { Stop(); }

bool HidSocketServer::Fail(const std::string& why) {
  error_ = why;
  return false;
}

std::thread HidSocketServer::StartReader(std::function<void()> body) { return std::thread(std::move(body)); }

size_t HidSocketServer::LiveConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t live = 0;
  for (auto& r : readers_)
    if (!r.done->load()) ++live;
  return live;
}

bool HidSocketServer::Start(const std::string& path) {
  error_.clear();
  if (running_) return Fail("already listening");
  sockaddr_un addr;
  if (path.empty()) return Fail("no path given");
  if (!MakeUnixAddress(path, addr))
    return Fail("the path is too long for a socket (at most " + std::to_string(sizeof addr.sun_path - 1) +
                " bytes)");

  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    // A socket left behind by a program that has ended refuses connections and is ours to
    // replace; one where a program still listens is that program's. Other files are never ours.
    if (!S_ISSOCK(st.st_mode)) return Fail("a file that is not a socket is in the way");
    int probe = ConnectUnixSocket(path);
    if (probe >= 0) {
      ::close(probe);
      return Fail("another program is listening there");
    }
    if (errno != ECONNREFUSED) return Fail(std::string("the socket there cannot be checked: ") + std::strerror(errno));
    if (::unlink(path.c_str()) != 0) return Fail(std::string("the old socket cannot be removed: ") + std::strerror(errno));
  } else if (errno == ENOENT || errno == ENOTDIR) {
    std::string folder = path.substr(0, path.find_last_of('/') + 1);
    struct stat fst;
    if (!folder.empty() && (::stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)))
      return Fail("the folder " + folder + " does not exist");
  } else {
    return Fail(std::string("the path cannot be used: ") + std::strerror(errno));
  }

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(std::string("no socket: ") + std::strerror(errno));
  auto fail = [&](const char* step) {
    std::string why = std::string(step) + ": " + std::strerror(errno);
    ::close(fd);
    return Fail(why);
  };
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return fail("cannot bind");
  // Narrowed before listen(): until then nobody can connect, so no other user ever gets in.
  if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0 || ::listen(fd, 16) != 0 ||
      ::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::unlink(path.c_str());
    return fail("cannot listen");
  }
  socketDev_ = st.st_dev;
  socketIno_ = st.st_ino;
  listenFd_ = fd;
  path_ = path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  running_ = true;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void HidSocketServer::Stop() {
  if (!running_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  uint8_t wake = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &wake, 1);
  acceptThread_.join();
  ::close(listenFd_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
  listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;

  // Remove the socket file only if it is still the one we made.
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == socketDev_ &&
      st.st_ino == socketIno_)
    ::unlink(path_.c_str());

  std::list<Reader> readers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    readers.swap(readers_);
  }
  for (auto& r : readers) r.connection->Shutdown();
  for (auto& r : readers) r.thread.join();
  running_ = false;
}

void HidSocketServer::ReapFinished() {
  for (auto it = readers_.begin(); it != readers_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = readers_.erase(it);
    } else {
      ++it;
    }
  }
}

void HidSocketServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      continue;
    }
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of resources: try again later instead of spinning on the ready socket.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      continue;
    }
    timeval timeout{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    ReapFinished();
    if (readers_.size() >= kMaxConnections) {
      // Every thread is a cost; a flood of connections must not take the program's last ones.
      Diagnose(nextConnection_++, "too many connections");
      ::close(fd);
      continue;
    }
    auto connection = std::make_shared<Connection>(fd, nextConnection_++);
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread reader = StartReader([this, connection, done] {
        ReadLoop(connection);
        done->store(true);
      });
      readers_.push_back(Reader{connection, done, std::move(reader)});
    } catch (const std::exception&) {
      // No thread for it (the system's task limit, memory): this connection is closed, the
      // program and the other connections go on.
      Diagnose(connection->number, "no reader thread");
      connection->Shutdown();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void HidSocketServer::ReadLoop(const std::shared_ptr<Connection>& c) {
  HidSocketDecoder decoder;
  bool plugged = false;
  uint64_t handle = 0;
  const char* why = nullptr;

  // One message; false ends the connection.
  auto handle_message = [&](HidSocketMessage& m) -> bool {
    if (!plugged) {
      if (m.type != kHidSocketCreate) return (why = "first message is not CREATE"), false;
      auto create = ParseHidSocketCreate(m.payload);
      if (!create) return (why = "malformed CREATE"), false;
      HidDeviceInfo info;
      info.vendorId = create->vendorId;
      info.productId = create->productId;
      info.version = create->version;
      info.productName = std::move(create->productName);
      info.busNumber = create->busNumber;
      info.path = "socket:" + std::to_string(c->number);
      info.reportDescriptor = std::move(create->reportDescriptor);
      handle = controller_.Plug(std::move(info), std::make_unique<Transport>(c));
      plugged = true;
      return true;
    }
    switch (m.type) {
      case kHidSocketInput: {
        auto report = ParseHidSocketReport(m.payload);
        if (!report) return (why = "empty INPUT"), false;
        c->DeliverInput(std::move(*report));
        return true;
      }
      case kHidSocketGetFeatureReply: {
        auto reply = ParseHidSocketGetFeatureReply(m.payload);
        if (!reply) return (why = "malformed GET_FEATURE_REPLY"), false;
        c->DeliverReply(m.type, std::move(*reply));
        return true;
      }
      case kHidSocketSetFeatureReply: {
        auto reply = ParseHidSocketSetFeatureReply(m.payload);
        if (!reply) return (why = "malformed SET_FEATURE_REPLY"), false;
        c->DeliverReply(m.type, std::move(*reply));
        return true;
      }
      case kHidSocketCreate:
        return (why = "second CREATE"), false;
      default:
        return (why = "message type the device does not send"), false;
    }
  };

  std::vector<uint8_t> chunk(kReadChunk);
  const auto createDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(createTimeoutMs_);
  for (bool open = true; open;) {
    if (!plugged) {
      // A connection that never says what it is would hold its thread for ever.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(createDeadline - std::chrono::steady_clock::now());
      pollfd pfd{c->fd, POLLIN, 0};
      int ready = left.count() > 0 ? ::poll(&pfd, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        why = "no CREATE in time";
        break;
      }
    }
    ssize_t n = ::recv(c->fd, chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = n == 0 ? "closed by the device" : "read failed";
      break;
    }
    decoder.Feed(chunk.data(), static_cast<size_t>(n));
    HidSocketMessage m;
    HidSocketDecoder::Result r;
    while ((r = decoder.Next(m)) == HidSocketDecoder::Result::Message) {
      if (!handle_message(m)) {
        open = false;
        break;
      }
    }
    if (r == HidSocketDecoder::Result::Error) {
      why = "length out of range";
      open = false;
    }
  }
  // Unplugged before the socket closes, so a device that sees the end knows the program has
  // already been told.
  if (plugged) controller_.Unplug(handle);
  Diagnose(c->number, why ? why : "stopped");
  c->Shutdown();
}

}  // namespace merovane

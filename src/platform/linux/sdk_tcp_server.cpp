/*
 * Serves the SDK protocol over TCP. Start binds a numeric address, creates a wake pipe and runs
 * Shared::Loop on one I/O thread; Stop sets `stopping`, wakes the thread and joins it. The I/O
 * thread owns every socket and parses packets, then hands each one to the main thread in a Slot
 * through runtime.Post. SdkService answers through Queue, which appends to the connection's out
 * buffer under the mutex and writes the wake pipe so poll picks up the new POLLOUT interest. Every
 * posted closure holds a weak_ptr to Shared and checks it, `alive` and `service` first, so
 * closures running after destruction do nothing.
 */
#include "platform/linux/sdk_tcp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace merovane {

namespace {

using Clock = std::chrono::steady_clock;

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

void SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

struct SdkTcpServer::Shared {
  // A packet on its way to the main thread; a newer frame may still replace it.
  struct Slot {
    std::mutex mutex;
    sdk::Packet packet;
    size_t size = 0;
    bool taken = false;
  };
  struct Conn {
    int fd = -1;
    sdk::PacketReader reader;
    std::vector<uint8_t> out;  // answers not yet written
    size_t outAt = 0;
    // Reading from the socket pauses while this is at or above kMaxPendingBytes.
    size_t pendingBytes = 0;  // handed to the main thread, not yet handled
    uint64_t openedMs = 0;
    uint64_t packetStartMs = 0;  // when the unfinished packet began
    bool gotPacket = false;
    // Set by TakePackets when the current read completed a packet; Loop uses it to restart the
    // packet timer.
    bool gotPacketThisRead = false;
    std::shared_ptr<Slot> waiting;  // the last packet handed over
    bool closing = false;  // close once the thread sees it
  };

  explicit Shared(Runtime& rt) : runtime(rt) {}

  Runtime& runtime;
  // Main thread only.
  bool alive = true;
  sdk::SdkService* service = nullptr;

  mutable std::mutex mutex;  // guards the fields below
  std::map<uint64_t, Conn> conns;
  uint64_t nextId = 1;
  bool stopping = false;
  int listenFd = -1;
  // [0] is polled and drained by the I/O thread; [1] is written by Wake. Both are non-blocking.
  int wake[2] = {-1, -1};
  uint32_t firstPacketMs = kFirstPacketMs;
  uint32_t packetMs = kPacketMs;
  std::thread thread;
  std::atomic<bool> running{false};

  void Wake() {
    if (wake[1] >= 0) {
      uint8_t b = 1;
      // If the pipe is full the write simply fails, which is harmless: the unread bytes already
      // wake poll.
      [[maybe_unused]] ssize_t n = ::write(wake[1], &b, 1);
    }
  }

  // Main thread: queue bytes for a connection.
  void Queue(uint64_t id, std::vector<uint8_t> bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = conns.find(id);
      if (it == conns.end() || it->second.closing) return;
      Conn& c = it->second;
      // Counts only the unsent part. With 15 MiB unsent, 2 MiB more marks the connection closing
      // and drops the bytes; Loop closes it on its next pass.
      if (c.out.size() - c.outAt + bytes.size() > kMaxOutBytes) {
        c.closing = true;  // a client that does not read its answers
      } else {
        c.out.insert(c.out.end(), bytes.begin(), bytes.end());
      }
    }
    Wake();
  }

  // I/O thread, mutex held: the connection goes; the main thread hears it after its packets.
  void CloseLocked(std::map<uint64_t, Conn>::iterator it) {
    ::close(it->second.fd);
    // The entry is erased at once, so posted closures that look up this id afterwards find
    // nothing.
    uint64_t id = it->first;
    conns.erase(it);
    auto self = this;
    runtime.Post([self, id, weak = weakSelf] {
      auto keep = weak.lock();
      if (keep && self->alive && self->service) self->service->Closed(id);
    });
  }

  std::weak_ptr<Shared> weakSelf;

  void Loop() {
    // A single 64 KiB buffer is reused for every recv on every connection.
    std::vector<uint8_t> buf(64 * 1024);
    for (;;) {
      std::vector<pollfd> fds;
      std::vector<uint64_t> ids;
      uint64_t now = NowMs();
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) break;
        // Time-outs and closings first.
        for (auto it = conns.begin(); it != conns.end();) {
          Conn& c = it->second;
          // "Silent" means no complete packet ever and none in progress. With defaults, a client
          // that sends nothing is closed on the first pass at least 10000 ms after it was
          // accepted.
          bool silent = !c.gotPacket && !c.reader.InsidePacket() && now - c.openedMs >= firstPacketMs;
          bool stalled = c.reader.InsidePacket() && now - c.packetStartMs >= packetMs;
          if (c.closing || silent || stalled) {
            // The successor is taken before CloseLocked erases the element, since erasing
            // invalidates `it`.
            auto next = std::next(it);
            CloseLocked(it);
            it = next;
          } else {
            ++it;
          }
        }
        fds.push_back({wake[0], POLLIN, 0});
        // Id 0 marks the wake pipe and the listening socket. nextId starts at 1, so 0 never names
        // a connection.
        ids.push_back(0);
        fds.push_back({listenFd, POLLIN, 0});
        ids.push_back(0);
        for (auto& [id, c] : conns) {
          short events = 0;
          // Without POLLIN the data stays in the kernel, and TCP's window slows the client. The
          // posted closure wakes the loop once handling brings pendingBytes below the limit.
          if (c.pendingBytes < kMaxPendingBytes) events |= POLLIN;
          if (c.outAt < c.out.size()) events |= POLLOUT;
          fds.push_back({c.fd, events, 0});
          ids.push_back(id);
        }
      }
      // Wakes for the time-outs every so often while clients are connected.
      int rc = ::poll(fds.data(), fds.size(), fds.size() > 2 ? 100 : -1);
      if (rc < 0 && errno != EINTR) break;
      if (rc <= 0) continue;
      if (fds[0].revents & POLLIN) {
        uint8_t drain[64];
        // The pipe is drained fully so the next poll does not return at once.
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
      }
      // Accept takes the mutex itself for each new connection, so it runs before the lock below.
      if (fds[1].revents & POLLIN) Accept();
      // The mutex is held through all socket I/O of this pass, so Queue and the posted closures
      // wait for it.
      std::lock_guard<std::mutex> lock(mutex);
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto it = conns.find(ids[i]);
        if (it == conns.end()) continue;
        Conn& c = it->second;
        bool drop = false;
        if (fds[i].revents & POLLOUT) {
          // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of SIGPIPE. Partial
          // sends advance outAt, and the buffer is reset once it is fully sent.
          ssize_t n = ::send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) {
            c.outAt += static_cast<size_t>(n);
            if (c.outAt == c.out.size()) {
              c.out.clear();
              c.outAt = 0;
            }
          } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            drop = true;
          }
        }
        // POLLHUP and POLLERR also lead to a recv, whose 0 or error result decides whether to
        // drop.
        if (!drop && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
          ssize_t n = ::recv(c.fd, buf.data(), buf.size(), MSG_DONTWAIT);
          if (n == 0) {
            drop = true;  // the client went away, perhaps in the middle of a packet
          } else if (n < 0) {
            drop = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
          } else {
            bool wasInside = c.reader.InsidePacket();
            c.reader.Feed({buf.data(), static_cast<size_t>(n)});
            drop = !TakePackets(it->first, c);
            // The timer restarts only when a new unfinished packet began in this read. Example: a
            // partial packet at 0 s, more partial bytes at 5 s: the start stays at 0 s and the
            // connection closes at 10 s.
            if (!drop && c.reader.InsidePacket() && (!wasInside || c.gotPacketThisRead)) c.packetStartMs = now;
          }
        }
        if (drop) CloseLocked(it);
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    // After `stopping`, every remaining connection is closed and its Closed notification posted.
    for (auto it = conns.begin(); it != conns.end();) {
      auto next = std::next(it);
      CloseLocked(it);
      it = next;
    }
  }

  // Mutex held: the complete packets go to the main thread; false when the stream is broken.
  bool TakePackets(uint64_t id, Conn& c) {
    c.gotPacketThisRead = false;
    for (;;) {
      sdk::Packet p;
      auto status = c.reader.Next(p);
      // kNeedMore means the stream is fine so far. Any other non-packet status reports a broken
      // stream, and Loop drops the connection.
      if (status == sdk::PacketReader::Status::kNeedMore) return true;
      if (status != sdk::PacketReader::Status::kPacket) return false;
      c.gotPacket = true;
      c.gotPacketThisRead = true;
      size_t size = sdk::kHeaderSize + p.payload.size();
      // A frame of colours for the same LEDs as the frame still waiting right before it replaces
      // that one: the main thread only ever sees the latest, however fast a client sends.
      if (c.waiting) {
        std::lock_guard<std::mutex> slotLock(c.waiting->mutex);
        if (!c.waiting->taken && Supersedes(p, c.waiting->packet)) {
          // The old size is subtracted, clamped at zero, before the new one is added. The replaced
          // packet is never handled.
          c.pendingBytes -= std::min(c.pendingBytes, c.waiting->size);
          c.pendingBytes += size;
          c.waiting->packet = std::move(p);
          c.waiting->size = size;
          continue;
        }
      }
      auto slot = std::make_shared<Slot>();
      slot->packet = std::move(p);
      slot->size = size;
      c.waiting = slot;
      c.pendingBytes += size;
      auto self = this;
      // The closure marks the slot taken under the slot's mutex, so the I/O thread stops replacing
      // it, then handles the packet without holding Shared's mutex. Afterwards it subtracts the
      // slot's size and wakes the loop only if this connection had been at the pause limit.
      runtime.Post([self, id, slot, weak = weakSelf] {
        auto keep = weak.lock();
        if (!keep) return;
        sdk::Packet packet;
        size_t taken = 0;
        {
          std::lock_guard<std::mutex> slotLock(slot->mutex);
          slot->taken = true;
          packet = std::move(slot->packet);
          taken = slot->size;
        }
        if (self->alive && self->service) self->service->Handle(id, packet);
        bool resume = false;
        {
          std::lock_guard<std::mutex> lock(self->mutex);
          auto it = self->conns.find(id);
          if (it != self->conns.end()) {
            // Computed before the subtraction, so it is true exactly when reading had been paused.
            resume = it->second.pendingBytes >= kMaxPendingBytes;
            it->second.pendingBytes -= std::min(it->second.pendingBytes, taken);
          }
        }
        if (resume) self->Wake();
      });
    }
  }

  // Whether `next` makes `waiting` pointless: all LEDs of the same device again, or the same zone.
  static bool Supersedes(const sdk::Packet& next, const sdk::Packet& waiting) {
    // Both packets need the same id and device. For zone updates, payload bytes 4 to 7 must also
    // match, with at least 8 bytes in each payload.
    if (next.header.id != waiting.header.id || next.header.device != waiting.header.device) return false;
    if (next.header.id == sdk::packet::kUpdateLeds) return true;
    if (next.header.id == sdk::packet::kUpdateZoneLeds)
      return next.payload.size() >= 8 && waiting.payload.size() >= 8 &&
             std::equal(next.payload.begin() + 4, next.payload.begin() + 8, waiting.payload.begin() + 4);
    return false;
  }

  void Accept() {
    for (;;) {
      // The listening socket is non-blocking, so the loop ends at EAGAIN or any other error.
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      std::lock_guard<std::mutex> lock(mutex);
      if (conns.size() >= kMaxConnections) {
        ::close(fd);  // one client too many is turned away at once
        continue;
      }
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      uint64_t id = nextId++;
      Conn& c = conns[id];
      c.fd = fd;
      c.openedMs = NowMs();
      auto self = this;
      runtime.Post([self, id, weak = weakSelf] {
        auto keep = weak.lock();
        if (keep && self->alive && self->service) self->service->Opened(id);
      });
    }
  }
};

// weakSelf is set before anything can post a closure. The Transport lambda captures the raw Shared
// pointer, which shared_ keeps alive as long as the server lives.
SdkTcpServer::SdkTcpServer(Runtime& runtime, ModelList& models) : shared_(std::make_shared<Shared>(runtime)) {
  shared_->weakSelf = shared_;
  Shared* s = shared_.get();
  service_ = std::make_unique<sdk::SdkService>(
      runtime, models, sdk::SdkService::Transport{[s](uint64_t id, std::vector<uint8_t> bytes) { s->Queue(id, std::move(bytes)); }});
  shared_->service = service_.get();
}

// Stop joins the thread first, so nothing new is posted. Clearing `service` and `alive` then makes
// already-queued closures do nothing.
SdkTcpServer::~SdkTcpServer() {
  Stop();
  shared_->service = nullptr;
  shared_->alive = false;
}

bool SdkTcpServer::Start(const std::string& address, uint16_t port) {
  if (shared_->running) return false;
  // AI_NUMERICHOST means no name lookup: "localhost" fails and sets the error text. Only the first
  // result is used.
  std::string host = address.empty() ? kDefaultAddress : address;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0 || !found) {
    error_ = "\"" + host + "\" is not a numeric IPv4 or IPv6 address";
    return false;
  }
  int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = std::strerror(errno);
    ::freeaddrinfo(found);
    return false;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
    error_ = "cannot listen on " + host + " port " + service + ": " + std::strerror(errno);
    ::close(fd);
    ::freeaddrinfo(found);
    return false;
  }
  ::freeaddrinfo(found);
  // A non-blocking listening socket lets Accept's loop end at EAGAIN.
  SetNonBlocking(fd);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  // Reads back the port the kernel chose when `port` was 0.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  if (::pipe2(shared_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error_ = std::strerror(errno);
    ::close(fd);
    return false;
  }
  // These are set before the thread starts, since Loop reads them.
  shared_->listenFd = fd;
  shared_->stopping = false;
  shared_->running = true;
  // std::thread throws system_error when it cannot start a thread; everything opened so far is
  // closed again.
  try {
    shared_->thread = std::thread([s = shared_.get()] { s->Loop(); });
  } catch (const std::system_error& e) {
    error_ = e.what();
    shared_->running = false;
    ::close(fd);
    ::close(shared_->wake[0]);
    ::close(shared_->wake[1]);
    shared_->listenFd = shared_->wake[0] = shared_->wake[1] = -1;
    return false;
  }
  return true;
}

void SdkTcpServer::Stop() {
  if (!shared_->running) return;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->Wake();
  // The descriptors are closed only after the join, so the loop never polls a closed descriptor.
  if (shared_->thread.joinable()) shared_->thread.join();
  ::close(shared_->listenFd);
  ::close(shared_->wake[0]);
  ::close(shared_->wake[1]);
  shared_->listenFd = shared_->wake[0] = shared_->wake[1] = -1;
  shared_->running = false;
}

bool SdkTcpServer::Running() const { return shared_->running; }

size_t SdkTcpServer::LiveConnections() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->conns.size();
}

// Loop reads both values under the same mutex on each pass.
void SdkTcpServer::SetTimeouts(uint32_t firstPacketMs, uint32_t packetMs) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->firstPacketMs = firstPacketMs;
  shared_->packetMs = packetMs;
}

}  // namespace merovane

/*
 * Drives an emulated device over a hid socket connection from one dedicated thread. Start sends
 * CREATE, links the device and launches Run. Other threads reach that thread only through
 * mutex-guarded state (posted tasks, timed input reports, the unplug flag), waking its poll by
 * writing to a non-blocking pipe. Each pass of Run executes posted tasks, sends due inputs, checks
 * for stop or unplug, then polls the socket and pipe and feeds decoded messages to Handle. Stop
 * joins the thread before closing descriptors and disconnecting the device.
 */
#include "sim/hid_socket_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sim/unix_socket.h"

namespace merovane {

HidSocketPeer::HidSocketPeer(EmulatedDevice& device)
    : device_(device), start_(std::chrono::steady_clock::now()) {}

HidSocketPeer::~HidSocketPeer() { Stop(); }

// Measured from construction on the monotonic clock, so changes to wall time do not move due
// times.
uint64_t HidSocketPeer::NowMs() const {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

// Truncated to 32 bits, so Tick wraps after about 49.7 days.
uint32_t HidSocketPeer::Tick() const { return static_cast<uint32_t>(NowMs()); }

bool HidSocketPeer::Start(const std::string& path) {
  if (thread_.joinable()) return false;
  const auto& id = device_.Identity();
  auto create = EncodeHidSocketCreate(
      {id.vendorId, id.productId, id.version, id.busNumber, id.productName, id.reportDescriptor});
  // An empty encoding means the identity cannot be expressed as a CREATE message.
  if (create.empty()) return false;
  int fd = ConnectUnixSocket(path);
  if (fd < 0) return false;
  // Non-blocking, so Wake never stalls on a full pipe and the drain loop in Run stops once the
  // pipe is empty.
  if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  if (!SendAll(fd, create)) {
    ::close(fd);
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    // Reset so a later Start does not see stale descriptors.
    wakeFds_[0] = wakeFds_[1] = -1;
    return false;
  }
  fd_ = fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
    unplug_ = false;
    // Leftovers from an earlier run are discarded before the new thread can see them.
    inputs_.clear();
    tasks_.clear();
  }
  // Linked before the thread starts, so the device can already send when the first message is
  // handled.
  device_.Connect(this);
  connected_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void HidSocketPeer::Stop() {
  // Does nothing when never started or already stopped.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  Wake();
  // Joined before the descriptors close, so Run never polls or reads a closed descriptor.
  thread_.join();
  ::close(fd_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
  fd_ = wakeFds_[0] = wakeFds_[1] = -1;
  device_.Disconnect();
}

void HidSocketPeer::Wake() {
  uint8_t byte = 1;
  // A full pipe already wakes the thread.
  [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &byte, 1);
}

void HidSocketPeer::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(fn));
  }
  Wake();
}

void HidSocketPeer::SendInput(std::vector<uint8_t> report, uint32_t delayMs) {
  if (report.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The multimap keeps reports with equal due times in the order they were queued.
    inputs_.emplace(NowMs() + delayMs, std::move(report));
  }
  Wake();
}

void HidSocketPeer::RequestUnplug() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unplug_ = true;
  }
  Wake();
}

// An empty message counts as a failed send.
bool HidSocketPeer::Send(const std::vector<uint8_t>& message) { return !message.empty() && SendAll(fd_, message); }

int HidSocketPeer::SendDueInputs(bool& ok) {
  for (;;) {
    std::vector<uint8_t> report;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // -1 tells poll to wait with no time-out.
      if (inputs_.empty()) return -1;
      uint64_t now = NowMs();
      auto first = inputs_.begin();
      // Bounded so a very long delay cannot overflow poll's time-out; the loop simply waits again.
      if (first->first > now) return static_cast<int>(std::min<uint64_t>(first->first - now, 60000));
      report = std::move(first->second);
      inputs_.erase(first);
    }
    if (!Send(EncodeHidSocketInput(report))) {
      ok = false;
      return -1;
    }
  }
}

bool HidSocketPeer::Handle(const HidSocketMessage& m) {
  switch (m.type) {
    case kHidSocketOutput: {
      auto report = ParseHidSocketReport(m.payload);
      if (!report) return false;
      device_.ReceiveOutput(report->data(), report->size());
      return true;
    }
    case kHidSocketGetFeature: {
      auto request = ParseHidSocketGetFeature(m.payload);
      if (!request) return false;
      // The buffer has the requested length with the report id first; a failed reply carries no
      // report.
      std::vector<uint8_t> buf(request->length, 0);
      buf[0] = request->reportId;
      HidSocketFeatureReply reply{request->requestId, kHidSocketStatusFailed, {}};
      if (device_.ReceiveGetFeature(buf.data(), buf.size())) {
        reply.status = kHidSocketStatusOk;
        reply.report = std::move(buf);
      }
      auto message = EncodeHidSocketGetFeatureReply(reply);
      // A report too long for one message cannot be carried: the request fails.
      if (message.empty()) message = EncodeHidSocketGetFeatureReply({request->requestId, kHidSocketStatusFailed, {}});
      return Send(message);
    }
    case kHidSocketSetFeature: {
      auto request = ParseHidSocketSetFeature(m.payload);
      if (!request) return false;
      bool ok = device_.ReceiveSetFeature(request->report.data(), request->report.size());
      return Send(EncodeHidSocketSetFeatureReply(request->requestId,
                                                 ok ? kHidSocketStatusOk : kHidSocketStatusFailed));
    }
    default:
      // An unknown message type ends the connection.
      return false;
  }
}

void HidSocketPeer::Run() {
  HidSocketDecoder decoder;
  std::vector<uint8_t> chunk(16384);
  bool ok = true;
  while (ok) {
    // Tasks are swapped out under the lock and run without it, so a task may call Post or
    // SendInput without deadlocking.
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();

    int timeout = SendDueInputs(ok);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Checked after due inputs are sent, so reports already due still go out before a stop or
      // unplug takes effect.
      if (stop_ || unplug_) break;
      // Tasks posted meanwhile make poll return at once.
      if (!tasks_.empty()) timeout = 0;
    }
    if (!ok) break;

    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) {
      uint8_t drain[64];
      // The pipe is emptied completely, so one wake-up does not keep poll returning.
      while (::read(wakeFds_[0], drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents) {
      ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      // Zero means the program closed the connection.
      if (n <= 0) break;
      decoder.Feed(chunk.data(), static_cast<size_t>(n));
      HidSocketMessage m;
      // A device that has left the bus handles nothing more.
      auto unplugged = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return unplug_;
      };
      while (ok && !unplugged() && decoder.Next(m) == HidSocketDecoder::Result::Message) ok = Handle(m);
      // A decoder failure ends the connection just like a protocol error from Handle.
      if (decoder.Failed()) ok = false;
    }
  }
  // Cleared first: whoever sees the connection end also sees the peer disconnected.
  connected_ = false;
  ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace merovane

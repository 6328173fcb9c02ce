// The device's end of the hid socket: puts an emulated device behind a connection to a program's
// hid socket, as a USB cable would put it on a host. It announces the device with CREATE (from
// the device's identity), feeds the program's output reports and feature requests to it and
// carries its input reports back, on the real clock and without any latency of its own.
//
// Threads: the peer runs its own thread, and from Start until Stop the device is driven from that
// thread only (one device, one peer thread): the device's Receive... calls, its answers and its
// Tick all happen there. Anything else that must touch the device meanwhile (a test pressing a
// button with SendUnsolicited, changing a fault plan) goes through Post.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/emulated_device.h"
#include "sim/hid_socket_protocol.h"

namespace merovane {

class HidSocketPeer : public DeviceLink {
 public:
  // The device must outlive the peer.
  explicit HidSocketPeer(EmulatedDevice& device);
  ~HidSocketPeer() override;
  HidSocketPeer(const HidSocketPeer&) = delete;
  HidSocketPeer& operator=(const HidSocketPeer&) = delete;

  // Connects to the socket at `path`, announces the device and starts the peer thread. False
  // when already started, when nobody listens there or when the identity cannot be announced.
  bool Start(const std::string& path);
  // Closes the connection (the program unplugs the device) and joins the thread.
  void Stop();
  // True from a successful Start until the connection ends, from either side.
  bool Connected() const { return connected_.load(); }

  // Runs fn on the peer thread, between messages.
  void Post(std::function<void()> fn);

  // DeviceLink, called by the device on the peer thread (SendInput and RequestUnplug may also be
  // called from elsewhere).
  void SendInput(std::vector<uint8_t> report, uint32_t delayMs) override;
  uint32_t Tick() const override;
  // Closes the connection, as pulling the cable would.
  void RequestUnplug() override;

 private:
  void Run();
  // One message from the program; false when it breaks the protocol.
  bool Handle(const HidSocketMessage& message);
  bool Send(const std::vector<uint8_t>& message);
  // Sends the input reports whose time has come; the milliseconds until the next one, or -1.
  int SendDueInputs(bool& ok);
  void Wake();
  uint64_t NowMs() const;

  EmulatedDevice& device_;
  const std::chrono::steady_clock::time_point start_;
  int fd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> connected_{false};

  std::mutex mutex_;  // guards the fields below
  bool stop_ = false;
  bool unplug_ = false;
  std::multimap<uint64_t, std::vector<uint8_t>> inputs_;  // due time (ms) → report, in order
  std::deque<std::function<void()>> tasks_;
};

}  // namespace merovane

// A program's hid socket as the port of emulated products: each interface plugged in is one
// connection (a fresh one each time, as a device that re-enumerates), and the products' later
// doings run on a thread of the port's own, so that an interface can ask for its device to
// leave from inside its handler.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/emulated_port.h"
#include "sim/hid_socket_peer.h"

namespace merovane {

class HidSocketPort : public EmulatedPort {
 public:
  explicit HidSocketPort(std::string path);
  ~HidSocketPort() override;
  HidSocketPort(const HidSocketPort&) = delete;
  HidSocketPort& operator=(const HidSocketPort&) = delete;

  void Plug(EmulatedDevice& device) override;
  void Unplug(EmulatedDevice& device) override;
  bool IsPlugged(const EmulatedDevice& device) const override;
  void After(uint32_t ms, std::function<void()> fn) override;

  // A connection could not be made (nobody listens at the path any more).
  bool Failed() const;
  // Connections open now, and whether something is still to happen (a device coming back).
  int Connected() const;
  bool Pending() const;
  // Ends the thread and every connection.
  void Stop();

 private:
  void Run();

  std::string path_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<const EmulatedDevice*, std::unique_ptr<HidSocketPeer>> peers_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> tasks_;
  bool stop_ = false;
  bool failed_ = false;
  bool running_ = false;  // a task is being carried out
  std::thread thread_;
};

}  // namespace merovane

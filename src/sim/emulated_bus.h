// The in-process bus: emulated interfaces plugged into a HidController as if they were USB
// devices, on the runtime's clock. Latency model: an output report reaches the device at the next
// 1 ms frame, its answer reaches the host at the frame after; feature reports are immediate.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/runtime.h"
#include "device/hid_controller.h"
#include "sim/emulated_device.h"
#include "sim/emulated_port.h"

namespace merovane {

class EmulatedBus : public EmulatedPort {
 public:
  static constexpr uint32_t kFrameMs = 1;

  explicit EmulatedBus(HidController& controller);
  ~EmulatedBus() override;

  // Plugs the device in (it must outlive its time on the bus). A device already plugged in is
  // left as it is.
  void Plug(EmulatedDevice& device) override;
  // Unplugs the device; reports still on their way to the host are lost.
  void Unplug(EmulatedDevice& device) override;
  bool IsPlugged(const EmulatedDevice& device) const override;
  // On the runtime's clock.
  void After(uint32_t ms, std::function<void()> fn) override { runtime().StartTimer(ms, false, std::move(fn)); }

  Runtime& runtime() { return controller_.runtime(); }

 private:
  class Link;
  class Transport;
  HidController& controller_;
  std::map<const EmulatedDevice*, std::shared_ptr<Link>> links_;
};

}  // namespace merovane

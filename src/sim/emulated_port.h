// Where an emulated device with several interfaces (a product with its bootloader) is plugged
// in: the in-process bus or a program's hid socket. The device plugs and unplugs its interfaces
// through it and schedules its own later doings (coming back after a restart) on it.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/emulated_device.h"

namespace merovane {

class EmulatedPort {
 public:
  virtual ~EmulatedPort() = default;
  virtual void Plug(EmulatedDevice& device) = 0;
  virtual void Unplug(EmulatedDevice& device) = 0;
  virtual bool IsPlugged(const EmulatedDevice& device) const = 0;
  // Runs `fn` once after `ms`, never from inside the caller (an interface's own handler may ask
  // for its device to leave).
  virtual void After(uint32_t ms, std::function<void()> fn) = 0;
};

}  // namespace merovane

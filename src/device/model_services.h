// What a device model asks of the program around it beyond HID: the macro library's adoption of
// macros found in device memory, and the main window's services (busy state, the host function of
// a pressed device button, the window state the LED poll depends on). Models hold pointers to
// these; a null pointer means the service is absent (headless use) and is skipped.
#pragma once

#include <cstdint>

#include "device/assignment.h"

namespace merovane {

class TClassDevice;

class MacroAdopter {
 public:
  virtual ~MacroAdopter() = default;
  // An entry of kind 8 read from a device: name and editor state filled in, the macro added to the
  // library when it is new.
  virtual void AdoptDeviceMacro(AssignmentEntry& entry) = 0;
  // An entry of kind 3 read from a device: the shortcut's modifier flags derived from its events.
  virtual void DeriveShortcutFlags(AssignmentEntry& entry) = 0;
};

// The main window's state as far as a model's timers care.
struct WindowState {
  bool visible = false;
  bool minimised = false;
  bool foreground = false;
  bool busy = false;
  bool popupMenuOpen = false;
  bool pageClickRunning = false;
  bool primaryButtonHeld = false;  // the physical primary mouse button, swapped buttons included
  bool isCurrentDevice = false;    // the model asking is the one shown
};

class DeviceWindowServices {
 public:
  virtual ~DeviceWindowServices() = default;
  // The main window's nestable busy state around long exchanges.
  virtual void EnterBusy() = 0;
  virtual void LeaveBusy() = 0;
  // Message 1138: a device button's host function; wParam = function code + 256 × catalogue index.
  virtual void PostHostFunction(uint32_t wParam) = 0;
  virtual WindowState QueryWindowState(const TClassDevice& model) = 0;
};

// Enters the busy state for a scope; harmless without services.
class BusyScope {
 public:
  explicit BusyScope(DeviceWindowServices* services, bool enter = true) : services_(enter ? services : nullptr) {
    if (services_) services_->EnterBusy();
  }
  ~BusyScope() {
    if (services_) services_->LeaveBusy();
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  DeviceWindowServices* services_;
};

}  // namespace merovane

// The firmware update's state as the device layer and the catalogue see it: which device is being
// updated, and whether its configuration I/O must stand still while the bootloader runs.
#pragma once

#include <functional>
#include <string>

namespace merovane {

class TClassDevice;

struct UpdateState {
  bool FirmwareUpdateRunning = false;
  const TClassDevice* DeviceBeingUpdated = nullptr;
  bool FirmwareUpdateBlocksIo = false;
  // Where a model reports a built-in image it cannot use (one of the fixed technical messages,
  // shown in English); headless users may leave it empty.
  std::function<void(const std::string&)> ReportFatalMessage;
};

}  // namespace merovane

// The firmware update's state as the device layer and the catalogue see it: which device is being
// updated, and whether its configuration I/O must stand still while the bootloader runs.
#pragma once

namespace merovane {

class TClassDevice;

struct UpdateState {
  bool FirmwareUpdateRunning = false;
  const TClassDevice* DeviceBeingUpdated = nullptr;
  bool FirmwareUpdateBlocksIo = false;
};

}  // namespace merovane

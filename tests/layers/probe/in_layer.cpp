// Device-layer code using only its own layer and core.
#include "device/class_device.h"
#include "device/hid_controller.h"

namespace merovane {

bool ProbeDeviceLayer(Runtime& runtime) {
  HidController hid(runtime);
  return hid.Devices().empty();
}

}  // namespace merovane

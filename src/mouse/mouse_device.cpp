#include "mouse/mouse_device.h"

#include "update/builtin_firmware.h"

namespace merovane {

TClassDeviceTavik::TClassDeviceTavik(DeviceHost& host) : TClassDevice(host, kVendorId, kProductId) {
  LoadActiveProfile(kConfigFile);
}

bool TClassDeviceTavik::HandleInputReport(uint8_t reportId, const uint8_t*, uint16_t size) {
  return IsCommandAnswer(reportId, size);
}

void TClassDeviceTavik::OnAttached() {
  // The mouse's settings are read in the mouse protocol; until then an attached mouse is ready at once.
  Ready = 1;
}

void TClassDeviceTavik::ResetFirmwareInfo() {
  AdoptBuiltInFirmware(*this, "PX-2201", kTavikBuiltInFirmwareName, kTavikBuiltInFirmware);
}

}  // namespace merovane

#include "keyboard/keyboard_device.h"

#include "update/builtin_firmware.h"

namespace merovane {

TClassDeviceQuorl::TClassDeviceQuorl(DeviceHost& host) : TClassDevice(host, kVendorId, kProductId) {
  LoadActiveProfile(kConfigFile);
}

bool TClassDeviceQuorl::HandleInputReport(uint8_t reportId, const uint8_t*, uint16_t size) {
  return IsCommandAnswer(reportId, size);
}

void TClassDeviceQuorl::OnAttached() {
  // The keyboard's settings are read in the keyboard protocol; until then an attached keyboard is ready at once.
  Ready = 1;
}

void TClassDeviceQuorl::ResetFirmwareInfo() {
  AdoptBuiltInFirmware(*this, "PX-2202", kQuorlBuiltInFirmwareName, kQuorlBuiltInFirmware);
}

}  // namespace merovane

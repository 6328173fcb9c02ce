#include "mouse/mouse_device.h"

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

}  // namespace merovane

#include "hub/hub_device.h"

namespace merovane {
namespace {

// The hub has its lighting page only.
const PageTableEntry kHubPageTable[] = {{88, 88}};

}  // namespace

TClassDeviceBrisel::TClassDeviceBrisel(DeviceHost& host) : TClassDevice(host, kVendorId, kProductId) {
  LoadActiveProfile(kConfigFile);
}

bool TClassDeviceBrisel::HandleInputReport(uint8_t reportId, const uint8_t*, uint16_t size) {
  return IsCommandAnswer(reportId, size);
}

void TClassDeviceBrisel::OnAttached() {
  // The hub's lighting block is read in the hub protocol; until then an attached hub is ready at once.
  Ready = 1;
}

int TClassDeviceBrisel::GetPageTable(const PageTableEntry** table) {
  if (table) *table = kHubPageTable;
  return 1;
}

}  // namespace merovane

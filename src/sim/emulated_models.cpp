#include "sim/emulated_models.h"

#include <algorithm>
#include <cctype>

#include "sim/emulated_hub.h"
#include "sim/emulated_keyboard.h"
#include "sim/emulated_mouse.h"

namespace merovane {

std::optional<EmulatedModel> ParseEmulatedModel(const std::string& name) {
  std::string n;
  for (char c : name)
    if (c != '-' && c != '_') n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (n == "px2201" || n == "mouse" || n == "tavik") return EmulatedModel::Px2201;
  if (n == "px2202" || n == "keyboard" || n == "quorl") return EmulatedModel::Px2202;
  if (n == "px2203" || n == "hub" || n == "brisel") return EmulatedModel::Px2203;
  return std::nullopt;
}

const char* EmulatedModelName(EmulatedModel model) {
  switch (model) {
    case EmulatedModel::Px2201: return "PX-2201";
    case EmulatedModel::Px2202: return "PX-2202";
    default: return "PX-2203";
  }
}

EmulatedIdentity EmulatedIdentityOf(EmulatedModel model, uint32_t busNumber) {
  EmulatedIdentity id;
  id.vendorId = 0x14A5;
  id.busNumber = busNumber;
  switch (model) {
    case EmulatedModel::Px2201:
      id.productId = 0xB0A1;
      id.version = 0x0118;
      id.productName = u"PX-2201";
      // Preview settings (0x20, 49 bytes), LED colour (0x13, 3 bytes) and the clock.
      id.reportDescriptor = VendorReportDescriptor(9, {{0x13, 3}, {0x20, 49}, {CommandDevice::kClockReportId, 4}});
      break;
    case EmulatedModel::Px2202:
      id.productId = 0xB012;
      id.version = 0x0095;
      id.productName = u"PX-2202";
      // Matrix description, element map, key table, live LEDs, the two fast area reads, the map
      // ready byte, the four colour maps and the clock.
      id.reportDescriptor = VendorReportDescriptor(9, {{0x10, 7},
                                                       {0x11, 256},
                                                       {0x12, 144},
                                                       {0x13, 390},
                                                       {0x14, 270},
                                                       {0x15, 1514},
                                                       {0x16, 1},
                                                       {0x20, 378},
                                                       {0x21, 378},
                                                       {0x22, 378},
                                                       {0x23, 378},
                                                       {CommandDevice::kClockReportId, 4}});
      break;
    case EmulatedModel::Px2203:
      id.productId = 0xB0A5;
      id.version = 0x0021;
      id.productName = u"PX-2203";
      // Bootloader key reports (id 6, 8 bytes with the id) and data reports (id 5, 135 bytes), the
      // nine LEDs (0x13, 27 bytes), the preview (0x20, 10 bytes) and the clock.
      id.reportDescriptor = VendorReportDescriptor(
          4, {{5, 134}, {6, 7}, {0x13, 27}, {0x20, 10}, {CommandDevice::kClockReportId, 4}});
      break;
  }
  return id;
}

std::unique_ptr<CommandDevice> CreateEmulatedDevice(EmulatedModel model, uint32_t busNumber) {
  if (model == EmulatedModel::Px2201) return std::make_unique<EmulatedMouse>(busNumber);
  if (model == EmulatedModel::Px2203) return std::make_unique<EmulatedHub>(busNumber);
  return std::make_unique<EmulatedKeyboard>(busNumber);
}

}  // namespace merovane

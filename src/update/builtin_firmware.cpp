/*
 * Pairs each built-in image with its product code and file name, and hands an image to a device
 * model, which applies its own adoption rule.
 */
#include "update/builtin_firmware.h"

namespace merovane {

BuiltInImage TavikBuiltInImage() {
  return {"PX-2201", kTavikBuiltInFirmwareName, kTavikBuiltInFirmware, kBuiltInFirmwareSize};
}

BuiltInImage QuorlBuiltInImage() {
  return {"PX-2202", kQuorlBuiltInFirmwareName, kQuorlBuiltInFirmware, kBuiltInFirmwareSize};
}

void AdoptBuiltInFirmware(TClassDevice& device, const std::string& productCode, const std::string& name,
                          const uint8_t* data, uint32_t size) {
  device.AdoptBuiltInImage({productCode, name, data, size});
}

}  // namespace merovane

// The built-in firmware images the program carries for the mouse and the keyboard (the hub has
// none), each known by a file name in the usual scheme so that the usual tests apply to it. The
// image bytes are generated at build time by tools/firmware_image.
#pragma once

#include <cstdint>
#include <string>

#include "device/class_device.h"
#include "update/firmware_image.h"

namespace merovane {

extern const uint8_t kTavikBuiltInFirmware[kBuiltInFirmwareSize];
extern const uint8_t kQuorlBuiltInFirmware[kBuiltInFirmwareSize];

constexpr const char* kTavikBuiltInFirmwareName = "Dunmere-Tavik-QX7110-191008-1.00-0100-AB0B.hex";
constexpr const char* kQuorlBuiltInFirmwareName = "Dunmere-Quorl-QX7120-181022-1.00-0002-E651.hex";

// The images as the program hands them to the mouse and keyboard models.
BuiltInImage TavikBuiltInImage();
BuiltInImage QuorlBuiltInImage();

// Adopts an image once, under the model's rule (TClassDevice::AdoptBuiltInImage); the image the
// model was handed stays its own.
void AdoptBuiltInFirmware(TClassDevice& device, const std::string& productCode, const std::string& name,
                          const uint8_t* data, uint32_t size = kBuiltInFirmwareSize);

}  // namespace merovane

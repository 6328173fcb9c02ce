// Any text is either loaded as a firmware image or refused, never read or written out of bounds.
#include <cstdint>
#include <cstdlib>

#include "update/intel_hex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static merovane::FirmwareImage image;
  auto lines = merovane::SplitHexText(data, size);
  if (merovane::ReadHexLines(image, lines, 0xFF)) {
    uint32_t sum = 0;
    for (uint8_t b : image.Bytes) sum += b;
    if (static_cast<uint16_t>(sum) != image.ImageSum) std::abort();
  }
  return 0;
}

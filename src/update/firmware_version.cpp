/*
 * Writes the high byte, a point, then the low byte as two hex digits.
 */
#include "update/firmware_version.h"

#include <cstdio>

namespace merovane {

std::string FormatFirmwareVersion(uint16_t version) {
  char text[16];
  std::snprintf(text, sizeof text, "%X.%02X", static_cast<unsigned>(version >> 8), static_cast<unsigned>(version & 0xFF));
  return text;
}

}  // namespace merovane

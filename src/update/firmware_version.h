// How a firmware version is written for people: hexadecimal digits with a point before the last
// two, so 0x0100 reads "1.00" and 0x0095 reads "0.95".
#pragma once

#include <cstdint>
#include <string>

namespace merovane {

std::string FormatFirmwareVersion(uint16_t version);

}  // namespace merovane

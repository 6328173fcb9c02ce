// The Intel HEX reader of firmware files. Only data records write; every other record type is
// accepted and ignored (an end-of-file record does not stop reading, extended addresses have no
// effect), so every address is 16-bit.
//
// A file is refused, never read or written out of bounds, when a line is longer than
// kMaxHexLineLength characters, when a data record's count disagrees with the data bytes on its
// line, or when a data record would run past address 0xFFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "update/firmware_image.h"

namespace merovane {

constexpr size_t kMaxHexLineLength = 255;
// Count, address, type, data and checksum together.
constexpr size_t kMaxHexRecordBytes = 256;

// Carriage returns are dropped; each line feed closes a line (empty lines included); an
// unfinished last line is kept when it is not empty.
std::vector<std::string> SplitHexText(const uint8_t* bytes, size_t length);

// Fills the image with `fill`, then reads the lines in order; the first failing line fails the
// whole file. On success the image sum is computed.
bool ReadHexLines(FirmwareImage& image, const std::vector<std::string>& lines, uint8_t fill);

}  // namespace merovane

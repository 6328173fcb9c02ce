// Firmware images and Intel HEX files made on the fly for the update tests and benchmarks.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "update/firmware_header.h"
#include "update/firmware_image.h"

namespace merovane::testing {

// One record with its checksum, upper-case digits.
inline std::string HexRecord(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> r = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                            static_cast<uint8_t>(address), type};
  r.insert(r.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : r) sum = static_cast<uint8_t>(sum + b);
  r.push_back(static_cast<uint8_t>(-sum));
  std::string line = ":";
  char hex[3];
  for (uint8_t b : r) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    line += hex;
  }
  return line;
}

// Data records for image[first..last] (bytes equal to 0xFF are left out, as the fill covers
// them), 32 bytes a line, and the end-of-file record.
inline std::string ImageToHex(const FirmwareImage& image, uint32_t first = 0, uint32_t last = 0xFFFF) {
  std::string text;
  for (uint32_t a = first; a <= last; a += 32) {
    uint32_t end = std::min<uint32_t>(a + 31, last);
    std::vector<uint8_t> data(image.Bytes.begin() + a, image.Bytes.begin() + end + 1);
    bool blank = true;
    for (uint8_t b : data) blank = blank && b == 0xFF;
    if (!blank) text += HexRecord(static_cast<uint16_t>(a), 0x00, data) + "\r\n";
  }
  return text + ":00000001FF\r\n";
}

// A kind-1 image of the given identity and version with a deterministic payload, header sealed.
inline FirmwareImage MakeKind1Image(const std::string& identity, uint16_t version, uint32_t seed = 1) {
  FirmwareImage image;
  image.Fill(0xFF);
  uint32_t at = firmware::WriteKind1Header(image.Bytes.data(), identity, version);
  uint32_t x = seed;
  for (uint32_t a = at; a < 0xE800; ++a) {
    x = x * 1103515245u + 12345u;
    image.Bytes[a] = static_cast<uint8_t>(x >> 16);
  }
  firmware::SealKind1Header(image.Bytes.data());
  image.ComputeImageSum();
  return image;
}

// A kind-3 image ending at `end`.
inline FirmwareImage MakeKind3Image(const std::string& identity, uint16_t version, uint16_t end,
                                    uint32_t seed = 3) {
  FirmwareImage image;
  image.Fill(0xFF);
  uint32_t at = firmware::WriteKind3Header(image.Bytes.data(), end, identity, version);
  uint32_t x = seed;
  for (uint32_t a = at; a <= end; ++a) {
    x = x * 1103515245u + 12345u;
    image.Bytes[a] = static_cast<uint8_t>(x >> 16);
  }
  firmware::SealKind3Header(image.Bytes.data());
  image.ComputeImageSum();
  return image;
}

// "<prefix>200101-1.00-VVVV-SSSS.hex"
inline std::string FirmwareFileName(const std::string& prefix, uint16_t version, uint16_t sum,
                                    const std::string& ext = ".hex") {
  char tail[32];
  std::snprintf(tail, sizeof tail, "200101-1.00-%04X-%04X", version, sum);
  return prefix + tail + ext;
}

}  // namespace merovane::testing

// Little-endian field access and the 16-bit additive checksum used by every device area and data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace merovane {

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(GetU16(p)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutI16(uint8_t* p, int16_t v) { PutU16(p, static_cast<uint16_t>(v)); }
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }

// Start value plus every byte as unsigned, low 16 bits kept.
uint16_t Checksum16(uint16_t start, std::span<const uint8_t> bytes);

// For an area whose last two bytes hold the checksum of the bytes before them.
uint16_t StoredChecksum(std::span<const uint8_t> area);
bool ChecksumValid(uint16_t start, std::span<const uint8_t> area);
void SealChecksum(uint16_t start, std::span<uint8_t> area);

}  // namespace merovane

#include "core/bytes.h"

namespace merovane {

uint16_t Checksum16(uint16_t start, std::span<const uint8_t> bytes) {
  uint32_t sum = start;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint16_t>(sum);
}

uint16_t StoredChecksum(std::span<const uint8_t> area) {
  if (area.size() < 2) return 0;
  return GetU16(area.data() + area.size() - 2);
}

bool ChecksumValid(uint16_t start, std::span<const uint8_t> area) {
  if (area.size() < 2) return false;
  return Checksum16(start, area.first(area.size() - 2)) == StoredChecksum(area);
}

void SealChecksum(uint16_t start, std::span<uint8_t> area) {
  if (area.size() < 2) return;
  PutU16(area.data() + area.size() - 2, Checksum16(start, area.first(area.size() - 2)));
}

}  // namespace merovane

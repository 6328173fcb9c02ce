#include "core/bytes.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace merovane {

uint16_t Checksum16(uint16_t start, std::span<const uint8_t> bytes) {
  // Profile records are tens of kilobytes and are checked on every load and sealed on every save,
  // so many bytes are added at a time.
  uint64_t sum = start;
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
#if defined(__SSE2__)
  // Sixteen bytes a step: the sum of absolute differences from zero adds each half into a 64-bit
  // lane.
  __m128i lanes = _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  for (; left >= 16; p += 16, left -= 16)
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero));
  sum += static_cast<uint64_t>(_mm_cvtsi128_si64(lanes)) +
         static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
#else
  // Eight bytes a step: each 64-bit word splits into four 16-bit lanes holding the sums of byte
  // pairs, which cannot overflow within 128 words (128 * 2 * 255 < 65536).
  constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
  constexpr uint64_t kLowLanes = 0x0000FFFF0000FFFFull;
  while (left >= 8) {
    size_t words = std::min<size_t>(left / 8, 128);
    uint64_t lanes = 0;
    for (size_t i = 0; i < words; ++i) {
      uint64_t w;
      std::memcpy(&w, p + 8 * i, 8);
      lanes += (w & kEvenBytes) + ((w >> 8) & kEvenBytes);
    }
    lanes = (lanes & kLowLanes) + ((lanes >> 16) & kLowLanes);
    sum += (lanes & 0xFFFFFFFFu) + (lanes >> 32);
    p += 8 * words;
    left -= 8 * words;
  }
#endif
  for (size_t i = 0; i < left; ++i) sum += p[i];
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

// The hub's profile record: the PX-2203's ten-byte lighting block, its basic colours and the
// selection, with name and program path, in one fixed-size byte array (1128 bytes) that is also
// the exact content of a profile file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/profile_files.h"
#include "device/profile_record.h"

namespace merovane {

// ---- the hub's lighting block (device address 0x7E00) ----
inline constexpr size_t kBriselBlockSize = 10;
inline constexpr uint16_t kBriselBlockAddress = 0x7E00;
inline constexpr uint16_t kBriselChecksumStart = 0xC54A;

namespace brisel_block {
inline constexpr size_t kOn = 0;
inline constexpr size_t kEffect = 1;
inline constexpr size_t kSpeed = 2;
inline constexpr size_t kBrightness = 3;
inline constexpr size_t kDirection = 4;
inline constexpr size_t kColour = 5;
inline constexpr size_t kChecksum = 8;
inline constexpr uint8_t kEffectBit7 = 0x80;
}  // namespace brisel_block

using BriselBlock = std::array<uint8_t, kBriselBlockSize>;

BriselBlock DefaultBriselBlock();
void SealBriselBlock(std::span<uint8_t> block);
bool BriselBlockValid(std::span<const uint8_t> block);

class BriselProfile : public RecordNameFields<BriselProfile> {
 public:
  static constexpr size_t kSize = 1128;
  static constexpr size_t kNameOffset = 0;
  static constexpr size_t kNameChars = 21;
  static constexpr size_t kProgramPathOffset = 42;
  static constexpr size_t kPathChars = 521;
  static constexpr size_t kBlockOffset = 1084;
  static constexpr size_t kBasicColoursOffset = 1094;
  static constexpr size_t kBasicColourCount = 7;
  static constexpr size_t kSelectedColourOffset = 1122;
  static constexpr size_t kFileChecksumOffset = 1126;
  static constexpr RecordFormat kFormat{kSize, kBriselChecksumStart};

  static_assert(kBlockOffset == kProgramPathOffset + 2 * kPathChars);
  static_assert(kBasicColoursOffset == kBlockOffset + kBriselBlockSize);
  static_assert(kSelectedColourOffset == kBasicColoursOffset + 4 * kBasicColourCount);
  static_assert(kFileChecksumOffset + 2 == kSize);

  std::array<uint8_t, kSize> bytes{};

  // Name and program path: RecordNameFields.

  std::span<uint8_t> Block() { return {bytes.data() + kBlockOffset, kBriselBlockSize}; }
  std::span<const uint8_t> Block() const { return {bytes.data() + kBlockOffset, kBriselBlockSize}; }
  uint8_t& Field(size_t offset) { return bytes[kBlockOffset + offset]; }
  uint8_t Field(size_t offset) const { return bytes[kBlockOffset + offset]; }

  uint32_t EffectColour() const;
  void SetEffectColour(uint32_t colour);
  uint32_t BasicColour(size_t i) const;
  void SetBasicColour(size_t i, uint32_t colour);
  int32_t SelectedColour() const;
  void SetSelectedColour(int32_t index);

  // The defaults of profile p (0..4), both checksums sealed.
  void Reset(int profile);
  // The block's checksum, then the file's.
  void SealChecksums();
};

}  // namespace merovane

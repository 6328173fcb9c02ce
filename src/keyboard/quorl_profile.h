// The keyboard's profile record: everything the user sets for the PX-2202 in one fixed-size byte
// array (13530 bytes, little-endian), which is also the exact content of a profile file. It holds
// the three device areas written to the keyboard's memory: the four macro-key blocks, the
// 270-byte settings area and the four per-key colour maps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "device/assignment.h"
#include "device/profile_files.h"
#include "device/profile_record.h"

namespace merovane {

// ---- the keyboard's memory ----
inline constexpr size_t kQuorlSettingsSize = 270;      // 268 bytes + checksum
inline constexpr size_t kQuorlMapSize = 378;           // three planes of 18 × 7
inline constexpr size_t kQuorlMapCount = 4;
inline constexpr size_t kQuorlMapsSize = 1514;         // four maps + checksum
inline constexpr size_t kQuorlBlockSize = 256;         // assignment block + checksum
inline constexpr size_t kQuorlBlockCount = 4;
inline constexpr size_t kQuorlBlocksSize = 1024;
inline constexpr size_t kQuorlImageSize = kQuorlSettingsSize + kQuorlMapsSize + kQuorlBlocksSize;  // 2808
inline constexpr uint16_t kQuorlSettingsAddress = 0x0000;
inline constexpr uint16_t kQuorlMapsAddress = 0x0200;
inline constexpr uint16_t kQuorlBlocksAddress = 0x0A00;
inline constexpr size_t kQuorlImageMapsOffset = kQuorlSettingsSize;                    // 270
inline constexpr size_t kQuorlImageBlocksOffset = kQuorlSettingsSize + kQuorlMapsSize;  // 1784
inline constexpr uint16_t kQuorlAreaChecksumStart = 0x8032;
inline constexpr uint16_t kQuorlFileChecksumStart = 0xC4B7;
// The per-key maps cover 18 columns and 7 rows.
inline constexpr int kQuorlMapColumns = 18;
inline constexpr int kQuorlMapRows = 7;
inline constexpr size_t kQuorlMapPlane = 126;

static_assert(kQuorlImageSize == 2808);

// Settings area fields.
namespace quorl_settings {
inline constexpr size_t kGMode = 0;
inline constexpr size_t kGModeOptions = 1;
inline constexpr size_t kBrightness = 2;
inline constexpr size_t kChangedByHost = 3;
inline constexpr size_t kSlot = 4;
constexpr size_t SlotEffect(size_t slot) { return 5 + slot; }
inline constexpr size_t kRollover = 9;
inline constexpr size_t kEffectCount = 21;
constexpr size_t EffectColourIndex(size_t effect) { return 10 + 2 * effect; }
constexpr size_t EffectSpeed(size_t effect) { return 11 + 2 * effect; }
inline constexpr size_t kTwoColours = 262;
inline constexpr size_t kChecksum = 268;
inline constexpr size_t kStatusBytes = 52;  // what the status answer carries
inline constexpr uint8_t kCustomize = 8;
inline constexpr uint8_t kTwoColourEffect = 7;
// Offset of the seven-colour palette of an effect in the settings area; 0 when it has none.
size_t PaletteOffset(uint8_t effect);
}  // namespace quorl_settings

using QuorlSettings = std::array<uint8_t, kQuorlSettingsSize>;
using QuorlMaps = std::array<uint8_t, kQuorlMapsSize>;
using QuorlImage = std::array<uint8_t, kQuorlImageSize>;

QuorlSettings DefaultQuorlSettings();
QuorlMaps DefaultQuorlMaps();
// The default assignment block of macro key k (0..3).
AssignmentBlock DefaultQuorlKeyBlock(size_t key);
void SealQuorlArea(std::span<uint8_t> area);  // any keyboard device area: checksum in its last two bytes
bool QuorlAreaValid(std::span<const uint8_t> area);

// Place of a key with matrix code `code` within a map plane; −1 when the code has no place in the
// maps (254/255, or outside the 18 × 7 positions).
int MapIndexOfCode(uint8_t code);

// ---- the profile record ----
class QuorlProfile : public RecordEntryFields<QuorlProfile> {
 public:
  static constexpr size_t kSize = 13530;
  static constexpr size_t kNameOffset = 0;
  static constexpr size_t kNameChars = 21;
  static constexpr size_t kProgramPathOffset = 42;
  static constexpr size_t kPathChars = 521;
  static constexpr size_t kPathBytes = 2 * kPathChars;
  static constexpr size_t kEntriesOffset = 1084;
  static constexpr size_t kEntryCount = 4;
  static constexpr size_t kLaunchPathsOffset = 2284;
  static constexpr size_t kSendStringsOffset = 6452;
  static constexpr size_t kBlocksOffset = 10620;
  static constexpr size_t kSettingsOffset = 11644;
  static constexpr size_t kMapsOffset = 11914;
  static constexpr size_t kRepeatDelayOffset = 13428;
  static constexpr size_t kRepeatSpeedOffset = 13432;
  static constexpr size_t kCustomPalettesOffset = 13436;
  static constexpr size_t kCustomIndexSpeedOffset = 13520;
  static constexpr size_t kFileChecksumOffset = 13528;
  static constexpr RecordFormat kFormat{kSize, kQuorlFileChecksumStart};

  static_assert(kEntriesOffset == kProgramPathOffset + kPathBytes);
  static_assert(kLaunchPathsOffset == kEntriesOffset + kEntryCount * kAssignmentEntrySize);
  static_assert(kSendStringsOffset == kLaunchPathsOffset + kEntryCount * kPathBytes);
  static_assert(kBlocksOffset == kSendStringsOffset + kEntryCount * kPathBytes);
  static_assert(kSettingsOffset == kBlocksOffset + kQuorlBlocksSize);
  static_assert(kMapsOffset == kSettingsOffset + kQuorlSettingsSize);
  static_assert(kRepeatDelayOffset == kMapsOffset + kQuorlMapsSize);
  static_assert(kCustomIndexSpeedOffset == kCustomPalettesOffset + 4 * 21);
  static_assert(kFileChecksumOffset + 2 == kSize);

  std::array<uint8_t, kSize> bytes{};

  // Entry k (0..3) of macro key k; name, program path, entries, launch paths and send strings
  // come from RecordEntryFields.
  static constexpr size_t EntryOffset(size_t k) { return kEntriesOffset + kAssignmentEntrySize * k; }

  std::span<uint8_t> Settings() { return {bytes.data() + kSettingsOffset, kQuorlSettingsSize}; }
  std::span<const uint8_t> Settings() const { return {bytes.data() + kSettingsOffset, kQuorlSettingsSize}; }
  std::span<uint8_t> Maps() { return {bytes.data() + kMapsOffset, kQuorlMapsSize}; }
  std::span<const uint8_t> Maps() const { return {bytes.data() + kMapsOffset, kQuorlMapsSize}; }
  std::span<uint8_t> Map(size_t j) { return {bytes.data() + kMapsOffset + kQuorlMapSize * j, kQuorlMapSize}; }
  std::span<const uint8_t> Map(size_t j) const {
    return {bytes.data() + kMapsOffset + kQuorlMapSize * j, kQuorlMapSize};
  }
  std::span<uint8_t> Blocks() { return {bytes.data() + kBlocksOffset, kQuorlBlocksSize}; }
  std::span<const uint8_t> Blocks() const { return {bytes.data() + kBlocksOffset, kQuorlBlocksSize}; }
  std::span<uint8_t> Block(size_t k) { return {bytes.data() + kBlocksOffset + kQuorlBlockSize * k, kQuorlBlockSize}; }
  std::span<const uint8_t> Block(size_t k) const {
    return {bytes.data() + kBlocksOffset + kQuorlBlockSize * k, kQuorlBlockSize};
  }
  uint8_t& Setting(size_t offset) { return bytes[kSettingsOffset + offset]; }
  uint8_t Setting(size_t offset) const { return bytes[kSettingsOffset + offset]; }

  int32_t RepeatDelay() const;
  void SetRepeatDelay(int32_t v);
  int32_t RepeatSpeed() const;
  void SetRepeatSpeed(int32_t v);

  // The current lighting slot (0..3; a stored value outside is taken as 0) and its effect.
  size_t CurrentSlot() const;
  uint8_t SlotEffect(size_t slot) const { return Setting(quorl_settings::SlotEffect(slot & 3)); }
  // Colour i (0..6) of the palette the effect shows: its settings palette, or for "Customize" the
  // slot's own palette in the record. 0x80000000 when the effect has none.
  uint32_t PaletteColour(uint8_t effect, size_t slot, size_t i) const;
  void SetPaletteColour(uint8_t effect, size_t slot, size_t i, uint32_t colour);
  // Colour index of the effect (for "Customize" the slot's value in the record).
  uint8_t ColourIndex(uint8_t effect, size_t slot) const;
  void SetColourIndex(uint8_t effect, size_t slot, uint8_t index);
  // The key with matrix code `code` in colour map j, host form; false when it has no place.
  bool MapColour(size_t j, uint8_t code, uint32_t* colour) const;
  bool SetMapColour(size_t j, uint8_t code, uint32_t colour);

  // The defaults of profile p (0..4), every checksum sealed.
  void Reset(int profile);
  // Settings and map checksums, the macro-key blocks from the entries with their checksums, and
  // the file checksum.
  void RebuildDeviceArea();
  void SealFileChecksum();
};

}  // namespace merovane

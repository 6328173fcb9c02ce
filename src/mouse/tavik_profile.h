// The mouse's profile record: everything the user sets for the PX-2201 in one fixed-size byte
// array (43421 bytes, little-endian), which is also the exact content of a profile file. It holds
// the device area that is written to the mouse's memory: the 49-byte settings block and the eight
// 512-byte button blocks.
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

// ---- the mouse's memory ----
inline constexpr size_t kTavikSettingsSize = 49;
inline constexpr size_t kTavikButtonCount = 8;
inline constexpr size_t kTavikButtonBlockSize = 512;
inline constexpr size_t kTavikButtonsSize = kTavikButtonCount * kTavikButtonBlockSize;  // 4096
inline constexpr size_t kTavikImageSize = kTavikSettingsSize + kTavikButtonsSize;        // 4145
inline constexpr uint16_t kTavikSettingsAddress = 0x0000;
inline constexpr uint16_t kTavikButtonsAddress = 0x0100;
inline constexpr uint16_t kTavikAreaChecksumStart = 0xC547;
inline constexpr uint16_t kTavikFileChecksumStart = 0xC546;

// Settings block fields.
namespace tavik_settings {
inline constexpr size_t kReportRate = 0;
inline constexpr size_t kDpiLevel = 1;
inline constexpr size_t kEffect = 2;
inline constexpr size_t kSpeed = 3;
inline constexpr size_t kBrightness = 4;
inline constexpr size_t kDpiLevelCount = 6;
constexpr size_t DpiEnabled(size_t level) { return 5 + 5 * level; }
constexpr size_t DpiValue(size_t level) { return 6 + 5 * level; }
constexpr size_t DpiColour(size_t level) { return 7 + 5 * level; }
inline constexpr size_t kCarriedA = 35;  // three bytes the host does not interpret
inline constexpr size_t kMouseFnMask = 38;
inline constexpr size_t kCarriedB = 39;  // three more
inline constexpr size_t kEffectColour = 42;
inline constexpr size_t kLiftOff = 45;
inline constexpr size_t kAngleSnapping = 46;
inline constexpr size_t kChecksum = 47;
inline constexpr uint8_t kEffectBit7 = 0x80;
}  // namespace tavik_settings

// Button block fields.
inline constexpr size_t kButtonPrimaryOffset = 0;
inline constexpr size_t kButtonFnOffset = 254;
inline constexpr size_t kButtonChecksumOffset = 510;
inline constexpr uint8_t kMouseFnCode = 0x38;

using TavikSettings = std::array<uint8_t, kTavikSettingsSize>;
using TavikImage = std::array<uint8_t, kTavikImageSize>;

// The factory settings block and button blocks, checksums sealed.
TavikSettings DefaultTavikSettings();
std::array<uint8_t, kTavikButtonsSize> DefaultTavikButtons();
void SealSettingsBlock(std::span<uint8_t> settings);           // 49 bytes
void SealButtonBlock(std::span<uint8_t> block);                // 512 bytes
bool SettingsBlockValid(std::span<const uint8_t> settings);
bool ButtonBlockValid(std::span<const uint8_t> block);

// ---- the profile record ----
class TavikProfile : public RecordEntryFields<TavikProfile> {
 public:
  static constexpr size_t kSize = 43421;
  static constexpr size_t kNameOffset = 0;
  static constexpr size_t kNameChars = 21;
  static constexpr size_t kProgramPathOffset = 42;
  static constexpr size_t kPathChars = 521;
  static constexpr size_t kPathBytes = 2 * kPathChars;  // 1042
  static constexpr size_t kEntriesOffset = 1084;
  static constexpr size_t kEntryCount = 16;
  static constexpr size_t kLaunchPathsOffset = 5884;
  static constexpr size_t kSendStringsOffset = 22556;
  static constexpr size_t kButtonBlocksOffset = 39228;
  static constexpr size_t kSettingsOffset = 43324;
  static constexpr size_t kPointerSpeedOffset = 43373;
  static constexpr size_t kAccelerationOffset = 43377;
  static constexpr size_t kDoubleClickOffset = 43378;
  static constexpr size_t kCarriedIntOffset = 43382;
  static constexpr size_t kCarriedByteOffset = 43386;
  static constexpr size_t kBasicColoursOffset = 43387;
  static constexpr size_t kBasicColourCount = 7;
  static constexpr size_t kSelectedColourOffset = 43415;
  static constexpr size_t kFileChecksumOffset = 43419;
  static constexpr RecordFormat kFormat{kSize, kTavikFileChecksumStart};

  static_assert(kProgramPathOffset == kNameOffset + 2 * kNameChars);
  static_assert(kEntriesOffset == kProgramPathOffset + kPathBytes);
  static_assert(kLaunchPathsOffset == kEntriesOffset + kEntryCount * kAssignmentEntrySize);
  static_assert(kSendStringsOffset == kLaunchPathsOffset + kEntryCount * kPathBytes);
  static_assert(kButtonBlocksOffset == kSendStringsOffset + kEntryCount * kPathBytes);
  static_assert(kSettingsOffset == kButtonBlocksOffset + kTavikButtonsSize);
  static_assert(kPointerSpeedOffset == kSettingsOffset + kTavikSettingsSize);
  static_assert(kBasicColoursOffset == kCarriedByteOffset + 1);
  static_assert(kSelectedColourOffset == kBasicColoursOffset + 4 * kBasicColourCount);
  static_assert(kFileChecksumOffset + 2 == kSize);

  std::array<uint8_t, kSize> bytes{};

  // Entry e (0..15): button e's primary function for e < 8, button e − 8 while Mouse FN is held.
  static constexpr size_t EntryOffset(size_t e) { return kEntriesOffset + 600 * (e % 8) + 300 * (e / 8); }

  // Name, program path, Entry/GetEntry/SetEntry, launch paths and send strings: RecordEntryFields.

  // The device area: settings block and button blocks as the mouse keeps them.
  std::span<uint8_t> Settings() { return {bytes.data() + kSettingsOffset, kTavikSettingsSize}; }
  std::span<const uint8_t> Settings() const { return {bytes.data() + kSettingsOffset, kTavikSettingsSize}; }
  std::span<uint8_t> ButtonBlock(size_t k) {
    return {bytes.data() + kButtonBlocksOffset + kTavikButtonBlockSize * k, kTavikButtonBlockSize};
  }
  std::span<const uint8_t> ButtonBlock(size_t k) const {
    return {bytes.data() + kButtonBlocksOffset + kTavikButtonBlockSize * k, kTavikButtonBlockSize};
  }
  std::span<uint8_t> ButtonBlocks() { return {bytes.data() + kButtonBlocksOffset, kTavikButtonsSize}; }
  std::span<const uint8_t> ButtonBlocks() const { return {bytes.data() + kButtonBlocksOffset, kTavikButtonsSize}; }
  uint8_t& Setting(size_t offset) { return bytes[kSettingsOffset + offset]; }
  uint8_t Setting(size_t offset) const { return bytes[kSettingsOffset + offset]; }

  int32_t PointerSpeed() const;
  void SetPointerSpeed(int32_t v);
  bool PointerAcceleration() const { return bytes[kAccelerationOffset] != 0; }
  uint8_t PointerAccelerationByte() const { return bytes[kAccelerationOffset]; }
  void SetPointerAcceleration(bool on) { bytes[kAccelerationOffset] = on ? 1 : 0; }
  int32_t DoubleClickTime() const;
  void SetDoubleClickTime(int32_t ms);
  // Basic colour i in host form (red + 256 × green + 65536 × blue).
  uint32_t BasicColour(size_t i) const;
  void SetBasicColour(size_t i, uint32_t colour);
  int32_t SelectedColour() const;
  void SetSelectedColour(int32_t index);
  // Effect colour (settings bytes 42..44) in host form.
  uint32_t EffectColour() const;
  void SetEffectColour(uint32_t colour);

  // The defaults of profile p (0..4), file checksum included.
  void Reset(int profile);
  // Mouse FN mask, settings checksum, button blocks from the entries with their checksums, and
  // the file checksum.
  void RebuildDeviceArea();
  // The file checksum over bytes 0..43418.
  void SealFileChecksum();
  bool FileChecksumValid() const;
};

}  // namespace merovane

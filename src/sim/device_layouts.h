// The emulated devices' own knowledge of their memory and protocol: addresses, sizes, field
// offsets, checksum start values, command codes and report ids, written down here as the device
// firmware holds them and deliberately not taken from the host's record code. A host that
// misreads a layout or a checksum then disagrees with the emulator and fails a test, instead of
// sharing the mistake with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace merovane::emulated {

// The devices' 16-bit area checksum: the start value plus every byte, low 16 bits, stored
// little-endian in the area's last two bytes.
constexpr uint16_t AreaSum(uint16_t start, std::span<const uint8_t> bytes) {
  uint16_t sum = start;
  for (uint8_t b : bytes) sum = static_cast<uint16_t>(sum + b);
  return sum;
}
constexpr bool AreaSealed(uint16_t start, std::span<const uint8_t> area) {
  if (area.size() < 2) return false;
  uint16_t stored = static_cast<uint16_t>(area[area.size() - 2] | area[area.size() - 1] << 8);
  return AreaSum(start, area.first(area.size() - 2)) == stored;
}
constexpr void SealArea(uint16_t start, std::span<uint8_t> area) {
  if (area.size() < 2) return;
  uint16_t sum = AreaSum(start, area.first(area.size() - 2));
  area[area.size() - 2] = static_cast<uint8_t>(sum);
  area[area.size() - 1] = static_cast<uint8_t>(sum >> 8);
}

// The command framing all three share.
namespace command {
inline constexpr uint8_t kGetStatus = 1;
inline constexpr uint8_t kBeginWrite = 2;
inline constexpr uint8_t kReadMemory = 3;
inline constexpr uint8_t kWriteButtons = 4;
inline constexpr uint8_t kWriteSettings = 5;
inline constexpr uint8_t kEndWrite = 7;
inline constexpr size_t kPieceMax = 59;  // data bytes after the five framing bytes
inline constexpr size_t kFramingBytes = 5;
}  // namespace command

// A preview feature report marks an edit in progress with these two bytes at its end.
inline constexpr uint8_t kPreviewMarker = 0x32;

// PX-2201 mouse.
namespace px2201 {
inline constexpr uint8_t kReportId = 9;
inline constexpr uint8_t kPreviewReportId = 0x20;
inline constexpr uint8_t kLedReportId = 0x13;
inline constexpr uint8_t kCmdCalibrationStart = 9;
inline constexpr uint8_t kCmdCalibrationEnter = 10;
inline constexpr uint8_t kCmdCalibrationLeave = 11;
inline constexpr uint8_t kCmdCalibrationDefault = 12;
inline constexpr uint8_t kEvtCalibrationStatus = 10;
inline constexpr uint8_t kEvtButtonFunction = 17;
inline constexpr uint16_t kChecksumStart = 0xC547;
inline constexpr uint16_t kSettingsAddress = 0x0000;
inline constexpr size_t kSettingsSize = 49;
inline constexpr uint16_t kButtonsAddress = 0x0100;
inline constexpr size_t kButtonCount = 8;
inline constexpr size_t kButtonBlockSize = 512;
inline constexpr size_t kButtonFnHalf = 254;  // the Mouse FN layer's half of a button block
inline constexpr size_t kMemorySize = kButtonsAddress + kButtonCount * kButtonBlockSize;  // 0x1100
// Settings fields.
inline constexpr size_t kReportRate = 0;
inline constexpr size_t kDpiLevel = 1;
inline constexpr size_t kEffect = 2;
inline constexpr size_t kSpeed = 3;
inline constexpr size_t kBrightness = 4;
inline constexpr size_t kDpiLevels = 6;
constexpr size_t DpiColour(size_t level) { return 7 + 5 * level; }
inline constexpr size_t kEffectColour = 42;
inline constexpr size_t kSettingsSumAt = 47;
// Assignment block fields the mouse reads when a button is pressed.
inline constexpr size_t kBlockCount = 3;
inline constexpr size_t kBlockWords = 4;
inline constexpr size_t kBlockWordMax = 125;
}  // namespace px2201

// PX-2202 keyboard.
namespace px2202 {
inline constexpr uint8_t kReportId = 9;
inline constexpr uint8_t kCmdBeginPreview = 0x21;
inline constexpr uint8_t kCmdEndPreview = 0x22;
inline constexpr uint8_t kCmdCancelPreview = 0x23;
inline constexpr uint8_t kCmdResetDefaults = 0x71;
inline constexpr uint8_t kEvtChangedOnKeyboard = 0x72;
inline constexpr uint8_t kMatrixReportId = 0x10;
inline constexpr uint8_t kElementMapReportId = 0x11;
inline constexpr uint8_t kKeyTableReportId = 0x12;
inline constexpr uint8_t kLiveLedReportId = 0x13;
inline constexpr uint8_t kSettingsReportId = 0x14;
inline constexpr uint8_t kMapsReportId = 0x15;
inline constexpr uint8_t kMapReadyReportId = 0x16;
inline constexpr uint8_t kColourMapReportId = 0x20;  // 0x20..0x23, one per map
inline constexpr uint16_t kChecksumStart = 0x8032;
inline constexpr uint16_t kSettingsAddress = 0x0000;
inline constexpr size_t kSettingsSize = 270;
inline constexpr uint16_t kMapsAddress = 0x0200;
inline constexpr size_t kMapSize = 378;  // red, green and blue planes of 18 columns × 7 rows
inline constexpr size_t kMapPlane = 126;
inline constexpr size_t kMapCount = 4;
inline constexpr size_t kMapsSize = kMapCount * kMapSize + 2;  // 1514
inline constexpr uint16_t kBlocksAddress = 0x0A00;
inline constexpr size_t kBlockSize = 256;
inline constexpr size_t kBlockCount = 4;
inline constexpr size_t kMemorySize = kBlocksAddress + kBlockCount * kBlockSize;  // 0xE00
inline constexpr size_t kStatusBytes = 52;
// Settings fields.
inline constexpr size_t kBrightness = 2;
inline constexpr size_t kChangedByHost = 3;
inline constexpr size_t kSlot = 4;
constexpr size_t SlotEffect(size_t slot) { return 5 + slot; }
inline constexpr size_t kRollover = 9;
inline constexpr size_t kEffects = 21;
constexpr size_t EffectColourIndex(size_t effect) { return 10 + 2 * effect; }
constexpr size_t EffectSpeed(size_t effect) { return 11 + 2 * effect; }
inline constexpr size_t kTwoColours = 262;
inline constexpr size_t kSettingsSumAt = 268;
inline constexpr uint8_t kCustomiseEffect = 8;
inline constexpr uint8_t kTwoColourEffect = 7;
// The seven-colour palette of an effect within the settings; 0 when the effect has none.
constexpr size_t PaletteAt(uint8_t effect) {
  switch (effect) {
    case 0: return 52;
    case 1: return 73;
    case 2: return 94;
    case 3: return 115;
    case 6: return 136;
    case 10: return 157;
    case 11: return 178;
    case 12: return 199;
    case 14: return 220;
    case 15: return 241;
    default: return 0;
  }
}
}  // namespace px2202

// PX-2203 hub.
namespace px2203 {
inline constexpr uint8_t kReportId = 4;
inline constexpr uint8_t kPreviewReportId = 0x20;
inline constexpr uint8_t kLedReportId = 0x13;
inline constexpr uint16_t kChecksumStart = 0xC54A;
inline constexpr uint16_t kBlockAddress = 0x7E00;
inline constexpr size_t kBlockSize = 10;
// Block fields.
inline constexpr size_t kOn = 0;
inline constexpr size_t kEffect = 1;
inline constexpr size_t kSpeed = 2;
inline constexpr size_t kBrightness = 3;
inline constexpr size_t kColour = 5;
inline constexpr size_t kBlockSumAt = 8;
}  // namespace px2203

}  // namespace merovane::emulated

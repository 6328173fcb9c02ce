/*
 * Builds and edits the keyboard profile record. The default settings, colour maps and macro-key
 * blocks are made as standalone arrays, sealed with the area checksum and copied to their fixed
 * offsets in bytes. The QuorlProfile accessors read and write the settings area, the per-effect
 * palettes and colour indices, and the three-plane per-key maps through those offsets. Any edit
 * leaves the stored checksums stale until RebuildDeviceArea or SealFileChecksum runs, and both
 * seal the file checksum after every other write.
 */
#include "keyboard/quorl_profile.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/wide_text.h"
#include "device/function_templates.h"

namespace merovane {
namespace {

// Seven colours of three bytes each, the form every palette in the record takes.
constexpr uint8_t kDefaultPalette[21] = {0, 0, 255, 255, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255,
                                         255, 255, 255};
constexpr uint8_t kDefaultBlueKeys[] = {18, 11, 19, 27};
constexpr MenuItem kDefaultKeyFunctions[4] = {MenuItem::kACHome, MenuItem::kEmail, MenuItem::kMediaCenter,
                                              MenuItem::kCalculator};

// Host colour form: byte 0 goes in bits 0..7, byte 1 in bits 8..15 and byte 2 in bits 16..23, with
// the top byte 0.
uint32_t ColourOf(const uint8_t* rgb) {
  return static_cast<uint32_t>(rgb[0]) | static_cast<uint32_t>(rgb[1]) << 8 | static_cast<uint32_t>(rgb[2]) << 16;
}
void PutColour(uint8_t* rgb, uint32_t colour) {
  rgb[0] = static_cast<uint8_t>(colour);
  rgb[1] = static_cast<uint8_t>(colour >> 8);
  rgb[2] = static_cast<uint8_t>(colour >> 16);
}

}  // namespace

// Palettes sit 21 bytes apart from byte 52, right after the colour index and speed pairs of
// effects 0..20 (bytes 10..51). The last one ends at 261, just before the two colours at 262.
// Offset 0 is the kGMode byte, so 0 can stand for "none".
size_t quorl_settings::PaletteOffset(uint8_t effect) {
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

void SealQuorlArea(std::span<uint8_t> area) {
  // An area shorter than two bytes has no room for the trailing checksum and is left as it is.
  if (area.size() >= 2) SealChecksum(kQuorlAreaChecksumStart, area);
}
bool QuorlAreaValid(std::span<const uint8_t> area) {
  return area.size() >= 2 && ChecksumValid(kQuorlAreaChecksumStart, area);
}

int MapIndexOfCode(uint8_t code) {
  // Codes run column by column, eight per column, while planes are stored row by row: code 18 →
  // column 2, row 2 → index 2 + 18 × 2 = 38. A code with code % 8 == 7, or one of 144 or more,
  // falls outside and gives −1.
  int column = code / 8, row = code % 8;
  if (code >= 254 || column >= kQuorlMapColumns || row >= kQuorlMapRows) return -1;
  return column + kQuorlMapColumns * row;
}

QuorlSettings DefaultQuorlSettings() {
  using namespace quorl_settings;
  QuorlSettings s{};
  s[kGMode] = 0;
  s[kGModeOptions] = 0;
  s[kBrightness] = 4;
  s[kChangedByHost] = 1;
  s[kSlot] = 3;
  const uint8_t effects[4] = {0, 8, 2, 5};
  for (size_t j = 0; j < 4; ++j) s[SlotEffect(j)] = effects[j];
  s[kRollover] = 1;
  for (size_t t = 0; t < kEffectCount; ++t) {
    // Effect 8 (kCustomize) gets colour index 4 here; every other index starts at 0 and every
    // speed at 3.
    s[EffectColourIndex(t)] = t == 8 ? 4 : 0;
    s[EffectSpeed(t)] = 3;
  }
  // Only the ten effects with a palette offset get the default palette.
  for (uint8_t e = 0; e < kEffectCount; ++e)
    if (size_t at = PaletteOffset(e)) std::memcpy(&s[at], kDefaultPalette, 21);
  const uint8_t two[6] = {255, 0, 0, 255, 127, 0};
  std::memcpy(&s[kTwoColours], two, 6);
  SealQuorlArea(s);
  return s;
}

QuorlMaps DefaultQuorlMaps() {
  QuorlMaps m{};
  for (size_t j = 0; j < kQuorlMapCount; ++j)
    for (uint8_t code : kDefaultBlueKeys) m[kQuorlMapSize * j + 2 * kQuorlMapPlane + MapIndexOfCode(code)] = 255;
  // The maps area's checksum takes its last two bytes, 1512 and 1513, after the four 378-byte
  // maps.
  SealQuorlArea(m);
  return m;
}

AssignmentBlock DefaultQuorlKeyBlock(size_t key) {
  // A key without a template, and any key from 4 on, falls back to the disabled-key template.
  if (key < 4)
    if (auto b = TemplateBlock(kDefaultKeyFunctions[key])) return *b;
  return *TemplateBlock(MenuItem::kKeyDisabled);
}

int32_t QuorlProfile::RepeatDelay() const { return GetI32(bytes.data() + kRepeatDelayOffset); }
void QuorlProfile::SetRepeatDelay(int32_t v) { PutI32(bytes.data() + kRepeatDelayOffset, v); }
int32_t QuorlProfile::RepeatSpeed() const { return GetI32(bytes.data() + kRepeatSpeedOffset); }
void QuorlProfile::SetRepeatSpeed(int32_t v) { PutI32(bytes.data() + kRepeatSpeedOffset, v); }

size_t QuorlProfile::CurrentSlot() const {
  uint8_t s = Setting(quorl_settings::kSlot);
  // Stored slot values 4..255 read as slot 0, so slot-indexed offsets stay within the four slots.
  return s < 4 ? s : 0;
}

uint32_t QuorlProfile::PaletteColour(uint8_t effect, size_t slot, size_t i) const {
  if (i >= 7) return 0x80000000u;
  // "Customize" palettes live outside the settings area, one per slot: slot 2, colour 3 → 13436 +
  // 42 + 9 = 13487.
  if (effect == quorl_settings::kCustomize) return ColourOf(&bytes[kCustomPalettesOffset + 21 * (slot & 3) + 3 * i]);
  size_t at = quorl_settings::PaletteOffset(effect);
  if (!at) return 0x80000000u;
  return ColourOf(&bytes[kSettingsOffset + at + 3 * i]);
}

void QuorlProfile::SetPaletteColour(uint8_t effect, size_t slot, size_t i, uint32_t colour) {
  // An out-of-range colour and an effect without a palette are ignored, as in PaletteColour.
  if (i >= 7) return;
  if (effect == quorl_settings::kCustomize) {
    PutColour(&bytes[kCustomPalettesOffset + 21 * (slot & 3) + 3 * i], colour);
    return;
  }
  if (size_t at = quorl_settings::PaletteOffset(effect)) PutColour(&bytes[kSettingsOffset + at + 3 * i], colour);
}

uint8_t QuorlProfile::ColourIndex(uint8_t effect, size_t slot) const {
  // The Customize index sits at every other byte from 13520 (13520, 13522, 13524, 13526).
  if (effect == quorl_settings::kCustomize) return bytes[kCustomIndexSpeedOffset + 2 * (slot & 3)];
  if (effect >= quorl_settings::kEffectCount) return 0;
  return Setting(quorl_settings::EffectColourIndex(effect));
}

void QuorlProfile::SetColourIndex(uint8_t effect, size_t slot, uint8_t index) {
  if (effect == quorl_settings::kCustomize) bytes[kCustomIndexSpeedOffset + 2 * (slot & 3)] = index;
  else if (effect < quorl_settings::kEffectCount) Setting(quorl_settings::EffectColourIndex(effect)) = index;
}

bool QuorlProfile::MapColour(size_t j, uint8_t code, uint32_t* colour) const {
  int at = MapIndexOfCode(code);
  // Returns false for an unplaced code or a map beyond the fourth, leaving *colour unchanged;
  // colour may be null to test only whether a key has a place.
  if (at < 0 || j >= kQuorlMapCount) return false;
  auto m = Map(j);
  uint8_t rgb[3] = {m[at], m[kQuorlMapPlane + at], m[2 * kQuorlMapPlane + at]};
  if (colour) *colour = ColourOf(rgb);
  return true;
}

bool QuorlProfile::SetMapColour(size_t j, uint8_t code, uint32_t colour) {
  int at = MapIndexOfCode(code);
  if (at < 0 || j >= kQuorlMapCount) return false;
  auto m = Map(j);
  // Bits 24..31 of colour are dropped, and each plane takes one byte.
  m[at] = static_cast<uint8_t>(colour);
  m[kQuorlMapPlane + at] = static_cast<uint8_t>(colour >> 8);
  m[2 * kQuorlMapPlane + at] = static_cast<uint8_t>(colour >> 16);
  return true;
}

void QuorlProfile::Reset(int profile) {
  // Zeroing first leaves any byte not written below at 0.
  bytes.fill(0);
  QuorlSettings s = DefaultQuorlSettings();
  std::copy(s.begin(), s.end(), Settings().begin());
  QuorlMaps m = DefaultQuorlMaps();
  std::copy(m.begin(), m.end(), Maps().begin());
  // Each block is sealed in place and also copied into entry k, so entry and device block start
  // out equal.
  for (size_t k = 0; k < kQuorlBlockCount; ++k) {
    AssignmentBlock b = DefaultQuorlKeyBlock(k);
    std::copy(b.begin(), b.end(), Block(k).begin());
    SealQuorlArea(Block(k));
    AssignmentEntry e{};
    SetEntryBlock(e, b);
    SetEntry(k, e);
  }
  // Profile 0 is named "PROFILE1" and profile 4 "PROFILE5".
  SetName(u"PROFILE" + Utf8ToUtf16(std::to_string(profile + 1)));
  SetRepeatDelay(1);
  SetRepeatSpeed(31);
  for (size_t j = 0; j < 4; ++j) std::memcpy(&bytes[kCustomPalettesOffset + 21 * j], kDefaultPalette, 21);
  // Sealed after all other writes, so the file checksum is computed on the finished record.
  SealFileChecksum();
}

void QuorlProfile::RebuildDeviceArea() {
  SealQuorlArea(Settings());
  SealQuorlArea(Maps());
  for (size_t k = 0; k < kQuorlBlockCount; ++k) {
    // The entries are the source here: each block is overwritten from its entry's block bytes and
    // resealed, which discards any direct edit to the block area.
    std::memcpy(Block(k).data(), Entry(k) + kEntryBlockOffset, kAssignmentBlockSize);
    SealQuorlArea(Block(k));
  }
  // Done last, after the area checksums, so the file checksum is computed on them.
  SealFileChecksum();
}

void QuorlProfile::SealFileChecksum() { SealRecord(kFormat, bytes); }

}  // namespace merovane

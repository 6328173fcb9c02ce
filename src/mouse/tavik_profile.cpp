/*
 * Builds the factory state of the mouse's device area and of a whole profile record, and keeps
 * their checksums in step. Settings and button blocks are sealed and checked only when the span
 * has their exact size. A TavikProfile's 16 assignment entries are the editable source:
 * RebuildDeviceArea derives the Mouse FN mask and the eight button blocks from them and reseals
 * each block, then the file. Reset and RebuildDeviceArea both end with SealFileChecksum, after
 * every other write.
 */
#include "mouse/tavik_profile.h"

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/wide_text.h"
#include "device/function_templates.h"

namespace merovane {
namespace {

// One function per physical button, in button order; the same list fills both the primary half and
// the Mouse FN half.
constexpr MenuItem kDefaultFunctions[kTavikButtonCount] = {
    MenuItem::kMouseBtnLeft, MenuItem::kMouseBtnRight, MenuItem::kMouseBtnMid, MenuItem::kMouseBtn4B,
    MenuItem::kMouseBtn5F,   MenuItem::kDpiInc,        MenuItem::kDpiDec,      MenuItem::kKeyDisabled};

constexpr uint8_t kDefaultDpiCodes[6] = {7, 15, 29, 39, 49, 99};
constexpr uint8_t kDefaultDpiColours[6][3] = {{255, 0, 0},   {0, 0, 255},   {0, 255, 0},
                                              {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
constexpr uint8_t kDefaultBasicColours[7][3] = {{255, 0, 0},   {255, 127, 0}, {255, 255, 0}, {0, 255, 0},
                                                {0, 0, 255},   {0, 255, 255}, {255, 0, 255}};

// The template result is dereferenced without a check, so every item in kDefaultFunctions needs a
// template block.
AssignmentBlock DefaultBlock(size_t button) { return *TemplateBlock(kDefaultFunctions[button]); }

uint32_t ColourOf(const uint8_t* rgb) {
  // Red is the low byte: {255, 127, 0} gives 255 + 127 × 256 = 32767.
  return static_cast<uint32_t>(rgb[0]) | static_cast<uint32_t>(rgb[1]) << 8 | static_cast<uint32_t>(rgb[2]) << 16;
}

// Inverse of ColourOf; bits above 23 are dropped.
void PutColour(uint8_t* rgb, uint32_t colour) {
  rgb[0] = static_cast<uint8_t>(colour);
  rgb[1] = static_cast<uint8_t>(colour >> 8);
  rgb[2] = static_cast<uint8_t>(colour >> 16);
}

}  // namespace

void SealSettingsBlock(std::span<uint8_t> settings) {
  // A span of any other size is left unsealed, with no report.
  if (settings.size() == kTavikSettingsSize) SealChecksum(kTavikAreaChecksumStart, settings);
}

void SealButtonBlock(std::span<uint8_t> block) {
  if (block.size() == kTavikButtonBlockSize) SealChecksum(kTavikAreaChecksumStart, block);
}

bool SettingsBlockValid(std::span<const uint8_t> settings) {
  return settings.size() == kTavikSettingsSize && ChecksumValid(kTavikAreaChecksumStart, settings);
}

bool ButtonBlockValid(std::span<const uint8_t> block) {
  return block.size() == kTavikButtonBlockSize && ChecksumValid(kTavikAreaChecksumStart, block);
}

TavikSettings DefaultTavikSettings() {
  using namespace tavik_settings;
  TavikSettings s{};
  s[kReportRate] = 1;
  // Level 1 is current; levels 0..4 start enabled and level 5 disabled, and each level takes its
  // code and colour from the tables.
  s[kDpiLevel] = 1;
  s[kEffect] = 4;
  s[kSpeed] = 3;
  s[kBrightness] = 4;
  for (size_t i = 0; i < kDpiLevelCount; ++i) {
    s[DpiEnabled(i)] = i < 5 ? 1 : 0;
    s[DpiValue(i)] = kDefaultDpiCodes[i];
    std::memcpy(&s[DpiColour(i)], kDefaultDpiColours[i], 3);
  }
  // The carried bytes get fixed values and are never interpreted here.
  s[kCarriedA] = 0x00;
  s[kCarriedA + 1] = 0x0A;
  s[kCarriedA + 2] = 0x0A;
  s[kMouseFnMask] = 0;
  s[kCarriedB] = 0x00;
  s[kCarriedB + 1] = 0x00;
  s[kCarriedB + 2] = 0x14;
  s[kEffectColour] = 255;
  s[kEffectColour + 1] = 0;
  s[kEffectColour + 2] = 0;
  s[kLiftOff] = 0;
  s[kAngleSnapping] = 0;
  // Sealed after the last write so that the checksum is taken over the values set above.
  SealSettingsBlock(s);
  return s;
}

std::array<uint8_t, kTavikButtonsSize> DefaultTavikButtons() {
  std::array<uint8_t, kTavikButtonsSize> b{};
  for (size_t k = 0; k < kTavikButtonCount; ++k) {
    std::span<uint8_t> block(b.data() + kTavikButtonBlockSize * k, kTavikButtonBlockSize);
    AssignmentBlock t = DefaultBlock(k);
    // Both halves get the same default function, so holding Mouse FN changes nothing until a
    // function is assigned.
    std::copy(t.begin(), t.end(), block.begin() + kButtonPrimaryOffset);
    std::copy(t.begin(), t.end(), block.begin() + kButtonFnOffset);
    SealButtonBlock(block);
  }
  return b;
}

int32_t TavikProfile::PointerSpeed() const { return GetI32(bytes.data() + kPointerSpeedOffset); }
void TavikProfile::SetPointerSpeed(int32_t v) { PutI32(bytes.data() + kPointerSpeedOffset, v); }
int32_t TavikProfile::DoubleClickTime() const { return GetI32(bytes.data() + kDoubleClickOffset); }
void TavikProfile::SetDoubleClickTime(int32_t ms) { PutI32(bytes.data() + kDoubleClickOffset, ms); }

// An index outside 0..6 reads as 0, and a write to it is ignored.
uint32_t TavikProfile::BasicColour(size_t i) const {
  return i < kBasicColourCount ? GetU32(bytes.data() + kBasicColoursOffset + 4 * i) : 0;
}
void TavikProfile::SetBasicColour(size_t i, uint32_t colour) {
  if (i < kBasicColourCount) PutU32(bytes.data() + kBasicColoursOffset + 4 * i, colour);
}
int32_t TavikProfile::SelectedColour() const { return GetI32(bytes.data() + kSelectedColourOffset); }
void TavikProfile::SetSelectedColour(int32_t index) { PutI32(bytes.data() + kSelectedColourOffset, index); }

uint32_t TavikProfile::EffectColour() const { return ColourOf(&bytes[kSettingsOffset + tavik_settings::kEffectColour]); }
void TavikProfile::SetEffectColour(uint32_t colour) {
  PutColour(&bytes[kSettingsOffset + tavik_settings::kEffectColour], colour);
}

void TavikProfile::Reset(int profile) {
  // Zeroing first leaves at 0 every byte that no default names, such as the paths and send
  // strings.
  bytes.fill(0);
  TavikSettings s = DefaultTavikSettings();
  std::copy(s.begin(), s.end(), Settings().begin());
  auto buttons = DefaultTavikButtons();
  std::copy(buttons.begin(), buttons.end(), ButtonBlocks().begin());
  for (size_t k = 0; k < kTavikButtonCount; ++k) {
    AssignmentEntry e{};
    SetEntryBlock(e, DefaultBlock(k));
    // Entry k and its Mouse FN twin k + 8 start alike, matching the default button blocks.
    SetEntry(k, e);
    SetEntry(k + 8, e);
  }
  // Profile 0 is named "PROFILE1".
  SetName(u"PROFILE" + Utf8ToUtf16(std::to_string(profile + 1)));
  SetPointerSpeed(10);
  SetPointerAcceleration(false);
  SetDoubleClickTime(550);
  PutI32(bytes.data() + kCarriedIntOffset, 3);
  bytes[kCarriedByteOffset] = 0;
  for (size_t i = 0; i < kBasicColourCount; ++i) SetBasicColour(i, ColourOf(kDefaultBasicColours[i]));
  SetSelectedColour(0);
  // This comes last because the writes above change bytes that the file checksum covers.
  SealFileChecksum();
}

void TavikProfile::RebuildDeviceArea() {
  uint8_t mask = 0;
  // Bit k is set when button k's primary function is Mouse FN: buttons 0 and 5 give 0b100001 = 33.
  for (size_t k = 0; k < kTavikButtonCount; ++k)
    if (Entry(k)[kEntryBlockOffset + kBlockCodeOffset] == kMouseFnCode) mask = static_cast<uint8_t>(mask | (1u << k));
  Setting(tavik_settings::kMouseFnMask) = mask;
  // The mask is written into the settings block before the block is sealed, and the block is
  // sealed before the file checksum.
  SealSettingsBlock(Settings());
  for (size_t k = 0; k < kTavikButtonCount; ++k) {
    std::span<uint8_t> block = ButtonBlock(k);
    // The primary half comes from entry k and the Mouse FN half from entry k + 8.
    std::memcpy(block.data() + kButtonPrimaryOffset, Entry(k) + kEntryBlockOffset, kAssignmentBlockSize);
    std::memcpy(block.data() + kButtonFnOffset, Entry(k + 8) + kEntryBlockOffset, kAssignmentBlockSize);
    SealButtonBlock(block);
  }
  SealFileChecksum();
}

void TavikProfile::SealFileChecksum() { SealRecord(kFormat, bytes); }
bool TavikProfile::FileChecksumValid() const { return RecordValid(kFormat, bytes); }

}  // namespace merovane

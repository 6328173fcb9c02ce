/*
 * Turns the mouse pages' slider positions, edit-box text and menu choices into stored values and
 * back, and applies the DPI-level, lighting-effect, colour and assignment rules to a TavikProfile.
 * Each slider pair is inverse within its range, so a value read from the record puts the slider
 * back at the position it came from. The functions that change a profile write only through its
 * accessors and never reseal a checksum.
 */
#include "mouse/mouse_rules.h"

#include <algorithm>

#include "core/wide_text.h"
#include "device/led_sim.h"

namespace merovane {

using namespace tavik_settings;

int LedIntensity(uint8_t brightness) { return LedSimIntensity(brightness); }

// Each step is 70 ms, so position 5 gives 200 + 350 = 550; positions outside 0..10 are pinned to
// 200 or 900.
int DoubleClickFromSlider(int position) {
  if (position <= 0) return 200;
  if (position >= 10) return 900;
  return 200 + 70 * position;
}

// Integer division floors values that fall between steps, so 619 ms gives 419 / 70 = 5.
int SliderFromDoubleClick(int ms) {
  if (ms <= 200) return 0;
  if (ms >= 900) return 10;
  return (ms - 200) / 70;
}

int PointerSpeedFromSlider(int position) {
  if (position < -4) return 1;
  if (position >= 5) return 20;
  return 10 + 2 * position;
}

int SliderFromPointerSpeed(int speed) {
  if (speed >= 20) return 5;
  if (speed <= 1) return -5;
  // Speeds between steps round toward 10: speed 3 gives -7 / 2 = -3, and speed 17 gives 3.
  return (speed - 10) / 2;  // C++ division rounds toward zero
}

uint8_t ReportRateFromSlider(int position) {
  if (position < 0 || position > 3) return 1;
  return static_cast<uint8_t>(1u << position);
}

// The position is the index of the lowest set bit, so code 4 gives 2; codes whose lowest set bit
// is above bit 3 fall back to 0.
int SliderFromReportRate(uint8_t code) {
  if (code == 0) return 0;
  int index = 0;
  while (!(code & (1u << index))) ++index;
  return index > 3 ? 0 : index;
}

// Code 4 gives 1000 >> 2 = 250 Hz; code 0 maps to position 0 and so reads as 1000 Hz.
int ReportRateHz(uint8_t code) { return 1000 >> SliderFromReportRate(code); }

// Only exact rates match: 250 returns code 4, while 300 returns 0.
uint8_t ReportRateCode(long hz) {
  for (int pos = 0; pos <= 3; ++pos)
    if (hz == (1000 >> pos)) return ReportRateFromSlider(pos);
  return 0;
}

int LiftOffShown(uint8_t value) { return value > 2 ? 2 : value; }

namespace {

// Digits only, as the boxes accept; nothing when the text holds no number.
std::optional<long> NumberOf(std::u16string_view text) {
  // More than nine digits is refused so the value always fits a long.
  if (text.empty() || text.size() > 9) return std::nullopt;
  long v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
  }
  return v;
}

}  // namespace

std::u16string DpiTextWhileTyping(std::u16string_view text) {
  auto v = NumberOf(text);
  if (v && *v > 12000) return u"12000";
  // A digit run longer than nine cannot be read by NumberOf but is surely above the limit, so it
  // is capped too.
  if (!v && text.size() > 9) {
    bool digits = std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    if (digits) return u"12000";
  }
  return std::u16string(text);
}

int DpiValueOnApply(std::u16string_view text) {
  long v = NumberOf(text).value_or(-1);
  if (!NumberOf(text) && !text.empty() &&
      std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
    v = 12000;  // too many digits to read: far above the top
  // Unreadable text (-1) ends as 100. Adding 50 before the division rounds halves up: 1249 gives
  // 1200, and 1250 gives 1300.
  v = std::clamp<long>(v, 100, 12000);
  return static_cast<int>((v + 50) / 100 * 100);
}

int NormaliseDpiLevels(TavikProfile& profile) {
  int current = profile.Setting(kDpiLevel);
  // Trailing disabled levels are dropped from the top, but never the current level or one below
  // it, and at least two remain: with level 1 current and flags 1,1,1,0,0,0 the count stops at 3.
  int n = 6;
  while (n > 2 && n - 1 > current && profile.Setting(DpiEnabled(static_cast<size_t>(n - 1))) == 0) --n;
  for (int i = 0; i < 6; ++i) profile.Setting(DpiEnabled(static_cast<size_t>(i))) = i < n ? 1 : 0;
  return n;
}

bool ChooseDpiLevelCount(TavikProfile& profile, int count) {
  if (count < 2 || count > 5) return false;
  for (int i = 0; i < 6; ++i) profile.Setting(DpiEnabled(static_cast<size_t>(i))) = i < count ? 1 : 0;
  // A current level past the new count moves to the last enabled one, so count 3 with level 4
  // leaves level 2.
  if (profile.Setting(kDpiLevel) >= count) {
    profile.Setting(kDpiLevel) = static_cast<uint8_t>(count - 1);
    return true;
  }
  return false;
}

bool ChooseDpiLevel(TavikProfile& profile, int level) {
  if (level < 0 || level > 5) return false;
  profile.Setting(kDpiLevel) = static_cast<uint8_t>(level);
  return true;
}

std::optional<EffectInfo> EffectOf(uint8_t effectByte) {
  static constexpr EffectInfo kEffects[] = {
      {0, 118, false, false, false}, {1, 127, true, false, true},  {2, 128, true, true, true},
      {3, 246, false, true, true},   {4, 129, false, true, true},  {5, 125, true, true, true},
      {6, 247, false, true, true},   {7, 248, false, false, true}, {8, 249, false, true, true},
  };
  uint8_t code = effectByte & 0x7F;
  if (code > 8) return std::nullopt;
  return kEffects[code];
}

void ChooseEffect(TavikProfile& profile, uint8_t effect) {
  uint8_t& b = profile.Setting(kEffect);
  // Only the low seven bits are replaced, and the stored bit 7 is kept.
  b = static_cast<uint8_t>((b & kEffectBit7) | (effect & 0x7F));
}

bool SpeedSliderEnabled(uint8_t effectByte) {
  uint8_t e = effectByte & 0x7F;
  return e != 0 && e != 1 && e != 7;
}

bool BrightnessSliderEnabled(uint8_t effectByte) { return (effectByte & 0x7F) != 0; }

bool ColourSwatchesEnabled(uint8_t effectByte) {
  uint8_t e = effectByte & 0x7F;
  return e == 1 || e == 2 || e == 5;
}

// When no basic colour matches, swatch 0 is overwritten so that the selection still shows the
// effect colour.
void SyncColourSelection(TavikProfile& profile) {
  uint32_t effect = profile.EffectColour();
  for (size_t i = 0; i < TavikProfile::kBasicColourCount; ++i) {
    if (profile.BasicColour(i) == effect) {
      profile.SetSelectedColour(static_cast<int32_t>(i));
      return;
    }
  }
  profile.SetBasicColour(0, effect);
  profile.SetSelectedColour(0);
}

void ChooseBasicColour(TavikProfile& profile, int index) {
  if (index < 0 || index >= static_cast<int>(TavikProfile::kBasicColourCount)) return;
  profile.SetSelectedColour(index);
  profile.SetEffectColour(profile.BasicColour(static_cast<size_t>(index)));
}

int AssignmentEntryForButton(int m, bool mouseFnLayerShown) {
  // Buttons 1..8 edit entries 0..7, or 8..15 while the Mouse FN layer is shown; buttons 9..16
  // always edit 8..15. Button 3 with the layer shown edits entry 10.
  int e = m - 1;
  if (e < 8 && mouseFnLayerShown) e += 8;
  return e;
}

bool AssignmentMenuAllowed(const TavikProfile& profile, int entry) {
  // Only primary entries 0..7 are searched and the edited entry is skipped, so for an entry in
  // 8..15 any primary Left Click is enough.
  for (int j = 0; j < 8; ++j) {
    if (j == entry) continue;
    if (profile.Entry(static_cast<size_t>(j))[kEntryBlockOffset + kBlockCodeOffset] == kLeftClickCode) return true;
  }
  return false;
}

}  // namespace merovane

/*
 * Holds the keyboard page rules as free functions over a QuorlProfile. A 21-entry effect table
 * tells which controls an effect enables, small formulas turn stored values into captions and an
 * LED intensity, and setters write the current slot's settings. Every call that depends on the
 * current effect first reads the slot byte and then that slot's effect byte, so a later
 * ChooseQuorlEffect or slot change alters what these calls see. The painting calls edit colour map
 * s of the current slot and return the bit to preview.
 */
#include "keyboard/keyboard_rules.h"

#include <cstdio>

#include "core/wide_text.h"

namespace merovane {
namespace {

using K = QuorlColourKind;
// Each entry's code equals its index, which lets QuorlEffectOf look an effect up by position.
constexpr QuorlEffectInfo kEffects[] = {
    {0, 125, K::kPalette, true},     {1, 126, K::kPalette, true},  {2, 127, K::kPalette, false},
    {3, 128, K::kPalette, true},     {4, 129, K::kNone, true},     {5, 130, K::kNone, true},
    {6, 131, K::kPalette, true},     {7, 132, K::kTwoColours, false}, {8, 133, K::kKeyMap, false},
    {9, 262, K::kNone, true},        {10, 135, K::kPalette, true}, {11, 251, K::kPalette, true},
    {12, 256, K::kPalette, true},    {13, 246, K::kNone, true},    {14, 257, K::kPalette, true},
    {15, 258, K::kPalette, true},    {16, 259, K::kNone, true},    {17, 260, K::kNone, true},
    {18, 261, K::kNone, true},       {19, 264, K::kNone, true},    {20, 263, K::kNone, true},
};

// CurrentSlot yields 0..3, so the effect read is one of settings bytes 5..8.
uint8_t CurrentEffect(const QuorlProfile& p) { return p.SlotEffect(p.CurrentSlot()); }

// The caption is formatted into a 32-byte buffer, which is enough for the short captions made
// here, and then widened.
std::u16string Format(const char* fmt, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return Utf8ToUtf16(buf);
}

}  // namespace

std::span<const QuorlEffectInfo> QuorlEffects() { return kEffects; }

std::optional<QuorlEffectInfo> QuorlEffectOf(uint8_t effect) {
  // Codes 21..255 have no entry, so every enable check reports false for them.
  if (effect >= std::size(kEffects)) return std::nullopt;
  return kEffects[effect];
}

bool QuorlSpeedSliderEnabled(uint8_t effect) {
  auto e = QuorlEffectOf(effect);
  return e && e->speed;
}

int QuorlSpeedShown(const QuorlProfile& profile) {
  uint8_t e = CurrentEffect(profile);
  // An effect without speed shows 0 rather than its stored speed byte.
  if (!QuorlSpeedSliderEnabled(e)) return 0;
  return profile.Setting(quorl_settings::EffectSpeed(e));
}

bool QuorlColoursEnabled(uint8_t effect) {
  auto e = QuorlEffectOf(effect);
  return e && e->colour != K::kNone;
}
bool QuorlSevenSwatchesShown(uint8_t effect) { return effect != quorl_settings::kTwoColourEffect; }
bool QuorlKeyboardPictureEnabled(uint8_t effect) { return effect == quorl_settings::kCustomize; }

int QuorlLedIntensity(uint8_t brightness) {
  // Worked values: 2 → 40 + 40 = 80; 0 and 5 fall outside 1..4 and take the fixed ends.
  if (brightness == 0) return 60;
  if (brightness > 4) return 120;
  return 40 + 20 * brightness;
}

// Delay 2 → (500 + 250) / 1000 = "0.75 Sec.".
std::u16string RepeatDelaySuffix(int delay) { return Format("%.2f Sec.", (delay * 250.0 + 250.0) / 1000.0); }
// Speed 31 → 27.5 + 2.5 = "30.00 T/S."; speed 0 → "2.50 T/S.".
std::u16string RepeatSpeedSuffix(int speed) { return Format("%.2f T/S.", speed * 27.5 / 31.0 + 2.5); }

void SetQuorlBrightness(QuorlProfile& profile, uint8_t brightness) {
  profile.Setting(quorl_settings::kBrightness) = brightness;
  profile.Setting(quorl_settings::kChangedByHost) = 1;
}

void SetQuorlEffectSpeed(QuorlProfile& profile, uint8_t speed) {
  uint8_t e = CurrentEffect(profile);
  // Only effects in the table have a speed byte (11 + 2 × effect, so 11..51); any other effect
  // changes nothing.
  if (e >= quorl_settings::kEffectCount) return;
  profile.Setting(quorl_settings::EffectSpeed(e)) = speed;
  profile.Setting(quorl_settings::kChangedByHost) = 1;
}

void ChooseQuorlEffect(QuorlProfile& profile, uint8_t effect) {
  // Leaves byte 3 untouched, unlike the brightness and speed setters.
  if (effect >= quorl_settings::kEffectCount) return;
  profile.Setting(quorl_settings::SlotEffect(profile.CurrentSlot())) = effect;
}

uint32_t QuorlCurrentColour(const QuorlProfile& profile) {
  size_t slot = profile.CurrentSlot();
  uint8_t e = profile.SlotEffect(slot);
  uint8_t index = profile.ColourIndex(e, slot);
  // Effect 7 keeps two 3-byte colours at settings byte 262, and bit 0 of its colour index picks
  // the first or the second.
  if (e == quorl_settings::kTwoColourEffect) {
    const uint8_t* c = &profile.bytes[QuorlProfile::kSettingsOffset + quorl_settings::kTwoColours + 3 * (index & 1)];
    return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16;
  }
  // An index of 7 or more falls back to colour 0; an effect without a palette gives the 0x80000000
  // marker from PaletteColour.
  return profile.PaletteColour(e, slot, index < 7 ? index : 0);
}

uint8_t PaintKeyClick(QuorlProfile& profile, uint8_t code) {
  size_t s = profile.CurrentSlot();
  uint32_t now = 0;
  // A key without a map place leaves the map unchanged and sends nothing.
  if (!profile.MapColour(s, code, &now)) return 0;
  // Toggle: a lit key (any non-zero colour) turns off, and a dark one takes the current colour.
  uint32_t colour = now != 0 ? 0 : QuorlCurrentColour(profile);
  profile.SetMapColour(s, code, colour);
  // Slot 0 → 2, slot 3 → 16; bit 0 is never set here.
  return static_cast<uint8_t>(1u << (s + 1));
}

uint8_t PaintCheckedKeys(QuorlProfile& profile, std::span<const uint8_t> checked, uint32_t colour, bool off) {
  size_t s = profile.CurrentSlot();
  bool any = false;
  // Codes without a map place are skipped, so an empty span, or one holding only such codes,
  // returns 0.
  for (uint8_t code : checked)
    if (profile.SetMapColour(s, code, off ? 0 : colour)) any = true;
  return any ? static_cast<uint8_t>(1u << (s + 1)) : 0;
}

}  // namespace merovane

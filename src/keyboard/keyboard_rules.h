// The value rules of the keyboard's pages, kept apart from the widgets: the effect table and what
// each effect enables, the key repeat captions, the LED intensity, and the painting rules of the
// "Customize" effect on the current slot's colour map.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "keyboard/quorl_profile.h"

namespace merovane {

enum class QuorlColourKind { kNone, kPalette, kTwoColours, kKeyMap };

struct QuorlEffectInfo {
  uint8_t code;
  int text;  // language index of its name
  QuorlColourKind colour;
  bool speed;
};
// The effect table in menu order (21 entries, tag = code).
std::span<const QuorlEffectInfo> QuorlEffects();
std::optional<QuorlEffectInfo> QuorlEffectOf(uint8_t effect);

// What the Backlight page enables for the current slot's effect.
bool QuorlSpeedSliderEnabled(uint8_t effect);
// The speed slider's position: the effect's speed, 0 when the effect has no speed.
int QuorlSpeedShown(const QuorlProfile& profile);
bool QuorlColoursEnabled(uint8_t effect);
bool QuorlSevenSwatchesShown(uint8_t effect);  // every effect but 7
bool QuorlKeyboardPictureEnabled(uint8_t effect);  // only "Customize"

// Brightness 1..4 → 60, 80, 100, 120; 0 → 60; above 4 → 120.
int QuorlLedIntensity(uint8_t brightness);

// Key repeat captions: "0.75 Sec." for delay 2, "30.00 T/S." for speed 31 (appended to texts 95, 100).
std::u16string RepeatDelaySuffix(int delay);
std::u16string RepeatSpeedSuffix(int speed);

// Lighting choices that mark the settings as changed by the host (byte 3 := 1).
void SetQuorlBrightness(QuorlProfile& profile, uint8_t brightness);
void SetQuorlEffectSpeed(QuorlProfile& profile, uint8_t speed);
// The current slot's effect := n (0..20).
void ChooseQuorlEffect(QuorlProfile& profile, uint8_t effect);
// The colour of the current effect: palette entry at its colour index (effect 7: colour A1/A2).
uint32_t QuorlCurrentColour(const QuorlProfile& profile);

// "Customize" painting on colour map s of the current slot. `checked` holds the matrix codes of the
// keys selected with Ctrl. Each returns the map bit (1 << (s + 1)) to preview, or 0 when nothing is sent.
// A plain click on a key: off when lit, else the slot's current "Customize" colour.
uint8_t PaintKeyClick(QuorlProfile& profile, uint8_t code);
// A swatch, slider or panel colour chosen while keys are checked (`off`: Ctrl held on a swatch).
uint8_t PaintCheckedKeys(QuorlProfile& profile, std::span<const uint8_t> checked, uint32_t colour, bool off);

}  // namespace merovane

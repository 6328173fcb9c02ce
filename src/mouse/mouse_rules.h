// The value rules of the mouse's pages, kept apart from the widgets so that the pages stay thin:
// slider positions and the values they stand for, the DPI levels and their edit boxes, the
// lighting effects and what each enables, the basic colour selection and the assignment click
// rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mouse/tavik_profile.h"

namespace merovane {

// "Led Sim" intensity for a brightness byte: 1..4 → 60, 80, 100, 120; 0 → 60; above 4 → 120.
int LedIntensity(uint8_t brightness);

// Double-click time: slider 0..10.
int DoubleClickFromSlider(int position);
int SliderFromDoubleClick(int ms);
// Pointer speed: slider −5..5.
int PointerSpeedFromSlider(int position);
int SliderFromPointerSpeed(int speed);
// Report rate: slider 0..3, code 1 << position. The code is the polling interval in milliseconds,
// so slider position 0 (code 1) is 1000 Hz and position 3 (code 8) is 125 Hz; the page's captions,
// the tool and its JSON all take the rate from ReportRateHz.
uint8_t ReportRateFromSlider(int position);
int SliderFromReportRate(uint8_t code);
int ReportRateHz(uint8_t code);
// The code for a rate of 1000, 500, 250 or 125 Hz; 0 for any other number.
uint8_t ReportRateCode(long hz);
// Lift-off radio shown for a stored value (values above 2 show "High").
int LiftOffShown(uint8_t value);

// DPI boxes: the text while typing (above 12000 becomes "12000"), and the value taken on Apply
// (unreadable text counts as −1; clamped to 100..12000; rounded to 100, halves up).
std::u16string DpiTextWhileTyping(std::u16string_view text);
int DpiValueOnApply(std::u16string_view text);

// The number of DPI levels the record shows, normalising the enabled flags to a prefix 0..n−1.
int NormaliseDpiLevels(TavikProfile& profile);
// Choosing n (2..5) in the level-count menu; true when the current level moved (a preview is due).
bool ChooseDpiLevelCount(TavikProfile& profile, int count);
// Choosing a level's radio: the current level := it; true when accepted.
bool ChooseDpiLevel(TavikProfile& profile, int level);

struct EffectInfo {
  uint8_t code;
  int text;  // language index of its name
  bool colour;
  bool speed;
  bool brightness;
};
// The effect of a settings byte (bit 7 ignored); nothing above 8.
std::optional<EffectInfo> EffectOf(uint8_t effectByte);
// Choosing effect n from the menu keeps bit 7 of the stored byte.
void ChooseEffect(TavikProfile& profile, uint8_t effect);
// What the Backlight page enables for the current effect.
bool SpeedSliderEnabled(uint8_t effectByte);
bool BrightnessSliderEnabled(uint8_t effectByte);
bool ColourSwatchesEnabled(uint8_t effectByte);

// The effect colour found among the basic colours becomes the selection; none found: basic
// colour 0 takes the effect colour and is selected.
void SyncColourSelection(TavikProfile& profile);
// A basic colour swatch chosen: selection and effect colour follow.
void ChooseBasicColour(TavikProfile& profile, int index);

// Assignment page: the entry a click on "Btn<m>" (m = 1..16) edits.
int AssignmentEntryForButton(int m, bool mouseFnLayerShown);
// The function menu may open for entry e only while some other primary button keeps "Left Click".
bool AssignmentMenuAllowed(const TavikProfile& profile, int entry);
inline constexpr int kTextAtLeastOneClick = 240;
inline constexpr uint8_t kLeftClickCode = 0x0D;

}  // namespace merovane

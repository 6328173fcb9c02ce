// The value rules of the hub's "Backlight" page, kept apart from the widgets: the effect table,
// what each effect enables, the LED intensity and the basic colour selection.
#pragma once

#include <cstdint>
#include <optional>

#include "hub/brisel_profile.h"

namespace merovane {

struct HubEffectInfo {
  uint8_t code;
  int text;  // language index of its name
  bool colour;
  bool speed;
  bool direction;
};
// The effect of a block's effect byte (bit 7 ignored); nothing above 7.
std::optional<HubEffectInfo> HubEffectOf(uint8_t effectByte);
// Choosing effect n from the menu keeps bit 7 of the stored byte.
void ChooseHubEffect(BriselProfile& profile, uint8_t effect);

// What the page enables for the shown block.
bool HubEffectMenuEnabled(const BriselProfile& profile);
bool HubBrightnessSliderEnabled(const BriselProfile& profile);
bool HubSpeedSliderEnabled(const BriselProfile& profile);
bool HubDirectionEnabled(const BriselProfile& profile);
// The direction radio that shows checked: 0 or 1, −1 when both show unchecked.
int HubDirectionShown(const BriselProfile& profile);
bool HubColoursEnabled(const BriselProfile& profile);

// "Led Sim" intensity for the hub's brightness byte: 0..3 → 60, 80, 100, 120; above 3 → 120.
int HubLedIntensity(uint8_t brightness);

// The effect colour found among the basic colours becomes the selection; none found: basic colour
// 0 takes the effect colour and is selected.
void SyncHubColourSelection(BriselProfile& profile);
// A basic colour swatch chosen (0..6): selection and effect colour follow.
void ChooseHubBasicColour(BriselProfile& profile, int index);
// A component (0 red, 1 green, 2 blue) of the selected basic colour set from its slider or edit
// (clamped to 0..255); basic colour and effect colour take the new value.
void SetHubColourComponent(BriselProfile& profile, int component, int value);

}  // namespace merovane

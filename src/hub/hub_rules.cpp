/*
 * Turns a BriselProfile block's on field and effect byte into what the backlight page enables and
 * shows, and writes menu, swatch and colour-component choices back into the profile. The enable
 * checks read the on field and the low seven bits of the effect byte directly; the codes they
 * accept agree with the colour, speed and direction flags of kHubEffects. The colour functions
 * keep the selected basic colour and the effect colour equal after each change.
 */
#include "hub/hub_rules.h"

#include <algorithm>

namespace merovane {
namespace {

// Indexed by effect code: each row's code equals its index, so HubEffectOf can return
// kHubEffects[e] for e 0..7.
constexpr HubEffectInfo kHubEffects[] = {
    {0, 286, false, true, true},  {1, 287, true, true, true},   {2, 288, true, true, true},
    {3, 289, false, true, false}, {4, 290, false, true, false}, {5, 291, true, true, false},
    {6, 292, true, false, false}, {7, 293, true, false, false},
};

bool On(const BriselProfile& p) { return p.Field(brisel_block::kOn) != 0; }
uint8_t Effect(const BriselProfile& p) { return p.Field(brisel_block::kEffect) & 0x7F; }

}  // namespace

std::optional<HubEffectInfo> HubEffectOf(uint8_t effectByte) {
  // Bit 7 is masked off first: 0x85 gives row 5, while 0x0A gives 10 and no effect.
  uint8_t e = effectByte & 0x7F;
  if (e > 7) return std::nullopt;
  return kHubEffects[e];
}

void ChooseHubEffect(BriselProfile& profile, uint8_t effect) {
  uint8_t& b = profile.Field(brisel_block::kEffect);
  // Only the low seven bits take the new code; the bits kEffectBit7 selects stay as stored.
  b = static_cast<uint8_t>((b & brisel_block::kEffectBit7) | (effect & 0x7F));
}

bool HubEffectMenuEnabled(const BriselProfile& profile) { return On(profile); }
bool HubBrightnessSliderEnabled(const BriselProfile& profile) { return On(profile); }
bool HubSpeedSliderEnabled(const BriselProfile& profile) {
  uint8_t e = Effect(profile);
  return On(profile) && e != 6 && e != 7;
}
bool HubDirectionEnabled(const BriselProfile& profile) { return On(profile) && Effect(profile) <= 2; }
int HubDirectionShown(const BriselProfile& profile) {
  if (!HubDirectionEnabled(profile)) return -1;
  return profile.Field(brisel_block::kDirection) ? 1 : 0;
}
bool HubColoursEnabled(const BriselProfile& profile) {
  uint8_t e = Effect(profile);
  return On(profile) && e != 0 && e != 3 && e != 4;
}

// Example: brightness 2 gives 60 + 20 * 2 = 100; 3 and above give 120.
int HubLedIntensity(uint8_t brightness) { return brightness >= 3 ? 120 : 60 + 20 * brightness; }

void SyncHubColourSelection(BriselProfile& profile) {
  uint32_t colour = profile.EffectColour();
  // When several basic colours equal the effect colour, the first one wins.
  for (size_t i = 0; i < BriselProfile::kBasicColourCount; ++i) {
    if (profile.BasicColour(i) == colour) {
      profile.SetSelectedColour(static_cast<int32_t>(i));
      return;
    }
  }
  profile.SetBasicColour(0, colour);
  profile.SetSelectedColour(0);
}

void ChooseHubBasicColour(BriselProfile& profile, int index) {
  if (index < 0 || index >= static_cast<int>(BriselProfile::kBasicColourCount)) return;
  profile.SetSelectedColour(index);
  profile.SetEffectColour(profile.BasicColour(static_cast<size_t>(index)));
}

void SetHubColourComponent(BriselProfile& profile, int component, int value) {
  if (component < 0 || component > 2) return;
  int32_t sel = profile.SelectedColour();
  // An out-of-range selection falls back to basic colour 0, which then takes the change.
  if (sel < 0 || sel >= static_cast<int32_t>(BriselProfile::kBasicColourCount)) sel = 0;
  uint32_t c = profile.BasicColour(static_cast<size_t>(sel));
  uint32_t shift = 8u * static_cast<uint32_t>(component);
  uint32_t v = static_cast<uint32_t>(std::clamp(value, 0, 255));
  // Example: component 1 shifts by 8; colour 0x112233 with value 300 clamps to 255 and becomes
  // 0x11FF33.
  c = (c & ~(0xFFu << shift)) | (v << shift);
  profile.SetBasicColour(static_cast<size_t>(sel), c);
  profile.SetEffectColour(c);
}

}  // namespace merovane

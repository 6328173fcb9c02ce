// Element names of the hub's Backlight page ("Brisel\skin_backlight.ini").
#pragma once

#include <array>

#include "ui/skin_names/backlight_common.h"
#include "ui/skin_names/name_list.h"

namespace merovane::skin_names::brisel_backlight {

inline constexpr char kFile[] = "Brisel\\skin_backlight.ini";

using namespace backlight_common;
inline constexpr char kBacklightEffectOnOff[] = "Backlight Effect OnOff";
// "Light Speed TrackBar" drives the brightness and "Light Bright TrackBar" the speed.
inline constexpr char kLightSpeedTrackBar[] = "Light Speed TrackBar";
inline constexpr char kLightBrightTrackBar[] = "Light Bright TrackBar";
inline constexpr char kDirection0[] = "Direction-0";
inline constexpr char kDirection1[] = "Direction-1";
// The hub's nine LEDs.
inline constexpr std::array kLedSims{"Led Sim1", "Led Sim2", "Led Sim3", "Led Sim4", "Led Sim5",
                                     "Led Sim6", "Led Sim7", "Led Sim8", "Led Sim9"};

inline constexpr auto kAll = Join(backlight_common::kAll,
                                  NameList<5>{kBacklightEffectOnOff, kLightSpeedTrackBar, kLightBrightTrackBar,
                                              kDirection0, kDirection1},
                                  kLedSims);

}  // namespace merovane::skin_names::brisel_backlight

// Element names of the mouse's Backlight page ("Tavik\skin_backlight.ini").
#pragma once

#include <array>

#include "ui/skin_names/backlight_common.h"
#include "ui/skin_names/name_list.h"

namespace merovane::skin_names::tavik_backlight {

inline constexpr char kFile[] = "Tavik\\skin_backlight.ini";

using namespace backlight_common;
// "Light Bright TrackBar" drives the lighting speed and "Light Speed TrackBar" the brightness.
inline constexpr char kLightBrightTrackBar[] = "Light Bright TrackBar";
inline constexpr char kLightSpeedTrackBar[] = "Light Speed TrackBar";
inline constexpr char kLedSim[] = "Led Sim";

inline constexpr auto kAll =
    Join(backlight_common::kAll, NameList<3>{kLightBrightTrackBar, kLightSpeedTrackBar, kLedSim});

}  // namespace merovane::skin_names::tavik_backlight

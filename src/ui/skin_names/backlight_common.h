// Names the three models' lighting pages share: effect button, basic colour swatches, the colour
// preview with its component sliders, number edits and colour panels, and their captions.
#pragma once

#include <array>

#include "ui/skin_names/name_list.h"

namespace merovane::skin_names::backlight_common {

// Name of the effect selector, the first entry of kAll.
inline constexpr char kBacklightEffect[] = "Backlight Effect";
// Seven swatch names; kAll wraps them as NameList<7>, a count equal to this array's length.
inline constexpr std::array kBasicColors{"Basic Color1", "Basic Color2", "Basic Color3", "Basic Color4",
                                         "Basic Color5", "Basic Color6", "Basic Color7"};
// The preview element and its three component parts, all collected in kColourSet.
inline constexpr char kColorPreview[] = "Color Preview";
inline constexpr char kColorPreviewR[] = "Color Preview R";
inline constexpr char kColorPreviewG[] = "Color Preview G";
inline constexpr char kColorPreviewB[] = "Color Preview B";
// Number edits for the three components, also in kColourSet.
inline constexpr char kColorPreviewEditR[] = "Color Preview Edit R";
inline constexpr char kColorPreviewEditG[] = "Color Preview Edit G";
inline constexpr char kColorPreviewEditB[] = "Color Preview Edit B";
// Two colour panels, one named without and one with a trailing 1.
inline constexpr char kColorSelectPanel[] = "Color Select Panel";
inline constexpr char kColorSelectPanel1[] = "Color Select Panel1";

// Caption element names; all twelve go into kCaptions.
inline constexpr char kBacklightEffectCaption[] = "Backlight Effect Caption";
inline constexpr char kSpeedCaption[] = "Speed Caption";
inline constexpr char kBrightnessCaption[] = "Brightness Caption";
inline constexpr char kBasicColorCaption[] = "Basic Color Caption";
inline constexpr char kColorPreviewCaption[] = "Color Preview Caption";
inline constexpr char kColorPreviewRCaption[] = "Color Preview R Caption";
inline constexpr char kColorPreviewGCaption[] = "Color Preview G Caption";
inline constexpr char kColorPreviewBCaption[] = "Color Preview B Caption";
// End labels of the speed slider (texts 99 "fast" and 98 "slow") and of the brightness slider
// (112 "dim" and 113 "bright").
inline constexpr char kSpeedFastCaption[] = "Speed Fast Caption";
// Both slider end pairs are in kCaptions after the eight main captions.
inline constexpr char kSpeedSlowCaption[] = "Speed Slow Caption";
inline constexpr char kBrightnessDimCaption[] = "Brightness Dim Caption";
inline constexpr char kBrightnessBrightCaption[] = "Brightness Bright Caption";

// Nine names of the colour group, in the same order they are declared.
inline constexpr std::array kColourSet{kColorPreview,      kColorPreviewR,     kColorPreviewG,
                                       kColorPreviewB,     kColorPreviewEditR, kColorPreviewEditG,
                                       kColorPreviewEditB, kColorSelectPanel,  kColorSelectPanel1};
// Twelve caption names: eight for sections and sliders, then the four slider end labels.
inline constexpr std::array kCaptions{kBacklightEffectCaption, kSpeedCaption,         kBrightnessCaption,
                                      kBasicColorCaption,      kColorPreviewCaption,  kColorPreviewRCaption,
                                      kColorPreviewGCaption,   kColorPreviewBCaption, kSpeedFastCaption,
                                      kSpeedSlowCaption,       kBrightnessDimCaption, kBrightnessBrightCaption};

// Everything above.
inline constexpr auto kAll = Join(NameList<1>{kBacklightEffect}, NameList<7>(kBasicColors), kColourSet, kCaptions);

}  // namespace merovane::skin_names::backlight_common

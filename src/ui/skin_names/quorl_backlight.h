// Element names and swapped pictures of the keyboard's Backlight page ("Quorl\skin_backlight.ini").
// The keyboard picture itself is its own skin (keyboard_picture.h), placed at "Keyboard Pos".
#pragma once

#include <array>

#include "ui/skin_names/backlight_common.h"
#include "ui/skin_names/name_list.h"

namespace merovane::skin_names::quorl_backlight {

inline constexpr char kFile[] = "Quorl\\skin_backlight.ini";

using namespace backlight_common;
// Lighting slots L1..L4, each also reacting inside its wider companion rectangle.
inline constexpr std::array kLightEffects{"LightEffect1", "LightEffect2", "LightEffect3", "LightEffect4"};
inline constexpr std::array kLightEffectExtRects{"LightEffectExtRect1", "LightEffectExtRect2", "LightEffectExtRect3",
                                                 "LightEffectExtRect4"};
inline constexpr char kBrightness[] = "Brightness";
inline constexpr char kSpeed[] = "Speed";
// The two colours of the two-colour effect.
inline constexpr char kBasicColorA1[] = "Basic Color A1";
inline constexpr char kBasicColorA2[] = "Basic Color A2";
inline constexpr char kBasicColorA1Caption[] = "Basic Color A1 Caption";
inline constexpr char kBasicColorA2Caption[] = "Basic Color A2 Caption";
inline constexpr char kColorChange[] = "Color Change";
inline constexpr char kKeyboardPos[] = "Keyboard Pos";

// Pictures of "Color Change": the two-colour effect, and every other effect.
inline constexpr std::array kTwoColourPictures{"Quorl\\Backlight_1_color1_normal.bmp",
                                               "Quorl\\Backlight_1_color1_over.bmp",
                                               "Quorl\\Backlight_1_color1_down.bmp"};
inline constexpr std::array kColourPictures{"Quorl\\Backlight_color_normal.bmp", "Quorl\\Backlight_color_over.bmp",
                                            "Quorl\\Backlight_color_down.bmp", "Quorl\\Backlight_color_disable.bmp"};

// The two-colour effect's "1" and "2" stand where swatches 2 and 4 have their frames: under them
// the page puts a plain face for that effect and the frames (normal, over, down, disable) back
// for the seven swatches.
inline constexpr std::array kNumberPlainPictures{"Quorl\\Backlight_number1_plain.bmp",
                                                 "Quorl\\Backlight_number2_plain.bmp"};
inline constexpr std::array kNumberFramePictures{
    std::array{"Quorl\\Backlight_number1_normal.bmp", "Quorl\\Backlight_number1_over.bmp",
               "Quorl\\Backlight_number1_down.bmp", "Quorl\\Backlight_number1_disable.bmp"},
    std::array{"Quorl\\Backlight_number2_normal.bmp", "Quorl\\Backlight_number2_over.bmp",
               "Quorl\\Backlight_number2_down.bmp", "Quorl\\Backlight_number2_disable.bmp"}};

inline constexpr auto kAll =
    Join(backlight_common::kAll, kLightEffects, kLightEffectExtRects,
         NameList<8>{kBrightness, kSpeed, kBasicColorA1, kBasicColorA2, kBasicColorA1Caption, kBasicColorA2Caption,
                     kColorChange, kKeyboardPos});

}  // namespace merovane::skin_names::quorl_backlight

// Element names of the Light Sync dialog ("skin_synchronize.ini"), including the colour chooser
// that lives on it.
#pragma once

#include <array>

#include "ui/skin_names/name_list.h"

namespace merovane::skin_names::light_sync {

// Skin file of this dialog, named without a folder, unlike the hub's Backlight page.
inline constexpr char kFile[] = "skin_synchronize.ini";

// Window parts every dialog face has: title, Ok, Cancel and Exit.
inline constexpr char kCaptionTitle[] = "Caption Title";
inline constexpr char kOk[] = "Ok";
inline constexpr char kCancel[] = "Cancel";
inline constexpr char kExit[] = "Exit";
// Captions of the effect, speed and brightness rows, each slider with its two end labels.
inline constexpr char kLightEffectCaption[] = "Light Effect Caption";
inline constexpr char kLightSpeedCaption[] = "Light Speed Caption";
inline constexpr char kLightSpeedSlowCaption[] = "Light Speed Slow Caption";
inline constexpr char kLightSpeedFastCaption[] = "Light Speed Fast Caption";
inline constexpr char kLightBrightCaption[] = "Light Bright Caption";
inline constexpr char kLightBrightOffCaption[] = "Light Bright Off Caption";
inline constexpr char kLightBrightBrightCaption[] = "Light Bright Bright Caption";
inline constexpr char kCaptionUserDef[] = "Caption UserDef";
inline constexpr char kCaptionCurrentColor[] = "Caption current color";
// The effect selector and the two sliders it goes with.
inline constexpr char kLightEffectSelect[] = "Light Effect Select";
inline constexpr char kLightSpeedTrackBar[] = "Light Speed TrackBar";
inline constexpr char kLightBrightTrackBar[] = "Light Bright TrackBar";
// Two mode elements for the LEDs, RGB and single.
inline constexpr char kLedRgbMode[] = "Led RGB Mode";
inline constexpr char kLedSingleMode[] = "Led Single Mode";

// Device icons by kind bit 0..8.
inline constexpr std::array kDeviceIcons{"Device Icon Keyboard", "Device Icon Mouse",   "Device Icon MousePad",
                                         "Device Icon Headset",  "Device Icon Speaker", "Device Icon Chassis",
                                         "Device Icon Fan",      "Device Icon Hub",     "Device Icon Headset Stand"};

// The colour chooser.
inline constexpr char kRed[] = "red";
// The chooser's own elements use lower-case names with underscores, unlike the dialog's.
inline constexpr char kGreen[] = "green";
inline constexpr char kBlue[] = "blue";
inline constexpr char kRedCaption[] = "red_caption";
inline constexpr char kGreenCaption[] = "green_caption";
inline constexpr char kBlueCaption[] = "blue_caption";
inline constexpr char kRedEdit[] = "red_edit";
inline constexpr char kGreenEdit[] = "green_edit";
inline constexpr char kBlueEdit[] = "blue_edit";
// Same strings as the lighting pages' component captions, declared here again for this dialog.
inline constexpr char kRCaption[] = "Color Preview R Caption";
inline constexpr char kGCaption[] = "Color Preview G Caption";
inline constexpr char kBCaption[] = "Color Preview B Caption";
inline constexpr char kRgbEdit[] = "rgb_edit";
// Current colour swatch, the colour field and its bar, and the button that adds a colour to the
// user slots.
inline constexpr char kCurrentColor[] = "current color";
inline constexpr char kColorSelect[] = "color_select";
inline constexpr char kColorSelectBar[] = "color_select_bar";
inline constexpr char kAppendToUser[] = "AppendToUser";
inline constexpr char kStandardColor[] = "standard color";
inline constexpr char kCustomColor[] = "custom color";
// Nine user colour slots, UserDef1 to UserDef9.
inline constexpr std::array kUserSlots{"UserDef1", "UserDef2", "UserDef3", "UserDef4", "UserDef5",
                                       "UserDef6", "UserDef7", "UserDef8", "UserDef9"};
// The standard grid, index = row x 8 + column.
inline constexpr std::array kStandardCells{
    "[0][0]", "[0][1]", "[0][2]", "[0][3]", "[0][4]", "[0][5]", "[0][6]", "[0][7]",
    "[1][0]", "[1][1]", "[1][2]", "[1][3]", "[1][4]", "[1][5]", "[1][6]", "[1][7]",
    "[2][0]", "[2][1]", "[2][2]", "[2][3]", "[2][4]", "[2][5]", "[2][6]", "[2][7]",
    "[3][0]", "[3][1]", "[3][2]", "[3][3]", "[3][4]"};

// Eighteen names of the dialog itself.
inline constexpr std::array kDialog{kCaptionTitle, kOk, kCancel, kExit, kLightEffectCaption, kLightSpeedCaption,
                                    kLightSpeedSlowCaption, kLightSpeedFastCaption, kLightBrightCaption,
                                    kLightBrightOffCaption, kLightBrightBrightCaption, kCaptionUserDef,
                                    kCaptionCurrentColor, kLightEffectSelect, kLightSpeedTrackBar,
                                    kLightBrightTrackBar, kLedRgbMode, kLedSingleMode};
// Nineteen names of the colour chooser.
inline constexpr std::array kChooser{kRed, kGreen, kBlue, kRedCaption, kGreenCaption, kBlueCaption, kRedEdit,
                                     kGreenEdit, kBlueEdit, kRCaption, kGCaption, kBCaption, kRgbEdit,
                                     kCurrentColor, kColorSelect, kColorSelectBar, kAppendToUser,
                                     kStandardColor, kCustomColor};

// Order: dialog, device icons, chooser, user slots, standard cells; each explicit count (9, 9, 29)
// equals its array's length.
inline constexpr auto kAll = Join(kDialog, NameList<9>(kDeviceIcons), kChooser, NameList<9>(kUserSlots),
                                  NameList<29>(kStandardCells));

}  // namespace merovane::skin_names::light_sync

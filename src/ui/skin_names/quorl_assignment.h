// Element names of the keyboard's Assignment page ("Quorl\skin_assignment.ini"): the macro keys
// P1..P4 and game mode.
#pragma once

#include <array>

#include "ui/skin_names/name_list.h"

namespace merovane::skin_names::quorl_assignment {

// The escaped "\\" is a single backslash, so the string names a file inside the skin folder's
// Quorl subfolder.
inline constexpr char kFile[] = "Quorl\\skin_assignment.ini";

// The three four-entry macro lists share their numbering, so entry i of each carries the number i
// + 1 and belongs to the same macro key.
inline constexpr std::array kMacroLabels{"MacroLabel1", "MacroLabel2", "MacroLabel3", "MacroLabel4"};
inline constexpr std::array kMacroButtons{"Macro Button1", "Macro Button2", "Macro Button3", "Macro Button4"};
inline constexpr std::array kMacroExtRects{"MacroExtRect1", "MacroExtRect2", "MacroExtRect3", "MacroExtRect4"};
inline constexpr char kMacroButtonCaption[] = "Macro Button Caption";
inline constexpr char kGModeOn[] = "G Mode On";
inline constexpr char kGModeOff[] = "G Mode Off";
inline constexpr char kGModeFunctionCaption[] = "G Mode Function Caption";
inline constexpr char kDisAltTab[] = "G Mode Option Dis Alt_Tab";
inline constexpr char kDisAltF4[] = "G Mode Option Dis Alt_F4";
inline constexpr char kDisShiftTab[] = "G Mode Option Dis Shift_Tab";
inline constexpr char kSwapMacro[] = "G Mode Option Swap Macro";
inline constexpr char kSwapWasd[] = "G Mode Option Swap WASD";
inline constexpr char kDisWin[] = "G Mode Option Dis win";

// 4 + 4 + 4 + 10 = 22 names; the ten single names are wrapped in a braced NameList<10> because
// Join accepts only NameList parts.
inline constexpr auto kAll = Join(kMacroLabels, kMacroButtons, kMacroExtRects,
                                  NameList<10>{kMacroButtonCaption, kGModeOn, kGModeOff, kGModeFunctionCaption,
                                               kDisAltTab, kDisAltF4, kDisShiftTab, kSwapMacro, kSwapWasd, kDisWin});

}  // namespace merovane::skin_names::quorl_assignment

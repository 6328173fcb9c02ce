// Element names of the mouse's Assignment page ("Tavik\skin_assignment.ini").
#pragma once

#include <array>

#include "ui/skin_names/name_list.h"

namespace merovane::skin_names::tavik_assignment {

inline constexpr char kFile[] = "Tavik\\skin_assignment.ini";

// Check box with text: the Mouse FN layer shown.
inline constexpr char kKeyCaption[] = "Key Caption";
// The eight buttons of the layer shown, with their function names.
inline constexpr std::array kButtons{"Btn1", "Btn2", "Btn3", "Btn4", "Btn5", "Btn6", "Btn7", "Btn8"};
// The Mouse FN layer's entries 8..15, chosen directly.
inline constexpr std::array kFnButtons{"Btn9", "Btn10", "Btn11", "Btn12", "Btn13", "Btn14", "Btn15", "Btn16"};
inline constexpr char kLedSim[] = "Led Sim";

inline constexpr auto kAll = Join(NameList<1>{kKeyCaption}, kButtons, kFnButtons, NameList<1>{kLedSim});

}  // namespace merovane::skin_names::tavik_assignment

// The ready-made functions of the function menu: each menu item that assigns something carries a
// 254-byte template block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "device/assignment.h"

namespace merovane {

// The items of the function menu, in display order (submenu items right after their header).
enum class MenuItem : uint8_t {
  kMacro, kMacroSelect, kMacroManagement, kAssignLaunch, kAssignString,
  kMultiMedia, kMediaCenter, kPreviousTrack, kNextTrack, kPlayPause, kStop, kMute, kVolInc, kVolDec,
  kProfile, kProfileCycle, kProfileUp, kProfileDown,
  kDpi, kDpiCycle, kDpiInc, kDpiDec,
  kReportRate, kReportRateCycle, kReportRateInc, kReportRateDec,
  kWindow, kCalculator, kEmail, kFavorites, kWebForward, kWebBackward, kWebStop, kMyComputer,
  kWebRefresh, kACHome, kWebSearch, kDesktop, kExecute, kCloseWindow, kMax, kMin,
  kEditor, kCut, kCopy, kPaste, kCancel, kRepeat, kSelectAll, kSearch, kNew, kSave, kOpen, kPrint,
  kMouseBtnLeft, kMouseBtnRight, kMouseBtnMid, kMouseBtn4B, kMouseBtn5F, kMouseBtnLDBClick,
  kFireButton, kMouseBtnRepeat, kKeyboardRepeat, kHotKey, kScrollUp, kScrollDown, kTiltLeft,
  kTiltRight, kWindowsKey, kShift, kOpenDriver, kKeyDisabled,
  kCount
};
inline constexpr size_t kMenuItemCount = static_cast<size_t>(MenuItem::kCount);

// The item's name as the menu knows it ("MacroSelect", "KeyDisabled").
const char* MenuItemName(MenuItem item);

// A template: kind, function code (the language index of its name), repeat count and events.
struct FunctionTemplate {
  uint8_t kind = 0;
  uint8_t code = 0;
  uint8_t repeat = 0;
  uint8_t count = 0;
  uint16_t words[9] = {};
};

// The template of an item; nothing for the submenu headers.
const FunctionTemplate* TemplateOf(MenuItem item);
// The template as a block: the fields, the counted words, zeros after them. Editor templates keep
// their uncounted placeholder word. Nothing for the submenu headers.
std::optional<AssignmentBlock> TemplateBlock(MenuItem item);

}  // namespace merovane

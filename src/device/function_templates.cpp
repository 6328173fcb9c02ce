/*
 * Holds the function menu's fixed table, one row per MenuItem in enum order, and answers lookups
 * by the item's position in that table. MenuItemName gives a row's name, and TemplateOf gives its
 * template, or null for rows without one. TemplateBlock builds a zeroed AssignmentBlock from that
 * template. Submenu headers such as "Macro" or "Dpi" carry no template, so every template lookup
 * for them comes back empty.
 */
#include "device/function_templates.h"

namespace merovane {
namespace {

// One table row: the menu name, whether the item assigns anything, and its template. When
// hasTemplate is false, `t` is left empty and is never handed out.
struct ItemData {
  const char* name;
  bool hasTemplate;
  // Kind, code, repeat count, event count and up to nine event words, in FunctionTemplate's field
  // order.
  FunctionTemplate t;
};

// The four editor templates (macro select, mouse fire, key fire, shortcut) hold a delay word that is not counted and carries no meaning; it is kept
// so the blocks stay byte-identical to what the devices and files already hold.
constexpr uint16_t kPlaceholderWord = 0xC00A;

// Rows are found by the MenuItem's numeric value, so row n must describe enum value n. Inserting a
// row anywhere but at its enum position shifts every later item onto the wrong name and template.
constexpr ItemData kItems[] = {
    {"Macro", false, {}},
    {"MacroSelect", true, {kKindMacro, 0x07, 1, 0, {kPlaceholderWord}}},
    {"MacroManagement", true, {kKindMacro, 0x07, 1, 0, {}}},
    {"AssignLaunch", true, {kKindFunction, 0x4C, 1, 1, {0x3080}}},
    {"AssignString", true, {kKindFunction, 0x65, 1, 1, {0x30C0}}},
    {"MultiMedia", false, {}},
    {"MediaCenter", true, {kKindMultimedia, 0x16, 0, 1, {0x1183}}},
    {"PreviousTrack", true, {kKindMultimedia, 0x17, 0, 1, {0x10B6}}},
    {"NextTrack", true, {kKindMultimedia, 0x18, 0, 1, {0x10B5}}},
    {"PlayPause", true, {kKindMultimedia, 0x19, 0, 1, {0x10CD}}},
    {"Stop", true, {kKindMultimedia, 0x1A, 0, 1, {0x10B7}}},
    {"Mute", true, {kKindMultimedia, 0x1B, 0, 1, {0x10E2}}},
    {"VolInc", true, {kKindMultimedia, 0x1C, 0, 1, {0x10E9}}},
    {"VolDec", true, {kKindMultimedia, 0x1D, 0, 1, {0x10EA}}},
    {"Profile", false, {}},
    {"ProfileCycle", true, {kKindFunction, 0x49, 1, 1, {0x30F1}}},
    {"ProfileUp", true, {kKindFunction, 0x4A, 1, 1, {0x30F2}}},
    {"ProfileDown", true, {kKindFunction, 0x4B, 1, 1, {0x30F3}}},
    {"Dpi", false, {}},
    {"DpiCycle", true, {kKindFunction, 0x1E, 1, 1, {0x3004}}},
    {"DpiInc", true, {kKindFunction, 0x1F, 1, 1, {0x3005}}},
    {"DpiDec", true, {kKindFunction, 0x20, 1, 1, {0x3006}}},
    {"ReportRate", false, {}},
    {"ReportRateCycle", true, {kKindFunction, 0x21, 1, 1, {0x3001}}},
    {"ReportRateInc", true, {kKindFunction, 0x22, 1, 1, {0x3002}}},
    {"ReportRateDec", true, {kKindFunction, 0x23, 1, 1, {0x3003}}},
    {"Window", false, {}},
    {"Calculator", true, {kKindWindows, 0x3F, 0, 1, {0x1192}}},
    {"Email", true, {kKindWindows, 0x40, 0, 1, {0x118A}}},
    {"Favorites", true, {kKindWindows, 0x41, 0, 1, {0x122A}}},
    {"WebForward", true, {kKindWindows, 0x42, 0, 1, {0x1225}}},
    {"WebBackward", true, {kKindWindows, 0x43, 0, 1, {0x1224}}},
    {"WebStop", true, {kKindWindows, 0x44, 0, 1, {0x1226}}},
    {"MyComputer", true, {kKindWindows, 0x2E, 0, 1, {0x1194}}},
    {"WebRefresh", true, {kKindWindows, 0x45, 0, 1, {0x1227}}},
    {"ACHome", true, {kKindWindows, 0x2F, 0, 1, {0x1223}}},
    {"WebSearch", true, {kKindWindows, 0x46, 0, 1, {0x1221}}},
    {"Desktop", true, {kKindWindows, 0x34, 0, 2, {0x0800, 0x0007}}},
    {"Execute", true, {kKindWindows, 0x35, 0, 2, {0x0800, 0x0015}}},
    {"CloseWindow", true, {kKindWindows, 0x30, 1, 5, {0x0400, 0x003D, 0xC00A, 0x403D, 0x4400}}},
    {"Max", true, {kKindWindows, 0x32, 1, 9, {0x0400, 0x002C, 0xC00A, 0x402C, 0x4400, 0xC00A, 0x001B, 0xC00A, 0x401B}}},
    {"Min", true, {kKindWindows, 0x33, 1, 9, {0x0400, 0x002C, 0xC00A, 0x402C, 0x4400, 0xC00A, 0x0011, 0xC00A, 0x4011}}},
    {"Editor", false, {}},
    {"Cut", true, {kKindEditing, 0x25, 0, 2, {0x0100, 0x001B}}},
    {"Copy", true, {kKindEditing, 0x24, 0, 2, {0x0100, 0x0006}}},
    {"Paste", true, {kKindEditing, 0x28, 0, 2, {0x0100, 0x0019}}},
    {"Cancel", true, {kKindEditing, 0x2D, 0, 2, {0x0100, 0x001D}}},
    {"Repeat", true, {kKindEditing, 0x2A, 0, 2, {0x0100, 0x001C}}},
    {"SelectAll", true, {kKindEditing, 0x2C, 0, 2, {0x0100, 0x0004}}},
    {"Search", true, {kKindWindows, 0x31, 0, 2, {0x0100, 0x0009}}},
    {"New", true, {kKindEditing, 0x26, 0, 2, {0x0100, 0x0011}}},
    {"Save", true, {kKindEditing, 0x2B, 0, 2, {0x0100, 0x0016}}},
    {"Open", true, {kKindEditing, 0x27, 0, 2, {0x0100, 0x0012}}},
    {"Print", true, {kKindEditing, 0x29, 0, 2, {0x0100, 0x0013}}},
    {"MouseBtnLeft", true, {kKindMouseAction, 0x0D, 0, 1, {0x2001}}},
    {"MouseBtnRight", true, {kKindMouseAction, 0x0E, 0, 1, {0x2002}}},
    {"MouseBtnMid", true, {kKindMouseAction, 0x0F, 0, 1, {0x2004}}},
    {"MouseBtn4B", true, {kKindMouseAction, 0x14, 0, 1, {0x2008}}},
    {"MouseBtn5F", true, {kKindMouseAction, 0x15, 0, 1, {0x2010}}},
    {"MouseBtnLDBClick", true, {kKindMouseAction, 0x10, 2, 4, {0x2001, 0xC014, 0x6001, 0xC014}}},
    {"FireButton", true, {kKindMouseAction, 0x3D, 0, 2, {0x2001, 0x6001}}},
    {"MouseBtnRepeat", true, {kKindMouseFire, 0x12, 0, 0, {kPlaceholderWord}}},
    {"KeyboardRepeat", true, {kKindKeyFire, 0x11, 0, 0, {kPlaceholderWord}}},
    {"HotKey", true, {kKindShortcut, 0x13, 0, 0, {kPlaceholderWord}}},
    {"ScrollUp", true, {kKindMouseAction, 0x3B, 1, 1, {0x2100}}},
    {"ScrollDown", true, {kKindMouseAction, 0x3C, 1, 1, {0x2F00}}},
    {"TiltLeft", true, {kKindMouseAction, 0x39, 0, 1, {0x2080}}},
    {"TiltRight", true, {kKindMouseAction, 0x3A, 0, 1, {0x2040}}},
    {"WindowsKey", true, {kKindWindows, 0x3E, 0, 1, {0x0800}}},
    {"Shift", true, {kKindFunction, 0x38, 1, 1, {0x3007}}},
    {"OpenDriver", true, {kKindFunction, 0x47, 1, 1, {0x30F0}}},
    {"KeyDisabled", true, {kKindWindows, 0x4D, 1, 0, {}}},
};
// Catches a table that is longer or shorter than the enum, but not rows that are in the wrong
// order.
static_assert(std::size(kItems) == kMenuItemCount);

}  // namespace

// Casts the enum to its row index. Any value at or past kMenuItemCount, MenuItem::kCount included,
// gives an empty name instead of reading past the table.
const char* MenuItemName(MenuItem item) {
  size_t i = static_cast<size_t>(item);
  return i < kMenuItemCount ? kItems[i].name : "";
}

// Gives null for out-of-range values and for header rows. Otherwise it points into the static
// table, so the pointer stays valid for the whole program and must not be written through.
const FunctionTemplate* TemplateOf(MenuItem item) {
  size_t i = static_cast<size_t>(item);
  if (i >= kMenuItemCount || !kItems[i].hasTemplate) return nullptr;
  return &kItems[i].t;
}

// Copies the four header fields into their fixed offsets in the block, then writes the event
// words. Every other byte keeps the zero it started with.
std::optional<AssignmentBlock> TemplateBlock(MenuItem item) {
  const FunctionTemplate* t = TemplateOf(item);
  if (!t) return std::nullopt;
  AssignmentBlock b{};
  b[kBlockKindOffset] = t->kind;
  b[kBlockCodeOffset] = t->code;
  b[kBlockRepeatOffset] = t->repeat;
  b[kBlockCountOffset] = t->count;
  // Editor templates carry their placeholder word in the first position even with a count of 0.
  size_t stored = t->count == 0 && t->words[0] != 0 ? 1 : t->count;
  // Writes the template's words in order into the block. For a count of 0, only a nonzero first
  // word is written. HotKey (count 0, first word kPlaceholderWord) therefore stores one word.
  // MacroManagement and KeyDisabled (count 0, first word 0) store none. CloseWindow (count 5)
  // stores its five words.
  for (size_t i = 0; i < stored; ++i) SetBlockEventWord(b, i, t->words[i]);
  return b;
}

}  // namespace merovane

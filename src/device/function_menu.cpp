/*
 * Holds the function menu as a constant table indexed by MenuItem, where each row gives its parent
 * header, its caption text index and its show rule. It decides which rows a model shows by
 * checking a row's own rule and then its parent chain. It identifies a stored assignment block by
 * matching it against the items' templates, trying each submenu entry before its header. It also
 * writes menu choices and launch or send-string requests into assignment entries, prepares macro
 * editor working copies and names the function an entry holds.
 */
#include "device/function_menu.h"

#include <algorithm>
#include <array>

namespace merovane {
namespace {

using M = MenuItem;
using S = MenuShow;

// Each row must sit at the index of its MenuItem, which the static_asserts below check. Submenu
// rows must follow their header in one unbroken run, because SearchOrder only collects the rows
// directly after a header.
constexpr FunctionMenuItem kMenu[] = {
    {M::kMacro, std::nullopt, 7, S::kHidden},
    {M::kMacroSelect, M::kMacro, 55, S::kHiddenWithParent},
    {M::kMacroManagement, std::nullopt, 54, S::kYes},
    {M::kAssignLaunch, std::nullopt, 76, S::kYes},
    {M::kAssignString, std::nullopt, 101, S::kYes},
    {M::kMultiMedia, std::nullopt, 8, S::kYes},
    {M::kMediaCenter, M::kMultiMedia, 22, S::kYes},
    {M::kPreviousTrack, M::kMultiMedia, 23, S::kYes},
    {M::kNextTrack, M::kMultiMedia, 24, S::kYes},
    {M::kPlayPause, M::kMultiMedia, 25, S::kYes},
    {M::kStop, M::kMultiMedia, 26, S::kYes},
    {M::kMute, M::kMultiMedia, 27, S::kYes},
    {M::kVolInc, M::kMultiMedia, 28, S::kYes},
    {M::kVolDec, M::kMultiMedia, 29, S::kYes},
    {M::kProfile, std::nullopt, 72, S::kHidden},
    {M::kProfileCycle, M::kProfile, 73, S::kHiddenWithParent},
    {M::kProfileUp, M::kProfile, 74, S::kHiddenWithParent},
    {M::kProfileDown, M::kProfile, 75, S::kHiddenWithParent},
    {M::kDpi, std::nullopt, 9, S::kModel},
    {M::kDpiCycle, M::kDpi, 30, S::kWithParent},
    {M::kDpiInc, M::kDpi, 31, S::kWithParent},
    {M::kDpiDec, M::kDpi, 32, S::kWithParent},
    {M::kReportRate, std::nullopt, 10, S::kModel},
    {M::kReportRateCycle, M::kReportRate, 33, S::kWithParent},
    {M::kReportRateInc, M::kReportRate, 34, S::kWithParent},
    {M::kReportRateDec, M::kReportRate, 35, S::kWithParent},
    {M::kWindow, std::nullopt, 12, S::kYes},
    {M::kCalculator, M::kWindow, 63, S::kYes},
    {M::kEmail, M::kWindow, 64, S::kYes},
    {M::kFavorites, M::kWindow, 65, S::kYes},
    {M::kWebForward, M::kWindow, 66, S::kYes},
    {M::kWebBackward, M::kWindow, 67, S::kYes},
    {M::kWebStop, M::kWindow, 68, S::kYes},
    {M::kMyComputer, M::kWindow, 46, S::kYes},
    {M::kWebRefresh, M::kWindow, 69, S::kYes},
    {M::kACHome, M::kWindow, 47, S::kYes},
    {M::kWebSearch, M::kWindow, 70, S::kYes},
    {M::kDesktop, M::kWindow, 52, S::kYes},
    {M::kExecute, M::kWindow, 53, S::kHidden},
    {M::kCloseWindow, M::kWindow, 48, S::kHidden},
    {M::kMax, M::kWindow, 50, S::kHidden},
    {M::kMin, M::kWindow, 51, S::kHidden},
    {M::kEditor, std::nullopt, 11, S::kYes},
    {M::kCut, M::kEditor, 37, S::kYes},
    {M::kCopy, M::kEditor, 36, S::kYes},
    {M::kPaste, M::kEditor, 40, S::kYes},
    {M::kCancel, M::kEditor, 45, S::kYes},
    {M::kRepeat, M::kEditor, 42, S::kHidden},
    {M::kSelectAll, M::kEditor, 44, S::kYes},
    {M::kSearch, M::kEditor, 49, S::kYes},
    {M::kNew, M::kEditor, 38, S::kYes},
    {M::kSave, M::kEditor, 43, S::kYes},
    {M::kOpen, M::kEditor, 39, S::kYes},
    {M::kPrint, M::kEditor, 41, S::kHidden},
    {M::kMouseBtnLeft, std::nullopt, 13, S::kModel},
    {M::kMouseBtnRight, std::nullopt, 14, S::kModel},
    {M::kMouseBtnMid, std::nullopt, 15, S::kModel},
    {M::kMouseBtn4B, std::nullopt, 20, S::kModel},
    {M::kMouseBtn5F, std::nullopt, 21, S::kModel},
    {M::kMouseBtnLDBClick, std::nullopt, 16, S::kModel},
    {M::kFireButton, std::nullopt, 61, S::kModel},
    {M::kMouseBtnRepeat, std::nullopt, 18, S::kModel},
    {M::kKeyboardRepeat, std::nullopt, 17, S::kYes},
    {M::kHotKey, std::nullopt, 19, S::kYes},
    {M::kScrollUp, std::nullopt, 59, S::kHidden},
    {M::kScrollDown, std::nullopt, 60, S::kHidden},
    {M::kTiltLeft, std::nullopt, 57, S::kHidden},
    {M::kTiltRight, std::nullopt, 58, S::kHidden},
    {M::kWindowsKey, std::nullopt, 62, S::kHidden},
    {M::kShift, std::nullopt, 56, S::kModel},
    {M::kOpenDriver, std::nullopt, 71, S::kHidden},
    {M::kKeyDisabled, std::nullopt, 77, S::kYes},
};
static_assert(std::size(kMenu) == kMenuItemCount);

constexpr bool MenuInEnumOrder() {
  for (size_t i = 0; i < std::size(kMenu); ++i)
    if (static_cast<size_t>(kMenu[i].item) != i) return false;
  return true;
}
// FunctionMenuItemOf and IsMenuItemShown index this table by the enum value, so reordering the
// rows or the enum without the other breaks every lookup.
static_assert(MenuInEnumOrder(), "menu rows are indexed by MenuItem");

// Depth first, each submenu before its header: the order FindTemplate searches in.
constexpr std::array<MenuItem, kMenuItemCount> SearchOrder() {
  std::array<MenuItem, kMenuItemCount> order{};
  size_t n = 0;
  // Only header rows start a run; child rows are reached through their header's run and skipped
  // here.
  for (size_t i = 0; i < std::size(kMenu); ++i) {
    if (kMenu[i].parent) continue;
    // For example, header kMultiMedia at index 5 has children at 6..13, so the order gets
    // kMediaCenter..kVolDec and then kMultiMedia. A child placed away from its header would never
    // be searched.
    for (size_t j = i + 1; j < std::size(kMenu) && kMenu[j].parent == kMenu[i].item; ++j) order[n++] = kMenu[j].item;
    order[n++] = kMenu[i].item;
  }
  return order;
}
constexpr auto kSearchOrder = SearchOrder();

// Every kModel row needs mouseButtonFunctions; DPI, report rate and shift also need their own
// offer.
bool ModelRuleShows(MenuItem item, const ModelMenuOffers& o) {
  switch (item) {
    case M::kDpi: return o.mouseButtonFunctions && o.dpiFunctions;
    case M::kReportRate: return o.mouseButtonFunctions && o.reportRateFunctions;
    case M::kShift: return o.mouseButtonFunctions && o.shiftFunction;
    default: return o.mouseButtonFunctions;
  }
}

// Kinds must agree. Any macro block matches the macro template whatever its events. Every other
// kind also needs an equal repeat count, an equal stored event count and equal event words, one by
// one.
bool Matches(const FunctionTemplate& t, const AssignmentBlock& b) {
  if (t.kind != BlockKind(b)) return false;
  if (t.kind == kKindMacro) return true;
  if (t.repeat != BlockRepeatCount(b) || t.count != BlockStoredEventCount(b)) return false;
  for (size_t i = 0; i < t.count; ++i)
    if (t.words[i] != BlockEventWord(b, i)) return false;
  return true;
}

// Keeps the text after the last '/' or '\'. For example, "C:\tools\run.exe" gives "run.exe", and a
// path without a separator is returned whole.
std::u16string FileNameOf(std::u16string_view path) {
  size_t cut = path.find_last_of(u"/\\");
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

std::span<const FunctionMenuItem> FunctionMenuItems() { return kMenu; }

const FunctionMenuItem& FunctionMenuItemOf(MenuItem item) {
  // An out-of-range value is clamped to the last row, kKeyDisabled, instead of reading past the
  // table.
  return kMenu[std::min(static_cast<size_t>(item), kMenuItemCount - 1)];
}

// A row is shown only when its own rule allows it and, recursively, its parent is shown.
// kHiddenWithParent rows are never shown. For example, kDpiCycle (kWithParent) asks its parent
// kDpi, whose kModel rule needs both mouseButtonFunctions and dpiFunctions.
bool IsMenuItemShown(MenuItem item, const ModelMenuOffers& offers) {
  const FunctionMenuItem& row = FunctionMenuItemOf(item);
  bool own;
  switch (row.show) {
    case S::kYes: own = true; break;
    case S::kHidden:
    case S::kHiddenWithParent: own = false; break;
    case S::kWithParent: own = true; break;
    case S::kModel: own = ModelRuleShows(item, offers); break;
    default: own = false;
  }
  if (own && row.parent) return IsMenuItemShown(*row.parent, offers);
  return own;
}

std::span<const MenuItem> TemplateSearchOrder() { return kSearchOrder; }

// Returns the first item in kSearchOrder whose template matches, and items without a template are
// skipped. Because children come first, a submenu entry wins over its header when both match.
std::optional<MenuItem> FindTemplate(const AssignmentBlock& block) {
  for (MenuItem item : kSearchOrder) {
    const FunctionTemplate* t = TemplateOf(item);
    if (t && Matches(*t, block)) return item;
  }
  return std::nullopt;
}

// Acts only on blocks whose function code is 0, and returns true when it changed the block. A
// block matching a template gets just that template's code byte. Otherwise the whole block becomes
// the key-disabled template.
bool RepairFunctionCode(AssignmentBlock& block) {
  if (BlockFunctionCode(block) != 0) return false;
  if (auto item = FindTemplate(block)) {
    block[kBlockCodeOffset] = TemplateOf(*item)->code;
  } else {
    block = *TemplateBlock(M::kKeyDisabled);
  }
  return true;
}

// Text dialogs carry a skin file, mode -1 and two text indices. Macro editor dialogs carry a skin
// file and modes 0..4. Every other item gets an empty value and opens no dialog.
MenuItemDialog DialogOf(MenuItem item) {
  switch (item) {
    case M::kAssignLaunch: return {MenuDialog::kText, "skin_lanuch_program.ini", -1, 169, 178};
    case M::kAssignString: return {MenuDialog::kText, "skin_send_string.ini", -1, 170, 178};
    case M::kHotKey: return {MenuDialog::kMacroEditor, "skin_shortcut.ini", 0};
    case M::kMouseBtnRepeat: return {MenuDialog::kMacroEditor, "skin_fire_button.ini", 1};
    case M::kKeyboardRepeat: return {MenuDialog::kMacroEditor, "skin_fire_keyboard.ini", 2};
    case M::kMacroManagement: return {MenuDialog::kMacroEditor, "skin_macro_manager.ini", 3};
    case M::kMacroSelect: return {MenuDialog::kMacroEditor, "skin_select_macro.ini", 4};
    default: return {};
  }
}

bool AssignFromMenu(AssignmentEntry& entry, MenuItem item) {
  // Items that open a dialog are assigned through it, not here. Items without a template block
  // also return false.
  if (DialogOf(item).dialog != MenuDialog::kNone) return false;
  auto block = TemplateBlock(item);
  if (!block) return false;
  SetEntryBlock(entry, *block);
  return true;
}

bool AssignHostRequest(AssignmentEntry& entry, MenuItem item, size_t entryIndex) {
  if (item != M::kAssignLaunch && item != M::kAssignString) return false;
  // Rejects indices above kMaxHostRequestEntry before any bits are combined.
  if (entryIndex > kMaxHostRequestEntry) return false;
  AssignmentBlock block = *TemplateBlock(item);
  // The entry index is ORed into the template's first event word, so the stored word names which
  // launch path or send string the button uses.
  const uint16_t word = static_cast<uint16_t>(BlockEventWord(block, 0) | entryIndex);
  // A send-string number that would read as Open Driver or a profile step cannot be stored.
  if (DecodeHostRequest(static_cast<uint8_t>(word)).request == HostRequest::kNone) return false;
  SetBlockEventWord(block, 0, word);
  SetEntryBlock(entry, block);
  return true;
}

// The fire modes (1 and 2) copy only the existing block into a zeroed entry, while the other modes
// copy the whole entry. When the copy's function code differs from the item's template, the
// template replaces the block, so the editor starts from the chosen function.
AssignmentEntry MacroEditorWorkingCopy(const AssignmentEntry& existing, MenuItem item) {
  AssignmentEntry copy{};
  const MenuItemDialog d = DialogOf(item);
  if (d.mode == 1 || d.mode == 2) SetEntryBlock(copy, EntryBlock(existing));
  else copy = existing;
  auto templ = TemplateBlock(item);
  if (templ && BlockFunctionCode(EntryBlock(copy)) != BlockFunctionCode(*templ)) SetEntryBlock(copy, *templ);
  return copy;
}

std::u16string FunctionName(const AssignmentEntry& entry, std::u16string_view launchPath,
                            std::u16string_view sendString, const TextSource& texts,
                            const MacroDescriber& describer) {
  const AssignmentBlock block = EntryBlock(entry);
  // The low four bits of the kind byte select the kind. Fire, shortcut and macro kinds are named
  // by the describer from the full entry.
  switch (block[kBlockKindOffset] & 0x0F) {
    case kKindMouseFire:
    case kKindShortcut:
    case kKindKeyFire:
    case kKindMacro:
      return describer.Describe(entry);
    default:
      break;
  }
  const uint8_t code = BlockFunctionCode(block);
  // A launch entry shows the file name of its path, or the menu caption when there is no path. A
  // send-string entry shows its text, or the caption when the text is empty.
  if (code == TemplateOf(M::kAssignLaunch)->code)
    return launchPath.empty() ? texts.GetText(FunctionMenuItemOf(M::kAssignLaunch).text) : FileNameOf(launchPath);
  if (code == TemplateOf(M::kAssignString)->code)
    return sendString.empty() ? texts.GetText(FunctionMenuItemOf(M::kAssignString).text) : std::u16string(sendString);
  // Any other function code is used directly as the caption's text index.
  return texts.GetText(code);
}

}  // namespace merovane

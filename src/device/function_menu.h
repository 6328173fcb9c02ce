// The function menu as data: its items in display order with caption texts and show rules, the
// search of a block's template, the repair of blocks read back from a device, assignment of the
// items that need no dialog, and the name of an entry on a page.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/assignment.h"
#include "device/function_templates.h"
#include "device/text_source.h"

namespace merovane {

enum class MenuShow {
  kYes,               // always shown
  kHidden,            // never shown
  kHiddenWithParent,  // a submenu item of a hidden header
  kWithParent,        // shown whenever its header is
  kModel,             // shown by the model rule
};

struct FunctionMenuItem {
  MenuItem item;
  std::optional<MenuItem> parent;
  int text;  // language index of the caption
  MenuShow show;
};

// Every item in display order; submenu items follow their header.
std::span<const FunctionMenuItem> FunctionMenuItems();
const FunctionMenuItem& FunctionMenuItemOf(MenuItem item);

// What the current model offers, as its device class reports it.
struct ModelMenuOffers {
  bool mouseButtonFunctions = false;
  bool dpiFunctions = false;
  bool reportRateFunctions = false;
  bool shiftFunction = false;
};

// The item is visible when the menu opens for a model with these offers (its header included).
bool IsMenuItemShown(MenuItem item, const ModelMenuOffers& offers);

// The first item, walking the menu depth first with each submenu before its header, whose
// template has the block's kind and (except for macros) the same repeat count, event count and
// counted words. Never reads beyond the block, whatever its count byte says.
std::optional<MenuItem> FindTemplate(const AssignmentBlock& block);
// The order FindTemplate walks the items in.
std::span<const MenuItem> TemplateSearchOrder();

// For a block read back from a device: a block without function code gets its template's code,
// or becomes "Button off" when it matches none. True when the block changed.
bool RepairFunctionCode(AssignmentBlock& block);

// The dialog an item opens before it assigns anything.
enum class MenuDialog { kNone, kText, kMacroEditor };
struct MenuItemDialog {
  MenuDialog dialog = MenuDialog::kNone;
  const char* skinFile = "";
  int mode = -1;          // macro editor mode
  int promptText = -1;    // text dialog prompt
  int remarkText = -1;    // text dialog remark
};
MenuItemDialog DialogOf(MenuItem item);

// Stores the item's template into the entry's block, the host part untouched. Only for items
// without a dialog; false (entry unchanged) for the others and for submenu headers.
bool AssignFromMenu(AssignmentEntry& entry, MenuItem item);

// After the launch or text dialog was confirmed with a non-empty text: the template goes into the
// block with the entry index in the low byte of its first word (entry 5 → 0x3085). False, entry
// unchanged, for other items and for an index the device cannot report (above 63, or a
// send-string entry 48..51 whose number is that of Open Driver or a profile step).
bool AssignHostRequest(AssignmentEntry& entry, MenuItem item, size_t entryIndex);

// The working copy the macro editor starts from: fire dialogs take only the block from the
// existing entry, the others the whole entry; a block of another function starts from the item's
// template instead.
AssignmentEntry MacroEditorWorkingCopy(const AssignmentEntry& existing, MenuItem item);

// The macro editor's description of shortcut, fire and macro entries (kinds 2, 3, 4, 8).
class MacroDescriber {
 public:
  virtual ~MacroDescriber() = default;
  virtual std::u16string Describe(const AssignmentEntry& entry) const = 0;
};

// The text shown for an entry on a page.
std::u16string FunctionName(const AssignmentEntry& entry, std::u16string_view launchPath,
                            std::u16string_view sendString, const TextSource& texts,
                            const MacroDescriber& describer);

}  // namespace merovane

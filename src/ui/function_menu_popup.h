// The function menu of the assignment pages: every item of the menu in display order with its
// submenus, shown as a skinned popup menu under the clicked button or key. Choosing an item stores
// its function into the button's assignment entry of the shown profile, directly or through the
// dialog that collects the rest (the program to launch, the text to type, the macro editor).
//
//   FunctionMenuOptions options;
//   options.hideModelItems = true;             // a keyboard macro key
//   if (RunFunctionMenu(host, model, key, *Skin(), Picture(), "Macro Button1", options))
//     RefreshButtonTexts();
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/assignment.h"
#include "device/class_device.h"
#include "device/function_menu.h"
#include "skin/skin.h"

class QWidget;

namespace merovane {

class MacroLibrary;
class PageHost;
class SkinMenu;

// What the page knows when it opens the menu.
struct FunctionMenuOptions {
  // The keyboard's macro keys: the mouse-button items, the DPI and report-rate submenus and
  // "Shift" are hidden whatever the model offers.
  bool hideModelItems = false;
  // The mouse's Mouse FN layer is shown: "Shift" is what holds that layer, so it is hidden.
  bool mouseFnLayer = false;
  // The macro editor in its role (shortcut, fire and macro items): edits `working` and returns 1
  // when confirmed. Without it those items are shown disabled.
  std::function<int(const MenuItemDialog& dialog, MenuItem item, AssignmentEntry& working)> macroEditor;
};

// The offers the menu applies for `model` with the page's options.
ModelMenuOffers MenuOffers(TClassDevice& model, const FunctionMenuOptions& options);

// The menu for an entry whose current block is `current`: one action per shown item carrying the
// item (its MenuItem number) as its data, submenus for the headers, the item of the current
// function checked, the items whose dialog is not available disabled.
std::unique_ptr<SkinMenu> BuildFunctionMenu(const TextSource& texts, const ModelMenuOffers& offers,
                                            const AssignmentBlock& current, bool textDialogs, bool macroEditor,
                                            QWidget* parent);

// Opens the function menu under `element` of the page skin for assignment entry `entryIndex`
// of the shown profile of `model`; a choice is stored (directly through AssignFromMenu or
// through its dialog). True when the entry changed (the caller refreshes the button text).
bool RunFunctionMenu(PageHost& host, TClassDevice& model, size_t entryIndex, TSkin& skin, QWidget* picture,
                     const std::string& element, const FunctionMenuOptions& options);

// Stores menu item `item` into entry `entryIndex` of the shown profile of `model`, opening the
// item's dialog where it has one (the text dialog through `host`'s editor window). True when the
// entry changed. A model without assignment entries (the hub) takes no action.
bool AssignMenuItem(PageHost& host, TClassDevice& model, size_t entryIndex, MenuItem item,
                    const FunctionMenuOptions& options);

// After profile `profile` of `model` was imported: every macro it carries joins the macro library
// (walking the entries until the model has none), which is saved when one did.
void AdoptImportedMacros(TClassDevice& model, int profile, MacroLibrary& library);

}  // namespace merovane

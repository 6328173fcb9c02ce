/*
 * Opens the function menu for one assignment entry of the shown profile and stores the chosen item
 * into that entry. RunFunctionMenu builds the menu from the model's offers and shows it below the
 * element through the host. It then hands the chosen item to AssignMenuItem, which checks the item
 * again against the same offers. The entry is written directly, after the host window's text
 * dialog, or after the macro editor. EntrySlot hides which of the two device models holds the
 * entry; SlotOf gives null for any other model or an out-of-range index. AdoptImportedMacros
 * separately walks an imported profile and moves its macros into the library.
 */
#include "ui/function_menu_popup.h"

#include <map>

#include <QAction>

#include "device/function_templates.h"
#include "keyboard/keyboard_device.h"
#include "macros/macro_library.h"
#include "mouse/mouse_device.h"
#include "ui/main_window.h"
#include "ui/page_host.h"
#include "ui/skin_menu.h"

namespace merovane {

namespace {

// The entry, launch path and text of one button or key of the shown profile.
class EntrySlot {
 public:
  virtual ~EntrySlot() = default;
  virtual AssignmentEntry Get() = 0;
  virtual void Set(const AssignmentEntry& entry) = 0;
  virtual std::u16string Text(bool launch) = 0;
  virtual void SetText(bool launch, const std::u16string& text) = 0;
};

// Every read and write goes through model_.Profile(-1) at call time; the slot keeps only the model
// reference and the entry index.
template <class Model>
class ModelEntrySlot : public EntrySlot {
 public:
  ModelEntrySlot(Model& model, size_t entry) : model_(model), entry_(entry) {}
  AssignmentEntry Get() override { return model_.Profile(-1).GetEntry(entry_); }
  void Set(const AssignmentEntry& entry) override { model_.Profile(-1).SetEntry(entry_, entry); }
  std::u16string Text(bool launch) override {
    // The launch flag chooses between the launch path and the send string; SetText uses the same
    // flag, so both sides must be passed the same value.
    return launch ? model_.Profile(-1).LaunchPath(entry_) : model_.Profile(-1).SendString(entry_);
  }
  void SetText(bool launch, const std::u16string& text) override {
    if (launch) model_.Profile(-1).SetLaunchPath(entry_, text);
    else model_.Profile(-1).SetSendString(entry_, text);
  }

 private:
  Model& model_;
  size_t entry_;
};

std::unique_ptr<EntrySlot> SlotOf(TClassDevice& model, size_t entry) {
  // The index is checked against the model's own entry count, so an index past it gives null and
  // both callers return false.
  if (auto* mouse = dynamic_cast<TClassDeviceTavik*>(&model); mouse && entry < TavikProfile::kEntryCount)
    return std::make_unique<ModelEntrySlot<TClassDeviceTavik>>(*mouse, entry);
  if (auto* keyboard = dynamic_cast<TClassDeviceQuorl*>(&model); keyboard && entry < QuorlProfile::kEntryCount)
    return std::make_unique<ModelEntrySlot<TClassDeviceQuorl>>(*keyboard, entry);
  return nullptr;
}

// A menu caption: a single "&" would be taken for a mnemonic.
QString Caption(const TextSource& texts, int index) {
  // For example, a text "A&B" becomes "A&&B", which the menu shows as A&B with no mnemonic.
  return QString::fromStdU16String(texts.GetText(index)).replace(QStringLiteral("&"), QStringLiteral("&&"));
}

bool ItemAvailable(MenuItem item, bool textDialogs, bool macroEditor) {
  // Each dialog kind is available only when its host is present; the final return covers values
  // outside the three cases.
  switch (DialogOf(item).dialog) {
    case MenuDialog::kText: return textDialogs;
    case MenuDialog::kMacroEditor: return macroEditor;
    case MenuDialog::kNone: return true;
  }
  return true;
}

MainWindow* EditorHost(PageHost& host) { return dynamic_cast<MainWindow*>(&host); }

// The page's own macro editor hook, else the one the main window carries: pages need not set it.
FunctionMenuOptions WithMacroEditor(PageHost& host, const FunctionMenuOptions& options) {
  FunctionMenuOptions o = options;
  if (!o.macroEditor)
    if (MainWindow* main = EditorHost(host); main && main->OpenMacroEditor) o.macroEditor = main->OpenMacroEditor;
  return o;
}

}  // namespace

ModelMenuOffers MenuOffers(TClassDevice& model, const FunctionMenuOptions& options) {
  ModelMenuOffers o;
  if (options.hideModelItems) return o;
  o.mouseButtonFunctions = model.OffersMouseButtonFunctions();
  o.dpiFunctions = model.OffersDpiFunctions();
  o.reportRateFunctions = model.OffersReportRateFunctions();
  o.shiftFunction = model.OffersShiftFunction() && !options.mouseFnLayer;
  return o;
}

std::unique_ptr<SkinMenu> BuildFunctionMenu(const TextSource& texts, const ModelMenuOffers& offers,
                                            const AssignmentBlock& current, bool textDialogs, bool macroEditor,
                                            QWidget* parent) {
  auto menu = std::make_unique<SkinMenu>(parent);
  const std::optional<MenuItem> checked = FindTemplate(current);
  std::map<MenuItem, SkinMenu*> submenus;
  for (const FunctionMenuItem& i : FunctionMenuItems()) {
    if (!IsMenuItemShown(i.item, offers)) continue;
    const QString caption = Caption(texts, i.text);
    // A top-level item with no template and no dialog becomes a submenu. Its items must come after
    // it in FunctionMenuItems, or the lookup below skips them.
    const bool header = !i.parent && !TemplateOf(i.item) && DialogOf(i.item).dialog == MenuDialog::kNone;
    if (header) {
      SkinMenu* sub = menu->AddSkinMenu(caption);
      sub->menuAction()->setData(static_cast<int>(i.item));
      submenus[i.item] = sub;
      continue;
    }
    QMenu* into = menu.get();
    if (i.parent) {
      auto it = submenus.find(*i.parent);
      if (it == submenus.end()) continue;  // a header that is not shown takes its items with it
      into = it->second;
    }
    QAction* a = into->addAction(caption);
    a->setData(static_cast<int>(i.item));
    a->setEnabled(ItemAvailable(i.item, textDialogs, macroEditor));
    // FindTemplate names the current block's item. That action is checked, and so is its header's
    // submenu action, which marks the path to it.
    if (checked && *checked == i.item) {
      a->setCheckable(true);
      a->setChecked(true);
      if (i.parent) {
        // The find above succeeded for this parent, so indexing the map here adds no entry.
        QAction* h = submenus[*i.parent]->menuAction();
        h->setCheckable(true);
        h->setChecked(true);
      }
    }
  }
  return menu;
}

bool AssignMenuItem(PageHost& host, TClassDevice& model, size_t entryIndex, MenuItem item,
                    const FunctionMenuOptions& pageOptions) {
  const FunctionMenuOptions options = WithMacroEditor(host, pageOptions);
  std::unique_ptr<EntrySlot> slot = SlotOf(model, entryIndex);
  if (!slot) return false;
  // An item the menu would not show (or a header) assigns nothing, whoever asks.
  if (static_cast<size_t>(item) >= kMenuItemCount || !IsMenuItemShown(item, MenuOffers(model, options))) return false;
  const AssignmentEntry before = slot->Get();
  AssignmentEntry entry = before;
  const MenuItemDialog dialog = DialogOf(item);
  switch (dialog.dialog) {
    case MenuDialog::kNone:
      if (!AssignFromMenu(entry, item)) return false;
      slot->Set(entry);
      // Choosing the function the entry already has returns false, so the caller refreshes
      // nothing.
      return entry != before;
    case MenuDialog::kText: {
      MainWindow* main = EditorHost(host);
      if (!main || !main->EditTextDialog) return false;
      const bool launch = item == MenuItem::kAssignLaunch;
      const TextSource& texts = host.Texts();
      auto text = [&](int index) { return index < 0 ? QString() : QString::fromStdU16String(texts.GetText(index)); };
      const std::u16string old = slot->Text(launch);
      std::u16string value = old;
      // Only a result of 1 counts as confirmed. Any other result leaves the entry and its text
      // untouched.
      if (main->EditTextDialog(dialog.skinFile, text(FunctionMenuItemOf(item).text), text(dialog.promptText),
                               text(dialog.remarkText), value) != 1)
        return false;
      // An empty edit keeps what the button had.
      if (value.empty()) return false;
      // The length counts UTF-16 code units, so longer input is cut to its first 520 units.
      if (value.size() > 520) value.resize(520);
      // The entry is set first and the text second; a failed request stores neither.
      if (!AssignHostRequest(entry, item, entryIndex)) return false;
      slot->Set(entry);
      slot->SetText(launch, value);
      // Retyping the same text for the same function returns false; a new text alone counts as a
      // change.
      return entry != before || value != old;
    }
    case MenuDialog::kMacroEditor: {
      if (!options.macroEditor) return false;
      // The editor works on a copy derived from the entry as it was. Nothing is stored unless it
      // confirms.
      AssignmentEntry working = MacroEditorWorkingCopy(before, item);
      if (options.macroEditor(dialog, item, working) != 1) return false;
      slot->Set(working);
      return working != before;
    }
  }
  return false;
}

bool RunFunctionMenu(PageHost& host, TClassDevice& model, size_t entryIndex, TSkin& skin, QWidget* picture,
                     const std::string& element, const FunctionMenuOptions& pageOptions) {
  const FunctionMenuOptions options = WithMacroEditor(host, pageOptions);
  std::unique_ptr<EntrySlot> slot = SlotOf(model, entryIndex);
  // A button without an entry takes no action.
  if (!slot) return false;
  MainWindow* main = EditorHost(host);
  // This availability test matches the one AssignMenuItem applies, so enabled items and assignable
  // items agree.
  const bool textDialogs = main && main->EditTextDialog;
  std::unique_ptr<SkinMenu> menu = BuildFunctionMenu(host.Texts(), MenuOffers(model, options), EntryBlock(slot->Get()),
                                                     textDialogs, static_cast<bool>(options.macroEditor),
                                                     host.PageParent());
  std::optional<MenuItem> chosen;
  // Only tags inside the item range set chosen; any other tag leaves it empty and nothing is
  // assigned.
  host.ShowPopupBelow(menu.get(), skin, picture, element, [&chosen](int tag) {
    if (tag >= 0 && static_cast<size_t>(tag) < kMenuItemCount) chosen = static_cast<MenuItem>(tag);
  });
  // The menu is freed before any dialog of the chosen item runs.
  menu.reset();
  if (!chosen) return false;
  // A disabled item cannot be chosen.
  if (!ItemAvailable(*chosen, textDialogs, static_cast<bool>(options.macroEditor))) return false;
  return AssignMenuItem(host, model, entryIndex, *chosen, options);
}

void AdoptImportedMacros(TClassDevice& model, int profile, MacroLibrary& library) {
  auto adopt = [&](auto& m) {
    bool adopted = false;
    auto& record = m.Profile(profile);
    // The walk stops at the first index for which the model reports no assignment. Entries of any
    // other kind are skipped.
    for (size_t e = 0; model.GetAssignment(static_cast<int32_t>(e), profile); ++e) {
      AssignmentEntry entry = record.GetEntry(e);
      if (BlockKind(EntryBlock(entry)) != kKindMacro) continue;
      // The entry, seen as a macro record, goes to the library and is then written back, so
      // whatever the library changed in it is stored in the profile.
      library.AdoptImportedMacro(std::span<uint8_t, kMacroRecordSize>(entry));
      record.SetEntry(e, entry);
      adopted = true;
    }
    // The library is saved once, after the walk, and only if at least one macro was adopted.
    if (adopted) library.SaveMacroLibrary();
  };
  // Any model other than these two is left as it is.
  if (auto* mouse = dynamic_cast<TClassDeviceTavik*>(&model)) adopt(*mouse);
  else if (auto* keyboard = dynamic_cast<TClassDeviceQuorl*>(&model)) adopt(*keyboard);
}

}  // namespace merovane

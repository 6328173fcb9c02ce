// The function menu on the assignment pages: what it offers for each model and layer, and what a
// choice stores in the profile record and, after Apply, on the emulated device.
#include <cstring>

#include "dialog_rig.h"
#include "device/function_templates.h"
#include "sim/device_layouts.h"
#include "ui/function_menu_popup.h"
#include "ui/skin_menu.h"
#include "ui/skin_names/quorl_assignment.h"
#include "ui/skin_names/tavik_assignment.h"

namespace merovane::testing {
namespace {

using M = MenuItem;

// A menu item is identified by its enum value as an int, which is what the popup returns.
int Tag(M item) { return static_cast<int>(item); }

// The page whose skin the menu opens under, and its element for entry `e`.
struct Under {
  TSkin* skin;
  QWidget* picture;
  std::string element;
};
// Takes page 2 as the assignment page. If it is not a SkinPage, a non-fatal failure is recorded
// and a null skin and picture are returned, so callers check the skin before use.
Under AssignmentPage(TClassDevice& model, const std::string& element) {
  auto* page = dynamic_cast<SkinPage*>(model.Pages[2].get());
  EXPECT_TRUE(page && page->Skin());
  return {page ? page->Skin() : nullptr, page ? page->Picture() : nullptr, element};
}

// Makes the rig's popup answer `tag`, where -1 means no choice, and runs the menu for `entry`.
// Returns whether the entry changed.
bool Choose(DialogRig& r, TClassDevice& model, size_t entry, int tag, const Under& under,
            const FunctionMenuOptions& options = {}) {
  r.popupChoice = tag;
  return RunFunctionMenu(r.window, model, entry, *under.skin, under.picture, under.element, options);
}

// Items that are never shown, whatever the model.
const std::set<M> kAlwaysHidden{M::kMacro,    M::kMacroSelect, M::kProfile,     M::kProfileCycle, M::kProfileUp,
                                M::kProfileDown, M::kExecute,   M::kCloseWindow, M::kMax,         M::kMin,
                                M::kRepeat,   M::kPrint,       M::kScrollUp,    M::kScrollDown,   M::kTiltLeft,
                                M::kTiltRight, M::kWindowsKey, M::kOpenDriver};
// Items only the mouse's buttons offer.
const std::set<M> kMouseOnly{M::kMouseBtnLeft,     M::kMouseBtnRight,  M::kMouseBtnMid,     M::kMouseBtn4B,
                             M::kMouseBtn5F,       M::kMouseBtnLDBClick, M::kFireButton,    M::kMouseBtnRepeat,
                             M::kDpi,              M::kDpiCycle,       M::kDpiInc,          M::kDpiDec,
                             M::kReportRate,       M::kReportRateCycle, M::kReportRateInc,  M::kReportRateDec,
                             M::kShift};

// Every item except the always-hidden ones and the case's own hidden set, as tags. This is the
// exact set a case expects to be offered.
std::set<int> Expected(const std::set<M>& hidden) {
  std::set<int> tags;
  for (size_t i = 0; i < kMenuItemCount; ++i) {
    M item = static_cast<M>(i);
    if (!kAlwaysHidden.count(item) && !hidden.count(item)) tags.insert(Tag(item));
  }
  return tags;
}

TEST(FunctionMenu, OffersExactlyTheShownItemsOfEachModelAndLayer) {
  REQUIRE_SKIN_SET();
  DialogRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  r.Plug(EmulatedModel::Px2202);
  // Each page is given its own element, because the menu opens under that element.
  Under mouse = AssignmentPage(r.Mouse(), skin_names::tavik_assignment::kButtons[3]);
  Under keyboard = AssignmentPage(r.Keyboard(), skin_names::quorl_assignment::kMacroButtons[0]);
  ASSERT_TRUE(mouse.skin && keyboard.skin);

  struct Case {
    const char* name;
    TClassDevice* model;
    Under under;
    FunctionMenuOptions options;
    std::set<M> hidden;
  };
  // The Mouse FN layer hides only Shift. macroKey hides the model's items on the keyboard.
  FunctionMenuOptions fn;
  fn.mouseFnLayer = true;
  FunctionMenuOptions macroKey;
  macroKey.hideModelItems = true;
  const Case cases[] = {
      {"mouse button", &r.Mouse(), mouse, {}, {}},
      {"mouse button in the Mouse FN layer", &r.Mouse(), mouse, fn, {M::kShift}},
      {"keyboard macro key", &r.Keyboard(), keyboard, macroKey, kMouseOnly},
      // The keyboard model offers no mouse items even when the page forgets to say so.
      {"keyboard without the page's rule", &r.Keyboard(), keyboard, {}, kMouseOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.offered.clear();
    // Tag -1 chooses nothing, so the menu only records its offer and returns false.
    EXPECT_FALSE(Choose(r, *c.model, 3 % 4, -1, c.under, c.options));
    EXPECT_EQ(r.OfferedTags(), Expected(c.hidden));
    // Submenu headers carry their own item and open a submenu; the rest are plain items.
    for (M header : {M::kMultiMedia, M::kWindow, M::kEditor}) {
      ASSERT_NE(r.Offered(Tag(header)), nullptr);
      EXPECT_TRUE(r.Offered(Tag(header))->submenu);
    }
    // Copy is a plain item, not a header.
    EXPECT_FALSE(r.Offered(Tag(M::kCopy))->submenu);
  }
}

TEST(FunctionMenu, EveryDirectItemStoresItsTemplateAndApplyWritesExactlyThatBlock) {
  REQUIRE_SKIN_SET();
  DialogRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  r.Plug(EmulatedModel::Px2202);
  struct Target {
    const char* name;
    TClassDevice* model;
    size_t entry;
    Under under;
    FunctionMenuOptions options;
    // Reads the entry from the profile at the moment of the call.
    std::function<AssignmentEntry()> entryNow;
    // The device's copy of the entry's block after Apply.
    std::function<std::vector<uint8_t>()> deviceBlock;
    // All the device's other button memory, so the test can show that Apply wrote only the block
    // under test.
    std::function<std::vector<uint8_t>()> otherDeviceBlocks;
  };
  FunctionMenuOptions macroKey;
  macroKey.hideModelItems = true;
  namespace mp = emulated::px2201;
  namespace kp = emulated::px2202;
  std::vector<Target> targets;
  targets.push_back(
      {"mouse button 4", &r.Mouse(), 3, AssignmentPage(r.Mouse(), skin_names::tavik_assignment::kButtons[3]), {},
       [&] { return r.Mouse().Profile(-1).GetEntry(3); },
       [&] {
         // The first kAssignmentBlockSize bytes of button 3's block hold its primary assignment.
         auto b = r.MouseDevice().ButtonBlock(3);
         return std::vector<uint8_t>(b.begin(), b.begin() + kAssignmentBlockSize);
       },
       [&] {
         std::vector<uint8_t> all;
         // Whole blocks for every button except 3, which is the button under test.
         for (size_t k = 0; k < mp::kButtonCount; ++k) {
           auto b = r.MouseDevice().ButtonBlock(k);
           // Button 4's Mouse FN half; its checksum follows the new primary half.
           if (k == 3) all.insert(all.end(), b.begin() + mp::kButtonFnHalf, b.begin() + 2 * mp::kButtonFnHalf);
           else all.insert(all.end(), b.begin(), b.end());
         }
         return all;
       }});
  // Entry 9 on the FN page is written to button 1's FN half on the device.
  targets.push_back(
      {"mouse button 2 with Mouse FN held", &r.Mouse(), 9,
       AssignmentPage(r.Mouse(), skin_names::tavik_assignment::kFnButtons[1]), [] {
         FunctionMenuOptions o;
         o.mouseFnLayer = true;
         return o;
       }(),
       [&] { return r.Mouse().Profile(-1).GetEntry(9); },
       [&] {
         // The FN copy starts kButtonFnHalf bytes into the button's block.
         auto b = r.MouseDevice().ButtonBlock(1);
         return std::vector<uint8_t>(b.begin() + mp::kButtonFnHalf, b.begin() + mp::kButtonFnHalf + kAssignmentBlockSize);
       },
       [&] {
         // The same button's primary half must stay as it was.
         auto b = r.MouseDevice().ButtonBlock(1);
         return std::vector<uint8_t>(b.begin(), b.begin() + mp::kButtonFnHalf);
       }});
  targets.push_back(
      {"keyboard macro key 2", &r.Keyboard(), 1, AssignmentPage(r.Keyboard(), skin_names::quorl_assignment::kMacroButtons[1]),
       macroKey, [&] { return r.Keyboard().Profile(-1).GetEntry(1); },
       [&] {
         auto m = r.KeyboardDevice().Memory();
         // The keyboard's blocks sit one after another in its memory, so entry 1 starts one
         // kBlockSize past kBlocksAddress.
         size_t at = kp::kBlocksAddress + kp::kBlockSize * 1;
         return std::vector<uint8_t>(m.begin() + at, m.begin() + at + kAssignmentBlockSize);
       },
       [&] {
         auto m = r.KeyboardDevice().Memory();
         std::vector<uint8_t> all(3 * kp::kBlockSize);
         size_t at = 0;
         // Blocks 0, 2 and 3 surround block 1, which is the only block under test.
         for (size_t k : {0, 2, 3}) {
           std::memcpy(all.data() + at, m.data() + kp::kBlocksAddress + k * kp::kBlockSize, kp::kBlockSize);
           at += kp::kBlockSize;
         }
         return all;
       }});

  for (Target& t : targets) {
    SCOPED_TRACE(t.name);
    ASSERT_TRUE(t.under.skin);
    // Taken before any item is chosen, and compared once every item has been applied.
    const std::vector<uint8_t> others = t.otherDeviceBlocks();
    int assigned = 0;
    for (size_t i = 0; i < kMenuItemCount; ++i) {
      const M item = static_cast<M>(i);
      // Only items that store a template directly, without a dialog, and that the model offers
      // here.
      if (!TemplateOf(item) || DialogOf(item).dialog != MenuDialog::kNone) continue;
      if (!IsMenuItemShown(item, MenuOffers(*t.model, t.options))) continue;
      SCOPED_TRACE(MenuItemName(item));
      const AssignmentEntry before = t.entryNow();
      const bool changed = Choose(r, *t.model, t.entry, Tag(item), t.under, t.options);
      const AssignmentEntry after = t.entryNow();
      const AssignmentBlock expected = *TemplateBlock(item);
      EXPECT_EQ(EntryBlock(after), expected);
      // A choice counts as a change only when the template differs from the block already present,
      // so re-choosing the current item returns false.
      EXPECT_EQ(changed, EntryBlock(before) != expected);
      // The host part (name) is the entry's own.
      EXPECT_TRUE(std::equal(after.begin(), after.begin() + kAssignmentHostPartSize, before.begin()));
      // Sends the edits to the emulated device, and Settle lets it process them before the block
      // is read.
      t.model->ApplyEdits(true);
      r.Settle();
      const std::vector<uint8_t> device = t.deviceBlock();
      // Compares only the device's block length against the template.
      EXPECT_TRUE(std::equal(device.begin(), device.end(), expected.begin()));
      ++assigned;
    }
    // Requires more than 25 applied items, so the loop cannot pass by offering almost nothing.
    EXPECT_GT(assigned, 25);
    // Nothing else of the device's button memory changed.
    EXPECT_EQ(t.otherDeviceBlocks(), others);
  }
}

}  // namespace
}  // namespace merovane::testing

namespace merovane::testing {
namespace {

TEST(FunctionMenu, ChecksTheCurrentFunctionAndOffersDialogItemsOnlyWithTheirDialog) {
  REQUIRE_SKIN_SET();
  DialogRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  Under mouse = AssignmentPage(r.Mouse(), skin_names::tavik_assignment::kButtons[5]);
  ASSERT_TRUE(mouse.skin);
  // Entry 5 holds Copy, either just stored or already there before.
  ASSERT_TRUE(Choose(r, r.Mouse(), 5, Tag(M::kCopy), mouse) || EntryBlock(r.Mouse().Profile(-1).GetEntry(5)) == *TemplateBlock(M::kCopy));
  // A -1 pick only records the offer, including which items are checked.
  EXPECT_FALSE(Choose(r, r.Mouse(), 5, -1, mouse));
  ASSERT_NE(r.Offered(Tag(M::kCopy)), nullptr);
  EXPECT_TRUE(r.Offered(Tag(M::kCopy))->checked);
  // Editor is checked as well while Copy is the current function.
  EXPECT_TRUE(r.Offered(Tag(M::kEditor))->checked);
  EXPECT_FALSE(r.Offered(Tag(M::kPaste))->checked);
  // Without a text dialog or a macro editor their items cannot be chosen.
  for (M item : {M::kAssignLaunch, M::kAssignString, M::kHotKey, M::kMouseBtnRepeat, M::kKeyboardRepeat,
                 M::kMacroManagement}) {
    SCOPED_TRACE(MenuItemName(item));
    // Such items are still offered, but disabled. Asking for one by tag stores nothing, and the
    // entry remains Copy.
    ASSERT_NE(r.Offered(Tag(item)), nullptr);
    EXPECT_FALSE(r.Offered(Tag(item))->enabled);
    EXPECT_FALSE(Choose(r, r.Mouse(), 5, Tag(item), mouse));
    EXPECT_EQ(EntryBlock(r.Mouse().Profile(-1).GetEntry(5)), *TemplateBlock(M::kCopy));
  }
  // Key disabled needs no dialog and stays enabled.
  EXPECT_TRUE(r.Offered(Tag(M::kKeyDisabled))->enabled);

  // With a macro editor: it starts from the working copy and its confirmed result is stored.
  FunctionMenuOptions options;
  int answer = 2;
  MenuItemDialog seen;
  // The editor receives the item's dialog description and a working copy of the entry. It marks
  // the copy, so the test can see whether that copy is kept.
  options.macroEditor = [&](const MenuItemDialog& dialog, MenuItem, AssignmentEntry& working) {
    seen = dialog;
    working[kEntryBlockOffset + 4] = 0x42;
    return answer;
  };
  // An answer of 2 keeps nothing: the call returns false and the entry is still Copy.
  EXPECT_FALSE(Choose(r, r.Mouse(), 5, Tag(M::kHotKey), mouse, options));
  // Each dialog item names its own skin file.
  EXPECT_EQ(std::string(seen.skinFile), "skin_shortcut.ini");
  EXPECT_EQ(EntryBlock(r.Mouse().Profile(-1).GetEntry(5)), *TemplateBlock(M::kCopy));
  answer = 1;
  // An answer of 1 stores the working copy, including the 0x42 written at kEntryBlockOffset + 4.
  EXPECT_TRUE(Choose(r, r.Mouse(), 5, Tag(M::kMouseBtnRepeat), mouse, options));
  EXPECT_EQ(std::string(seen.skinFile), "skin_fire_button.ini");
  EXPECT_EQ(r.Mouse().Profile(-1).GetEntry(5)[kEntryBlockOffset + 4], 0x42);

  // An item that is hidden cannot be stored, even when asked for by its number.
  const AssignmentEntry before = r.Mouse().Profile(-1).GetEntry(5);
  // The MultiMedia header counts as hidden here too: asking for it by tag stores nothing.
  for (M item : {M::kProfileCycle, M::kScrollUp, M::kOpenDriver, M::kMultiMedia}) {
    EXPECT_FALSE(Choose(r, r.Mouse(), 5, Tag(item), mouse));
    EXPECT_EQ(r.Mouse().Profile(-1).GetEntry(5), before);
  }
}

TEST(FunctionMenu, AModelWithoutEntriesOpensNoMenu) {
  REQUIRE_SKIN_SET();
  DialogRig r;
  ASSERT_TRUE(r.Start());
  // The Px2203 model has no entries, so no popup opens.
  r.Plug(EmulatedModel::Px2203);
  TSkin& skin = *r.window.MainSkin();
  EXPECT_FALSE(RunFunctionMenu(r.window, r.Model(EmulatedModel::Px2203), 0, skin, &r.window, "Profile Select", {}));
  EXPECT_EQ(r.popups, 0);
  r.Plug(EmulatedModel::Px2201);
  // An entry past the mouse's sixteen has no menu either.
  EXPECT_FALSE(RunFunctionMenu(r.window, r.Mouse(), 16, skin, &r.window, "Profile Select", {}));
  EXPECT_EQ(r.popups, 0);
}

TEST(FunctionMenu, ScreenshotsInEnglishAndJapanese) {
  REQUIRE_SKIN_SET();
  DialogRig r;
  ASSERT_TRUE(r.Start());
  r.Plug(EmulatedModel::Px2201);
  for (int32_t tag : {kLanguageEnglish, kLanguageJapanese}) {
    r.window.SetLanguage(tag);
    // Built straight from the mouse's offers, with Copy's block as the current function.
    std::unique_ptr<SkinMenu> menu =
        BuildFunctionMenu(r.language, MenuOffers(r.Mouse(), {}), *TemplateBlock(M::kCopy), true, false, nullptr);
    // adjustSize gives the never-shown menu its full size before it is grabbed.
    menu->adjustSize();
    const std::string lang = tag == kLanguageEnglish ? "en" : "ja";
    SaveShot(menu->grab().toImage(), "function_menu_" + lang);
    // Finds the Editor header's action and saves its submenu as well.
    for (QAction* a : menu->actions()) {
      if (a->data().toInt() != Tag(M::kEditor)) continue;
      a->menu()->adjustSize();
      SaveShot(a->menu()->grab().toImage(), "function_menu_editor_" + lang);
    }
    // Captions follow the language.
    EXPECT_EQ(menu->actions().front()->text(),
              QString::fromStdU16String(r.language.GetText(FunctionMenuItemOf(M::kMacroManagement).text)));
  }
}

}  // namespace
}  // namespace merovane::testing

// The user colour list's line grammar and the colour chooser's rules.
#include <gtest/gtest.h>

#include <vector>

#include "core/files.h"
#include "lighting/colour_chooser.h"
#include "lighting/light_sync.h"
#include "lighting/user_colours.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

// The default list writes slot 1 under ColorB as 007FFF, while the chooser's RGB edit shows the
// same slot as FF7F00 and its component edits as 255, 127 and 0, so the stored text holds the
// bytes in the opposite order from the edit.
TEST(UserColours, LinesAreBlueGreenRedWhileRgbEditIsRedGreenBlue) {
  std::string text = FormatUserColours(DefaultUserColours());
  // "ColorA=0000FF\r\n" is 15 characters, so the first 26 take in the whole first line, its CRLF
  // and the start of the ColorB line, fixing both the key order and the line ending.
  EXPECT_EQ(text.substr(0, 26), "ColorA=0000FF\r\nColorB=007F");
  EXPECT_NE(text.find("ColorB=007FFF\r\n"), std::string::npos);
  // ColorP is the sixteenth key, matching slots 0 to 15, and its default is black.
  EXPECT_NE(text.find("ColorP=000000\r\n"), std::string::npos);

  VirtualRuntime runtime;
  ColourChooser chooser(runtime);
  chooser.ClickSlot(1, false);  // the default orange
  EXPECT_EQ(chooser.RgbEditText(), u"FF7F00");
  EXPECT_EQ(chooser.EditText(Component::kRed), u"255");
  EXPECT_EQ(chooser.EditText(Component::kGreen), u"127");
  EXPECT_EQ(chooser.EditText(Component::kBlue), u"0");
}

TEST(UserColours, ReadingFallsBackToDefaultsLineByLine) {
  UserColours defaults = DefaultUserColours();
  // Slots are read by line position: a line counts only if its key is the letter for that
  // position, so a ColorB on the first line leaves slot 0 at its default while the ColorB on the
  // second line fills slot 1. A bad line costs only its own slot, and FFFFFFFF is read as
  // kNoColour rather than as a colour.
  struct Case {
    const char* what;
    std::string text;
    int slot;
    uint32_t expected;
  } cases[] = {
      {"first line keyed ColorB is ignored", "ColorB=123456\nColorB=654321\n", 0, defaults[0]},
      {"and the second line is taken", "ColorB=123456\nColorB=654321\n", 1, 0x654321},
      {"CRLF lines", "ColorA=ABCDEF\r\n", 0, 0xABCDEF},
      {"lower case digits and 0x", "ColorA=0xabcdef\n", 0, 0xABCDEF},
      {"no colour", "ColorA=FFFFFFFF\n", 0, kNoColour},
      {"missing lines", "ColorA=000001\n", 5, defaults[5]},
      {"no digits", "ColorA=zz\n", 0, defaults[0]},
      {"no equals sign", "ColorA 000001\n", 0, defaults[0]},
      {"blank around the key is part of it", " ColorA=000001\n", 0, defaults[0]},
      {"empty file", "", 3, defaults[3]},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUserColours(c.text)[static_cast<size_t>(c.slot)], c.expected) << c.what;

  // The save and load round trip must keep a kNoColour slot as no colour, not turn it back into a
  // default; a missing file gives the whole default list.
  testing::TempDir dir;
  UserColours mine = defaults;
  mine[4] = 0x010203;
  mine[15] = kNoColour;
  auto file = dir.path() / "config" / "customDefineColor.txt";
  ASSERT_TRUE(SaveUserColours(file, mine));
  EXPECT_EQ(LoadUserColours(file), mine);
  EXPECT_EQ(LoadUserColours(dir.path() / "missing.txt"), defaults);
}

TEST(ColourChooser, EditsAreClampedAndDebounced) {
  VirtualRuntime runtime;
  ColourChooser chooser(runtime);
  std::vector<uint32_t> handed;
  chooser.OnColour = [&](uint32_t c) { handed.push_back(c); };
  chooser.SetColour(0x00336699);

  // Text over 255 is clamped and the clamped text is handed back for the edit, and empty or
  // non-numeric text counts as 0. After these edits the colour is red 255, green 0 and blue 0.
  EXPECT_EQ(chooser.EditChanged(Component::kRed, u"300"), u"255");
  EXPECT_EQ(ColourComponent(chooser.Current(), Component::kRed), 255);
  EXPECT_EQ(chooser.EditChanged(Component::kGreen, u""), u"0");
  EXPECT_EQ(ColourComponent(chooser.Current(), Component::kGreen), 0);
  EXPECT_EQ(chooser.EditChanged(Component::kBlue, u"1"), u"1");
  EXPECT_EQ(chooser.EditChanged(Component::kBlue, u"12"), u"12");
  EXPECT_EQ(chooser.EditChanged(Component::kBlue, u"x"), u"0");
  // All five edits come at the same virtual moment, so the single hand-over falls after 99 ms and
  // by 104 ms. 0x000000FF is red 255 alone, which puts red in the low byte.
  EXPECT_TRUE(handed.empty());
  runtime.RunFor(99);
  EXPECT_TRUE(handed.empty());
  runtime.RunFor(5);
  EXPECT_EQ(handed, std::vector<uint32_t>{0x000000FF});  // five edits, one colour
  runtime.RunFor(500);
  EXPECT_EQ(handed.size(), 1u);

  // Without the bar in the skin the colour is rebuilt from the three edits.
  chooser.EditChanged(Component::kGreen, u"16", false);
  // Green 16 is 0x10 in the second byte, and red 255 from the earlier edit stays in the low byte.
  EXPECT_EQ(chooser.Current(), 0x000010FFu);
}

TEST(ColourChooser, PanelDragIsHandedOverOnceAfterItStops) {
  VirtualRuntime runtime;
  ColourChooser chooser(runtime);
  std::vector<uint32_t> handed;
  chooser.OnColour = [&](uint32_t c) { handed.push_back(c); };
  // Each panel change restarts the wait. Changes come 30 ms apart, so none is handed over during
  // the drag; 110 ms after the last one, only that last colour 0xA0 is handed over.
  for (uint32_t c = 1; c <= 10; ++c) {
    chooser.PanelChanged(c * 0x10);
    runtime.RunFor(30);
  }
  EXPECT_TRUE(handed.empty());
  runtime.RunFor(80);
  EXPECT_EQ(handed, std::vector<uint32_t>{0xA0});
  // The panel colour is already 0xA0, so nothing is handed over. In standard mode a panel change
  // is ignored altogether, and the bars are off while the grid is on.
  chooser.PanelChanged(0xA0);  // the same colour: nothing
  chooser.SetCustomMode(false);
  chooser.PanelChanged(0xB0);  // standard mode: the panel does nothing
  runtime.RunFor(200);
  EXPECT_EQ(handed.size(), 1u);
  EXPECT_FALSE(chooser.BarsEnabled());
  EXPECT_TRUE(chooser.GridEnabled());
  chooser.ClickGrid(28);
  EXPECT_EQ(chooser.StandardIndex(), 28);
  // The click on index 29 leaves the choice at 28.
  chooser.ClickGrid(29);
  EXPECT_EQ(chooser.StandardIndex(), 28);
  // A bar hands over at once.
  chooser.MoveBar(Component::kBlue, 0x40);
  // The bar needs no wait. The colour keeps the earlier 0xA0 in the low byte and places blue 0x40
  // in the third byte, because the 0xB0 sent in standard mode was dropped.
  EXPECT_EQ(handed.back(), 0x004000A0u);
}

TEST(ColourChooser, SlotsAndAppendToUser) {
  VirtualRuntime runtime;
  ColourChooser chooser(runtime);
  std::vector<UserColours> saved;
  chooser.OnSlotsChanged = [&](const UserColours& s) { saved.push_back(s); };
  chooser.SetColour(0x123456);
  // A Ctrl-click stores the current colour in the slot and fires OnSlotsChanged once, but does not
  // change the current colour.
  chooser.ClickSlot(2, true);  // Ctrl: stores, the colour stays
  EXPECT_EQ(chooser.Slots()[2], 0x123456u);
  EXPECT_EQ(chooser.Current(), 0x123456u);
  ASSERT_EQ(saved.size(), 1u);
  // No empty slot among the nine: AppendToUser is disabled.
  EXPECT_FALSE(chooser.AppendEnabled());
  EXPECT_FALSE(chooser.AppendToUser());

  UserColours slots = chooser.Slots();
  slots[6] = kNoColour;
  slots[7] = kNoColour;
  chooser.SetSlots(slots);
  // An empty slot is shown as black, and a plain click on it selects it and makes black the
  // current colour.
  EXPECT_EQ(chooser.ShownSlotColour(6), 0u);
  chooser.ClickSlot(7, false);
  EXPECT_EQ(chooser.Current(), 0u);  // an empty slot gives black
  EXPECT_EQ(chooser.SelectedSlot(), 7);
  chooser.SetColour(0x00ABCDEF);
  // AppendToUser writes into the selected slot when that slot is empty, so slot 6, although also
  // empty, stays empty.
  ASSERT_TRUE(chooser.AppendToUser());  // into the selected slot
  EXPECT_EQ(chooser.Slots()[7], 0xABCDEFu);
  EXPECT_EQ(chooser.Slots()[6], kNoColour);

  ColourChooser fresh(runtime);
  fresh.SetSlots(slots);
  fresh.SetColour(0x111111);
  // A chooser with no selection fills the first empty slot and selects it.
  ASSERT_TRUE(fresh.AppendToUser());  // the first empty slot
  EXPECT_EQ(fresh.SelectedSlot(), 6);
  EXPECT_EQ(fresh.Slots()[6], 0x111111u);
}

TEST(ColourChooser, LightSyncDialogTakesTheChoosersColours) {
  testing::Rig rig;
  ASSERT_TRUE(rig.program.Start());
  ColourChooser chooser(rig.runtime);
  LightSyncDialog dialog(rig.program.Lighting());
  dialog.BindChooser(&chooser);
  // Opening the dialog loads the record's current colour and palette into the chooser.
  dialog.Open();
  EXPECT_EQ(chooser.Current(), 0x00FF0000u);
  EXPECT_EQ(chooser.Slots()[1], 0x007FFFu);
  chooser.PanelChanged(0x00203040);
  // The panel change reaches the record only after the chooser's 100 ms wait.
  EXPECT_EQ(dialog.Record().CurrentColour(), 0x00FF0000u);
  rig.runtime.RunFor(100);
  EXPECT_EQ(dialog.Record().CurrentColour(), 0x00203040u);
  // The Ctrl-click stores the current colour in palette slot 0. Close(true) then puts the dialog's
  // record into the program's Lighting record.
  chooser.ClickSlot(0, true);
  dialog.Close(true);
  EXPECT_EQ(rig.program.Lighting().Record().Palette(0), 0x00203040u);
  EXPECT_EQ(rig.program.Lighting().Record().CurrentColour(), 0x00203040u);
}

}  // namespace
}  // namespace merovane

// The mouse's Performance, Backlight and Assignment pages against the emulated mouse: what each
// element shows and enables, what a click, slider or typed value changes in the profile, what is
// previewed on the mouse at once and what Apply writes.
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "device/function_menu.h"
#include "pages_rig.h"
#include "ui/colour_panel.h"
#include "ui/skin_names/tavik_assignment.h"
#include "ui/skin_names/tavik_backlight.h"
#include "ui/skin_names/tavik_performance.h"

namespace merovane {
namespace {

using testing::PagesRig;
using Kind = TrafficEntry::Kind;
namespace perf = skin_names::tavik_performance;
namespace light = skin_names::tavik_backlight;
namespace assign = skin_names::tavik_assignment;
namespace ts = tavik_settings;
constexpr auto kMouse = EmulatedModel::Px2201;

// Memory writes the mouse received: (address, length).
std::vector<std::pair<int, int>> Writes(const CommandDevice& d) {
  // Each pair is taken from an Output report only: the address comes from bytes 2 and 3 through
  // GetU16 and the length from byte 4, so feature reports and reads never show up here.
  std::vector<std::pair<int, int>> out;
  for (auto& e : d.Traffic())
    if (e.kind == Kind::Output && e.bytes[1] == 5) out.emplace_back(GetU16(&e.bytes[2]), e.bytes[4]);
  return out;
}
// Counts SetFeature reports whose first byte is 0x20. Callers clear the traffic first, so the
// count covers only what the step under test sent.
int Previews(const CommandDevice& d) {
  int n = 0;
  for (auto& e : d.Traffic()) n += e.kind == Kind::SetFeature && e.bytes[0] == 0x20;
  return n;
}

// Checks each level radio, then how the level-count popup trims the levels and moves the current
// one.
TEST(MousePerformancePage, LevelRadiosAndLevelCountPreviewTheLevel) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  r.ShowPage(kMouse, 0);
  for (int level = 0; level < 5; ++level) {
    r.MouseDevice().ClearTraffic();
    // Each press must send exactly one preview and set the level both in the device's effective
    // settings and in the profile record.
    r.Press(kMouse, 0, perf::kDpiModes[static_cast<size_t>(level)]);
    EXPECT_EQ(Previews(r.MouseDevice()), 1) << level;
    EXPECT_TRUE(r.MouseDevice().PreviewActive());
    EXPECT_EQ(r.MouseDevice().EffectiveSettings()[ts::kDpiLevel], level);
    EXPECT_EQ(r.MouseRecord().Setting(ts::kDpiLevel), level);
  }
  // Level 5 (index 4) is current: three levels disable 4..6 and make level 3 current.
  r.MouseDevice().ClearTraffic();
  // Level index 4 is current when three levels are chosen. The popup offers 2 to 5 and the caption
  // reads 3. Radios and edits 0..2 stay on while 3..5 turn off, and the current level falls to
  // index 2, the last one left, which is previewed once.
  r.Choose(kMouse, 0, perf::kDpiLevelSelect, 3);
  EXPECT_EQ(r.popupItems, (std::vector<QString>{"2", "3", "4", "5"}));
  EXPECT_EQ(r.Element(kMouse, 0, perf::kDpiLevelSelect).caption, "3");
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(r.Element(kMouse, 0, perf::kDpiModes[i]).enabled, i < 3) << i;
    QLineEdit* edit = r.EditOn(kMouse, 0, perf::kDpiEdits[i]);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->isVisible(), i < 3) << i;
  }
  EXPECT_TRUE(r.Element(kMouse, 0, perf::kDpiModes[2]).selected);
  EXPECT_EQ(r.MouseDevice().EffectiveSettings()[ts::kDpiLevel], 2);
  EXPECT_EQ(Previews(r.MouseDevice()), 1);
  // Five levels with level 3 current: the level stays, nothing is previewed.
  r.MouseDevice().ClearTraffic();
  // Index 2 is still inside five levels, so nothing moves and no preview is sent. Radio index 4
  // becomes enabled again and index 5 stays off.
  r.Choose(kMouse, 0, perf::kDpiLevelSelect, 5);
  EXPECT_EQ(Previews(r.MouseDevice()), 0);
  EXPECT_TRUE(r.Element(kMouse, 0, perf::kDpiModes[4]).enabled);
  EXPECT_FALSE(r.Element(kMouse, 0, perf::kDpiModes[5]).enabled);
}

TEST(MousePerformancePage, DpiBoxesLimitWhileTypingAndRoundOnApply) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  r.ShowPage(kMouse, 0);
  struct Case {
    const char* typed;
    const char* whileTyping;
    const char* afterApply;
    int code;
  };
  // Letters never reach the box (digits only); empty and 0 are the lowest value.
  const Case cases[] = {{"16050", "12000", "12000", 119}, {"1650", "1650", "1700", 16}, {"149", "149", "100", 0},
                        {"150", "150", "200", 1},         {"99999", "12000", "12000", 119}, {"0", "0", "100", 0},
                        {"", "", "100", 0},               {"8a0b0", "800", "800", 7}};
  // As the cases show, Apply rounds to the nearest 100 with 150 going up and 149 going down, then
  // stores value/100 − 1. So 1700 becomes code 16, 800 becomes 7 and 12000 becomes 119, while
  // anything above 12000 is cut to 12000 during typing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QLineEdit* edit = r.EditOn(kMouse, 0, perf::kDpiEdits[1]);
    r.Type(edit, c.typed);
    EXPECT_EQ(edit->text(), c.whileTyping);
    r.Apply();
    EXPECT_EQ(edit->text(), c.afterApply);
    // Both the record and the emulated device are compared, so the code must have been written by
    // Apply and not only stored in the profile.
    EXPECT_EQ(r.MouseRecord().Setting(ts::DpiValue(1)), c.code);
    EXPECT_EQ(r.MouseDevice().Settings()[ts::DpiValue(1)], c.code);
  }
}

TEST(MousePerformancePage, SlidersMapTheirEndsAndMiddleAndApplyWritesOnlyTheSettings) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  r.ShowPage(kMouse, 0);
  struct Case {
    const char* slider;
    int position;
    std::function<int(const TavikProfile&)> value;
    int expected;
  };
  auto doubleClick = [](const TavikProfile& p) { return p.DoubleClickTime(); };
  auto speed = [](const TavikProfile& p) { return p.PointerSpeed(); };
  auto rate = [](const TavikProfile& p) { return static_cast<int>(p.Setting(ts::kReportRate)); };
  auto snap = [](const TavikProfile& p) { return static_cast<int>(p.Setting(ts::kAngleSnapping)); };
  // From the cases: the click slider gives 200 + 70 × position (5 → 550). Cursor speed runs 10 + 2
  // × position on the right (4 → 18) and reaches 1 at −5. The report rate doubles per step (0 → 1,
  // 2 → 4, 3 → 8), and angle snapping stores the position itself.
  const Case cases[] = {
      {perf::kClickTrackBar, 0, doubleClick, 200},      {perf::kClickTrackBar, 5, doubleClick, 550},
      {perf::kClickTrackBar, 10, doubleClick, 900},     {perf::kCursorSpeedTrackBar, -5, speed, 1},
      {perf::kCursorSpeedTrackBar, 0, speed, 10},       {perf::kCursorSpeedTrackBar, 4, speed, 18},
      {perf::kCursorSpeedTrackBar, 5, speed, 20},       {perf::kReportRateTrackBar, 0, rate, 1},
      {perf::kReportRateTrackBar, 2, rate, 4},          {perf::kReportRateTrackBar, 3, rate, 8},
      {perf::kAngleSnappingTrackBar, 0, snap, 0},       {perf::kAngleSnappingTrackBar, 4, snap, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slider) + " " + std::to_string(c.position));
    r.Slide(kMouse, 0, c.slider, c.position);
    // The record is read straight after each slide and before any Apply, so these values live only
    // in the profile at this point.
    EXPECT_EQ(c.value(r.MouseRecord()), c.expected);
  }
  r.Press(kMouse, 0, perf::kLiftOffHigh);
  EXPECT_EQ(r.MouseRecord().Setting(ts::kLiftOff), 2);
  // Acceleration is a toggle, so the press is checked against the value it had before and not
  // against a fixed one.
  bool accel = r.MouseRecord().PointerAcceleration();
  r.Press(kMouse, 0, perf::kCursorAcceleration);
  EXPECT_EQ(r.MouseRecord().PointerAcceleration(), !accel);

  // None of these is previewed; Apply writes the settings block and no button block.
  r.MouseDevice().ClearTraffic();
  r.Apply();
  auto writes = Writes(r.MouseDevice());
  ASSERT_FALSE(writes.empty());
  // Every write must end below 0x0100, which the test takes as the end of the settings block. A
  // write to any button block would start at or past it.
  for (auto [address, length] : writes) EXPECT_LT(address + length, 0x0100) << address;
  // The device holds the last value slid or pressed for each setting: report rate 8 from position
  // 3, snapping 4 and lift-off 2.
  EXPECT_EQ(r.MouseDevice().Settings()[ts::kReportRate], 8);
  EXPECT_EQ(r.MouseDevice().Settings()[ts::kAngleSnapping], 4);
  EXPECT_EQ(r.MouseDevice().Settings()[ts::kLiftOff], 2);
}

TEST(MouseBacklightPage, EachEffectEnablesWhatItTakes) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  r.ShowPage(kMouse, 1);
  // effect → speed slider, brightness slider, colour swatches
  const bool expected[9][3] = {{false, false, false}, {false, true, true}, {true, true, true},
                               {true, true, false},   {true, true, false}, {true, true, true},
                               {true, true, false},   {false, true, false}, {true, true, false}};
  // Every effect index in the nine-item popup is chosen in turn. Only the low seven bits of the
  // effect byte are compared, so a set top bit does not fail the check. Each choice must preview
  // once and leave the popup item as the caption.
  for (int effect = 0; effect < 9; ++effect) {
    SCOPED_TRACE(effect);
    r.MouseDevice().ClearTraffic();
    r.Choose(kMouse, 1, light::kBacklightEffect, effect);
    ASSERT_EQ(r.popupItems.size(), 9u);
    EXPECT_EQ(r.MouseRecord().Setting(ts::kEffect) & 0x7F, effect);
    EXPECT_EQ(r.MouseDevice().EffectiveSettings()[ts::kEffect] & 0x7F, effect);
    EXPECT_EQ(Previews(r.MouseDevice()), 1);
    EXPECT_EQ(r.Element(kMouse, 1, light::kLightBrightTrackBar).enabled, expected[effect][0]);
    EXPECT_EQ(r.Element(kMouse, 1, light::kLightSpeedTrackBar).enabled, expected[effect][1]);
    EXPECT_EQ(r.Element(kMouse, 1, light::kBasicColors[2]).enabled, expected[effect][2]);
    EXPECT_EQ(r.Element(kMouse, 1, light::kBacklightEffect).caption, r.popupItems[static_cast<size_t>(effect)]);
  }
  // "OFF" empties the swatches and checks none.
  r.Choose(kMouse, 1, light::kBacklightEffect, 0);
  for (const char* swatch : light::kBasicColors) {
    EXPECT_EQ(r.Element(kMouse, 1, swatch).colour, kSkinNoColour);
    EXPECT_FALSE(r.Element(kMouse, 1, swatch).selected);
  }
}

TEST(MouseBacklightPage, SwatchesSlidersEditsAndPanelPreviewTheColour) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  r.ShowPage(kMouse, 1);
  r.Choose(kMouse, 1, light::kBacklightEffect, 1);  // a steady colour
  // Packs the three effect-colour bytes with the first in bits 0–7, the next in bits 8–15 and the
  // third in bits 16–23. This is the layout BasicColour and the preview elements are compared in.
  auto effectColour = [&] {
    auto s = r.MouseDevice().EffectiveSettings();
    return static_cast<uint32_t>(s[ts::kEffectColour]) | s[ts::kEffectColour + 1] << 8 | s[ts::kEffectColour + 2] << 16;
  };
  // Pressing swatch 2 selects it, copies basic colour 2 into the device's effect colour and paints
  // the preview element with it.
  r.Press(kMouse, 1, light::kBasicColors[2]);
  EXPECT_EQ(r.MouseRecord().SelectedColour(), 2);
  EXPECT_EQ(effectColour(), r.MouseRecord().BasicColour(2));
  EXPECT_TRUE(r.Element(kMouse, 1, light::kBasicColors[2]).selected);
  EXPECT_EQ(r.Element(kMouse, 1, light::kColorPreview).colour, r.MouseRecord().BasicColour(2));
  // "Led Sim" shows what the mouse's LED shows.
  auto led = r.MouseDevice().LedColour();
  // The LED colour bytes are packed the same way as effectColour, so the simulated LED matches the
  // device byte for byte.
  EXPECT_EQ(r.Element(kMouse, 1, light::kLedSim).colour, led[0] | led[1] << 8 | led[2] << 16);

  // The red slider edits the selected swatch. After sliding to 17, the low byte is 17 in the
  // device, in the record's basic colour 2 and in the red edit box.
  r.Slide(kMouse, 1, light::kColorPreviewR, 17);
  EXPECT_EQ(effectColour() & 0xFF, 17u);
  EXPECT_EQ(r.MouseRecord().BasicColour(2) & 0xFF, 17u);
  EXPECT_EQ(r.EditOn(kMouse, 1, light::kColorPreviewEditR)->text(), "17");

  // An edit above 255 shows 255; an emptied edit counts 0; the slider follows the edit.
  r.Type(r.EditOn(kMouse, 1, light::kColorPreviewEditG), "300");
  EXPECT_EQ(r.EditOn(kMouse, 1, light::kColorPreviewEditG)->text(), "255");
  EXPECT_EQ((effectColour() >> 8) & 0xFF, 255u);
  EXPECT_EQ(r.Element(kMouse, 1, light::kColorPreviewG).position, 255);
  r.Type(r.EditOn(kMouse, 1, light::kColorPreviewEditB), "");
  EXPECT_EQ((effectColour() >> 16) & 0xFF, 0u);

  // The panel previews at once and again 200 ms after the last change.
  auto& panel = *r.Page(kMouse, 1).Picture()->findChild<ColourPanel*>();
  r.MouseDevice().ClearTraffic();
  // Settle(10) stays short of the 200 ms delay, so only the immediate preview is counted.
  // Settle(250) passes the delay and the delayed second preview arrives.
  panel.PickAt(QPoint(panel.width() * 2 / 3, 0));
  r.Settle(10);
  EXPECT_EQ(Previews(r.MouseDevice()), 1);
  EXPECT_EQ(effectColour(), panel.Colour());
  EXPECT_EQ(r.MouseRecord().BasicColour(2), panel.Colour());
  r.Settle(250);
  EXPECT_EQ(Previews(r.MouseDevice()), 2);
}

TEST(MouseAssignmentPage, MouseFnLayerAndTheLastLeftClick) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  // Button 3 holds Mouse FN; only button 1 keeps "Left Click".
  constexpr size_t kCode = kEntryBlockOffset + kBlockCodeOffset;
  // Entry index 2 is button 3. Entry 1 is changed so that only entry 0 holds 0x0D, the code the
  // loop checks across all eight entries.
  r.MouseRecord().Entry(2)[kCode] = kMouseFnCode;
  r.MouseRecord().Entry(1)[kCode] = 0x0E;
  for (size_t b = 0; b < 8; ++b) ASSERT_EQ(r.MouseRecord().Entry(b)[kCode] == 0x0D, b == 0) << b;
  r.ShowPage(kMouse, 2);
  // The record was edited directly, so the selection is run again to make the page and model read
  // the changed entries.
  r.Mouse().OnProfileSelected(r.Mouse().CurrentProfile);
  r.Settle();
  EXPECT_TRUE(r.Mouse().OffersShiftFunction());
  // The key caption toggles the Mouse FN layer. Inside it Shift is no longer offered, button 3 is
  // shown with the layer's name and disabled, and a second press at 396 restores both.
  r.Press(kMouse, 2, assign::kKeyCaption);
  EXPECT_FALSE(r.Mouse().OffersShiftFunction());
  EXPECT_EQ(r.Element(kMouse, 2, assign::kKeyCaption).caption,
            r.Lang(116) + " [" + r.Lang(56) + " + ]");
  EXPECT_EQ(r.Element(kMouse, 2, assign::kButtons[2]).caption, r.Lang(56));
  EXPECT_FALSE(r.Element(kMouse, 2, assign::kButtons[2]).enabled);
  r.Press(kMouse, 2, assign::kKeyCaption);
  EXPECT_EQ(r.Element(kMouse, 2, assign::kKeyCaption).caption, r.Lang(116));
  EXPECT_TRUE(r.Element(kMouse, 2, assign::kButtons[2]).enabled);

  // Button 1 is the last "Left Click": its menu does not open, the hint says why.
  r.boxes.clear();
  r.Press(kMouse, 2, assign::kButtons[0]);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(r.boxes[0].file, "skin_message_hint.ini");
  EXPECT_EQ(r.boxes[0].message, r.Lang(240));
  // Button 4's menu opens; in the Mouse FN layer it offers no "Shift" (that key holds the layer).
  r.popupChoice = static_cast<int>(MenuItem::kMouseBtnMid);
  r.Press(kMouse, 2, assign::kButtons[3]);
  // Still one box: button 4 opened its menu without any new message.
  EXPECT_EQ(r.boxes.size(), 1u);
  ASSERT_FALSE(r.popupItems.empty());
  EXPECT_EQ(r.MouseRecord().Entry(3)[kCode], TemplateOf(MenuItem::kMouseBtnMid)->code);
  EXPECT_EQ(r.Element(kMouse, 2, assign::kButtons[3]).caption, r.Lang(TemplateOf(MenuItem::kMouseBtnMid)->code));
  auto hasShift = [&] {
    return std::find(r.popupItems.begin(), r.popupItems.end(), r.Lang(FunctionMenuItemOf(MenuItem::kShift).text)) !=
           r.popupItems.end();
  };
  EXPECT_TRUE(hasShift());
  r.Press(kMouse, 2, assign::kKeyCaption);
  r.popupChoice = -1;
  // Back inside the layer, the menu is reopened with popupChoice −1. Its items must now lack
  // Shift, while the same menu outside the layer offered it.
  r.Press(kMouse, 2, assign::kButtons[3]);
  EXPECT_FALSE(r.popupItems.empty());
  EXPECT_FALSE(hasShift());
}

TEST(MousePages, UnplugBetweenEditAndApplyKeepsTheEditAndWritesNothing) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  r.ShowPage(kMouse, 0);
  r.Slide(kMouse, 0, perf::kAngleSnappingTrackBar, 3);
  r.Unplug(kMouse);
  r.MouseDevice().ClearTraffic();
  // While unplugged, Apply sends no traffic at all and the slid value stays in the record.
  r.Apply();
  EXPECT_TRUE(r.MouseDevice().Traffic().empty());
  EXPECT_EQ(r.MouseRecord().Setting(ts::kAngleSnapping), 3);
  // Plugged again, the mouse is read afresh and the page shows the profile.
  r.Plug(kMouse);
  r.ShowPage(kMouse, 0);
  // After plugging back in, the slider position must equal the stored setting, so the edit
  // survived the unplug.
  EXPECT_EQ(r.Element(kMouse, 0, perf::kAngleSnappingTrackBar).position, r.MouseRecord().Setting(ts::kAngleSnapping));
}

TEST(MousePages, ScreenshotsInBothLanguages) {
  REQUIRE_SKIN_SET();
  PagesRig r;
  for (int32_t tag : {kLanguageEnglish, kLanguageJapanese}) {
    // The window settles after each language switch so the pages are redrawn before their shots.
    r.window.SetLanguage(tag);
    r.Settle();
    const char* lang = tag == kLanguageEnglish ? "en" : "ja";
    for (int page = 0; page < 3; ++page) {
      r.ShowPage(kMouse, page);
      // Shots are named page_mouse_<page>_<en|ja>, and the hub's first page is added as
      // page_hub_<en|ja>.
      r.Shot(std::string("page_mouse_") + std::to_string(page) + "_" + lang);
    }
    r.ShowPage(EmulatedModel::Px2203, 0);
    r.Shot(std::string("page_hub_") + lang);
  }
}

}  // namespace
}  // namespace merovane

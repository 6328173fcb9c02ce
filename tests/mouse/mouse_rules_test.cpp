// The value rules the mouse pages bind to, checked without any page.
#include <gtest/gtest.h>

#include "device/function_menu.h"
#include "mouse/mouse_rules.h"
#include "mouse_fakes.h"

namespace merovane {
namespace {

namespace ts = tavik_settings;

// DoubleClickFromSlider is 200 + 70 × position, with positions clamped to 0..10, so 5 gives 550
// and 12 gives 900. The reverse truncates, so 339 ms is still position 1.
TEST(TavikSliders, ValuesAndPositions) {
  struct Pair {
    int position;
    int value;
  };
  for (auto [pos, ms] : {Pair{-1, 200}, Pair{0, 200}, Pair{1, 270}, Pair{5, 550}, Pair{9, 830}, Pair{10, 900}, Pair{12, 900}})
    EXPECT_EQ(DoubleClickFromSlider(pos), ms) << pos;
  for (auto [ms, pos] : {Pair{100, 0}, Pair{200, 0}, Pair{270, 1}, Pair{339, 1}, Pair{550, 5}, Pair{899, 9}, Pair{900, 10}, Pair{950, 10}})
    EXPECT_EQ(SliderFromDoubleClick(ms), pos) << ms;
  // PointerSpeedFromSlider is 10 + 2 × position over -5..5, but never below 1, so -5 and -6 both
  // give 1. The reverse truncates toward zero (11 and 9 both give 0), and speeds of 1 or less give
  // -5.
  for (auto [pos, speed] : {Pair{-6, 1}, Pair{-5, 1}, Pair{-4, 2}, Pair{0, 10}, Pair{4, 18}, Pair{5, 20}})
    EXPECT_EQ(PointerSpeedFromSlider(pos), speed) << pos;
  for (auto [speed, pos] : {Pair{11, 0}, Pair{9, 0}, Pair{3, -3}, Pair{1, -5}, Pair{0, -5}, Pair{19, 4}, Pair{20, 5}, Pair{25, 5}})
    EXPECT_EQ(SliderFromPointerSpeed(speed), pos) << speed;
  // Slider positions 0..3 stand for report codes 1, 2, 4 and 8, and any other position gives 1.
  // The reverse sends 0 and 16 to position 0, and 12 to position 2.
  for (auto [pos, code] : {Pair{0, 1}, Pair{1, 2}, Pair{2, 4}, Pair{3, 8}, Pair{4, 1}, Pair{-1, 1}})
    EXPECT_EQ(ReportRateFromSlider(pos), code) << pos;
  for (auto [code, pos] : {Pair{0, 0}, Pair{1, 0}, Pair{2, 1}, Pair{4, 2}, Pair{8, 3}, Pair{16, 0}, Pair{12, 2}})
    EXPECT_EQ(SliderFromReportRate(static_cast<uint8_t>(code)), pos) << code;
  EXPECT_EQ(LiftOffShown(1), 1);
  EXPECT_EQ(LiftOffShown(7), 2);
}

// While typing, only values above the 12000 ceiling are rewritten, even ones too long for an int.
// On Apply the value is rounded to the nearest 100 (149 becomes 100, 150 becomes 200) and clamped
// to 100..12000, and empty or non-numeric text gives 100.
TEST(TavikDpi, EditBoxes) {
  EXPECT_EQ(DpiTextWhileTyping(u"15000"), u"12000");
  EXPECT_EQ(DpiTextWhileTyping(u"1200"), u"1200");
  EXPECT_EQ(DpiTextWhileTyping(u"99999999999"), u"12000");
  struct Case {
    std::u16string text;
    int value;
  } cases[] = {{u"149", 100}, {u"150", 200}, {u"1649", 1600}, {u"1650", 1700}, {u"", 100},
               {u"abc", 100}, {u"12000", 12000}, {u"12049", 12000}, {u"50", 100}, {u"99999999999", 12000}};
  for (auto& c : cases) EXPECT_EQ(DpiValueOnApply(c.text), c.value) << Utf16ToUtf8(c.text);
}

TEST(TavikDpi, LevelCountFromTheRecordAndTheMenu) {
  TavikProfile p;
  p.Reset(0);
  auto enable = [&](std::initializer_list<int> levels, int current) {
    for (int i = 0; i < 6; ++i) p.Setting(ts::DpiEnabled(static_cast<size_t>(i))) = 0;
    for (int i : levels) p.Setting(ts::DpiEnabled(static_cast<size_t>(i))) = 1;
    p.Setting(ts::kDpiLevel) = static_cast<uint8_t>(current);
  };
  // Every level up to the highest enabled one becomes enabled: {0, 1, 4} turns into levels 0..4, a
  // count of 5. Below that, at least two levels are kept, and the current level always lies inside
  // the count.
  enable({0, 1, 4}, 1);
  EXPECT_EQ(NormaliseDpiLevels(p), 5);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.Setting(ts::DpiEnabled(static_cast<size_t>(i))), i < 5 ? 1 : 0) << i;
  enable({0}, 0);
  EXPECT_EQ(NormaliseDpiLevels(p), 2);
  enable({0, 1}, 5);
  EXPECT_EQ(NormaliseDpiLevels(p), 6) << "the current level is always shown";

  // The current level 4 lies outside a count of 2, so it is pulled to 1, the last kept level, and
  // the call returns true. With the current level 1 inside a count of 5, the call returns false.
  p.Setting(ts::kDpiLevel) = 4;
  EXPECT_TRUE(ChooseDpiLevelCount(p, 2));
  EXPECT_EQ(p.Setting(ts::kDpiLevel), 1);
  EXPECT_EQ(p.Setting(ts::DpiEnabled(2)), 0);
  p.Setting(ts::kDpiLevel) = 1;
  EXPECT_FALSE(ChooseDpiLevelCount(p, 5));
  EXPECT_EQ(p.Setting(ts::DpiEnabled(4)), 1);
  EXPECT_EQ(p.Setting(ts::DpiEnabled(5)), 0);
}

TEST(TavikDpi, ApplyTakesTheBoxes) {
  testing::MouseRig r;
  r.Plug();
  // Each DPI value is stored as value / 100 − 1, so 200 becomes 1 and 12000 becomes 119. The boxes
  // are rewritten with the values actually applied.
  r.pages.dpiTexts = {u"149", u"150", u"15000", u"x", u"5000", u"10000"};
  r.mouse().ApplyEdits(true);
  const uint8_t codes[6] = {0, 1, 119, 0, 49, 99};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(r.device().Settings()[ts::DpiValue(i)], codes[i]) << i;
  EXPECT_EQ(r.pages.dpiTexts[0], u"100");
  EXPECT_EQ(r.pages.dpiTexts[1], u"200");
  EXPECT_EQ(r.pages.dpiTexts[2], u"12000");
  EXPECT_EQ(r.pages.dpiTexts[3], u"100");
}

TEST(TavikLighting, EffectTable) {
  struct Case {
    uint8_t effect;
    int text;
    bool colour, speed, brightness;
  } cases[] = {{0, 118, false, false, false}, {1, 127, true, false, true},  {2, 128, true, true, true},
               {3, 246, false, true, true},   {4, 129, false, true, true},  {5, 125, true, true, true},
               {6, 247, false, true, true},   {7, 248, false, false, true}, {8, 249, false, true, true}};
  for (auto& c : cases) {
    // Bit 7 of the effect byte plays no part in the lookup or in any enable rule.
    for (uint8_t bit7 : {uint8_t{0}, uint8_t{0x80}}) {
      uint8_t b = static_cast<uint8_t>(c.effect | bit7);
      auto info = EffectOf(b);
      ASSERT_TRUE(info);
      EXPECT_EQ(info->text, c.text);
      EXPECT_EQ(ColourSwatchesEnabled(b), c.colour) << int(b);
      EXPECT_EQ(SpeedSliderEnabled(b), c.speed) << int(b);
      EXPECT_EQ(BrightnessSliderEnabled(b), c.brightness) << int(b);
      EXPECT_EQ(info->colour, c.colour);
    }
  }
  EXPECT_FALSE(EffectOf(9));
  TavikProfile p;
  p.Reset(0);
  p.Setting(ts::kEffect) = 0x84;
  ChooseEffect(p, 0);
  EXPECT_EQ(p.Setting(ts::kEffect), 0x80) << "bit 7 is kept";
}

TEST(TavikLighting, ColourSelection) {
  TavikProfile p;
  p.Reset(0);
  // A colour equal to a basic colour selects that swatch. Any other colour selects swatch 0, which
  // takes the colour on.
  p.SetEffectColour(0x00FF00);  // green is basic colour 3
  SyncColourSelection(p);
  EXPECT_EQ(p.SelectedColour(), 3);
  p.SetEffectColour(0x123456);
  SyncColourSelection(p);
  EXPECT_EQ(p.SelectedColour(), 0);
  EXPECT_EQ(p.BasicColour(0), 0x123456u);
  // Colours are held with red in the low byte, so blue 0xFF0000 lands in byte 2 of the stored
  // colour.
  ChooseBasicColour(p, 4);
  EXPECT_EQ(p.SelectedColour(), 4);
  EXPECT_EQ(p.EffectColour(), 0xFF0000u);
  EXPECT_EQ(p.Setting(ts::kEffectColour + 2), 255) << "blue byte";
}

TEST(TavikAssignment, AtLeastOneOtherLeftClickMustStay) {
  TavikProfile p;
  p.Reset(0);
  // Button 1 on the plain layer is entry 0, its Mouse FN entry is 8, and button 12's FN entry is
  // 11.
  EXPECT_EQ(AssignmentEntryForButton(1, false), 0);
  EXPECT_EQ(AssignmentEntryForButton(1, true), 8);
  EXPECT_EQ(AssignmentEntryForButton(12, true), 11);
  // Only button 0 is "Left Click".
  EXPECT_FALSE(AssignmentMenuAllowed(p, AssignmentEntryForButton(1, false)));
  EXPECT_TRUE(AssignmentMenuAllowed(p, AssignmentEntryForButton(2, false)));
  EXPECT_TRUE(AssignmentMenuAllowed(p, AssignmentEntryForButton(1, true))) << "the Mouse FN layer of button 0";
  AssignmentEntry e = p.GetEntry(3);
  ASSERT_TRUE(AssignFromMenu(e, MenuItem::kMouseBtnLeft));
  p.SetEntry(3, e);
  // Once entry 3 is also Left Click, entry 0 may be reassigned.
  EXPECT_TRUE(AssignmentMenuAllowed(p, 0));
  EXPECT_EQ(kTextAtLeastOneClick, 240);
}

TEST(TavikAssignment, ShiftItemHiddenOnTheMouseFnLayer) {
  testing::MouseRig r;
  // The Shift item is offered only while the pages are not showing the Mouse FN layer.
  EXPECT_TRUE(r.mouse().OffersShiftFunction());
  r.pages.fnLayer = true;
  EXPECT_FALSE(r.mouse().OffersShiftFunction());
}

}  // namespace
}  // namespace merovane

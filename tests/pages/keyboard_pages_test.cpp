// The keyboard's Performance, Backlight and Assignment pages against the emulated keyboard: what
// each effect enables, painting keys of the keyboard picture in "Customize" (click, Ctrl-click
// selection with a swatch, drags), the mode and option bits in the preview and after Apply, and
// key repeat tried out on the desktop and given back on Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "device/desktop_services.h"
#include "device/function_menu.h"
#include "keyboard/keyboard_device.h"
#include "keyboard/keyboard_rules.h"
#include "pages_rig.h"
#include "sim/emulated_keyboard.h"
#include "ui/skin_names/keyboard_picture.h"
#include "ui/skin_names/main_window.h"
#include "ui/skin_names/quorl_assignment.h"
#include "ui/skin_names/quorl_backlight.h"
#include "ui/skin_names/quorl_performance.h"

namespace merovane {
namespace {

using Kind = TrafficEntry::Kind;
namespace perf = skin_names::quorl_performance;
namespace light = skin_names::quorl_backlight;
namespace assign = skin_names::quorl_assignment;
namespace pic = skin_names::keyboard_picture;
namespace qs = quorl_settings;
constexpr auto kKb = EmulatedModel::Px2202;

// The desktop's key repeat, recorded.
struct RepeatDesktop : DesktopServices {
  int delay = 0, rate = 20;
  std::vector<std::string> calls;
  std::optional<bool> PointerAcceleration() override { return false; }
  bool SetPointerAcceleration(bool) override { return true; }
  std::optional<int> PointerSpeed() override { return 10; }
  bool SetPointerSpeed(int) override { return true; }
  std::optional<int> DoubleClickTime() override { return 500; }
  bool SetDoubleClickTime(int) override { return true; }
  std::optional<int> KeyRepeatDelay() override { return delay; }
  bool SetKeyRepeatDelay(int d) override { return delay = d, true; }
  std::optional<int> KeyRepeatRate() override { return rate; }
  bool SetKeyRepeatRate(int r) override { return rate = r, true; }
  bool SetKeyRepeat(int d, int r, bool persist) override {
    calls.push_back(std::to_string(d) + "/" + std::to_string(r) + (persist ? " persist" : " temporary"));
    delay = d;
    rate = r;
    return true;
  }
  bool LaunchProgram(std::u16string_view) override { return true; }
  bool TypeText(std::u16string_view) override { return true; }
};

struct KeyboardRig : testing::PagesRig {
  KeyboardRig() {
    Plug(kKb);
    Keyboard().SetDesktopServices(&desktop);
    QApplication::setActiveWindow(&window);
  }
  ~KeyboardRig() { Keyboard().SetDesktopServices(nullptr); }
  TClassDeviceQuorl& Keyboard() { return static_cast<TClassDeviceQuorl&>(Model(kKb)); }
  EmulatedKeyboard& Device() { return static_cast<EmulatedKeyboard&>(PagesRig::Device(kKb)); }
  QuorlProfile& Record() { return Keyboard().Profile(Keyboard().CurrentProfile); }

  // The keyboard picture on the Backlight page.
  SkinWidget& PictureWidget() {
    auto children = Page(kKb, 1).Picture()->findChildren<SkinWidget*>();
    EXPECT_EQ(children.size(), 1);
    return *children.front();
  }
  TSkin& PictureSkin() { return *PictureWidget().Skin(); }
  QPoint KeyCentre(int element) {
    TSkinButton* b = PictureSkin().FindElement(pic::kKeys[static_cast<size_t>(element)]);
    EXPECT_NE(b, nullptr);
    return {(b->main.rect.left + b->main.rect.right) / 2, (b->main.rect.top + b->main.rect.bottom) / 2};
  }
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons, bool ctrl) {
    Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), PictureWidget().mapToGlobal(QPointF(at)), button, buttons,
                  ctrl ? Qt::ControlModifier : Qt::NoModifier);
    QApplication::sendEvent(&PictureWidget(), &e);
  }
  // A click on key element e of the picture, as the pointer does it.
  void ClickKey(int element, bool ctrl = false) {
    QPoint at = KeyCentre(element);
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, ctrl);
    Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, ctrl);
    Settle(300);
  }
  // A drag with the left button from the first key across the others.
  void DragKeys(const std::vector<int>& elements, bool ctrl) {
    Mouse(QEvent::MouseButtonPress, KeyCentre(elements.front()), Qt::LeftButton, ctrl);
    for (int e : elements) Mouse(QEvent::MouseMove, KeyCentre(e), Qt::LeftButton, ctrl);
    Mouse(QEvent::MouseButtonRelease, KeyCentre(elements.back()), Qt::NoButton, ctrl);
    Settle(300);
  }
  // The colour maps the keyboard received as feature reports: (map number, 378 bytes).
  std::vector<std::pair<int, std::vector<uint8_t>>> MapPreviews() {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    for (auto& e : Device().Traffic())
      if (e.kind == Kind::SetFeature && e.bytes[0] >= 0x20 && e.bytes[0] < 0x24)
        out.emplace_back(e.bytes[0] - 0x20, std::vector<uint8_t>(e.bytes.begin() + 1, e.bytes.begin() + 1 + 378));
    return out;
  }

  RepeatDesktop desktop;
};

// The element of the emulated layout with matrix code `code`.
int ElementWithCode(uint8_t code) {
  for (int e = 0; e < kQuorlKeyElementCount; ++e)
    if (EmulatedKeyboard::LayoutCode(e) == code) return e;
  return -1;
}
uint8_t CodeOf(int element) {
  auto code = EmulatedKeyboard::LayoutCode(element);
  EXPECT_TRUE(code.has_value()) << element;
  return code.value_or(0);
}
uint32_t MapColour(const std::vector<uint8_t>& map, uint8_t code) {
  int at = MapIndexOfCode(code);
  return map[static_cast<size_t>(at)] | map[static_cast<size_t>(126 + at)] << 8 | map[static_cast<size_t>(252 + at)] << 16;
}
// Matrix codes whose colour differs between two maps.
std::vector<uint8_t> Changed(std::span<const uint8_t> before, const std::vector<uint8_t>& after) {
  std::vector<uint8_t> codes;
  for (int c = 0; c < 18 * 8; ++c) {
    int at = MapIndexOfCode(static_cast<uint8_t>(c));
    if (at < 0) continue;
    for (int plane = 0; plane < 3; ++plane)
      if (before[static_cast<size_t>(at + 126 * plane)] != after[static_cast<size_t>(at + 126 * plane)]) {
        codes.push_back(static_cast<uint8_t>(c));
        break;
      }
  }
  return codes;
}

TEST(KeyboardBacklightPage, EachEffectEnablesWhatItTakes) {
  REQUIRE_SKIN_SET();
  KeyboardRig r;
  r.ShowPage(kKb, 1);
  struct Case {
    int effect;
    bool speed;
    bool colours;
    bool seven;
    bool picture;
  };
  const Case cases[] = {{5, true, false, true, false},  {2, false, true, true, false}, {0, true, true, true, false},
                        {7, false, true, false, false}, {8, false, true, true, true},  {9, true, false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    r.Device().ClearTraffic();
    r.Choose(kKb, 1, light::kBacklightEffect, c.effect);
    EXPECT_EQ(r.Record().SlotEffect(r.Record().CurrentSlot()), c.effect);
    EXPECT_EQ(r.Device().EffectiveSettings()[qs::SlotEffect(r.Record().CurrentSlot())], c.effect);
    EXPECT_EQ(r.Element(kKb, 1, light::kSpeed).enabled, c.speed);
    if (!c.speed) {
      EXPECT_EQ(r.Element(kKb, 1, light::kSpeed).position, 0);
    }
    EXPECT_EQ(r.Element(kKb, 1, light::kBasicColors[0]).enabled, c.colours);
    EXPECT_EQ(r.Element(kKb, 1, light::kColorPreviewR).enabled, c.colours);
    EXPECT_EQ(r.Element(kKb, 1, light::kBasicColors[0]).visible, c.seven);
    EXPECT_EQ(r.Element(kKb, 1, light::kBasicColorA1).visible, !c.seven);
    EXPECT_FALSE(r.Element(kKb, 1, light::kColorChange).visible);
    EXPECT_EQ(r.PictureWidget().isEnabled(), c.picture);
    EXPECT_EQ(r.Element(kKb, 1, light::kBacklightEffect).caption, r.Lang(QuorlEffectOf(static_cast<uint8_t>(c.effect))->text));
  }
  EXPECT_EQ(r.popupItems.size(), 21u);
  // The two colours of effect 7: A2 chosen and given a new red through the slider.
  r.Choose(kKb, 1, light::kBacklightEffect, 7);
  r.Press(kKb, 1, light::kBasicColorA2);
  r.Slide(kKb, 1, light::kColorPreviewR, 10);
  const uint8_t* two = &r.Device().EffectiveSettings()[qs::kTwoColours];
  EXPECT_EQ(two[3], 10);
  EXPECT_EQ(two[0], 255);
  EXPECT_EQ(r.Device().EffectiveSettings()[qs::EffectColourIndex(7)], 1);
}

TEST(KeyboardBacklightPage, PaintingKeysInCustomize) {
  REQUIRE_SKIN_SET();
  KeyboardRig r;
  r.ShowPage(kKb, 1);
  // Slot 2 (L2) shows "Customize" with blue keys at codes 18, 11, 19, 27.
  r.Press(kKb, 1, light::kLightEffects[1]);
  ASSERT_EQ(r.Record().CurrentSlot(), 1u);
  ASSERT_TRUE(r.PictureWidget().isEnabled());
  const int lit = ElementWithCode(18);
  ASSERT_GE(lit, 0);

  // A lit key goes off, then takes the current colour (entry 1 of the slot's palette: blue).
  r.Device().ClearTraffic();
  r.ClickKey(lit);
  auto maps = r.MapPreviews();
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].first, 1);
  EXPECT_EQ(MapColour(maps[0].second, 18), 0u);
  r.Device().ClearTraffic();
  r.ClickKey(lit);
  maps = r.MapPreviews();
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(MapColour(maps[0].second, 18), 0xFF0000u);

  // Three keys Ctrl-clicked, then swatch 3: one map with exactly those three keys red.
  std::vector<uint8_t> codes = {CodeOf(38), CodeOf(39), CodeOf(40)};  // Q, W, E
  std::sort(codes.begin(), codes.end());
  std::vector<uint8_t> before(r.Record().Map(1).begin(), r.Record().Map(1).end());
  r.Device().ClearTraffic();
  for (uint8_t c : codes) r.ClickKey(ElementWithCode(c), true);
  EXPECT_TRUE(r.MapPreviews().empty());
  for (uint8_t c : codes) EXPECT_TRUE(r.PictureSkin().IsElementSelected(pic::kKeys[static_cast<size_t>(ElementWithCode(c))]));
  r.Press(kKb, 1, light::kBasicColors[2]);
  maps = r.MapPreviews();
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(Changed(before, maps[0].second), codes);
  for (uint8_t c : codes) EXPECT_EQ(MapColour(maps[0].second, c), 0x0000FFu);

  // A plain click clears the selection.
  r.ClickKey(59);
  for (uint8_t c : codes) EXPECT_FALSE(r.PictureSkin().IsElementSelected(pic::kKeys[static_cast<size_t>(ElementWithCode(c))]));

  // A drag across four keys paints them all with the current colour (red) in one preview.
  std::vector<int> elements = {60, 61, 62, 63};  // S, D, F, G
  std::vector<uint8_t> dragged;
  for (int e : elements) dragged.push_back(CodeOf(e));
  before.assign(r.Record().Map(1).begin(), r.Record().Map(1).end());
  r.Device().ClearTraffic();
  r.DragKeys(elements, false);
  maps = r.MapPreviews();
  ASSERT_EQ(maps.size(), 1u);
  auto changed = Changed(before, maps[0].second);
  std::vector<uint8_t> sorted = dragged;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(changed, sorted);
  for (uint8_t c : dragged) EXPECT_EQ(MapColour(maps[0].second, c), 0x0000FFu);

  // With Ctrl held the drag selects the keys and sends nothing.
  r.Device().ClearTraffic();
  r.DragKeys(elements, true);
  EXPECT_TRUE(r.MapPreviews().empty());
  for (int e : elements) EXPECT_TRUE(r.PictureSkin().IsElementSelected(pic::kKeys[static_cast<size_t>(e)]));

  // Another effect: the picture takes no clicks.
  r.Press(kKb, 1, light::kLightEffects[0]);
  r.Device().ClearTraffic();
  r.ClickKey(lit);
  EXPECT_TRUE(r.MapPreviews().empty());
}

TEST(KeyboardPages, ModeAndOptionBitsInThePreviewAndAfterApply) {
  REQUIRE_SKIN_SET();
  KeyboardRig r;
  struct Case {
    int page;
    const char* element;
    size_t offset;
    uint8_t mask;
    uint8_t expected;
  };
  const Case cases[] = {
      {0, perf::kKeyStdMode, qs::kRollover, 0xFF, 0},        {0, perf::kKeyGameMode, qs::kRollover, 0xFF, 1},
      {2, assign::kGModeOn, qs::kGMode, 0xFF, 1},            {2, assign::kGModeOff, qs::kGMode, 0xFF, 0},
      {2, assign::kDisAltTab, qs::kGModeOptions, 0x02, 0x02}, {2, assign::kDisAltF4, qs::kGModeOptions, 0x04, 0x04},
      {2, assign::kDisShiftTab, qs::kGModeOptions, 0x01, 0x01}, {2, assign::kSwapMacro, qs::kGModeOptions, 0x80, 0x80},
      {2, assign::kSwapWasd, qs::kGModeOptions, 0x40, 0x40},  {2, assign::kDisAltTab, qs::kGModeOptions, 0x02, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    r.ShowPage(kKb, c.page);
    std::vector<uint8_t> before(r.Record().Settings().begin(), r.Record().Settings().begin() + 268);
    r.Press(kKb, c.page, c.element);
    auto effective = r.Device().EffectiveSettings();
    EXPECT_EQ(effective[c.offset] & c.mask, c.expected);
    // Exactly that bit (or byte) changed.
    for (size_t i = 0; i < 268; ++i) {
      uint8_t mask = i == c.offset ? static_cast<uint8_t>(~c.mask) : 0xFF;
      EXPECT_EQ(r.Record().Settings()[i] & mask, before[i] & mask) << i;
    }
    r.Apply();
    EXPECT_EQ(r.Device().Settings()[c.offset] & c.mask, c.expected);
  }
  // "G Mode Option Dis win" stays checked and changes nothing.
  r.ShowPage(kKb, 2);
  std::vector<uint8_t> before(r.Record().Settings().begin(), r.Record().Settings().end());
  r.Device().ClearTraffic();
  r.Press(kKb, 2, assign::kDisWin);
  EXPECT_TRUE(r.Element(kKb, 2, assign::kDisWin).selected);
  for (auto& e : r.Device().Traffic()) EXPECT_NE(e.kind, Kind::Output);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), r.Record().Settings().begin()));
}

TEST(KeyboardAssignmentPage, MacroKeyMenuHidesMouseItemsAndStoresTheChoice) {
  REQUIRE_SKIN_SET();
  KeyboardRig r;
  r.ShowPage(kKb, 2);
  constexpr size_t kCode = kEntryBlockOffset + kBlockCodeOffset;
  r.popupChoice = static_cast<int>(MenuItem::kCalculator);
  r.Device().ClearTraffic();
  r.Press(kKb, 2, assign::kMacroButtons[1]);
  r.popupChoice = -1;
  ASSERT_FALSE(r.popupItems.empty());
  for (MenuItem hidden : {MenuItem::kShift, MenuItem::kMouseBtnMid}) {
    EXPECT_EQ(std::find(r.popupItems.begin(), r.popupItems.end(), r.Lang(FunctionMenuItemOf(hidden).text)),
              r.popupItems.end());
  }
  EXPECT_EQ(r.Record().Entry(1)[kCode], TemplateOf(MenuItem::kCalculator)->code);
  EXPECT_EQ(r.Element(kKb, 2, assign::kMacroButtons[1]).caption, r.Lang(TemplateOf(MenuItem::kCalculator)->code));
  // Nothing reaches the keyboard before Apply.
  for (auto& e : r.Device().Traffic()) EXPECT_NE(e.kind, Kind::Output);
}

TEST(KeyboardPerformancePage, RepeatSlidersTryOutOnTheDesktopAndCancelGivesThemBack) {
  REQUIRE_SKIN_SET();
  KeyboardRig r;
  r.ShowPage(kKb, 0);
  const int delay = r.Record().RepeatDelay(), speed = r.Record().RepeatSpeed();
  r.desktop.delay = delay;
  r.desktop.rate = speed;
  r.desktop.calls.clear();
  r.Slide(kKb, 0, perf::kRepeatDelay, 2);
  EXPECT_TRUE(r.Element(kKb, 0, perf::kRepeatDelayCaption).caption.endsWith("0.75 Sec."));
  r.Slide(kKb, 0, perf::kRepeatSpeed, 0);
  EXPECT_TRUE(r.Element(kKb, 0, perf::kRepeatSpeedCaption).caption.endsWith("2.50 T/S."));
  EXPECT_EQ(r.desktop.calls, (std::vector<std::string>{"2/" + std::to_string(speed) + " temporary", "2/0 temporary"}));
  // The test box is empty whenever the page is shown.
  QLineEdit* box = r.EditOn(kKb, 0, perf::kRepeatDelayTest);
  ASSERT_NE(box, nullptr);
  r.Type(box, "aaaa");
  r.ShowPage(kKb, 1);
  r.ShowPage(kKb, 0);
  EXPECT_TRUE(box->text().isEmpty());
  // Cancel: the desktop gets the remembered values back, temporarily, and the page shows them.
  r.desktop.calls.clear();
  r.Click(skin_names::main_window::kCancel);
  r.Settle();
  ASSERT_FALSE(r.desktop.calls.empty());
  EXPECT_EQ(r.desktop.calls.front(), std::to_string(delay) + "/" + std::to_string(speed) + " temporary");
  EXPECT_EQ(r.desktop.delay, delay);
  EXPECT_EQ(r.desktop.rate, speed);
  EXPECT_EQ(r.Element(kKb, 0, perf::kRepeatDelay).position, delay);
}

TEST(KeyboardPages, ScreenshotsInBothLanguages) {
  REQUIRE_SKIN_SET();
  KeyboardRig r;
  r.ShowPage(kKb, 1);
  // A painted pattern in "Customize": a diagonal of keys in three colours.
  r.Press(kKb, 1, light::kLightEffects[1]);
  for (int i = 0; i < 6; ++i) {
    r.Press(kKb, 1, light::kBasicColors[static_cast<size_t>(i % 3 + 2)]);
    for (int e : {17 + i, 38 + i, 59 + i, 75 + i}) r.ClickKey(e);
  }
  r.Settle(200);
  for (int32_t tag : {kLanguageEnglish, kLanguageJapanese}) {
    r.window.SetLanguage(tag);
    r.Settle();
    const char* lang = tag == kLanguageEnglish ? "en" : "ja";
    for (int page = 0; page < 3; ++page) {
      r.ShowPage(kKb, page);
      r.Settle(200);
      r.Shot(std::string("page_keyboard_") + std::to_string(page) + "_" + lang);
    }
  }
}

}  // namespace
}  // namespace merovane

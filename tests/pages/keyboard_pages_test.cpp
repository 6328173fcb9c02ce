// The keyboard's Performance, Backlight and Assignment pages against the emulated keyboard: what
// each effect enables, painting keys of the keyboard picture in "Customize" (click, Ctrl-click
// selection with a swatch, drags), the mode and option bits in the preview and after Apply, and
// key repeat tried out on the desktop and given back on Cancel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <QApplication>
#include <QMouseEvent>

#include "device/desktop_services.h"
#include "device/function_menu.h"
#include "keyboard/keyboard_device.h"
#include "keyboard/keyboard_rules.h"
#include "pages_rig.h"
#include "skin/skin_image.h"
#include "support/temp_dir.h"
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
  explicit KeyboardRig(const std::filesystem::path& programFolder = {}) : PagesRig(programFolder) {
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
  // Plugs the keyboard in again, so that it is read afresh (its matrix description included).
  void Replug() {
    Unplug(kKb);
    Plug(kKb);
    Settle(500);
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

// The two-colour effect's "1" and "2" stand on a plain face, not on the frames of swatches 2
// and 4 that share their place; the seven swatches get their frames back afterwards.
TEST(KeyboardBacklightPage, TwoColourNumbersStandOnAPlainFace) {
  REQUIRE_SKIN_SET();
  KeyboardRig r;
  r.ShowPage(kKb, 1);
  r.Choose(kKb, 1, light::kBacklightEffect, 8);
  TSkin& s = r.Skin(kKb, 1);
  const SkinRect frame = r.Element(kKb, 1, light::kBasicColors[1]).elementRect;
  // The frame's left edge, inside the caption's rectangle.
  const int x = frame.left + 1, y = (frame.top + frame.bottom) / 2;
  const uint32_t framed = PixelColour(s.Canvas(), x, y);
  const uint32_t plain = PixelColour(s.StateImage(4), x, y);
  ASSERT_NE(framed, plain) << "the swatch draws a frame there";
  r.Choose(kKb, 1, light::kBacklightEffect, 7);
  r.Settle(200);
  EXPECT_EQ(PixelColour(s.Canvas(), x, y), plain);
  EXPECT_FALSE(r.Element(kKb, 1, light::kBasicColorA1Caption).caption.isEmpty());
  r.Choose(kKb, 1, light::kBacklightEffect, 8);
  r.Settle(200);
  EXPECT_EQ(PixelColour(s.Canvas(), x, y), framed);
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
  EXPECT_EQ(r.Element(kKb, 0, perf::kRepeatDelayCaption).caption, r.Lang(95) + "...0.75 Sec.");
  r.Slide(kKb, 0, perf::kRepeatSpeed, 0);
  EXPECT_EQ(r.Element(kKb, 0, perf::kRepeatSpeedCaption).caption, r.Lang(100) + "...2.50 T/S.");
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
    // The two colours of effect 7 in place of the seven swatches, and back.
    r.ShowPage(kKb, 1);
    r.Choose(kKb, 1, light::kBacklightEffect, 7);
    r.Settle(200);
    r.Shot(std::string("page_keyboard_1_two_colours_") + lang);
    r.Choose(kKb, 1, light::kBacklightEffect, 8);
  }
}

// A program folder whose skins are the generated set, but for a keyboard picture without the
// `dropped` elements.
std::filesystem::path TrimmedSkins(const std::filesystem::path& root, const std::set<std::string>& dropped) {
  namespace fs = std::filesystem;
  const fs::path from = testing::GeneratedSkinFolder(), to = root / "skins";
  fs::create_directories(to / "Quorl");
  for (const auto& e : fs::directory_iterator(from))
    if (e.path().filename() != "Quorl") fs::create_symlink(e.path(), to / e.path().filename());
  for (const auto& e : fs::directory_iterator(from / "Quorl"))
    if (e.path().filename() != "skin_keyboard.ini") fs::create_symlink(e.path(), to / "Quorl" / e.path().filename());
  std::ifstream in(from / "Quorl" / "skin_keyboard.ini");
  std::ofstream out(to / "Quorl" / "skin_keyboard.ini");
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('='), comma = line.find(',');
    if (eq != std::string::npos && comma != std::string::npos && line[0] == 'B' &&
        dropped.count(line.substr(eq + 1, comma - eq - 1)))
      continue;
    out << line << '\n';
  }
  return root;
}

constexpr uint32_t kLitBlue = 0xFF0000;  // "All light" in blue at full brightness, host form

// Slot L3 ("All light", blue): every LED the keyboard has is lit, so every key that got its
// live colour shows it.
void ShowAllLit(KeyboardRig& r) {
  r.ShowPage(kKb, 1);
  r.Press(kKb, 1, light::kLightEffects[2]);
  ASSERT_EQ(r.Record().SlotEffect(2), 2);
  r.Keyboard().ReadLiveLeds();
  r.Settle();
}

TEST(KeyboardPicture, KeysTheElementMapGivesNoPlaceAreNeitherLitNorPainted) {
  REQUIRE_SKIN_SET();
  constexpr int kQ = 38, kW = 39, kE = 40, kR = 41, kT = 42;
  const uint8_t e = CodeOf(kE);
  struct Case {
    const char* name;
    uint8_t rows, columns;          // the matrix description
    uint8_t entry;                  // the element map's byte for Q: matrix code + 1, 0 absent
    bool lit;                       // Q shows its LED colour
    std::vector<uint8_t> painted;   // matrix codes a click on Q changes in the previewed map
  };
  const Case cases[] = {
      {"absent", 7, 18, 0, false, {}},
      {"column beyond the matrix", 7, 18, 20 * 8 + 2 + 1, false, {}},
      {"row beyond the matrix", 7, 18, 3 * 8 + 7 + 1, false, {}},
      {"no position", 7, 18, 255, false, {}},
      {"a column the colour maps lack", 7, 20, 19 * 8 + 2 + 1, true, {}},
      {"a row the colour maps lack", 8, 18, 3 * 8 + 7 + 1, true, {}},
      {"the code of E as well", 7, 18, static_cast<uint8_t>(e + 1), true, {e}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardRig r;
    EmulatedKeyboard& d = r.Device();
    d.matrixDescription[2] = c.rows;
    d.matrixDescription[3] = c.columns;
    d.elementMap[kQ] = c.entry;
    // Bytes past the picture's 117 keys name no element.
    for (size_t e = kQuorlKeyElementCount; e < d.elementMap.size(); ++e) d.elementMap[e] = 1;
    r.Replug();
    ASSERT_TRUE(r.Keyboard().Matrix().Valid());
    ShowAllLit(r);
    TSkin& pic = r.PictureSkin();
    pic.SetSwatchColour(pic::kKeys[kQ], 0x123456, 100, false);
    r.Keyboard().ReadLiveLeds();
    r.Settle();
    EXPECT_EQ(pic.FindElement(pic::kKeys[kW])->colour, kLitBlue);
    EXPECT_EQ(pic.FindElement(pic::kKeys[kQ])->colour, c.lit ? kLitBlue : 0x123456u);

    // "Customize" on L2: a click previews a map only for a key with a place in it, and only a
    // key with a place can be selected.
    r.Press(kKb, 1, light::kLightEffects[1]);
    std::vector<uint8_t> before(r.Record().Map(1).begin(), r.Record().Map(1).end());
    r.Device().ClearTraffic();
    r.ClickKey(kQ);
    auto maps = r.MapPreviews();
    ASSERT_EQ(maps.size(), c.painted.empty() ? 0u : 1u);
    if (!maps.empty()) {
      EXPECT_EQ(Changed(before, maps[0].second), c.painted);
    }
    r.ClickKey(kQ, true);
    EXPECT_EQ(pic.IsElementSelected(pic::kKeys[kQ]), !c.painted.empty());
    // A drag from Q across R and T paints those two either way (Q has no place of its own).
    before.assign(r.Record().Map(1).begin(), r.Record().Map(1).end());
    r.Device().ClearTraffic();
    r.DragKeys({kQ, kR, kT}, false);
    maps = r.MapPreviews();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(Changed(before, maps[0].second), (std::vector<uint8_t>{CodeOf(kR), CodeOf(kT)}));
  }
}

TEST(KeyboardPicture, SkinWithoutSomeKeysShowsAndPaintsTheOthers) {
  REQUIRE_SKIN_SET();
  const std::set<std::string> dropped = {"KEY_Q", "KEY_ENTER", "KEY_SPACE", "KEY_F5", "STATE_LED_CAPS_LOCK"};
  testing::TempDir root;
  KeyboardRig r(TrimmedSkins(root.path(), dropped));
  ShowAllLit(r);
  TSkin& pic = r.PictureSkin();
  for (size_t e = 0; e < pic::kKeys.size(); ++e) {
    SCOPED_TRACE(pic::kKeys[e]);
    TSkinButton* b = pic.FindElement(pic::kKeys[e]);
    ASSERT_EQ(b == nullptr, dropped.count(pic::kKeys[e]) == 1);
    if (b && EmulatedKeyboard::LayoutCode(static_cast<int>(e))) {
      EXPECT_EQ(b->colour, kLitBlue);
    }
  }
  EXPECT_EQ(pic.FindElement("STATE_LED_NUM_LOCK")->colour, 0xFFFFFFu);

  r.Press(kKb, 1, light::kLightEffects[1]);
  // The Enter key's upper part is still in the picture, without the key it belongs to.
  TSkinButton* ext = pic.FindElement(pic::kEnterExt);
  ASSERT_NE(ext, nullptr);
  r.Device().ClearTraffic();
  QPoint at((ext->main.rect.left + ext->main.rect.right) / 2, (ext->main.rect.top + ext->main.rect.bottom) / 2);
  r.Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, false);
  r.Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, false);
  r.Settle(300);
  EXPECT_TRUE(r.MapPreviews().empty());
  // The keys that are there paint as usual: selected with Ctrl, then one swatch.
  std::vector<uint8_t> before(r.Record().Map(1).begin(), r.Record().Map(1).end());
  for (int e : {39, 40}) r.ClickKey(e, true);
  r.Press(kKb, 1, light::kBasicColors[5]);
  auto maps = r.MapPreviews();
  ASSERT_EQ(maps.size(), 1u);
  std::vector<uint8_t> expected = {CodeOf(39), CodeOf(40)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Changed(before, maps[0].second), expected);
  // Cancel takes the highlights away, dropped keys or not.
  r.Keyboard().CancelEdits(false);
  r.Settle();
  EXPECT_FALSE(pic.IsElementSelected(pic::kKeys[39]));
  r.ShowPage(kKb, 1);
  r.Press(kKb, 1, light::kLightEffects[1]);
  r.Settle(200);
  r.Shot("page_keyboard_picture_without_some_keys");
}

TEST(KeyboardPages, KeyboardUnpluggedWhilePaintingOrTryingKeyRepeat) {
  REQUIRE_SKIN_SET();
  constexpr int kW = 39, kE = 40, kR = 41, kT = 42;
  struct Case {
    const char* name;
    int page;
    bool mapKept;                           // the shown map is as before (nothing was previewed)
    std::function<void(KeyboardRig&)> run;  // ends with the keyboard unplugged
  };
  const Case cases[] = {
      {"during a click's preview", 1, false,
       [](KeyboardRig& r) {
         r.Device().Faults().unplugOnCommand = 0x21;
         r.ClickKey(kW);
         r.Settle(500);
       }},
      {"in the middle of a drag", 1, true,
       [](KeyboardRig& r) {
         r.Mouse(QEvent::MouseButtonPress, r.KeyCentre(kW), Qt::LeftButton, false);
         r.Mouse(QEvent::MouseMove, r.KeyCentre(kE), Qt::LeftButton, false);
         r.Unplug(kKb);
         r.Mouse(QEvent::MouseMove, r.KeyCentre(kR), Qt::LeftButton, false);
         r.Mouse(QEvent::MouseButtonRelease, r.KeyCentre(kR), Qt::NoButton, false);
         r.Settle(300);
       }},
      {"with keys selected, before a swatch", 1, true,
       [](KeyboardRig& r) {
         r.ClickKey(kW, true);
         r.ClickKey(kE, true);
         r.Unplug(kKb);
         r.Press(kKb, 1, light::kBasicColors[2]);
       }},
      {"while the repeat test box has the focus", 0, true,
       [](KeyboardRig& r) {
         r.Slide(kKb, 0, perf::kRepeatDelay, 3);
         r.Slide(kKb, 0, perf::kRepeatSpeed, 5);
         QLineEdit* box = r.EditOn(kKb, 0, perf::kRepeatDelayTest);
         ASSERT_NE(box, nullptr);
         r.Type(box, "aaaa");
         EXPECT_TRUE(box->hasFocus());
         r.Unplug(kKb);
         for (int i = 0; i < 50; ++i) {
           QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b", true);
           QApplication::sendEvent(box, &press);
         }
         r.Settle();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardRig r;
    r.ShowPage(kKb, c.page);
    if (c.page == 1) r.Press(kKb, 1, light::kLightEffects[1]);
    const int delay = r.Record().RepeatDelay(), speed = r.Record().RepeatSpeed();
    r.desktop.delay = delay;
    r.desktop.rate = speed;
    const std::vector<uint8_t> before(r.Record().Map(1).begin(), r.Record().Map(1).end());
    c.run(r);
    ASSERT_EQ(r.Keyboard().Ready, 0) << "the keyboard is gone";
    EXPECT_FALSE(r.Keyboard().Matrix().Valid());
    // What was tried out on the desktop and never applied does not stay there.
    EXPECT_EQ(r.desktop.delay, delay);
    EXPECT_EQ(r.desktop.rate, speed);
    // Keys painted after the keyboard left have no place: nothing changes in the map.
    EXPECT_EQ(std::equal(before.begin(), before.end(), r.Record().Map(1).begin()), c.mapKept);
    r.Device().Faults().unplugOnCommand = -1;

    // Back again, the pages work as before: the box is empty, a click paints one key.
    r.Plug(kKb);
    r.Settle(500);
    r.ShowPage(kKb, 0);
    QLineEdit* box = r.EditOn(kKb, 0, perf::kRepeatDelayTest);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().isEmpty());
    r.ShowPage(kKb, 1);
    r.Press(kKb, 1, light::kLightEffects[1]);
    std::vector<uint8_t> now(r.Record().Map(1).begin(), r.Record().Map(1).end());
    r.Device().ClearTraffic();
    r.ClickKey(kT);
    auto maps = r.MapPreviews();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(Changed(now, maps[0].second), std::vector<uint8_t>{CodeOf(kT)});
  }
}

TEST(KeyboardPerformancePage, RepeatTestBoxFloodedWithAutoRepeatKeepsItsCap) {
  REQUIRE_SKIN_SET();
  KeyboardRig r;
  r.ShowPage(kKb, 0);
  QLineEdit* box = r.EditOn(kKb, 0, perf::kRepeatDelayTest);
  ASSERT_NE(box, nullptr);
  box->setFocus();
  r.desktop.calls.clear();
  r.Device().ClearTraffic();
  // A key held for minutes at the fastest repeat: tens of thousands of repeated presses.
  for (int i = 0; i < 40000; ++i) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", i > 0);
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a", i > 0);
    QApplication::sendEvent(box, &release);
    if (i % 5000 == 0) r.Settle(1);
  }
  r.Settle();
  EXPECT_EQ(box->text(), QString(256, 'a'));
  // Typing there is only felt: nothing reaches the keyboard or the desktop.
  EXPECT_TRUE(r.desktop.calls.empty());
  for (auto& e : r.Device().Traffic()) EXPECT_NE(e.kind, Kind::Output);
}

}  // namespace
}  // namespace merovane

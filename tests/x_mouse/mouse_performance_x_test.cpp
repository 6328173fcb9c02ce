// The mouse's pages in the real program, clicked and typed by XTest on a private X server; the
// mouse lives in merovane-emulator, and each change is judged by the mouse's memory, its traffic
// and the profile file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "device/assignment.h"
#include "device/function_menu.h"
#include "device/function_templates.h"
#include "mouse/tavik_profile.h"
#include "sim/device_layouts.h"
#include "support/x_program.h"

namespace merovane {
namespace {

namespace fs = std::filesystem;
using testing::FileBytes;
using testing::XProgram;
namespace px = emulated::px2201;

constexpr const char* kMouse = "PX-2201";
constexpr const char* kPerformance = "Tavik/skin_performance.ini";
constexpr const char* kBacklight = "Tavik/skin_backlight.ini";
constexpr const char* kAssignment = "Tavik/skin_assignment.ini";
constexpr const char* kMain = "skin_main.ini";

// The place of a function menu item among the top-level items the mouse's menu shows: the number
// of Down presses that reach it.
int MenuDowns(MenuItem wanted) {
  ModelMenuOffers mouse{true, true, true, true};
  int n = 0;
  for (const FunctionMenuItem& i : FunctionMenuItems()) {
    if (i.parent || !IsMenuItemShown(i.item, mouse)) continue;
    ++n;
    if (i.item == wanted) return n;
  }
  return -1;
}

// One program and one mouse for the whole suite: the cases follow each other as one user's session.
class MouseByHand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new XProgram;
    if (!x_->HaveDisplay()) return;
    XProgram::Options options;
    options.devices = {"px2201"};
    started_ = x_->Start(options) && x_->WaitDeviceReady(kMouse);
    x_->CloseUpdateOffer(1500);
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    if (!x_->HaveDisplay()) GTEST_SKIP() << "no Xvfb, openbox or XTest here";
    ASSERT_TRUE(started_) << x_->Why();
    auto main = x_->MainWindow();
    ASSERT_TRUE(main) << x_->Why();
    main_ = *main;
  }
  uint8_t MemorySetting(size_t offset) const {
    auto memory = x_->Memory(kMouse);
    return memory.size() > px::kSettingsAddress + offset ? memory[px::kSettingsAddress + offset] : 0xEE;
  }
  uint8_t FileSetting(size_t offset) const {
    auto bytes = FileBytes(x_->ConfigDir() / "Default1.Tavik");
    size_t at = TavikProfile::kSettingsOffset + offset;
    return bytes.size() == TavikProfile::kSize ? bytes[at] : 0xEE;
  }
  // Button k's block as the mouse holds it and as the profile file holds it.
  std::vector<uint8_t> MemoryButton(size_t k) const {
    auto memory = x_->Memory(kMouse);
    size_t at = px::kButtonsAddress + px::kButtonBlockSize * k;
    if (memory.size() < at + px::kButtonBlockSize) return {};
    return {memory.begin() + static_cast<long>(at), memory.begin() + static_cast<long>(at + px::kButtonBlockSize)};
  }
  std::vector<uint8_t> FileButton(size_t k) const {
    auto bytes = FileBytes(x_->ConfigDir() / "Default1.Tavik");
    size_t at = TavikProfile::kButtonBlocksOffset + kTavikButtonBlockSize * k;
    if (bytes.size() != TavikProfile::kSize) return {};
    return {bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + kTavikButtonBlockSize)};
  }
  size_t Previews(size_t from) const {
    size_t n = 0;
    for (const auto& t : x_->Traffic(kMouse, from)) n += t.kind == "set" && !t.bytes.empty() && t.bytes[0] == px::kPreviewReportId;
    return n;
  }
  void Apply() { x_->Click(x_->At(main_, kMain, "Apply")); }

  static inline XProgram* x_ = nullptr;
  static inline bool started_ = false;
  XProgram::Window main_;
};

TEST_F(MouseByHand, DpiTypedIntoItsBoxReachesTheMouseAndTheProfileOnApply) {
  x_->Click(x_->At(main_, kMain, "Page1"));
  QPoint edit = x_->PageAt(main_, kPerformance, "DPI2 Edit");
  ASSERT_FALSE(edit.isNull());
  const uint8_t before = MemorySetting(px::kDpiLevels + 5);  // level 2's DPI code
  ASSERT_NE(before, 22) << "the mouse already holds 2300 DPI at level 2";
  size_t mark = x_->TrafficCount(kMouse);

  x_->Click(edit);
  x_->Key("ctrl+a");
  x_->Type("2300");
  x_->Screenshot("x_mouse_performance_dpi_typed", main_);
  EXPECT_EQ(x_->CountCommands(kMouse, emulated::command::kWriteSettings, mark), 0u) << "nothing is written before Apply";
  Apply();

  // 2300 DPI is code 22 (hundreds minus one), in the mouse and in the profile file.
  EXPECT_TRUE(XProgram::WaitFor([&] { return MemorySetting(px::kDpiLevels + 5) == 22; })) << x_->Why();
  EXPECT_TRUE(XProgram::WaitFor([&] { return FileSetting(tavik_settings::DpiValue(1)) == 22; }));
  EXPECT_GE(x_->CountCommands(kMouse, emulated::command::kBeginWrite, mark), 1u);
  EXPECT_GE(x_->CountCommands(kMouse, emulated::command::kEndWrite, mark), 1u);
  x_->Screenshot("x_mouse_performance_dpi_applied", main_);
}

// The brightness slider pressed at its dim end: the mouse shows it at once (a preview, nothing
// stored), and Apply stores it in the mouse and the profile file.
TEST_F(MouseByHand, BacklightBrightnessPreviewsAtOnceAndIsStoredOnApply) {
  x_->Click(x_->At(main_, kMain, "Page2"));
  ASSERT_TRUE(XProgram::WaitFor([&] { return MemorySetting(px::kBrightness) != 0xEE; }));
  ASSERT_NE(MemorySetting(px::kBrightness), 1) << "the mouse already shows the dimmest light";
  size_t mark = x_->TrafficCount(kMouse);
  // "Light Speed TrackBar" is the brightness slider; its left end is the dimmest.
  x_->Click(x_->PageAt(main_, kBacklight, "Light Speed TrackBar", 0.02, 0.5));
  EXPECT_TRUE(XProgram::WaitFor([&] { return Previews(mark) >= 1; })) << x_->Why();
  EXPECT_EQ(x_->CountCommands(kMouse, emulated::command::kWriteSettings, mark), 0u);
  x_->Screenshot("x_mouse_backlight_dimmed", main_);
  Apply();
  EXPECT_TRUE(XProgram::WaitFor([&] { return MemorySetting(px::kBrightness) == 1; })) << x_->Why();
  EXPECT_TRUE(XProgram::WaitFor([&] { return FileSetting(tavik_settings::kBrightness) == 1; }));
}

// Button 4 ("Btn5", browser forward) gets "Middle Click" from its function menu, chosen with the
// keyboard as a person may; Apply writes the block to the mouse and the profile file.
TEST_F(MouseByHand, AssignmentFromTheFunctionMenuReachesTheMouseOnApply) {
  x_->Click(x_->At(main_, kMain, "Page3"));
  const auto before = MemoryButton(4);
  ASSERT_FALSE(before.empty());
  const int downs = MenuDowns(MenuItem::kMouseBtnMid);
  ASSERT_GT(downs, 0);
  const size_t windows = x_->Windows().size();
  x_->Click(x_->PageAt(main_, kAssignment, "Btn5"));
  // The menu is up once the click was read (it runs inside the click); its window may take a moment
  // to be listed.
  XProgram::WaitFor([&] { return x_->Windows().size() > windows; }, 2000);
  x_->Sync(300);  // the menu takes the keyboard a moment after its window is mapped
  x_->Screenshot("x_mouse_function_menu");
  for (int i = 0; i < downs; ++i) x_->Key("Down");
  x_->Key("Return");
  ASSERT_TRUE(XProgram::WaitFor([&] { return x_->Windows().size() == windows; }));
  Apply();
  EXPECT_TRUE(XProgram::WaitFor([&] { return MemoryButton(4) != before; })) << x_->Why();
  EXPECT_TRUE(XProgram::WaitFor([&] { return FileButton(4) == MemoryButton(4); }));
  x_->Screenshot("x_mouse_assignment_applied", main_);
  // The block the mouse runs for the button is the middle click's.
  const auto after = MemoryButton(4);
  ASSERT_GT(after.size(), kBlockCodeOffset);
  EXPECT_EQ(after[kBlockCodeOffset], TemplateOf(MenuItem::kMouseBtnMid)->code);
}

// "Combo Key" from button 7's menu: Ctrl clicked once, Win clicked twice without moving the
// pointer (on, then off again), F5 pressed in the key field, OK and Apply. The mouse's block holds
// Ctrl and F5 and no Win: the second click in place counted.
TEST_F(MouseByHand, ComboKeyModifierClickedTwiceInPlaceIsOffAgain) {
  constexpr const char* kShortcut = "skin_shortcut.ini";
  x_->Click(x_->At(main_, kMain, "Page3"));
  const int downs = MenuDowns(MenuItem::kHotKey);
  ASSERT_GT(downs, 0);
  std::vector<std::string> keys(static_cast<size_t>(downs), "Down");
  keys.push_back("Return");
  auto w = x_->ChooseFromMenu(x_->PageAt(main_, kAssignment, "Btn7"), keys, kShortcut);
  ASSERT_TRUE(w) << x_->Why();
  x_->Click(x_->At(*w, kShortcut, "Ctrl"));
  const QPoint win = x_->At(*w, kShortcut, "Win+");
  x_->Click(win);
  x_->Click(win);
  x_->Click(x_->At(*w, kShortcut, "Single Key"));
  x_->Key("F5");
  x_->Screenshot("x_shortcut_dialog", w);
  x_->Click(x_->At(*w, kShortcut, "Ok"));
  ASSERT_TRUE(x_->WaitSkinWindowGone(kShortcut)) << x_->Why();
  const auto before = MemoryButton(6);
  Apply();
  ASSERT_TRUE(XProgram::WaitFor([&] { return MemoryButton(6) != before; })) << x_->Why();
  const auto block = MemoryButton(6);
  auto word = [&](size_t i) {
    return static_cast<uint16_t>(block[kBlockEventsOffset + 2 * i] | block[kBlockEventsOffset + 2 * i + 1] << 8);
  };
  EXPECT_EQ(block[kBlockKindOffset] & 0x7F, kKindShortcut);
  EXPECT_EQ(word(0), 0x0100) << "Ctrl";
  EXPECT_EQ(word(3), 0) << "Win clicked twice is off";
  EXPECT_NE(word(4), 0) << "the key";
}

// Surface calibration from the Performance page: START reaches the mouse, the dialog follows
// the mouse through its steps (screenshots of each), and COMPLETE closes it.
TEST_F(MouseByHand, CalibrationRunsFromItsDialog) {
  constexpr const char* kCalibration = "Tavik/skin_calibration.ini";
  x_->Click(x_->At(main_, kMain, "Page1"));
  const size_t mark = x_->TrafficCount(kMouse);
  x_->Click(x_->PageAt(main_, kPerformance, "Surface Calibration"));
  auto w = x_->WaitSkinWindow(kCalibration);
  ASSERT_TRUE(w) << x_->Why();
  x_->Screenshot("x_calibration_step1", w);
  x_->Click(x_->At(*w, kCalibration, "BUTTON_START"));
  EXPECT_TRUE(XProgram::WaitFor([&] { return x_->CountCommands(kMouse, px::kCmdCalibrationStart, mark) >= 1; }))
      << x_->Why();
  x_->Screenshot("x_calibration_running", w);
  // COMPLETE spans the place of START and DEFAULT once the mouse reports success; its right half
  // is empty until then, so a person may press there until the dialog closes.
  const QPoint complete = x_->At(*w, kCalibration, "BUTTON_COMPLETE", 0.85, 0.5);
  bool closed = false;
  for (int i = 0; i < 40 && !closed; ++i) {
    if (i == 0 || i == 20) x_->Screenshot("x_calibration_waiting", w);
    x_->Click(complete);
    closed = x_->WaitSkinWindowGone(kCalibration, 500);
  }
  EXPECT_TRUE(closed) << x_->Why();
}

}  // namespace
}  // namespace merovane

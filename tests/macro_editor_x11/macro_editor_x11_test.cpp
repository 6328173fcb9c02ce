// The macro editor records keys typed on a real X server through its keyboard grab: every key
// (Super, Alt+Tab too) arrives in the order typed, none reaches another window, and the grab
// ends with the recording.
#include <chrono>
#include <thread>

#include <QApplication>
#include <QListWidget>
#include <QWindow>

#include "dialogs/dialog_rig.h"
#include "macro_editor_x11/x11_session.h"
#include "platform/linux/x11_key_capture.h"
#include "ui/macro_editor_window.h"
#include "ui/skin_names/macro_editor.h"

// X11 last: its macros (None, Status, ...) would clash with the program's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace merovane::testing {
namespace {

namespace me = skin_names::macro_editor;

struct TypedKey {
  KeySym sym;
  bool release;
};

// Waits for `pred` while the program's own events and the capture's deliveries run.
bool Pump(SteadyRuntime& steady, const std::function<bool()>& pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QApplication::processEvents();
    steady.RunUntil(pred, 10);
    if (pred()) return true;
  }
  return pred();
}

// Records `keys` typed by XTest `gapMs` apart into the library's first macro (delays off) and
// returns the rows.
std::vector<uint16_t> RecordTyped(DialogRig& r, TFormSetup& setup, SteadyRuntime& steady,
                                  const std::vector<TypedKey>& keys, int gapMs, bool* grabbed) {
  std::vector<uint16_t> rows;
  AssignmentEntry entry = r.program.Macros().Entry(0);
  setup.OnShown = [&](TFormSetup& s) {
    // The grab needs the window on the screen.
    Pump(steady, [&] { return s.windowHandle() && s.windowHandle()->isExposed(); }, 5000);
    s.MacroList()->setCurrentRow(0);
    s.Click(me::kDelayOff);
    s.Click(me::kRecordStart);
    *grabbed = s.KeyboardHeld();
    if (!*grabbed) return;
    Display* d = XOpenDisplay(g_display->name().c_str());
    if (!d) return;
    for (const TypedKey& k : keys) {
      XTestFakeKeyEvent(d, XKeysymToKeycode(d, k.sym), k.release ? False : True, CurrentTime);
      XFlush(d);
      if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    XSync(d, False);
    XCloseDisplay(d);
    Pump(steady, [&] { return s.Events().Size() >= keys.size(); }, 5000);
    // A moment more: a key that would arrive late or twice shows here.
    Pump(steady, [] { return false; }, 100);
    rows = s.Events().Words();
    s.Click(me::kRecordStop);
    EXPECT_FALSE(s.KeyboardHeld());
    s.Click(me::kOk);
  };
  EXPECT_EQ(setup.OpenMacroEditor(me::kMacroManagerFile, kRoleMacroManager, entry), kSetupConfirmed);
  setup.OnShown = nullptr;
  return rows;
}

struct X11Rig {
  X11Rig() : capture(steady, g_display ? g_display->name() : std::string()) {
    started = r.Start();
    setup = CreateMacroEditorWindow(r.window, r.program, &capture);
    MacroLibrary& lib = r.program.Macros();
    lib.LoadMacroLibrary(true);
    lib.NewMacroEntry(u"Rec");
    lib.SaveMacroLibrary();
  }
  // The editor stops the capture as it ends, so it goes first, while the capture is still there.
  ~X11Rig() { delete setup; }
  DialogRig r;
  SteadyRuntime steady;
  X11KeyboardCapture capture;
  TFormSetup* setup = nullptr;
  bool started = false;
};

TEST(MacroEditorX11, RecordsSuperAndAltTabTypedByXTestThroughTheGrab) {
  if (!g_display) GTEST_SKIP() << "Xvfb did not start";
  REQUIRE_SKIN_SET();
  X11Rig x;
  ASSERT_TRUE(x.started);
  const std::vector<TypedKey> keys{{XK_Shift_L, false}, {XK_a, false},     {XK_a, true},   {XK_Shift_L, true},
                                   {XK_Super_L, false}, {XK_Super_L, true}, {XK_Alt_L, false}, {XK_Tab, false},
                                   {XK_Tab, true},      {XK_Alt_L, true}};
  bool grabbed = false;
  const std::vector<uint16_t> rows = RecordTyped(x.r, *x.setup, x.steady, keys, 0, &grabbed);
  ASSERT_TRUE(grabbed);
  EXPECT_EQ(rows, (std::vector<uint16_t>{0x00E1, 0x0004, 0x4004, 0x40E1, 0x00E3, 0x40E3, 0x00E2, 0x002B, 0x402B,
                                         0x40E2}));
  EXPECT_FALSE(x.capture.Capturing());
  EXPECT_EQ(BlockWords(RecordBlock(x.r.program.Macros().Entry(0))), rows);
}

TEST(MacroEditorX11, OneHundredTwentyEventsAtOneHundredASecondArriveWholeAndInOrder) {
  if (!g_display) GTEST_SKIP() << "Xvfb did not start";
  REQUIRE_SKIN_SET();
  X11Rig x;
  ASSERT_TRUE(x.started);
  // Sixty keys pressed and released in turn, each event 10 ms after the one before.
  const KeySym letters[] = {XK_q, XK_w, XK_e, XK_r, XK_t, XK_y, XK_u, XK_i, XK_o, XK_p, XK_s, XK_d};
  std::vector<TypedKey> keys;
  for (int i = 0; i < 60; ++i) {
    keys.push_back({letters[i % 12], false});
    keys.push_back({letters[i % 12], true});
  }
  bool grabbed = false;
  const std::vector<uint16_t> rows = RecordTyped(x.r, *x.setup, x.steady, keys, 10, &grabbed);
  ASSERT_TRUE(grabbed);
  const uint16_t usages[] = {0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13, 0x16, 0x07};
  std::vector<uint16_t> expected;
  for (int i = 0; i < 60; ++i) {
    expected.push_back(usages[i % 12]);
    expected.push_back(static_cast<uint16_t>(0x4000 | usages[i % 12]));
  }
  // Lost or misordered events: the rows that differ from what was typed, and the missing ones.
  size_t wrong = expected.size() > rows.size() ? expected.size() - rows.size() : rows.size() - expected.size();
  for (size_t i = 0; i < std::min(rows.size(), expected.size()); ++i) wrong += rows[i] != expected[i];
  RecordProperty("lost_or_misordered", static_cast<int>(wrong));
  std::printf("120 key events at 100/s: %zu lost or misordered\n", wrong);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace merovane::testing

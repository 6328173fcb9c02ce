// The macro editor's keyboard capture on X11: while it runs, keys go to the editor's recorder and
// to no other window; before and after it, nothing of the keyboard is read.
#include "platform/linux/x11_key_capture.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/x_display.h"
#include "desktop_services/recording_window.h"

// X11 last: its macros (None, Status, ...) would clash with the program's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace merovane {
namespace {

void Press(Display* d, KeySym ks) {
  KeyCode code = XKeysymToKeycode(d, ks);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
}

TEST(X11KeyCapture, EditorGetsTheKeysAndNoOtherWindowDoes) {
  testing::XDisplay x(true);
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  testing::RecordingWindow editor(x.name());
  testing::RecordingWindow other(x.name());  // has the focus
  ASSERT_TRUE(editor.ok() && other.ok());
  Display* d = XOpenDisplay(x.name().c_str());
  ASSERT_NE(d, nullptr);
  SteadyRuntime runtime;
  X11KeyboardCapture capture(runtime, x.name());
  std::vector<CapturedKey> keys;
  ASSERT_TRUE(capture.Begin(editor.window(), [&](const CapturedKey& k) { keys.push_back(k); }));
  EXPECT_TRUE(capture.Capturing());
  Press(d, XK_a);
  Press(d, XK_Right);  // an extended key
  runtime.RunUntil([&] { return keys.size() >= 4; }, 5000);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].scanCode, 0x1Eu);
  EXPECT_EQ(keys[0].flags, 0u);
  EXPECT_EQ(keys[1].scanCode, 0x1Eu);
  EXPECT_EQ(keys[1].flags, kKeyFlagUp);
  EXPECT_EQ(keys[2].scanCode, 0x4Du);
  EXPECT_EQ(keys[2].flags, kKeyFlagExtended);
  EXPECT_EQ(keys[3].flags, kKeyFlagExtended | kKeyFlagUp);
  capture.End();
  EXPECT_FALSE(capture.Capturing());

  // After the capture the focused window types again, and nothing more is read.
  Press(d, XK_b);
  for (int i = 0; i < 200 && other.Text().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  runtime.RunUntil([] { return false; }, 50);
  EXPECT_EQ(other.Text(), U"b") << "the keys pressed during the capture reached no other window";
  EXPECT_EQ(editor.Text(), U"");
  EXPECT_EQ(keys.size(), 4u);

  // A window that does not exist cannot be captured for.
  EXPECT_FALSE(capture.Begin(0x7FFFFFF, [](const CapturedKey&) {}));
  EXPECT_FALSE(capture.Capturing());
  XCloseDisplay(d);
}

}  // namespace
}  // namespace merovane

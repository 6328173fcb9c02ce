// The macro editor's keyboard seam: the keyboard is held and read exactly while the editor is
// active and records or captures a key, and every event reaches the recorder.
#include "macros/key_capture.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace merovane {
namespace {

// Stands in for the platform capture. Begin stores the window and sink unless `refuse` is set,
// Capturing is true exactly while a sink is held, and Key delivers an event only then. The begin
// and end counters let tests check that grabs and releases come in pairs.
struct FakeCapture : KeyboardCapture {
  std::function<void(const CapturedKey&)> sink;
  uint64_t window = 0;
  int begins = 0, ends = 0;
  bool refuse = false;
  bool Begin(uint64_t w, std::function<void(const CapturedKey&)> s) override {
    ++begins;
    if (refuse) return false;
    window = w;
    sink = std::move(s);
    return true;
  }
  void End() override {
    ++ends;
    sink = nullptr;
  }
  bool Capturing() const override { return static_cast<bool>(sink); }
  void Key(uint32_t scan, uint32_t time, uint32_t flags = 0) {
    if (sink) sink({0, scan, time, flags});
  }
};

// Members are declared in dependency order because each later one is constructed from earlier
// ones. SetUp routes every list change into the selected macro and gives the seam its editor
// window handle.
class KeySeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib.LoadMacroLibrary(true);
    lib.Select(lib.NewMacroEntry(u"m"));
    list.OnChanged = [&] { lib.CommitEvents(list.Words(), u"1"); };
    seam.SetEditorWindow(0x4200001);
  }
  testing::TempDir dir;
  MacroLibrary lib{dir.path()};
  TableOnlyLayout layout;
  EventList list{layout};
  MacroRecorder rec{lib, list, layout};
  FakeCapture capture;
  KeyCaptureSeam seam{rec, &capture};
};

TEST_F(KeySeamTest, KeyboardIsHeldOnlyWhileTheActiveEditorRecordsOrCaptures) {
  struct Step {
    const char* what;
    std::function<void(MacroRecorder&)> change;
    bool capturing;
  } steps[] = {
      {"editor open, idle", [](MacroRecorder&) {}, false},
      {"recording", [](MacroRecorder& r) { r.StartRecording(-1); }, true},
      {"editor loses activation", [](MacroRecorder& r) { r.EditorActive = false; }, false},
      {"editor active again", [](MacroRecorder& r) { r.EditorActive = true; }, true},
      {"recording stopped", [](MacroRecorder& r) { r.StopRecording(); }, false},
      {"capture field shown, not focused", [](MacroRecorder& r) { r.CaptureFieldShown = true; }, false},
      {"capture field focused", [](MacroRecorder& r) { r.CaptureFieldFocused = true; }, true},
      {"capture field hidden", [](MacroRecorder& r) { r.CaptureFieldShown = r.CaptureFieldFocused = false; }, false},
  };
  // The steps build on each other; after each change, Update alone decides whether the keyboard is
  // held.
  for (auto& s : steps) {
    s.change(rec);
    seam.Update();
    EXPECT_EQ(capture.Capturing(), s.capturing) << s.what;
    EXPECT_EQ(seam.Capturing(), s.capturing) << s.what;
  }
  EXPECT_EQ(capture.window, 0x4200001u);
  // Three switches into capturing (recording, reactivation, focused capture field), each matched
  // by exactly one release.
  EXPECT_EQ(capture.begins, 3);
  EXPECT_EQ(capture.ends, 3);
}

TEST_F(KeySeamTest, EventsBecomeRowsAndStopWithTheEditor) {
  lib.Working()[kRecordOptionsOffset] = kOptionInsertAfter;  // no delay rows
  ASSERT_TRUE(rec.StartRecording(-1));
  seam.Update();
  ASSERT_TRUE(capture.Capturing());
  capture.Key(0x2A, 1000);                     // Shift
  capture.Key(0x1E, 1100);                     // A
  capture.Key(0x1E, 1150);                     // auto-repeat of A: dropped
  capture.Key(0x1E, 1180, kKeyFlagUp);
  capture.Key(0x2A, 1300, kKeyFlagUp);
  capture.Key(300, 1310);                      // no such key
  rec.StopRecording();
  seam.Update();
  EXPECT_FALSE(capture.Capturing());
  // The repeated A and the unknown code 300 leave no row, so four rows remain.
  EXPECT_EQ(list.Words(), (std::vector<uint16_t>{0x00E1, 0x0004, 0x4004, 0x40E1}));

  // A capture field takes the key's name and word instead of a row.
  rec.CaptureFieldShown = rec.CaptureFieldFocused = true;
  seam.Update();
  capture.Key(0x30, 2000);  // B
  EXPECT_EQ(rec.CaptureName, u"B");
  // While the capture field is focused, a key goes to CaptureName and adds no row.
  EXPECT_EQ(list.Words().size(), 4u);

  // Closing the editor lets the keyboard go.
  seam.Stop();
  EXPECT_FALSE(capture.Capturing());
}

TEST_F(KeySeamTest, RecordingThatStopsByItselfLetsTheKeyboardGo) {
  ASSERT_TRUE(rec.StartRecording(-1));
  seam.Update();
  uint32_t t = 1000;
  // The 200-step bound keeps the loop finite if recording never ends by itself.
  for (int i = 0; i < 200 && rec.Recording(); ++i) {
    capture.Key(0x1E, t += 10);
    capture.Key(0x1E, t += 10, kKeyFlagUp);
  }
  EXPECT_FALSE(rec.Recording());
  // No Update follows the loop, so the keyboard must be released during key delivery, when the
  // recorder stops.
  EXPECT_FALSE(capture.Capturing());
}

TEST_F(KeySeamTest, WithoutCaptureOrWindowNothingIsRead) {
  KeyCaptureSeam none(rec, nullptr);
  rec.StartRecording(-1);
  none.Update();
  EXPECT_FALSE(none.Capturing());
  KeyCaptureSeam noWindow(rec, &capture);
  seam.Stop();
  // A seam without an editor window never calls Begin, and the fixture seam has not begun either,
  // so the count stays 0.
  noWindow.Update();
  EXPECT_EQ(capture.begins, 0);
  capture.refuse = true;
  // Begin returning false must leave the seam reporting no capture.
  seam.Update();
  EXPECT_FALSE(seam.Capturing()) << "a desktop that refuses the grab";
  rec.StopRecording();
}

}  // namespace
}  // namespace merovane

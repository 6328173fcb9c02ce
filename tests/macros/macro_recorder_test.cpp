/*
 * Tests the macro recorder, which turns keyboard hook events (scan code, time, flags) into event
 * words in an EventList. The list's change callback commits the words into the selected macro. The
 * working record's options byte and fixed delay decide whether delay rows are recorded and what
 * they hold. Recording starts at a row or at -1, swallows the keys it takes, and stops by itself
 * after row 125. It can also run from an insert page with that page's options, which are undone on
 * cancel.
 */
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "macros/macro_recorder.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

// Through the layout table, kA gives 0x0004, kB 0x0005, kShift 0x00E1, kCtrl 0x00E0 and kKanji
// with the extended flag 0x0091.
constexpr uint32_t kShift = 0x2A, kA = 0x1E, kB = 0x30, kCtrl = 0x1D, kKanji = 0xF1;
constexpr uint32_t kUp = kKeyFlagUp, kExt = kKeyFlagExtended;

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib.LoadMacroLibrary(true);
    lib.Select(lib.NewMacroEntry(u"m"));
    // Each list change is committed into the selected macro with repeat "1", which is how stopping
    // leaves the block in the entry.
    list.OnChanged = [&] { lib.CommitEvents(list.Words(), u"1"); };
  }
  // Writes the options byte and the 32-bit fixed delay into the working record, where the recorder
  // reads them.
  void SetOptions(uint8_t bits, int32_t fixed = 20) {
    lib.Working()[kRecordOptionsOffset] = bits;
    PutI32(lib.Working().data() + kRecordFixedDelayOffset, fixed);
  }
  // Every event here uses 0 as the hook's first argument.
  void Key(uint32_t scan, uint32_t time, uint32_t flags = 0) { rec.OnKeyEvent(0, scan, time, flags); }
  testing::TempDir dir;
  MacroLibrary lib{dir.path()};
  TableOnlyLayout layout;
  EventList list{layout};
  // Declared after lib, layout and list, which it takes by reference, so those exist when it is
  // built.
  MacroRecorder rec{lib, list, layout};
};

TEST_F(RecorderTest, ShiftThenAWithoutDelaysGivesFourRows) {
  SetOptions(kOptionInsertAfter);
  ASSERT_TRUE(rec.StartRecording(-1));
  // The record button text id is 195 while recording and 194 after stopping.
  EXPECT_EQ(rec.RecordButtonText(), 195);
  Key(kShift, 1000);
  Key(kA, 1100);
  Key(kA, 1180, kUp);
  Key(kShift, 1300, kUp);
  rec.StopRecording();
  EXPECT_EQ(rec.RecordButtonText(), 194);
  EXPECT_EQ(list.Words(), (std::vector<uint16_t>{0x00E1, 0x0004, 0x4004, 0x40E1}));
  EXPECT_EQ(list.Rows()[1].text, u"A");
  // Stopping stores the block into the selected macro.
  EXPECT_EQ(BlockWords(RecordBlock(lib.Entry(0))), list.Words());
}

TEST_F(RecorderTest, DelayRows) {
  struct Case {
    const char* what;
    uint8_t options;
    int32_t fixed;
    std::vector<std::pair<uint32_t, uint32_t>> events;  // scan | up flag in bit 31, time
    std::vector<uint16_t> words;
  };
  // The test packs the release flag into bit 31 of the scan value, and the loop below splits it
  // into kUp.
  const uint32_t up = 1u << 31;
  const Case cases[] = {
      {"held key: one press, one delay, one release",
       kOptionRecordDelays,
       20,
       {{kA, 0}, {kA, 500}, {kA, 533}, {kA, 566}, {kA, 1999}, {kA | up, 2000}},
       {0x0004, 0xC000 | 2000, 0x4004}},
      {"a gap of eight seconds counts 5000 ms", kOptionRecordDelays, 20, {{kA, 0}, {kB, 8000}}, {0x0004, 0xC000 | 5000, 0x0005}},
      {"fixed delay, but none between equal time stamps",
       kOptionRecordDelays | kOptionFixedDelay,
       20,
       {{kA, 0}, {kB, 700}, {kA | up, 700}, {kB | up, 3000}},
       {0x0004, 0xC014, 0x0005, 0x4004, 0xC014, 0x4005}},
      {"fixed delay of 0 gives 1 ms", kOptionRecordDelays | kOptionFixedDelay, 0, {{kA, 0}, {kB, 50}}, {0x0004, 0xC001, 0x0005}},
      {"fixed delay without delays records none", kOptionFixedDelay, 20, {{kA, 0}, {kB, 50}}, {0x0004, 0x0005}},
  };
  // One recorder and list serve every case; StartRecording(-1) starts each case with only its own
  // rows.
  for (const Case& c : cases) {
    SetOptions(c.options, c.fixed);
    ASSERT_TRUE(rec.StartRecording(-1));
    // Times are offset by 5000 so that no time stamp in a case is 0.
    for (auto [scan, time] : c.events) Key(scan & ~up, 5000 + time, (scan & up) ? kUp : 0);
    rec.StopRecording();
    EXPECT_EQ(list.Words(), c.words) << c.what;
  }
}

// Each press of this key gets a release 10 ms later (0xC00A). The gap to the next press is the
// whole 200 ms between presses (0xC0C8).
TEST_F(RecorderTest, LanguageKeyGetsASyntheticRelease) {
  SetOptions(kOptionRecordDelays);
  ASSERT_TRUE(rec.StartRecording(-1));
  Key(kKanji, 100, kExt);
  Key(kKanji, 300, kExt);  // a second press is not taken for auto-repeat
  rec.StopRecording();
  EXPECT_EQ(list.Words(), (std::vector<uint16_t>{0x0091, 0xC00A, 0x4091, 0xC0C8, 0x0091, 0xC00A, 0x4091}));
  SetOptions(0);
  ASSERT_TRUE(rec.StartRecording(-1));
  Key(kKanji, 100, kExt);
  rec.StopRecording();
  EXPECT_EQ(list.Words(), (std::vector<uint16_t>{0x0091, 0x4091}));
}

TEST_F(RecorderTest, StopsByItselfAtTheLastRow) {
  SetOptions(0);
  ASSERT_TRUE(rec.StartRecording(-1));
  uint32_t t = 0;
  // 62 press and release pairs fill 124 rows.
  for (int i = 0; i < 62; ++i) {
    Key(kA, t++);
    Key(kA, t++, kUp);
  }
  EXPECT_TRUE(rec.Recording());
  EXPECT_EQ(list.Size(), 124u);
  // The 125th row is still swallowed and recorded, after which recording ends and the 125 events
  // are committed.
  EXPECT_TRUE(rec.OnKeyEvent(0, kB, t++, 0));  // the 125th row, still swallowed
  EXPECT_FALSE(rec.Recording());
  EXPECT_EQ(list.Size(), 125u);
  EXPECT_EQ(BlockEventCount(RecordBlock(lib.Entry(0))), 125u);
  // Once stopped, events pass through and add no rows.
  EXPECT_FALSE(rec.OnKeyEvent(0, kB, t++, kUp));
  EXPECT_EQ(list.Size(), 125u);
}

TEST_F(RecorderTest, RecordingIntoAPosition) {
  SetOptions(0);
  ASSERT_TRUE(rec.StartRecording(-1));
  Key(kCtrl, 0);
  Key(kCtrl, 10, kUp);
  rec.StopRecording();
  // Insert between the two rows.
  ASSERT_TRUE(rec.StartRecording(1));
  Key(kA, 20);
  Key(kA, 30, kUp);
  // Recording at row 1 puts the two new rows at 1 and 2, so the next insertion point is 3 and the
  // caret sits on 2.
  EXPECT_EQ(rec.InsertionPosition(), 3);
  EXPECT_EQ(list.Caret(), 2);
  EXPECT_TRUE(list.ScrollCentred());
  rec.StopRecording();
  EXPECT_EQ(list.Words(), (std::vector<uint16_t>{0x00E0, 0x0004, 0x4004, 0x40E0}));
  EXPECT_EQ(list.Caret(), 2);  // the selection is kept
}

TEST_F(RecorderTest, StartNeedsASelectedMacroAndNamesIt) {
  lib.Select(-1);
  // Without a selected macro, recording does not start.
  EXPECT_FALSE(rec.StartRecording(-1));
  EXPECT_FALSE(rec.Recording());
  int unnamed = lib.NewMacroEntry(u"");
  lib.Select(unnamed);
  ASSERT_TRUE(rec.StartRecording(-1));
  // Starting on an unnamed macro names it first, and its block starts empty.
  EXPECT_EQ(lib.ListNames()[unnamed], u"New-00001");
  EXPECT_EQ(BlockWords(RecordBlock(lib.Working())), std::vector<uint16_t>{});
}

TEST_F(RecorderTest, SwallowingAndTheCaptureField) {
  // The hook is wanted only while the capture field is shown and focused and the editor is active.
  EXPECT_FALSE(rec.HookWanted());
  EXPECT_FALSE(rec.OnKeyEvent(0, kA, 0, 0));  // idle: passed on
  rec.CaptureFieldShown = rec.CaptureFieldFocused = true;
  EXPECT_TRUE(rec.HookWanted());
  // An extended, injected key lands in the capture field as 0x10E9, "Volume+", and is swallowed.
  EXPECT_TRUE(rec.OnKeyEvent(0, kB, 10, kExt | kKeyFlagInjected));  // volume up
  EXPECT_EQ(rec.CaptureWord, 0x10E9);
  EXPECT_EQ(rec.CaptureName, u"Volume+");
  EXPECT_TRUE(rec.OnKeyEvent(0, kA, 20, kUp));  // a release leaves the field as it is
  EXPECT_EQ(rec.CaptureWord, 0x10E9);
  EXPECT_EQ(list.Size(), 0u);
  // Scan code 0x100 is beyond what the recorder handles, so it is passed on.
  EXPECT_FALSE(rec.OnKeyEvent(0, 0x100, 30, 0));  // beyond the scan codes: untouched
  rec.EditorActive = false;
  EXPECT_FALSE(rec.HookWanted());
  EXPECT_FALSE(rec.OnKeyEvent(0, kA, 40, 0));
}

TEST_F(RecorderTest, InsertPageUsesItsOwnOptionsAndCancelRestores) {
  SetOptions(kOptionRecordDelays | kOptionInsertAfter);
  ASSERT_TRUE(rec.StartRecording(-1));
  Key(kCtrl, 0);
  Key(kCtrl, 100, kUp);
  rec.StopRecording();
  const std::vector<uint16_t> before = {0x00E0, 0xC064, 0x40E0};
  ASSERT_EQ(list.Words(), before);
  lib.RenameMacro(0, u"m");
  const MacroRecord stored = lib.Entry(0);

  MacroRecord page = NewMacroRecord();
  // Options 0 on the page turn delay rows off for the insert, whatever the macro's own options
  // say.
  page[kRecordOptionsOffset] = 0;  // the page records without delays
  std::span<const uint8_t, kAssignmentHostPartSize> pageState(page.data(), kAssignmentHostPartSize);
  // Position 3 is the end of the three-row list.
  ASSERT_TRUE(rec.StartInsertRecording(3, pageState));
  EXPECT_TRUE(rec.InsertOkEnabled());
  Key(kA, 200);
  Key(kA, 900, kUp);
  EXPECT_EQ(list.Size(), 5u);
  lib.RenameMacro(0, u"renamed");  // the name given meanwhile stays
  // Cancel restores the list, the options byte and the stored block, but keeps the name given
  // meanwhile.
  rec.CancelInsert();
  EXPECT_FALSE(rec.Recording());
  EXPECT_EQ(list.Words(), before);
  EXPECT_EQ(RecordName(lib.Working()), u"renamed");
  EXPECT_EQ(lib.Working()[kRecordOptionsOffset], kOptionRecordDelays | kOptionInsertAfter);
  EXPECT_EQ(RecordBlock(lib.Entry(0)), RecordBlock(stored));

  ASSERT_TRUE(rec.StartInsertRecording(3, pageState));
  Key(kA, 1000);
  Key(kA, 1500, kUp);
  // After confirming, the two rows are appended without a delay for the 500 ms gap, and the
  // macro's own options come back.
  rec.ConfirmInsert();
  EXPECT_EQ(list.Words(), (std::vector<uint16_t>{0x00E0, 0xC064, 0x40E0, 0x0004, 0x4004}));
  EXPECT_EQ(BlockWords(RecordBlock(lib.Entry(0))), list.Words());
  EXPECT_EQ(lib.Working()[kRecordOptionsOffset], kOptionRecordDelays | kOptionInsertAfter);
}

}  // namespace
}  // namespace merovane

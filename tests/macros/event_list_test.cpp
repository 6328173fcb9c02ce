/*
 * Tests EventList, the editable rows built from a macro's event words. The tests cover how Fill
 * turns a block into rows, how selection and caret move through deletes and moves, inline delay
 * editing and parsing, which editor actions are enabled, and how OnChanged carries every edit back
 * into a MacroLibrary. Each test builds its input with BlockOf and reads results through Words,
 * Rows, SelectedRows and Caret. Ms turns delay words back into milliseconds, so row orders read as
 * small numbers.
 */
#include <gtest/gtest.h>

#include "macros/event_list.h"
#include "macros/macro_library.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

// Builds a macro-kind block holding `words` in order. The count is stored in a single byte, and
// the tests stay well under 256 words (125 at most).
AssignmentBlock BlockOf(std::vector<uint16_t> words) {
  AssignmentBlock b{};
  b[kBlockKindOffset] = kKindMacro;
  b[kBlockCountOffset] = static_cast<uint8_t>(words.size());
  for (size_t i = 0; i < words.size(); ++i) SetBlockEventWord(b, i, words[i]);
  return b;
}

// Rows whose words are 1, 2, 3, ... (unnamed words are left out, so use delays).
std::vector<uint16_t> Delays(int n) {
  std::vector<uint16_t> w;
  // Row k reads back through Ms as k+1; for example, Delays(3) followed by Ms gives {1, 2, 3}.
  for (int i = 1; i <= n; ++i) w.push_back(DelayWord(static_cast<uint16_t>(i)));
  return w;
}

// Only meaningful when every row is a delay, as with the lists Delays builds.
std::vector<uint16_t> Ms(const EventList& list) {
  std::vector<uint16_t> ms;
  for (uint16_t w : list.Words()) ms.push_back(WordDelayMs(w));
  return ms;
}

TEST(EventList, FillLeavesOutWordsWithoutARow) {
  TableOnlyLayout layout;
  EventList list(layout);
  // Nine words give six rows: 0x2020, 0x00FF and 0x8000 get no row and are dropped. Fill returns
  // true here, where a delay row (0xC014, shown as 20 ms) is present, and false below, where there
  // is none.
  bool delays = list.Fill(BlockOf({0x0004, 0xC014, 0x4004, 0x2001, 0x2020, 0x6010, 0x00FF, 0x10E9, 0x8000}));
  EXPECT_TRUE(delays);
  ASSERT_EQ(list.Size(), 6u);
  EXPECT_EQ(list.Rows()[0], (EventRow{u"A", 0x0004, RowKind::kKeyPress}));
  EXPECT_EQ(list.Rows()[1], (EventRow{u"20 ms", 0xC014, RowKind::kDelay}));
  EXPECT_EQ(list.Rows()[2], (EventRow{u"A", 0x4004, RowKind::kKeyRelease}));
  EXPECT_EQ(list.Rows()[3], (EventRow{u"Left", 0x2001, RowKind::kMousePress}));
  EXPECT_EQ(list.Rows()[4], (EventRow{u"Forward", 0x6010, RowKind::kMouseRelease}));  // mask 32 left out
  EXPECT_EQ(list.Rows()[5].kind, RowKind::kKeyPress);  // consumer key
  EXPECT_EQ(list.Rows()[5].word, 0x10E9);
  EXPECT_FALSE(list.Rows()[5].text.empty());
  // After a fill, the scroll position is on the last of the six rows.
  EXPECT_EQ(list.ScrollRow(), 5);
  EXPECT_FALSE(list.Fill(BlockOf({0x0004, 0x4004})));
}

TEST(EventList, DeleteKeepsACaretAtTheEdges) {
  TableOnlyLayout layout;
  EventList list(layout);
  int changes = 0;
  list.OnChanged = [&] { ++changes; };
  list.Fill(BlockOf(Delays(5)));
  // Deleting rows 3 and 4 leaves the new last row (2) selected with the caret on it. Deleting row
  // 0 keeps the caret at 0, and emptying the list sets it to -1.
  list.Click(3);
  list.ExtendSelection(4, true);
  ASSERT_TRUE(list.DeleteSelected());
  EXPECT_EQ(Ms(list), (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(list.SelectedRows(), std::vector<int>{2});
  EXPECT_EQ(list.Caret(), 2);
  list.Click(0);
  list.DeleteSelected();
  EXPECT_EQ(Ms(list), (std::vector<uint16_t>{2, 3}));
  EXPECT_EQ(list.Caret(), 0);
  list.Click(0);
  list.ExtendSelection(1, true);
  list.DeleteSelected();
  EXPECT_EQ(list.Size(), 0u);
  EXPECT_EQ(list.Caret(), -1);
  EXPECT_FALSE(list.DeleteSelected());
  // Three deletes succeeded and fired three OnChanged calls; the refused delete on the empty list
  // fired none.
  EXPECT_EQ(changes, 3);
}

TEST(EventList, MovesAreRefusedAtTheEdges) {
  TableOnlyLayout layout;
  EventList list(layout);
  list.Fill(BlockOf(Delays(5)));
  list.Click(0);
  list.ExtendSelection(1, true);
  // A selection touching the top edge cannot move up, and one touching the bottom edge cannot move
  // down; both refusals leave the order untouched.
  EXPECT_FALSE(list.MoveUp());
  list.Click(3);
  list.ExtendSelection(4, true);
  EXPECT_FALSE(list.MoveDown());
  EXPECT_EQ(Ms(list), (std::vector<uint16_t>{1, 2, 3, 4, 5}));

  // Rows 1 and 3 move up together and stay selected; the caret follows its row.
  list.Click(3);
  list.ExtendSelection(1, true);
  ASSERT_TRUE(list.MoveUp());
  EXPECT_EQ(Ms(list), (std::vector<uint16_t>{2, 1, 4, 3, 5}));
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{0, 2}));
  EXPECT_EQ(list.Caret(), 2);
  // Each MoveDown shifts both selected rows by one: {2,1,4,3,5} becomes {1,2,3,4,5}, then
  // {1,3,2,5,4}, and the selection goes from {0,2} to {1,3} to {2,4}.
  ASSERT_TRUE(list.MoveDown());
  ASSERT_TRUE(list.MoveDown());
  EXPECT_EQ(Ms(list), (std::vector<uint16_t>{1, 3, 2, 5, 4}));
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{2, 4}));
  EXPECT_FALSE(list.MoveDown());
}

TEST(EventList, DelayEditParsing) {
  struct Case {
    const char16_t* text;
    uint16_t ms;
  } cases[] = {{u"250 ms", 250}, {u"20000", 16383}, {u"abc", 10}, {u"", 10}, {u"0", 1},
               {u"  7  ", 7},   {u"-3", 1},        {u"12x", 10}, {u"16383ms", 16383}, {u"99999999999", 10}};
  // Out-of-range numbers clamp (20000 becomes 16383, 0 and -3 become 1). Empty text, stray
  // characters and digit strings too long to read fall back to 10. Surrounding spaces and a
  // trailing "ms" are accepted.
  for (const Case& c : cases) EXPECT_EQ(ParseDelayEdit(c.text), c.ms) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));

  TableOnlyLayout layout;
  EventList list(layout);
  // 0xC064 is shown as "100 ms"; 0x64 is 100.
  list.Fill(BlockOf({0x0004, 0xC064}));
  EXPECT_FALSE(list.OpenDelayEdit(0));  // not a delay
  ASSERT_TRUE(list.OpenDelayEdit(1));
  EXPECT_EQ(list.DelayEditText(), u"100 ms");
  list.CommitDelayEdit(u"250 ms");
  // Committing "250 ms" rewrites only the low part, giving 0xC0FA (0xFA is 250), and closes the
  // editor.
  EXPECT_EQ(list.Rows()[1], (EventRow{u"250 ms", 0xC0FA, RowKind::kDelay}));
  EXPECT_FALSE(list.DelayEditOpen());
  int changes = 0;
  list.OnChanged = [&] { ++changes; };
  list.OpenDelayEdit(1);
  list.CancelDelayEdit();
  EXPECT_EQ(list.Rows()[1].word, 0xC0FA);
  EXPECT_EQ(changes, 0);
  // A click elsewhere commits what the edit holds.
  list.OpenDelayEdit(1);
  // The commit fires OnChanged even though the text is the same 250 ms already stored.
  list.Click(0);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(list.DelayEditOpen());
}

TEST(EventList, InsertDelayAndAvailableActions) {
  TableOnlyLayout layout;
  EventList list(layout);
  list.Fill(BlockOf(Delays(3)));
  EXPECT_EQ(list.InsertDelay(false), -1);  // no caret row
  list.Click(2);
  // The new row gets 20 ms and opens straight into the delay editor, which the commit of "5" below
  // then fills.
  EXPECT_EQ(list.InsertDelay(true), 3);  // after the last row: appended
  EXPECT_EQ(Ms(list), (std::vector<uint16_t>{1, 2, 3, 20}));
  EXPECT_EQ(list.DelayEditRow(), 3);
  list.CommitDelayEdit(u"5");
  list.Click(0);
  EXPECT_EQ(list.InsertDelay(false), 0);
  EXPECT_EQ(Ms(list), (std::vector<uint16_t>{20, 1, 2, 3, 5}));
  // Closes the editor that InsertDelay(false) left open on row 0.
  list.CancelDelayEdit();

  // With the caret on row 0, every action except moving up is offered.
  EventListActions a = list.Actions(true, false, true);
  EXPECT_TRUE(a.recordBefore && a.insertDelayAfter && a.editDelay && a.remove && a.moveDown && a.removeAll && a.insertPage);
  EXPECT_FALSE(a.moveUp);
  a = list.Actions(true, true, true);  // while recording
  EXPECT_FALSE(a.recordAfter || a.remove || a.removeAll);
  a = list.Actions(false, false, true);  // no macro selected
  EXPECT_FALSE(a.insertDelayBefore || a.removeAll);

  // At 125 rows nothing more can be added: recording, delay insertion and page insertion are all
  // off, and InsertDelay returns -1. Removing and editing existing rows still work.
  list.Fill(BlockOf(Delays(125)));
  list.Click(10);
  a = list.Actions(true, false, true);
  EXPECT_FALSE(a.recordBefore || a.recordAfter || a.insertDelayBefore || a.insertDelayAfter || a.insertPage);
  EXPECT_TRUE(a.remove && a.editDelay);
  EXPECT_EQ(list.InsertDelay(true), -1);
  list.ExtendSelection(11, true);
  a = list.Actions(true, false, true);
  // Delay editing needs exactly one selected row.
  EXPECT_FALSE(a.editDelay);
}

TEST(EventList, EveryChangeRebuildsTheSelectedMacro) {
  testing::TempDir dir;
  MacroLibrary lib(dir.path());
  lib.LoadMacroLibrary(true);
  lib.Select(lib.NewMacroEntry(u"m"));
  TableOnlyLayout layout;
  EventList list(layout);
  // Each change replaces the selected macro's events with the list's current words, so the library
  // always mirrors the list.
  list.OnChanged = [&] { lib.CommitEvents(list.Words(), u"1"); };
  list.Fill(BlockOf({0x0004, 0xC014, 0x4004}));
  list.Click(1);
  list.DeleteSelected();
  EXPECT_EQ(BlockWords(RecordBlock(lib.Entry(0))), (std::vector<uint16_t>{0x0004, 0x4004}));
  list.Click(0);
  list.MoveDown();
  EXPECT_EQ(BlockWords(RecordBlock(lib.Entry(0))), (std::vector<uint16_t>{0x4004, 0x0004}));
}

}  // namespace
}  // namespace merovane

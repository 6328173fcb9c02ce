// The macro manager's event list on the generated macro manager skin, driven like a user drives
// it: clicks at row positions, the event menu by item, keys and the list's buttons. Each case
// checks the rows of EventList and the words rebuilt into the selected library macro.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>

#include "event_list_view/list_rig.h"
#include "ui/skin_scroll_bar.h"

namespace merovane {
namespace {

using testing::BlockOf;
using testing::Delays;
using testing::ListRig;
using testing::SkinFolder;
using testing::SkinSetPresent;
namespace names = skin_names::macro_editor;

#define REQUIRE_SKIN_SET() \
  if (!SkinSetPresent()) GTEST_SKIP() << "the default skin set was not generated"

void SaveShot(const QImage& image, const std::string& name) {
  QDir().mkpath(MEROVANE_SCREENSHOT_DIR);
  image.save(QString::fromStdString(std::string(MEROVANE_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// A press of A, a delay, the release, the right mouse button pressed and released, Volume+.
const std::vector<uint16_t> kEveryKind = {0x0004, 0xC014, 0x4004, 0x2002, 0x6002, 0x10E9, 0x50E9};

TEST(EventListView, SitsOnTheSkinsListBelowTheColumnCaptions) {
  REQUIRE_SKIN_SET();
  ListRig rig;
  ASSERT_TRUE(rig.attached);
  const TSkinButton* list = rig.skin->FindElement(names::kEventList);
  const TSkinButton* no = rig.skin->FindElement(names::kEventListNo);
  const TSkinButton* key = rig.skin->FindElement(names::kEventListKey);
  ASSERT_TRUE(list && no && key);
  EXPECT_EQ(rig.view->RowsArea().top(), no->elementRect.bottom);
  EXPECT_EQ(rig.view->RowsArea().bottom() + 1, list->elementRect.bottom);
  EXPECT_EQ(rig.view->ColumnRect(3).left(), key->elementRect.left - list->elementRect.left);
  EXPECT_EQ(rig.view->ColumnRect(3).width(), key->elementRect.Width());
  // The captions come from the language table.
  EXPECT_EQ(no->caption, "NO.");
  EXPECT_EQ(key->caption, "KEY");
  EXPECT_TRUE(qobject_cast<SkinScrollBar*>(rig.view->verticalScrollBar()) != nullptr);

  // A face without the list's element gets no list.
  SkinWidget otherPicture;
  auto other = TSkin::CreateSkin(rig.context, SkinFolder(), names::kShortcutFile, &otherPicture, {}, 0, 0);
  ASSERT_NE(other, nullptr);
  TableOnlyLayout layout;
  EventList list2(layout);
  EventListView orphan(list2, rig.language, nullptr);
  EXPECT_FALSE(orphan.Attach(*other, &otherPicture, SkinFolder()));
  EXPECT_FALSE(orphan.Attached());
}

TEST(EventListView, ClicksSelectRowsAndMoveTheCaret) {
  REQUIRE_SKIN_SET();
  ListRig rig;
  rig.Fill(Delays(6));
  rig.Click(1);
  EXPECT_EQ(rig.Selected(), (std::vector<int>{1}));
  EXPECT_EQ(rig.list.Caret(), 1);
  rig.Click(3, Qt::ControlModifier);
  rig.Click(4, Qt::ControlModifier);
  EXPECT_EQ(rig.Selected(), (std::vector<int>{1, 3, 4}));
  rig.Click(3, Qt::ControlModifier);  // Ctrl-click again takes a row out
  EXPECT_EQ(rig.Selected(), (std::vector<int>{1, 4}));
  rig.Click(1);
  rig.Click(3, Qt::ShiftModifier);
  EXPECT_EQ(rig.Selected(), (std::vector<int>{1, 2, 3}));
  // A right click on a selected row keeps the selection and moves the caret; on another row it
  // selects only that row.
  rig.menuChoice = -1;
  rig.RightClick(2);
  EXPECT_EQ(rig.Selected(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(rig.list.Caret(), 2);
  rig.RightClick(5);
  EXPECT_EQ(rig.Selected(), (std::vector<int>{5}));
  EXPECT_EQ(rig.list.Caret(), 5);
  EXPECT_EQ(rig.menus, 2);
  EXPECT_EQ(rig.changes, 0) << "selecting changes no rows";
  // The skin under the list never sees the list's clicks (it would draw its element over the
  // column captions).
  EXPECT_FALSE(rig.skin->FindElement(names::kEventList)->main.state.Any());
  EXPECT_GT(rig.actionUpdates, 0) << "the window hears of every selection change";
}

// The edge cases of list editing, each driven through the widget and checked in the rebuilt block.
TEST(EventListView, EditsThroughButtonsKeysAndTheMenuRebuildTheMacro) {
  REQUIRE_SKIN_SET();
  struct Case {
    const char* what;
    std::vector<int> select;  // first plain click, then Ctrl-clicks
    std::function<void(ListRig&)> act;
    std::vector<uint16_t> words;  // rows afterwards, as delays in ms
    std::vector<int> selected;
    bool changed;
  };
  auto element = [](const char* name) { return [name](ListRig& r) { EXPECT_TRUE(r.view->HandleElement(name)); }; };
  auto key = [](int k, Qt::KeyboardModifiers m = Qt::NoModifier) { return [k, m](ListRig& r) { r.Key(k, m); }; };
  auto menu = [](int item) {
    return [item](ListRig& r) {
      r.menuChoice = item;
      r.RightClick(r.list.Caret());
    };
  };
  const std::vector<Case> cases = {
      {"Delete key, last two selected", {3, 4}, key(Qt::Key_Delete), {1, 2, 3}, {2}, true},
      {"Delete button, last two selected", {3, 4}, element(names::kItemDelete), {1, 2, 3}, {2}, true},
      {"Delete from the menu, middle row", {2}, menu(kEventMenuDelete), {1, 2, 4, 5}, {2}, true},
      {"first two up: refused", {0, 1}, element(names::kItemUp), {1, 2, 3, 4, 5}, {0, 1}, false},
      {"last two down: refused", {3, 4}, element(names::kItemDown), {1, 2, 3, 4, 5}, {3, 4}, false},
      {"last two down by Ctrl+Down: refused", {3, 4}, key(Qt::Key_Down, Qt::ControlModifier), {1, 2, 3, 4, 5}, {3, 4}, false},
      {"two rows up", {2, 3}, element(names::kItemUp), {1, 3, 4, 2, 5}, {1, 2}, true},
      {"two rows down by Ctrl+Down", {1, 2}, key(Qt::Key_Down, Qt::ControlModifier), {1, 4, 2, 3, 5}, {2, 3}, true},
      {"delay inserted after from the menu", {4}, menu(kEventMenuInsertDelayAfter), {1, 2, 3, 4, 5, 20}, {5}, true},
      {"delay inserted before by the button", {0}, element(names::kInsertDelay), {20, 1, 2, 3, 4, 5}, {0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListRig rig;
    rig.Fill(Delays(5));
    rig.Click(c.select[0]);
    for (size_t i = 1; i < c.select.size(); ++i) rig.Click(c.select[i], Qt::ControlModifier);
    rig.changes = 0;
    c.act(rig);
    // An inserted delay opens its edit; Enter keeps the 20 ms.
    if (rig.view->DelayEditOpen()) rig.Key(Qt::Key_Return, Qt::NoModifier, rig.view->DelayEditor());
    std::vector<uint16_t> expected;
    for (uint16_t ms : c.words) expected.push_back(DelayWord(ms));
    EXPECT_EQ(rig.list.Words(), expected);
    EXPECT_EQ(rig.Stored(), expected);
    EXPECT_EQ(rig.Selected(), c.selected);
    EXPECT_EQ(rig.changes > 0, c.changed);
    EXPECT_FALSE(rig.view->DelayEditOpen());
  }
}

TEST(EventListView, DelayEditReadsWhatTheUserTyped) {
  REQUIRE_SKIN_SET();
  const struct {
    QString typed;
    uint16_t ms;
  } cases[] = {{"20000", 16383}, {"abc", 10}, {"250 ms", 250}, {" 75 ", 75}, {"0", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    ListRig rig;
    rig.Fill({0x0004, 0xC014, 0x4004});
    rig.DoubleClick(1);
    ASSERT_TRUE(rig.view->DelayEditOpen());
    EXPECT_FALSE(rig.view->verticalScrollBar()->isEnabled()) << "the list holds still while the edit is open";
    EXPECT_EQ(rig.view->DelayEditor()->text(), "20 ms");
    // The edit lies over the KEY column of its row.
    const QRect edit = rig.view->DelayEditor()->geometry();
    const QRect row = rig.view->RowRect(1).translated(rig.view->RowsArea().topLeft());
    EXPECT_EQ(edit.left(), rig.view->RowsArea().left() + rig.view->ColumnRect(3).left());
    EXPECT_LE(std::abs(edit.center().y() - row.center().y()), 1);
    ASSERT_TRUE(rig.TypeDelay(c.typed));
    EXPECT_FALSE(rig.view->DelayEditOpen());
    EXPECT_TRUE(rig.view->verticalScrollBar()->isEnabled());
    const std::vector<uint16_t> expected = {0x0004, DelayWord(c.ms), 0x4004};
    EXPECT_EQ(rig.list.Words(), expected);
    EXPECT_EQ(rig.Stored(), expected);
    EXPECT_EQ(rig.list.Rows()[1].text, DelayRowText(c.ms));
  }
}

TEST(EventListView, DelayEditCancelledByEscapeOrAClickElsewhere) {
  REQUIRE_SKIN_SET();
  ListRig rig;
  rig.Fill({0x0004, 0xC014, 0x4004});
  // Double clicks on rows that are not delays open nothing.
  rig.DoubleClick(0);
  EXPECT_FALSE(rig.view->DelayEditOpen());

  rig.DoubleClick(1);
  rig.view->DelayEditor()->setText("999");
  rig.Key(Qt::Key_Escape, Qt::NoModifier, rig.view->DelayEditor());
  EXPECT_FALSE(rig.view->DelayEditOpen());
  EXPECT_FALSE(rig.view->DelayEditor()->isVisible());
  EXPECT_EQ(rig.Stored(), (std::vector<uint16_t>{0x0004, 0xC014, 0x4004}));

  // The window's right click elsewhere cancels, its left click elsewhere commits.
  rig.Key(Qt::Key_Return);  // Enter on the caret's delay row opens the edit
  ASSERT_TRUE(rig.view->DelayEditOpen());
  rig.view->DelayEditor()->setText("999");
  rig.view->CancelDelayEdit();
  EXPECT_EQ(rig.Stored(), (std::vector<uint16_t>{0x0004, 0xC014, 0x4004}));
  rig.menuChoice = kEventMenuEditDelay;
  rig.RightClick(1);
  ASSERT_TRUE(rig.view->DelayEditOpen());
  rig.view->DelayEditor()->setText("999");
  rig.view->CommitDelayEdit();
  EXPECT_EQ(rig.Stored(), (std::vector<uint16_t>{0x0004, DelayWord(999), 0x4004}));

  // Clicks on the list itself while the edit is open: the right button cancels, the left one
  // commits; neither selects another row.
  rig.DoubleClick(1);
  rig.view->DelayEditor()->setText("5");
  rig.RightClick(0);
  EXPECT_FALSE(rig.view->DelayEditOpen());
  EXPECT_EQ(rig.Stored(), (std::vector<uint16_t>{0x0004, DelayWord(999), 0x4004}));
  EXPECT_EQ(rig.Selected(), (std::vector<int>{1}));
  rig.DoubleClick(1);
  rig.view->DelayEditor()->setText("5");
  rig.Click(2);
  EXPECT_FALSE(rig.view->DelayEditOpen());
  EXPECT_EQ(rig.Stored(), (std::vector<uint16_t>{0x0004, DelayWord(5), 0x4004}));
  EXPECT_EQ(rig.Selected(), (std::vector<int>{1}));
  // The skin under the list saw none of it.
  EXPECT_FALSE(rig.skin->FindElement(names::kEventList)->main.state.Any());
}

TEST(EventListView, EventMenuOffersWhatTheRowAllows) {
  REQUIRE_SKIN_SET();
  ListRig rig;
  rig.Fill({0x0004, 0xC014, 0x4004});
  rig.RightClick(1);
  ASSERT_EQ(rig.offered.size(), 6u);
  for (int item : {kEventMenuRecordBefore, kEventMenuRecordAfter, kEventMenuInsertDelayBefore,
                   kEventMenuInsertDelayAfter, kEventMenuEditDelay, kEventMenuDelete}) {
    ASSERT_NE(rig.OfferedItem(item), nullptr) << item;
    EXPECT_TRUE(rig.OfferedItem(item)->enabled) << item;
  }
  EXPECT_EQ(rig.OfferedItem(145), nullptr) << "the mouse event submenu is never shown";

  // A key row cannot have its delay edited; with two rows selected only Delete is left.
  rig.RightClick(0);
  EXPECT_FALSE(rig.OfferedItem(kEventMenuEditDelay)->enabled);
  EXPECT_TRUE(rig.OfferedItem(kEventMenuRecordBefore)->enabled);
  rig.Click(1, Qt::ControlModifier);
  rig.RightClick(1);
  for (int item : {kEventMenuRecordBefore, kEventMenuRecordAfter, kEventMenuInsertDelayBefore,
                   kEventMenuInsertDelayAfter, kEventMenuEditDelay})
    EXPECT_FALSE(rig.OfferedItem(item)->enabled) << item;
  EXPECT_TRUE(rig.OfferedItem(kEventMenuDelete)->enabled);

  // Recording into a position: at the caret row or after it; the caret row alone stays selected.
  rig.Click(1);
  rig.menuChoice = kEventMenuRecordBefore;
  rig.RightClick(1);
  rig.menuChoice = kEventMenuRecordAfter;
  rig.RightClick(2);
  EXPECT_EQ(rig.recordAt, (std::vector<int>{1, 3}));
  EXPECT_EQ(rig.Selected(), (std::vector<int>{2}));

  // No menu without a selected macro or while recording.
  const int menus = rig.menus;
  rig.view->SetState(false, false, true);
  rig.RightClick(1);
  rig.view->SetState(true, true, true);
  rig.RightClick(1);
  EXPECT_EQ(rig.menus, menus);
}

TEST(EventListView, FullMacroOffersNoInsertion) {
  REQUIRE_SKIN_SET();
  ListRig rig;
  rig.Fill(Delays(125));
  ASSERT_EQ(rig.list.Size(), 125u);
  // Filling scrolls to the end.
  EXPECT_EQ(rig.view->FirstVisibleRow() + rig.view->VisibleRows(), 125);
  rig.Click(rig.view->FirstVisibleRow() + 2);
  const EventListActions a = rig.view->Actions();
  EXPECT_FALSE(a.recordBefore || a.recordAfter || a.insertDelayBefore || a.insertDelayAfter || a.insertPage);
  EXPECT_TRUE(a.editDelay && a.remove);
  rig.RightClick(rig.list.Caret());
  for (int item : {kEventMenuRecordBefore, kEventMenuRecordAfter, kEventMenuInsertDelayBefore, kEventMenuInsertDelayAfter})
    EXPECT_FALSE(rig.OfferedItem(item)->enabled) << item;
  rig.changes = 0;
  EXPECT_TRUE(rig.view->HandleElement(names::kInsertDelay));
  EXPECT_EQ(rig.list.Size(), 125u);
  EXPECT_EQ(rig.changes, 0);
  EXPECT_FALSE(rig.view->DelayEditOpen());
}

TEST(EventListView, RowsOnlyForWordsTheListShows) {
  REQUIRE_SKIN_SET();
  ListRig rig;
  // A mouse word with mask 32 has no row.
  rig.Fill({0x2001, 0x2020, 0x6001});
  ASSERT_EQ(rig.list.Size(), 2u);
  EXPECT_EQ(rig.list.Rows()[0].text, u"Left");
  EXPECT_EQ(rig.view->RowAt(rig.view->RowRect(2).center()), -1) << "no third row to click";
  rig.Click(2);
  EXPECT_TRUE(rig.Selected().empty());
}

TEST(EventListView, DeleteAllAsksFirst) {
  REQUIRE_SKIN_SET();
  ListRig rig;
  rig.Fill(kEveryKind);
  rig.confirm = false;
  EXPECT_TRUE(rig.view->HandleElement(names::kItemDeleteAll));
  ASSERT_EQ(rig.questions.size(), 1u);
  EXPECT_EQ(rig.questions[0].toStdU16String(), rig.language.GetText(kTextDeleteMacroContent));
  EXPECT_EQ(rig.list.Size(), 7u);
  rig.confirm = true;
  rig.view->HandleElement(names::kItemDeleteAll);
  EXPECT_EQ(rig.list.Size(), 0u);
  EXPECT_TRUE(rig.Stored().empty());
  // Not the list's elements: left to the window.
  EXPECT_FALSE(rig.view->HandleElement(names::kItemInsert));
  EXPECT_FALSE(rig.view->HandleElement(names::kOk));
}

TEST(EventListView, KeysMoveAndExtendTheSelectionButNotWhileRecording) {
  REQUIRE_SKIN_SET();
  ListRig rig;
  rig.Fill(Delays(40));
  rig.Key(Qt::Key_Home);
  EXPECT_EQ(rig.Selected(), (std::vector<int>{0}));
  EXPECT_EQ(rig.view->FirstVisibleRow(), 0);
  rig.Key(Qt::Key_Down);
  rig.Key(Qt::Key_Down);
  EXPECT_EQ(rig.Selected(), (std::vector<int>{2}));
  rig.Key(Qt::Key_Down, Qt::ShiftModifier);
  rig.Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(rig.Selected(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(rig.list.Caret(), 4);
  rig.Key(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(rig.Selected(), (std::vector<int>{2, 3}));
  rig.Key(Qt::Key_Up);
  EXPECT_EQ(rig.Selected(), (std::vector<int>{2}));
  // The caret stays in sight when it walks off the visible rows.
  for (int i = 0; i < 30; ++i) rig.Key(Qt::Key_Down);
  EXPECT_EQ(rig.list.Caret(), 32);
  EXPECT_LE(rig.view->FirstVisibleRow(), 32);
  EXPECT_GT(rig.view->FirstVisibleRow() + rig.view->VisibleRows(), 32);
  rig.Key(Qt::Key_End);
  EXPECT_EQ(rig.list.Caret(), 39);

  // While recording every key belongs to the recorder.
  rig.view->SetState(true, true, true);
  rig.changes = 0;
  rig.Key(Qt::Key_Up);
  rig.Key(Qt::Key_Delete);
  rig.Click(3);
  EXPECT_EQ(rig.Selected(), (std::vector<int>{39}));
  EXPECT_EQ(rig.list.Size(), 40u);
  EXPECT_EQ(rig.changes, 0);
}

TEST(EventListView, RecordedRowsStayNearTheMiddleAndBurstsDrawOnce) {
  REQUIRE_SKIN_SET();
  ListRig rig;
  rig.Fill(Delays(100));
  rig.view->SetState(true, true, true);
  // Rows recorded into the middle of a long macro: the newest row stays near the middle.
  int position = 20;
  const int paintsBefore = rig.view->PaintCount();
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(rig.list.InsertRecordedRow(position, DelayRow(500)));
    rig.view->Reload();
  }
  EXPECT_EQ(rig.view->PaintCount(), paintsBefore) << "nothing drawn before the events are handled";
  QApplication::processEvents();
  EXPECT_EQ(rig.view->PaintCount(), paintsBefore + 1) << "a burst of rows is drawn once";
  const int newest = position - 1;
  const int middle = rig.view->FirstVisibleRow() + rig.view->VisibleRows() / 2;
  EXPECT_LE(std::abs(newest - middle), 1);

  // Held arrow keys: many key events, one drawing.
  rig.view->SetState(true, false, true);
  const int paints = rig.view->PaintCount();
  for (int i = 0; i < 60; ++i) rig.Key(Qt::Key_Down);
  QApplication::processEvents();
  EXPECT_EQ(rig.view->PaintCount(), paints + 1);
}

TEST(EventListView, SelectedRowsAreTinted) {
  REQUIRE_SKIN_SET();
  ListRig rig;
  rig.Fill(Delays(5));
  rig.Click(1);
  rig.Click(3, Qt::ControlModifier);
  QApplication::processEvents();
  const QImage shot = rig.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage& normal = rig.skin->StateImage(0);
  // A pixel near the right end of the KEY column, away from text and the scroll bar's place.
  const QRect area = rig.view->RowsArea();
  const int x = area.left() + rig.view->ColumnRect(3).left() + rig.view->ColumnRect(3).width() / 2 + 30;
  for (int row = 0; row < 5; ++row) {
    const int y = area.top() + rig.view->RowRect(row).top() + 2;
    const QRgb under = normal.pixel(x, y);
    const QRgb expected = rig.list.IsSelected(row) ? EventListView::Tint(under) : under;
    EXPECT_EQ(shot.pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF) << "row " << row;
  }
  // The rule on a known colour: white becomes (255*172 + c*84) / 256 per channel.
  EXPECT_EQ(EventListView::Tint(qRgb(255, 255, 255)), qRgb(225, 237, 250));
  EXPECT_EQ(EventListView::Tint(qRgb(0, 0, 0)), qRgb(54, 66, 78));
}

TEST(EventListView, Screenshots) {
  REQUIRE_SKIN_SET();
  for (int32_t tag : {kLanguageEnglish, kLanguageJapanese}) {
    const std::string suffix = tag == kLanguageEnglish ? "en" : "ja";
    ListRig rig(tag);
    ASSERT_TRUE(rig.attached);
    rig.Fill({0x0004, 0xC014, 0x4004, 0x2002, 0xC0FA, 0x6002, 0x10E9, 0xC3E8, 0x50E9, 0x0028, 0x4028, 0x2001,
              0x6001, 0x0034, 0x4034, 0x0010, 0x4010, 0x2008, 0x6008, 0x00E1, 0x40E1});
    rig.Key(Qt::Key_Home);
    rig.Click(1);
    rig.Click(4, Qt::ShiftModifier);
    rig.Click(7, Qt::ControlModifier);
    QApplication::processEvents();
    SaveShot(rig.window.grab().toImage(), "event_list_selection_" + suffix);
    rig.Click(4);
    rig.DoubleClick(4);
    ASSERT_TRUE(rig.view->DelayEditOpen());
    QApplication::processEvents();
    SaveShot(rig.window.grab().toImage(), "event_list_delay_edit_" + suffix);
  }
}

}  // namespace
}  // namespace merovane

namespace merovane {
namespace {

// A face of one flat colour whose DEVICE column has no width: its icons are not drawn, while the
// ACT. column beside it shows its own.
TEST(EventListView, ColumnOfNoWidthIsNotDrawn) {
  REQUIRE_SKIN_SET();
  testing::ListRig rig;
  testing::TempDir folder;
  QImage flat(320, 240, QImage::Format_RGB888);
  flat.fill(QColor(0x20, 0x20, 0x20));
  ASSERT_TRUE(flat.save(QString::fromStdString((folder.path() / "flat.bmp").string()), "BMP"));
  {
    std::ofstream ini(folder.path() / "skin_flat.ini", std::ios::binary);
    ini << "[SCREEN]\nNormal=flat.bmp\n[BUTTONPOS]\n"
        << "B000=" << names::kEventList << ",X,0,0,300,200\n"
        << "B001=" << names::kEventListNo << ",X,0,0,40,20\n"
        << "B002=" << names::kEventListDevice << ",X,40,0,0,20\n"
        << "B003=" << names::kEventListAction << ",X,40,0,60,20\n"
        << "B004=" << names::kEventListKey << ",X,100,0,200,20\n";
  }
  QWidget window;
  auto* picture = new SkinWidget(&window);
  auto skin = TSkin::CreateSkin(rig.context, folder.path(), "skin_flat.ini", picture, {}, 0, 0);
  ASSERT_NE(skin, nullptr);
  window.resize(320, 240);
  EventListView view(rig.list, rig.language, &window);
  ASSERT_TRUE(view.Attach(*skin, picture, SkinFolder()));
  EXPECT_EQ(view.ColumnRect(1).width(), 0);
  window.show();
  rig.list.Fill(BlockOf({DelayWord(20)}));
  view.Reload();
  QApplication::processEvents();
  const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const int top = view.RowsArea().top();
  auto drawn = [&](int x0, int x1) {
    for (int y = top + 1; y < top + view.RowHeight() - 1; ++y)
      for (int x = x0; x < x1; ++x)
        if ((shot.pixel(x, y) & 0xFFFFFF) != 0x202020) return true;
    return false;
  };
  EXPECT_FALSE(drawn(30, 40)) << "a device icon would reach here from a column of no width";
  EXPECT_TRUE(drawn(62, 78)) << "the ACT. column's icon";
  view.close();
}

}  // namespace
}  // namespace merovane

/*
 * Tests the scroll bars a list gets from a skin bitmap: which bitmaps are accepted, which cell
 * each part is drawn from, and how arrows, track and thumb respond to the mouse. The fixture
 * writes a generated bitmap in which every cell has a flat colour, registers it with
 * SetScrollBarBitmap, and fills a list with 100 items. Bar() then swaps in the skinned bars, shows
 * the list and returns the vertical one. Because each cell's colour is unique, one pixel of a grab
 * tells which part and state was drawn. The destructor clears the bitmap.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>

#include "skin/skin_fixture.h"
#include "ui/skin_scroll_bar.h"

namespace merovane::test {
namespace {

// Every cell of the test bitmap has its own flat colour; the thumb cells have ends of another blue.
uint32_t CellColour(int column, int row, bool thumbEnd = false) {
  // The column sets red in steps of 25, the row sets green in steps of 60, and blue marks thumb
  // ends. Red is in the low byte; for example, column 2, row 1 as a thumb end gives r = 70, g =
  // 100, b = 0xF0, which is 0xF06446.
  const uint32_t r = 20 + column * 25, g = 40 + row * 60, b = thumbEnd ? 0xF0 : 0x80;
  return r | g << 8 | b << 16;
}

// Columns are parts: 0 and 1 are the vertical arrows, 2 the vertical thumb, 3 the vertical track,
// 4 and 5 the horizontal arrows, and 6 the horizontal thumb. Rows are states: 0 normal, 1 hot, 2
// pressed.
QImage ScrollBitmap(int w = 144, int h = 54) {
  QImage image(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int column = x / kScrollBarCell, row = y / kScrollBarCell;
      // Thumb ends run along the bar, so for the vertical thumb the position within the cell comes
      // from y, and for the others from x.
      const int along = (column == 2 ? y : x) % kScrollBarCell;  // vertical thumb: rows; horizontal: columns
      // The first and last 4 pixels along each thumb cell get the end colour.
      const bool end = (column == 2 || column == 6) && (along < 4 || along >= kScrollBarCell - 4);
      const uint32_t c = CellColour(column, row, end);
      // QColor takes red, green and blue, so the packed value is split back into bytes.
      image.setPixelColor(x, y, QColor(c & 0xFF, (c >> 8) & 0xFF, c >> 16));
    }
  }
  return image;
}

void Mouse(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  // The event's button is always the left one, while `buttons` gives what is held after the event.
  QMouseEvent event(type, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &event);
}

class ScrollBarTest : public ::testing::Test {
 protected:
  ScrollBarTest() {
    SaveBmp(ScrollBitmap(), temp.Path() / "ScrollBar.bmp");
    SetScrollBarBitmap(temp.Path() / "ScrollBar.bmp");
    // 100 items in a 200 × 150 list need a vertical bar.
    for (int i = 0; i < 100; ++i) list.addItem(QStringLiteral("Macro %1").arg(i));
    list.resize(200, 150);
  }
  // Clears the shared bitmap so that no other test inherits it.
  ~ScrollBarTest() override { SetScrollBarBitmap({}); }

  SkinScrollBar& Bar() {
    // EXPECT rather than ASSERT, because gtest's ASSERT can only be used in functions returning
    // void.
    EXPECT_TRUE(SkinListBoxScrollBars(&list));
    list.show();
    QApplication::processEvents();
    auto* bar = qobject_cast<SkinScrollBar*>(list.verticalScrollBar());
    EXPECT_NE(bar, nullptr);
    return *bar;
  }
  QImage Shot(SkinScrollBar& bar) { return bar.grab().toImage().convertToFormat(QImage::Format_RGB888); }

  TempFolder temp;
  QListWidget list;
};

TEST_F(ScrollBarTest, UnusableBitmapsLeaveTheDesktopBars) {
  struct Case {
    const char* file;
    QSize size;
  };
  // The cases are too short, one pixel too narrow, a non-BMP extension, and a missing file.
  for (const Case& c : {Case{"short.bmp", {144, 40}}, Case{"narrow.bmp", {143, 54}}, Case{"bar.png", {144, 54}},
                        Case{"missing.bmp", {}}}) {
    SCOPED_TRACE(c.file);
    // The missing case has an empty size, so no file is written for it.
    if (!c.size.isEmpty()) {
      ASSERT_TRUE(ScrollBitmap(c.size.width(), c.size.height()).save(QString::fromStdString((temp.Path() / c.file).string())));
    }
    SetScrollBarBitmap(temp.Path() / c.file);
    EXPECT_EQ(ScrollBarBitmap(), nullptr);
    QListWidget other;
    EXPECT_FALSE(SkinListBoxScrollBars(&other));
    EXPECT_EQ(qobject_cast<SkinScrollBar*>(other.verticalScrollBar()), nullptr);
  }
  // a bitmap name in capitals is still a bitmap; the picture is shared by every bar
  SaveBmp(ScrollBitmap(), temp.Path() / "UPPER.BMP");
  SetScrollBarBitmap(temp.Path() / "UPPER.BMP");
  auto first = ScrollBarBitmap();
  ASSERT_NE(first, nullptr);
  // Both calls return the same shared picture.
  EXPECT_EQ(ScrollBarBitmap().get(), first.get());
}

TEST_F(ScrollBarTest, PartsAreDrawnFromTheirCellsWithUnstretchedThumbEnds) {
  while (list.count() > 25) delete list.takeItem(0);  // a thumb long enough to stretch its middle
  SkinScrollBar& bar = Bar();
  EXPECT_TRUE(SkinListBoxScrollBars(&list));  // a second call changes nothing
  EXPECT_EQ(list.verticalScrollBar(), &bar);
  ASSERT_TRUE(bar.isVisible());
  EXPECT_EQ(bar.width(), kScrollBarExtent);
  const int h = bar.height();
  // The track is the bar's height minus two arrows, each kScrollBarExtent long.
  const int track = h - 2 * kScrollBarExtent;
  const int range = bar.maximum() - bar.minimum();
  ASSERT_GT(range, 0);
  const QRect thumb = bar.PartRect(SkinScrollBar::kThumb);
  // The thumb takes the page's share of the track, never less than kScrollBarMinThumb; for
  // example, track 100, page 10 and range 15 give 100 × 10 / 25 = 40.
  EXPECT_EQ(thumb.height(), std::max(kScrollBarMinThumb, track * bar.pageStep() / (range + bar.pageStep())));
  // At value 0, the thumb begins right after the up arrow.
  EXPECT_EQ(thumb.top(), kScrollBarExtent);

  QImage shot = Shot(bar);
  Screenshot(list.grab().toImage(), "list_skinned_scroll_bar");
  EXPECT_EQ(Pixel(shot, 9, 9), CellColour(0, 0));          // up arrow
  EXPECT_EQ(Pixel(shot, 9, h - 9), CellColour(1, 0));      // down arrow
  // A point midway between the thumb's bottom and the down arrow lies on the track.
  EXPECT_EQ(Pixel(shot, 9, (thumb.bottom() + h - kScrollBarExtent) / 2), CellColour(3, 0));  // track
  // A thumb longer than 17 pixels keeps its middle sample clear of the 4-pixel ends.
  ASSERT_GT(thumb.height(), 17);
  // Pixels 1 and 3 from the top, and 2 from the bottom, fall in the unstretched ends; the middle
  // pixel comes from the stretched part.
  EXPECT_EQ(Pixel(shot, 9, thumb.top() + 1), CellColour(2, 0, true));
  EXPECT_EQ(Pixel(shot, 9, thumb.top() + 3), CellColour(2, 0, true));
  EXPECT_EQ(Pixel(shot, 9, thumb.top() + thumb.height() / 2), CellColour(2, 0));
  EXPECT_EQ(Pixel(shot, 9, thumb.bottom() - 2), CellColour(2, 0, true));

  // the horizontal bar of a wide list comes from the right-hand columns
  list.addItem(QString(300, u'W'));
  list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QApplication::processEvents();
  auto* hbar = qobject_cast<SkinScrollBar*>(list.horizontalScrollBar());
  ASSERT_NE(hbar, nullptr);
  ASSERT_TRUE(hbar->isVisible());
  QImage hshot = hbar->grab().toImage().convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(Pixel(hshot, 9, 9), CellColour(4, 0));
  EXPECT_EQ(Pixel(hshot, hbar->width() - 9, 9), CellColour(5, 0));
  const QRect hthumb = hbar->PartRect(SkinScrollBar::kThumb);
  EXPECT_EQ(Pixel(hshot, hthumb.left() + 1, 9), CellColour(6, 0, true));
  EXPECT_EQ(Pixel(hshot, hthumb.center().x(), 9), CellColour(6, 0));
}

TEST_F(ScrollBarTest, HoldingTheDownArrowRepeatsLineStepsUntilTheEnd) {
  SkinScrollBar& bar = Bar();
  int commands = 0;
  QObject::connect(&bar, &QAbstractSlider::actionTriggered, [&](int) { ++commands; });
  // 9 pixels above the bottom lies inside the down arrow.
  const QPoint down(9, bar.height() - 9);
  Mouse(bar, QEvent::MouseMove, down, Qt::NoButton);
  EXPECT_EQ(bar.HotPart(), SkinScrollBar::kSecondArrow);
  EXPECT_EQ(bar.HotState(), 1);
  EXPECT_EQ(Pixel(Shot(bar), 9, bar.height() - 9), CellColour(1, 1));
  Mouse(bar, QEvent::MouseButtonPress, down, Qt::LeftButton);
  EXPECT_EQ(bar.HotState(), 2);
  EXPECT_EQ(Pixel(Shot(bar), 9, bar.height() - 9), CellColour(1, 2));
  EXPECT_EQ(Pixel(Shot(bar), 9, 9), CellColour(0, 0));  // only the part under the mouse changes
  // The press itself steps one line right away and then starts repeating.
  EXPECT_EQ(bar.value(), 1);
  EXPECT_EQ(commands, 1);
  EXPECT_TRUE(bar.Repeating());
  const int max = bar.maximum();
  // RepeatTick is called directly rather than waiting on a timer. max + 10 ticks run past the end,
  // but only max − 1 of them step, so together with the press there are max commands.
  for (int i = 0; i < max + 10; ++i) bar.RepeatTick();
  EXPECT_EQ(bar.value(), max);
  EXPECT_EQ(commands, max);  // one line per tick, nothing once at the end
  // The list scrolls by whole items, so the top row equals the bar's value.
  EXPECT_EQ(list.indexAt(QPoint(5, 2)).row(), max);

  // moving off the arrow while held: no more steps, the arrow shows normal
  bar.setValue(0);
  commands = 0;
  // Leaving the arrow while the button is held drops the hot state to 0, so a tick steps nothing.
  Mouse(bar, QEvent::MouseMove, QPoint(9, 9), Qt::LeftButton);
  EXPECT_EQ(bar.HotState(), 0);
  bar.RepeatTick();
  EXPECT_EQ(commands, 0);
  Mouse(bar, QEvent::MouseButtonRelease, QPoint(9, 9), Qt::NoButton);
  EXPECT_FALSE(bar.Repeating());
  EXPECT_EQ(bar.PressedPart(), SkinScrollBar::kNone);
}

TEST_F(ScrollBarTest, TrackPagesAndTheThumbSpringsBackWhenDraggedFarAway) {
  SkinScrollBar& bar = Bar();
  // a press on the track below the thumb moves one page
  const QRect after = bar.PartRect(SkinScrollBar::kTrackAfter);
  // A press near the bottom of the track, below the thumb, which sits at the top.
  Mouse(bar, QEvent::MouseButtonPress, QPoint(9, after.bottom() - 2), Qt::LeftButton);
  EXPECT_EQ(bar.PressedPart(), SkinScrollBar::kTrackAfter);
  // One page from value 0 gives exactly pageStep.
  EXPECT_EQ(bar.value(), bar.pageStep());
  Mouse(bar, QEvent::MouseButtonRelease, QPoint(9, after.bottom() - 2), Qt::NoButton);

  bar.setValue(10);
  const QRect thumb = bar.PartRect(SkinScrollBar::kThumb);
  const int track = bar.height() - 2 * kScrollBarExtent;
  const int range = bar.maximum() - bar.minimum();
  const QPoint grip = thumb.center();
  Mouse(bar, QEvent::MouseButtonPress, grip, Qt::LeftButton);
  EXPECT_EQ(bar.PressedPart(), SkinScrollBar::kThumb);
  Mouse(bar, QEvent::MouseMove, grip + QPoint(0, 20), Qt::LeftButton);
  // The thumb's free travel maps onto the whole range; for example, range 90, track 110 and thumb
  // 20 give 10 + 20 × 90 / 90 = 30.
  const int dragged = 10 + 20 * range / (track - thumb.height());
  EXPECT_EQ(bar.value(), dragged);
  EXPECT_EQ(list.indexAt(QPoint(5, 2)).row(), dragged);
  // within the slack beside the bar the drag goes on; beyond it the list returns to the start
  Mouse(bar, QEvent::MouseMove, grip + QPoint(kScrollBarDragSlackX - 10, 20), Qt::LeftButton);
  EXPECT_EQ(bar.value(), dragged);
  // Beyond the sideways slack, the value springs back to 10, where the drag began.
  Mouse(bar, QEvent::MouseMove, grip + QPoint(kScrollBarDragSlackX + 30, 20), Qt::LeftButton);
  EXPECT_EQ(bar.value(), 10);
  EXPECT_EQ(list.indexAt(QPoint(5, 2)).row(), 10);
  // Coming back within reach resumes the drag at the same value.
  Mouse(bar, QEvent::MouseMove, grip + QPoint(0, 20), Qt::LeftButton);
  EXPECT_EQ(bar.value(), dragged);
  // past the end but within the slack below the bar: limited to the last position
  const QPoint below(grip.x(), bar.height() + kScrollBarDragSlackY - 5);
  Mouse(bar, QEvent::MouseMove, below, Qt::LeftButton);
  EXPECT_EQ(bar.value(), bar.maximum());
  Mouse(bar, QEvent::MouseButtonRelease, below, Qt::NoButton);
  EXPECT_EQ(bar.value(), bar.maximum());
  // Release ends the drag and keeps the clamped value.
  EXPECT_FALSE(bar.isSliderDown());
}

}  // namespace
}  // namespace merovane::test

// Scroll bars of list boxes drawn from the skin's "ScrollBar.bmp", so that lists on the dark
// skinned windows do not show the desktop theme's bars.
//
// At start-up:   SetScrollBarBitmap(skinFolder / kScrollBarBitmapFile);
// Per list box:  SkinListBoxScrollBars(listWidget);   // any QAbstractScrollArea
//
// The bitmap is a grid of 18 x 18 cells: columns 0..3 are the vertical bar's up arrow, down arrow,
// thumb and track, columns 4..7 the horizontal bar's left arrow, right arrow, thumb and track; row
// 0 is the normal look, row 1 hover and row 2 pressed (only the part under the mouse uses them).
// A bitmap that is not a ".bmp" file of at least 144 x 54 pixels is refused and lists keep the
// desktop's bars.
#pragma once

#include <filesystem>
#include <memory>

#include <QBasicTimer>
#include <QImage>
#include <QScrollBar>

class QAbstractScrollArea;

namespace merovane {

// The bitmap's file name in the skin folder.
inline constexpr char kScrollBarBitmapFile[] = "ScrollBar.bmp";

inline constexpr int kScrollBarCell = 18;
inline constexpr int kScrollBarExtent = 18;      // thickness of a skinned bar and size of its arrows
inline constexpr int kScrollBarRepeatMs = 50;    // auto-repeat while an arrow or the track is held
inline constexpr int kScrollBarMinThumb = 8;     // a thumb never gets shorter than this
inline constexpr int kScrollBarDragSlackX = 120; // how far the cursor may leave the bar during a
inline constexpr int kScrollBarDragSlackY = 30;  // thumb drag before the thumb springs back

// Remembers the bitmap file for every skinned bar made afterwards. The picture is loaded once and
// shared while any bar uses it.
void SetScrollBarBitmap(const std::filesystem::path& file);
// The shared picture, or null when the remembered file is missing or unusable.
std::shared_ptr<const QImage> ScrollBarBitmap();

// Gives a list box (or any scroll area) skinned scroll bars. Does nothing and returns false when
// the bitmap is unusable; returns true when the list has skinned bars (also when it had them).
bool SkinListBoxScrollBars(QAbstractScrollArea* list);

class SkinScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  enum Part { kFirstArrow = 0, kTrackBefore = 1, kThumb = 2, kTrackAfter = 3, kSecondArrow = 4, kNone = 5 };

  SkinScrollBar(Qt::Orientation orientation, std::shared_ptr<const QImage> bitmap, QWidget* parent = nullptr);

  QSize sizeHint() const override;

  // Geometry in the bar's own coordinates.
  QRect PartRect(Part part) const;
  Part HitTest(const QPoint& at) const;

  Part HotPart() const { return hot_; }
  Part PressedPart() const { return pressed_; }
  // 0 normal, 1 hover, 2 pressed: the look of the hot part.
  int HotState() const;
  bool Repeating() const { return repeat_.isActive(); }
  // One tick of the auto-repeat (the timer calls it every 50 ms while the button is held).
  void RepeatTick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  bool Vertical() const { return orientation() == Qt::Vertical; }
  int Along(const QPoint& p) const { return Vertical() ? p.y() : p.x(); }
  int Length() const { return Vertical() ? height() : width(); }
  int Thickness() const { return Vertical() ? width() : height(); }
  int ArrowLength() const;
  void ThumbSpan(int* start, int* length) const;  // along the bar
  void Step();
  void DrawCell(class QPainter& p, int column, int row, const QRect& target) const;
  void DrawThumb(class QPainter& p, int row, const QRect& target) const;

  std::shared_ptr<const QImage> bitmap_;
  Part hot_ = kNone;
  Part pressed_ = kNone;
  bool buttonDown_ = false;
  QPoint lastPos_;
  QBasicTimer repeat_;
  int dragCoord_ = 0;
  int dragValue_ = 0;
  int dragPosition_ = 0;
};

}  // namespace merovane

/*
 * Draws and drives list scroll bars from one skin bitmap, which is a grid of square cells: the
 * column picks the part and the orientation, and the row picks the state (normal, hot, pressed).
 * SetScrollBarBitmap records the file name. ScrollBarBitmap loads the file on demand and shares it
 * through a weak handle, so the image lives only while some bar holds it. SkinListBoxScrollBars
 * puts SkinScrollBar in place of both bars of a scroll area. Each bar splits its length into two
 * arrows, two track halves and a thumb (ThumbSpan, PartRect). HitTest maps the mouse to a part,
 * and the mouse handlers step, repeat on a timer or drag. paintEvent draws each part from its
 * cell.
 */
#include "ui/skin_scroll_bar.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include "skin/skin_image.h"

namespace merovane {

namespace {

// The file name set last, plus a weak handle to its loaded picture; the picture is freed once no
// bar holds a shared_ptr to it.
struct BitmapStore {
  std::filesystem::path file;
  std::weak_ptr<const QImage> image;
};

// A function-local static, created on the first call and shared by all callers.
BitmapStore& Store() {
  static BitmapStore store;
  return store;
}

// Only ".bmp" names pass, with case ignored: "Bar.BMP" passes and "bar.png" does not.
bool IsBmpName(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".bmp";
}

// A zero divisor returns 0 instead of dividing. The product is taken in long before the division,
// so MulDiv(100, 10, 40) gives 1000 / 40 = 25.
long MulDiv(long a, long b, long c) { return c == 0 ? 0 : a * b / c; }

}  // namespace

void SetScrollBarBitmap(const std::filesystem::path& file) {
  // A different name drops the cached handle, so the next ScrollBarBitmap call loads the new file.
  // Bars that already hold the old image keep it.
  if (Store().file != file) Store().image.reset();
  Store().file = file;
}

std::shared_ptr<const QImage> ScrollBarBitmap() {
  if (auto shared = Store().image.lock()) return shared;
  const auto& file = Store().file;
  // With no name set, or a name that is not a bitmap, there is no bitmap and the callers leave the
  // native bars in place.
  if (file.empty() || !IsBmpName(file)) return nullptr;
  QImage image = LoadSkinImage(file);
  // A picture too small for the grid of eight cells by three is refused. Nothing is cached on
  // failure, so each later call tries the load again.
  if (image.width() < 8 * kScrollBarCell || image.height() < 3 * kScrollBarCell) return nullptr;
  auto shared = std::make_shared<const QImage>(std::move(image));
  // Only a weak handle is stored; ownership goes to the caller.
  Store().image = shared;
  return shared;
}

bool SkinListBoxScrollBars(QAbstractScrollArea* list) {
  if (!list) return false;
  // The area already has a skinned bar, so it is left as it is; this makes repeated calls
  // harmless.
  if (qobject_cast<SkinScrollBar*>(list->verticalScrollBar())) return true;
  auto bitmap = ScrollBarBitmap();
  if (!bitmap) return false;
  // The scroll area hands the old bars' range, steps and position over to the new ones.
  list->setVerticalScrollBar(new SkinScrollBar(Qt::Vertical, bitmap));
  // Both bars share the one image.
  list->setHorizontalScrollBar(new SkinScrollBar(Qt::Horizontal, bitmap));
  return true;
}

SkinScrollBar::SkinScrollBar(Qt::Orientation orientation, std::shared_ptr<const QImage> bitmap, QWidget* parent)
    : QScrollBar(orientation, parent), bitmap_(std::move(bitmap)) {
  // Mouse tracking lets moves with no button held update the hot part.
  setMouseTracking(true);
  // The background is not erased first; paintEvent covers the bar with its parts, or fills it
  // black when there is no bitmap.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Our own context: no desktop-theme context menu with its own scrolling words.
  setContextMenuPolicy(Qt::NoContextMenu);
}

QSize SkinScrollBar::sizeHint() const {
  // One extent thick and three long, which leaves room for two arrows and a thumb.
  return Vertical() ? QSize(kScrollBarExtent, 3 * kScrollBarExtent) : QSize(3 * kScrollBarExtent, kScrollBarExtent);
}

// Arrows are square, unless the bar is shorter than two thicknesses: with length 30 and thickness
// 17, each arrow gets 15.
int SkinScrollBar::ArrowLength() const { return std::min(Thickness(), Length() / 2); }

// The thumb's length is track × page / (range + page), and its start is scaled by how far the
// value lies into the range. With a track of 100, a page of 10 and a range of 30, the thumb is
// 1000 / 40 = 25. A value 15 past the minimum starts it at arrow + 15 × 75 / 30 = arrow + 37.
void SkinScrollBar::ThumbSpan(int* start, int* length) const {
  const int arrow = ArrowLength();
  const int trackStart = arrow;
  const int trackLength = std::max(0, Length() - 2 * arrow);
  const long range = long(maximum()) - minimum();  // positions the thumb can take, minus one
  // With nothing to scroll, the thumb fills the whole track.
  if (range <= 0) {
    *start = trackStart;
    *length = trackLength;
    return;
  }
  // In the list's own terms the content is range + page long, of which page is visible.
  int thumb = int(MulDiv(trackLength, pageStep(), range + pageStep()));
  // The lower bound is capped at the track length so that std::clamp never gets a lower bound
  // above its upper one on a short bar.
  thumb = std::clamp(thumb, std::min(kScrollBarMinThumb, trackLength), trackLength);
  *length = thumb;
  *start = trackStart + int(MulDiv(long(value()) - minimum(), trackLength - thumb, range));
}

QRect SkinScrollBar::PartRect(Part part) const {
  const int arrow = ArrowLength();
  int thumbStart = 0, thumbLength = 0;
  ThumbSpan(&thumbStart, &thumbLength);
  int from = 0, to = 0;  // along the bar, end exclusive
  switch (part) {
    case kFirstArrow: from = 0; to = arrow; break;
    case kTrackBefore: from = arrow; to = thumbStart; break;
    case kThumb: from = thumbStart; to = thumbStart + thumbLength; break;
    case kTrackAfter: from = thumbStart + thumbLength; to = Length() - arrow; break;
    case kSecondArrow: from = Length() - arrow; to = Length(); break;
    case kNone: return {};
  }
  // An empty part, such as the track before the thumb when the thumb is at the top, gives an empty
  // rect. HitTest never matches it and DrawCell skips it.
  if (to <= from) return {};
  return Vertical() ? QRect(0, from, Thickness(), to - from) : QRect(from, 0, to - from, Thickness());
}

SkinScrollBar::Part SkinScrollBar::HitTest(const QPoint& at) const {
  if (!rect().contains(at)) return kNone;
  // The thumb is never tested: any point inside the bar that falls in no other part counts as the
  // thumb.
  for (Part p : {kFirstArrow, kSecondArrow, kTrackBefore, kTrackAfter}) {
    if (PartRect(p).contains(at)) return p;
  }
  return kThumb;
}

// The state row: 1 when hovering with no button held, 2 for the pressed part under the cursor, and
// 0 while a held button is over another part.
int SkinScrollBar::HotState() const {
  if (hot_ == kNone) return 0;
  if (!buttonDown_) return 1;
  return hot_ == pressed_ ? 2 : 0;
}

void SkinScrollBar::Step() {
  // Both tables below are indexed by pressed_, so their order must follow the Part values: first
  // arrow, track before, thumb, track after, second arrow. Moving off the pressed part pauses
  // stepping, and coming back resumes it.
  if (pressed_ == kThumb || pressed_ == kNone || hot_ != pressed_) return;
  static constexpr SliderAction kActions[] = {SliderSingleStepSub, SliderPageStepSub, SliderNoAction,
                                              SliderPageStepAdd, SliderSingleStepAdd};
  const long steps[] = {-singleStep(), -pageStep(), 0, pageStep(), singleStep()};
  // This predicts where the step would land. At the minimum, for example, the first arrow gives a
  // target equal to the value, so no action is sent.
  const long target = std::clamp<long>(long(value()) + steps[pressed_], minimum(), maximum());
  // Nothing is sent once the list is at its end.
  if (target != value()) triggerAction(kActions[pressed_]);
}

void SkinScrollBar::RepeatTick() {
  // The timer stops itself once the button is no longer held.
  if (!buttonDown_) {
    repeat_.stop();
    return;
  }
  // The thumb may have moved under a cursor that stays put.
  hot_ = HitTest(lastPos_);
  // On a track press, the thumb eventually reaches the cursor. hot_ then becomes kThumb, and Step
  // stops paging there.
  Step();
  update();
}

void SkinScrollBar::timerEvent(QTimerEvent* event) {
  // Other timers go to the base class.
  if (event->timerId() == repeat_.timerId()) RepeatTick();
  else QScrollBar::timerEvent(event);
}

void SkinScrollBar::mousePressEvent(QMouseEvent* event) {
  // Buttons other than the left one are ignored, so the event passes on to the parent.
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  buttonDown_ = true;
  lastPos_ = event->position().toPoint();
  hot_ = HitTest(lastPos_);
  pressed_ = hot_;
  // Records the starting coordinate and value that mouseMoveEvent measures the drag from.
  if (pressed_ == kThumb) {
    dragCoord_ = Along(lastPos_);
    dragValue_ = value();
    dragPosition_ = value();
    setSliderDown(true);
  } else if (pressed_ != kNone) {
    // One step right away, then another every kScrollBarRepeatMs while the button is held.
    Step();
    repeat_.start(kScrollBarRepeatMs, this);
  }
  update();
  event->accept();
}

void SkinScrollBar::mouseMoveEvent(QMouseEvent* event) {
  lastPos_ = event->position().toPoint();
  hot_ = HitTest(lastPos_);
  // The new value is the start value plus moved pixels × range / free track. With a range of 30
  // and a free track of 75, a move of 25 pixels adds 10.
  if (buttonDown_ && pressed_ == kThumb) {
    int start = 0, thumb = 0;
    ThumbSpan(&start, &thumb);
    const int trackLength = std::max(0, Length() - 2 * ArrowLength());
    const QRect slack = rect().adjusted(-kScrollBarDragSlackX, -kScrollBarDragSlackY, kScrollBarDragSlackX,
                                        kScrollBarDragSlackY);
    int position = dragValue_;
    // Far away from the bar the thumb springs back to where the drag began; coming back resumes.
    if (slack.contains(lastPos_)) {
      const long range = long(maximum()) - minimum();
      // When the thumb fills the track, the divisor is 0 and MulDiv returns 0, so the position
      // stays at the start value.
      position = int(std::clamp<long>(dragValue_ + MulDiv(Along(lastPos_) - dragCoord_, range, trackLength - thumb),
                                      minimum(), maximum()));
    }
    dragPosition_ = position;
    // This moves only the slider position; the value is set from dragPosition_ on release.
    setSliderPosition(position);
  }
  update();
}

void SkinScrollBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  repeat_.stop();
  buttonDown_ = false;
  lastPos_ = event->position().toPoint();
  if (pressed_ == kThumb) {
    // Commits the drag. If it ended outside the slack area, dragPosition_ is the start value and
    // the drag is undone.
    setValue(dragPosition_);
    setSliderDown(false);
  }
  pressed_ = kNone;
  hot_ = HitTest(lastPos_);
  update();
}

void SkinScrollBar::leaveEvent(QEvent* event) {
  QScrollBar::leaveEvent(event);
  if (buttonDown_) return;  // the bar keeps the mouse while a button is held
  // With no button held, leaving clears both the hover and the press.
  hot_ = kNone;
  pressed_ = kNone;
  update();
}

void SkinScrollBar::DrawCell(QPainter& p, int column, int row, const QRect& target) const {
  if (target.isEmpty()) return;
  // Scales cell (column, row), whose top-left is (column × cell, row × cell), onto the target.
  p.drawImage(target, *bitmap_, QRect(column * kScrollBarCell, row * kScrollBarCell, kScrollBarCell, kScrollBarCell));
}

void SkinScrollBar::DrawThumb(QPainter& p, int row, const QRect& target) const {
  // The thumb uses column base + 2 of either orientation's group: 2 for vertical, 6 for
  // horizontal.
  const int column = Vertical() ? 2 : 6;
  const int length = Vertical() ? target.height() : target.width();
  // A thumb of 17 pixels or less is drawn by scaling the whole cell; longer thumbs are drawn in
  // three slices.
  if (length <= 17) {
    DrawCell(p, column, row, target);
    return;
  }
  // The thumb's 4-pixel ends keep their size; only the 10-pixel middle stretches.
  constexpr int kEnd = 4;
  const QRect cell(column * kScrollBarCell, row * kScrollBarCell, kScrollBarCell, kScrollBarCell);
  if (Vertical()) {
    const int x = target.left(), w = target.width(), y = target.top();
    // First the start end, then the stretched middle, then the far end.
    p.drawImage(QRect(x, y, w, kEnd), *bitmap_, QRect(cell.left(), cell.top(), kScrollBarCell, kEnd));
    p.drawImage(QRect(x, y + kEnd, w, length - 2 * kEnd), *bitmap_,
                QRect(cell.left(), cell.top() + kEnd, kScrollBarCell, kScrollBarCell - 2 * kEnd));
    p.drawImage(QRect(x, y + length - kEnd, w, kEnd), *bitmap_,
                QRect(cell.left(), cell.top() + kScrollBarCell - kEnd, kScrollBarCell, kEnd));
  } else {
    const int y = target.top(), h = target.height(), x = target.left();
    p.drawImage(QRect(x, y, kEnd, h), *bitmap_, QRect(cell.left(), cell.top(), kEnd, kScrollBarCell));
    p.drawImage(QRect(x + kEnd, y, length - 2 * kEnd, h), *bitmap_,
                QRect(cell.left() + kEnd, cell.top(), kScrollBarCell - 2 * kEnd, kScrollBarCell));
    p.drawImage(QRect(x + length - kEnd, y, kEnd, h), *bitmap_,
                QRect(cell.left() + kScrollBarCell - kEnd, cell.top(), kEnd, kScrollBarCell));
  }
}

void SkinScrollBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!bitmap_) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  // Vertical bars use columns 0 to 3 and horizontal bars columns 4 to 7: base + 0 is the first
  // arrow, + 1 the second arrow, + 3 the track.
  const int base = Vertical() ? 0 : 4;
  const int state = HotState();
  // Only the hot part gets the state row; every other part is drawn from row 0.
  auto row = [&](Part part) { return part == hot_ ? state : 0; };
  DrawCell(p, base + 0, row(kFirstArrow), PartRect(kFirstArrow));
  DrawCell(p, base + 1, row(kSecondArrow), PartRect(kSecondArrow));
  // Both track halves stretch the same cell.
  DrawCell(p, base + 3, row(kTrackBefore), PartRect(kTrackBefore));
  DrawCell(p, base + 3, row(kTrackAfter), PartRect(kTrackAfter));
  DrawThumb(p, row(kThumb), PartRect(kThumb));
}

}  // namespace merovane

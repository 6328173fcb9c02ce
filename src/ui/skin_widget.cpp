/*
 * Implements the balloon hint and the widget that presents a skin. SkinWidget keeps only a pointer
 * to the skin's canvas and paints from it, with an optional white selection rectangle drawn on
 * top. It passes every press, move and release to the hooked skin's HandleMouse, and answers the
 * skin's questions about cursor, buttons, keys, screen and window through Qt calls. Its one owned
 * balloon is resized and moved on each ShowAt. Because only the canvas's address is stored,
 * ForgetCanvas has to come before that canvas goes away.
 */
#include "ui/skin_widget.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace merovane {

SkinBalloon::SkinBalloon() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
}

void SkinBalloon::ShowAt(const QString& text, const QPoint& anchor, bool below) {
  text_ = text;
  below_ = below;
  QFontMetrics fm(font());
  // Text wraps at 300 px. For example, text 100 x 20 gives a balloon of 120 x 46: 10 px margins on
  // each side, 16 px of vertical padding and the 10 px arrow strip.
  QRect textBox = fm.boundingRect(QRect(0, 0, 300, 1000), Qt::TextWordWrap, text);
  // The minimum of 36 px keeps the arrow, which runs from x 16 to 28, inside the box.
  const int w = std::max(textBox.width() + 20, 2 * kArrowInset + 4);
  const int h = textBox.height() + 16 + kArrowHeight;
  resize(w, h);
  // The arrow tip sits on the anchor; the box extends to the right of it.
  move(anchor.x() - kArrowInset, below ? anchor.y() : anchor.y() - h);
  show();
  update();
}

void SkinBalloon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The arrow's strip is left off the top when the balloon hangs below, and off the bottom
  // otherwise. The -1 keeps the 1 px pen inside the widget.
  QRect box = below_ ? QRect(0, kArrowHeight, width() - 1, height() - kArrowHeight - 1)
                     : QRect(0, 0, width() - 1, height() - kArrowHeight - 1);
  QPainterPath path;
  path.addRoundedRect(box, 6, 6);
  QPolygon arrow;
  if (below_) {
    // The arrow overlaps the box edge by a pixel, so the merged path has no seam between them.
    arrow << QPoint(kArrowInset, 0) << QPoint(kArrowInset, kArrowHeight + 1) << QPoint(kArrowInset + 12, kArrowHeight + 1);
  } else {
    arrow << QPoint(kArrowInset, height() - 1) << QPoint(kArrowInset, box.bottom() - 1)
          << QPoint(kArrowInset + 12, box.bottom() - 1);
  }
  path.addPolygon(arrow);
  // Winding fill plus simplified() joins box and arrow into one outline before stroking.
  path.setFillRule(Qt::WindingFill);
  p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
  p.setBrush(QColor(0xFF, 0xFF, 0xE1));
  p.drawPath(path.simplified());
  p.setPen(Qt::black);
  p.drawText(box.adjusted(8, 6, -8, -6), Qt::TextWordWrap, text_);
}

SkinWidget::SkinWidget(QWidget* parent)
    : QWidget(parent, parent ? Qt::WindowFlags() : Qt::Window | Qt::FramelessWindowHint),
      balloon_(std::make_unique<SkinBalloon>()) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

SkinWidget::~SkinWidget() = default;

const QImage& SkinWidget::Shown() const {
  // An empty image stands in when no canvas is shown, so callers still get a reference.
  static const QImage kNothing;
  return shown_ ? *shown_ : kNothing;
}

void SkinWidget::ShowCanvas(const QImage& canvas, const QRect& changed) {
  // A different canvas repaints the whole widget. The same canvas repaints only the changed area,
  // clipped to the canvas.
  if (shown_ != &canvas) {
    shown_ = &canvas;
    update();
    return;
  }
  QRect r = changed.intersected(canvas.rect());
  if (!r.isEmpty()) update(r);
}

void SkinWidget::ForgetCanvas(const QImage& canvas) {
  if (shown_ != &canvas) return;  // another skin shows here by now
  shown_ = nullptr;
  update();
}

void SkinWidget::PlacePicture(const QPoint& topLeft, const QSize& size) {
  // Only a child picture is moved inside its parent. A top-level window is moved through
  // MoveWindow instead.
  if (parentWidget()) move(topLeft);
  resize(size);
}

void SkinWidget::SetHandCursor(bool hand) {
  if (hand) setCursor(Qt::PointingHandCursor);
  else unsetCursor();
}

void SkinWidget::ShowHint(const QString& text, const QPoint& anchor, bool below) { balloon_->ShowAt(text, anchor, below); }
void SkinWidget::CancelHint() { balloon_->hide(); }
bool SkinWidget::HintVisible() const { return balloon_->isVisible(); }
QPoint SkinWidget::CursorPos() const { return QCursor::pos(); }

QRect SkinWidget::ScreenRect() const {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  // If no screen is known at all, a 1024 x 768 rectangle is assumed.
  return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

void SkinWidget::SetWindowShape(const QRegion* shape) {
  if (shape) {
    // The region is kept as well so that Shape() can report what was applied.
    shape_ = *shape;
    window()->setMask(*shape);
  } else {
    shape_ = QRegion();
    window()->clearMask();
  }
}

bool SkinWidget::IsForeground() const { return window()->isActiveWindow(); }

// True only when this widget is topmost under the cursor, so a child or balloon covering it gives
// false.
bool SkinWidget::PointerOverPicture() const { return QApplication::widgetAt(QCursor::pos()) == this; }

bool SkinWidget::LeftButtonDown() const { return QGuiApplication::mouseButtons() & Qt::LeftButton; }

bool SkinWidget::CtrlDown() const { return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier; }

void SkinWidget::ShowSelection(const QRect* rect) {
  if (rect) selection_ = *rect;
  else selection_.reset();
  update();
}

void SkinWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A null canvas is skipped. The image is drawn unscaled at the origin.
  if (shown_ && !shown_->isNull()) p.drawImage(0, 0, *shown_);
  if (selection_) {
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(*selection_);
  }
}

void SkinWidget::Feed(QMouseEvent* event) {
  // Mouse events before HookMouse are dropped.
  if (!skin_) return;
  const QPoint at = event->position().toPoint();
  // Only the left button's state reaches the skin, together with whether the window is active.
  skin_->HandleMouse(at.x(), at.y(), event->buttons() & Qt::LeftButton, IsForeground());
}

void SkinWidget::mousePressEvent(QMouseEvent* event) { Feed(event); }
void SkinWidget::mouseMoveEvent(QMouseEvent* event) { Feed(event); }
void SkinWidget::mouseReleaseEvent(QMouseEvent* event) { Feed(event); }

}  // namespace merovane

// The widget that presents a skin: it shows the skin's canvas, feeds mouse events to the skin's
// state machine and carries the window-system side of the skin (cursor, balloon hints, window
// shape, moving the window).
#pragma once

#include <memory>
#include <optional>

#include <QImage>
#include <QWidget>

#include "skin/skin.h"

namespace merovane {

// A balloon hint: a rounded box with an arrow whose tip lies on the anchor point.
class SkinBalloon : public QWidget {
  Q_OBJECT
 public:
  SkinBalloon();
  // below: the box hangs under the anchor with the arrow on its top edge; else it sits above.
  void ShowAt(const QString& text, const QPoint& anchor, bool below);
  QString Text() const { return text_; }
  bool Below() const { return below_; }

  static constexpr int kArrowHeight = 10;
  static constexpr int kArrowInset = 16;  // the arrow tip's distance from the box's left edge

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  bool below_ = false;
};

class SkinWidget : public QWidget, public SkinView {
  Q_OBJECT
 public:
  // Without a parent the widget is a frameless top-level window; with one it is a child picture.
  explicit SkinWidget(QWidget* parent = nullptr);
  ~SkinWidget() override;

  TSkin* Skin() const { return skin_; }
  // The face as the skin last presented it (the skin's own canvas).
  const QImage& Shown() const;
  SkinBalloon& Balloon() { return *balloon_; }
  std::optional<QRect> Selection() const { return selection_; }
  // The shape last applied to the window (empty when none).
  const QRegion& Shape() const { return shape_; }

  // SkinView
  void ShowCanvas(const QImage& canvas, const QRect& changed) override;
  void ForgetCanvas(const QImage& canvas) override;
  void PlacePicture(const QPoint& topLeft, const QSize& size) override;
  void RaisePicture() override { raise(); }
  void SetHandCursor(bool hand) override;
  void ShowHint(const QString& text, const QPoint& anchor, bool below) override;
  void CancelHint() override;
  bool HintVisible() const override;
  QPoint CursorPos() const override;
  QPoint PictureToScreen(const QPoint& p) const override { return mapToGlobal(p); }
  QRect ScreenRect() const override;
  QRect WindowRect() const override { return window()->frameGeometry(); }
  void MoveWindow(const QPoint& topLeft) override { window()->move(topLeft); }
  void WindowMoved() override { emit windowMoved(); }
  void SetWindowShape(const QRegion* shape) override;
  bool IsForeground() const override;
  bool PointerOverPicture() const override;
  bool LeftButtonDown() const override;
  bool CtrlDown() const override;
  void ShowSelection(const QRect* rect) override;
  void HookMouse(TSkin* skin) override { skin_ = skin; }

 signals:
  void windowMoved();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Feed(QMouseEvent* event);

  TSkin* skin_ = nullptr;
  // The skin's canvas, painted from directly: a copy of every face cost a megabyte or more per
  // page, for nothing the canvas does not already hold.
  const QImage* shown_ = nullptr;
  std::unique_ptr<SkinBalloon> balloon_;
  std::optional<QRect> selection_;
  QRegion shape_;
};

}  // namespace merovane

/*
 * Converts packed colour values (red in the low byte, blue in bits 16..23) to and from HSL
 * positions, and draws two pickers: a hue-by-saturation field and a lightness bar. Once linked,
 * each widget keeps its own copy of hsl_ and colour_. The panel pushes its state into the bar on
 * SetColour and Move, and the bar pushes its lightness back through SetLightness without reporting
 * it, so only the widget the user touched emits ColourPicked. Mouse, keys and wheel all end in
 * Move, which clamps the value, returns early on no change, and emits only when the packed colour
 * really differs.
 */
#include "ui/colour_panel.h"

#include <algorithm>

#include <QColor>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace merovane {

namespace {

// Lightness of the drawn field, and the lightness a pick starts from when the current colour is
// black or white.
constexpr int kPanelLightness = 128;

// Bounds v to lo..hi; for example, Clamp(400, 0, 359) gives 359.
int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Steps of a key press: one unit, or a tenth of the range with Page Up/Down.
int KeyStep(QKeyEvent* event, int range) {
  switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // The tenth of the range: 36 for the 360 hues and 25 for the 256 saturations; the max keeps
      // it at least 1 for small ranges.
      return std::max(1, range / 10);
    default:
      return 1;
  }
}

}  // namespace

HslPosition HslOfColourValue(uint32_t colour) {
  // The top byte of the value is ignored.
  QColor c(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  HslPosition p;
  int h = 0, s = 0, l = 0;
  c.getHsl(&h, &s, &l);
  p.hue = h < 0 ? 0 : h;  // grey has no hue
  p.saturation = s;
  p.lightness = l;
  return p;
}

uint32_t ColourValueOfHsl(const HslPosition& hsl) {
  // Clamping keeps out-of-range positions valid for QColor; the repacking uses the same byte order
  // that HslOfColourValue reads.
  QColor c = QColor::fromHsl(Clamp(hsl.hue, 0, 359), Clamp(hsl.saturation, 0, 255), Clamp(hsl.lightness, 0, 255));
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue()) << 16;
}

// ------------------------------------------------------------------ panel

ColourPanel::ColourPanel(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
}

void ColourPanel::SetColour(uint32_t colour) {
  // Testing field_ lets the first call through even when the colour matches the default 0, and
  // again after a resize, so hsl_ and the bar are filled in at least once.
  if (colour == Colour() && !field_.isNull()) return;
  HslPosition p = HslOfColourValue(colour);
  // Black and white have every hue and saturation: keep the ones shown so the marker stays put.
  if (p.lightness == 0 || p.lightness == 255) {
    p.hue = hsl_.hue;
    p.saturation = hsl_.saturation;
  } else if (p.saturation == 0) {
    // A grey has a known saturation of 0 but no hue, so only the shown hue is kept.
    p.hue = hsl_.hue;
  }
  hsl_ = p;
  // The exact value given is kept rather than rebuilt from hsl_, so Colour() returns what was set.
  colour_ = colour;
  if (bar_) {
    // The bar is written directly rather than through its SetColour, so it keeps the panel's hue
    // for greys.
    bar_->hsl_ = hsl_;
    bar_->colour_ = colour;
    bar_->update();
  }
  update();
}

void ColourPanel::Link(LightnessBar* bar) {
  bar_ = bar;
  if (!bar) return;
  // The back pointer lets the bar's Move forward its lightness; with a null bar only the panel's
  // side is cleared.
  bar->panel_ = this;
  bar->hsl_ = hsl_;
  bar->colour_ = colour_;
  bar->update();
}

void ColourPanel::PickAt(QPoint at) {
  // Sizes of at least 2 keep w - 1 and h - 1 nonzero. For example, at 360x256 a click at (179, 0)
  // gives hue 179 and saturation 255: the top row is fully saturated.
  int w = std::max(2, width()), h = std::max(2, height());
  int x = Clamp(at.x(), 0, w - 1), y = Clamp(at.y(), 0, h - 1);
  Move(x * 359 / (w - 1), 255 - y * 255 / (h - 1));
}

void ColourPanel::Move(int hue, int saturation) {
  hue = Clamp(hue, 0, 359);
  saturation = Clamp(saturation, 0, 255);
  // Dragging over the same cell returns here and emits nothing.
  if (hue == hsl_.hue && saturation == hsl_.saturation) return;
  uint32_t before = Colour();
  hsl_.hue = hue;
  hsl_.saturation = saturation;
  // A pick on the panel of a black or white colour would change nothing visible: it starts from
  // the panel's own lightness instead.
  if (hsl_.lightness == 0 || hsl_.lightness == 255) hsl_.lightness = kPanelLightness;
  colour_ = ColourValueOfHsl(hsl_);
  if (bar_) {
    bar_->hsl_ = hsl_;
    bar_->colour_ = colour_;
    bar_->update();
  }
  update();
  if (colour_ != before) emit ColourPicked(colour_);
}

// Only the bar calls this, with report false, so the bar alone emits; bar_ is not updated because
// it already holds the value.
void ColourPanel::SetLightness(int lightness, bool report) {
  uint32_t before = Colour();
  hsl_.lightness = Clamp(lightness, 0, 255);
  colour_ = ColourValueOfHsl(hsl_);
  update();
  if (report && colour_ != before) emit ColourPicked(colour_);
}

// Dropping the image makes the next paintEvent rebuild it at the new size.
void ColourPanel::resizeEvent(QResizeEvent*) { field_ = QImage(); }

void ColourPanel::paintEvent(QPaintEvent*) {
  int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  if (field_.size() != size()) {
    field_ = QImage(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
      auto* line = reinterpret_cast<QRgb*>(field_.scanLine(y));
      int sat = h > 1 ? 255 - y * 255 / (h - 1) : 255;
      for (int x = 0; x < w; ++x) {
        int hue = w > 1 ? x * 359 / (w - 1) : 0;
        line[x] = QColor::fromHsl(hue, sat, kPanelLightness).rgb();
      }
    }
  }
  QPainter p(this);
  p.drawImage(0, 0, field_);
  if (!isEnabled()) {
    // Disabled (no colour to choose): the field greyed and no cross, so it does not invite a click.
    p.fillRect(rect(), QColor(0x30, 0x30, 0x30, 0xC0));
    return;
  }
  // The inverse of PickAt's mapping: hue 359 lands on column w - 1 and saturation 255 on row 0.
  int x = w > 1 ? hsl_.hue * (w - 1) / 359 : 0;
  int y = h > 1 ? (255 - hsl_.saturation) * (h - 1) / 255 : 0;
  // A cross of black with white edges reads on every hue.
  for (auto [pen, width] : {std::pair{QColor(Qt::white), 3}, std::pair{QColor(Qt::black), 1}}) {
    p.setPen(QPen(pen, width));
    p.drawLine(x - 7, y, x - 3, y);
    p.drawLine(x + 3, y, x + 7, y);
    p.drawLine(x, y - 7, x, y - 3);
    p.drawLine(x, y + 3, x, y + 7);
  }
  if (hasFocus()) {
    p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void ColourPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) PickAt(event->position().toPoint());
}

void ColourPanel::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) PickAt(event->position().toPoint());
}

void ColourPanel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // KeyStep gives 1 for the arrows, so hue always moves by one and stops at 0 or 359 rather than
    // wrapping; Page Up/Down take the saturation cases and move by 25.
    case Qt::Key_Left: Move(hsl_.hue - KeyStep(event, 360), hsl_.saturation); break;
    case Qt::Key_Right: Move(hsl_.hue + KeyStep(event, 360), hsl_.saturation); break;
    case Qt::Key_Up:
    case Qt::Key_PageUp: Move(hsl_.hue, hsl_.saturation + KeyStep(event, 256)); break;
    case Qt::Key_Down:
    case Qt::Key_PageDown: Move(hsl_.hue, hsl_.saturation - KeyStep(event, 256)); break;
    case Qt::Key_Home: Move(0, hsl_.saturation); break;
    case Qt::Key_End: Move(359, hsl_.saturation); break;
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void ColourPanel::wheelEvent(QWheelEvent* event) {
  // One notch is 120 units, and each notch moves saturation by 8; smaller deltas give 0 and are
  // ignored so the event can pass on.
  int steps = event->angleDelta().y() / 120;
  if (steps == 0) return event->ignore();
  Move(hsl_.hue, hsl_.saturation + steps * 8);
  event->accept();
}

// ------------------------------------------------------------------ lightness bar

LightnessBar::LightnessBar(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

void LightnessBar::SetColour(uint32_t colour) {
  HslPosition p = HslOfColourValue(colour);
  // Follows the same rules as the panel's SetColour, but with no early return.
  if (p.lightness == 0 || p.lightness == 255 || p.saturation == 0) {
    p.hue = hsl_.hue;
    if (p.lightness == 0 || p.lightness == 255) p.saturation = hsl_.saturation;
  }
  hsl_ = p;
  colour_ = colour;
  update();
}

// The track is the full width, set 3 px in from the top and bottom; lightness is mapped along its
// height.
QRect LightnessBar::Track() const { return rect().adjusted(0, 3, 0, -3); }

void LightnessBar::PickAt(QPoint at) {
  QRect t = Track();
  // Span is at least 1, which avoids dividing by zero. With a track 256 high the span is 255: the
  // top row gives 255 (white) and the bottom row 0.
  int span = std::max(1, t.height() - 1);
  Move(255 - Clamp(at.y() - t.top(), 0, span) * 255 / span);
}

void LightnessBar::Move(int lightness) {
  lightness = Clamp(lightness, 0, 255);
  if (lightness == hsl_.lightness) return;
  uint32_t before = Colour();
  hsl_.lightness = lightness;
  colour_ = ColourValueOfHsl(hsl_);
  update();
  // Forwarded with report false, so one pick emits once, from the bar.
  if (panel_) panel_->SetLightness(lightness, false);
  if (colour_ != before) emit ColourPicked(colour_);
}

void LightnessBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect t = Track();
  // The arrow is a quarter of the width, kept between 2 and 5 px; the bar is narrowed by arrow + 1
  // to leave room for it on the right.
  int arrow = std::min(5, std::max(2, width() / 4));
  QRect bar = t.adjusted(0, 0, -arrow - 1, 0);
  QLinearGradient g(bar.topLeft(), bar.bottomLeft());
  g.setColorAt(0, Qt::white);
  // The middle stop shows lightness 128, the same lightness as the panel's field.
  g.setColorAt(0.5, QColor::fromHsl(hsl_.hue, hsl_.saturation, 128));
  g.setColorAt(1, Qt::black);
  p.fillRect(bar, g);
  if (!isEnabled()) {
    p.fillRect(bar, QColor(0x30, 0x30, 0x30, 0xC0));
    return;
  }
  // The inverse of PickAt's mapping onto the track.
  int y = t.top() + (255 - hsl_.lightness) * std::max(1, t.height() - 1) / 255;
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(palette().color(hasFocus() ? QPalette::Highlight : QPalette::WindowText));
  int x = bar.right() + 1;
  QPolygon tip({QPoint(x, y), QPoint(x + arrow, y - arrow), QPoint(x + arrow, y + arrow)});
  p.drawPolygon(tip);
}

void LightnessBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) PickAt(event->position().toPoint());
}

void LightnessBar::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) PickAt(event->position().toPoint());
}

void LightnessBar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right: Move(hsl_.lightness + 1); break;
    case Qt::Key_Down:
    case Qt::Key_Left: Move(hsl_.lightness - 1); break;
    case Qt::Key_PageUp: Move(hsl_.lightness + 25); break;
    case Qt::Key_PageDown: Move(hsl_.lightness - 25); break;
    // Home goes to white at the top and End to black.
    case Qt::Key_Home: Move(255); break;
    case Qt::Key_End: Move(0); break;
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void LightnessBar::wheelEvent(QWheelEvent* event) {
  int steps = event->angleDelta().y() / 120;
  if (steps == 0) return event->ignore();
  // Each notch moves lightness by 8, like the panel's saturation.
  Move(hsl_.lightness + steps * 8);
  event->accept();
}

}  // namespace merovane

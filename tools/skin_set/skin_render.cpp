/*
 * Draws every bitmap of the skin set from parsed layouts. RenderSurface paints a surface's face
 * once and copies it into four state images; it then draws each element in that state and adds a
 * thresholded tint mask and window mask when the layout needs them. DrawFace, DrawElement and the
 * device drawings share one dark palette and the small unit-box glyphs of DrawGlyph.
 * RenderExtraPictures builds the standalone pictures the program swaps in, sized from the matching
 * layout elements with fallbacks. RenderIcon and IconSvg draw the same 64-unit icon shapes, as
 * pixels and as SVG text.
 */
#include "skin_render.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

namespace merovane::skinset {
namespace {

// ------------------------------------------------------------------ palette
// One dark look: near-black faces, grey frames, a green accent that matches the pressed text
// colour 00FF00 of the command elements, light green under black pressed texts.
const QColor kBg(0x15, 0x18, 0x1B);
// Window and dialog faces fade from this top colour down to kBg; page and picture faces use kBg
// flat.
const QColor kBgTop(0x1D, 0x21, 0x25);
const QColor kPanel(0x1B, 0x1E, 0x22);
const QColor kPanelBorder(0x2E, 0x33, 0x3A);
// The sunken colour of fields, lists, grooves and tracks, and the background that the scaled-down
// event icons are mixed over.
const QColor kWell(0x0D, 0x0F, 0x11);
const QColor kWellBorder(0x3A, 0x3F, 0x46);
const QColor kFrame(0x4A, 0x50, 0x58);
const QColor kHover(0xC0, 0xC0, 0xC0);
// Besides tinting glyphs in the normal state, the colour is compared by value in the wheel glyph
// to tell that state apart.
const QColor kGlyph(0x80, 0x80, 0x80);
const QColor kDisabled(0x4B, 0x4B, 0x4B);
const QColor kAccent(0x3D, 0xDC, 0x4A);
const QColor kAccentDark(0x1F, 0x9A, 0x2A);
const QColor kLightGreenTop(0xC8, 0xFF, 0xC0);
const QColor kLightGreenBottom(0x5A, 0xE0, 0x5A);
// Pixels left in this exact colour are the ones the program treats as transparent in the arrow and
// icon bitmaps.
const QColor kKey(0xFF, 0x00, 0xFF);  // transparent colour of the slider arrows

// The numeric values index the state image arrays and the state-word arrays, so the order must
// stay normal, over, down, disable.
enum State { kNormal = 0, kOver = 1, kDown = 2, kDisable = 3 };

// lightDown picks black for a glyph on the light green pressed face; otherwise a pressed glyph is
// bright green on a dark face.
QColor GlyphColour(State s, bool lightDown) {
  switch (s) {
    case kOver: return kHover;
    case kDown: return lightDown ? QColor(0, 0, 0) : QColor(0, 0xFF, 0);
    case kDisable: return kDisabled;
    default: return kGlyph;
  }
}

// Shrinks a rectangle by d on every side; a negative d grows it.
QRectF Inset(const QRectF& r, double d) { return r.adjusted(d, d, -d, -d); }

// The images have no alpha channel, which suits the 24-bit bitmaps they are saved as.
QImage NewImage(int w, int h, const QColor& fill) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(fill);
  return img;
}

void Antialias(QPainter& p) { p.setRenderHint(QPainter::Antialiasing, true); }

// Uses a pixel size, so glyph text is the same number of pixels whatever the screen resolution.
QFont GlyphFont(int px, bool bold = true) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(px);
  f.setBold(bold);
  f.setHintingPreference(QFont::PreferFullHinting);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

// ------------------------------------------------------------------ glyphs
// Small drawings on buttons and icons, in a box, in one colour. No words: where a button shows a
// language text the program draws it; a glyph only marks buttons without text.
void DrawGlyph(QPainter& p, const std::string& g, const QRectF& box, const QColor& c) {
  // The painter is saved and restored, so the pen, brush, font and hints set below do not reach
  // the caller's later drawing.
  p.save();
  Antialias(p);
  // Glyph coordinates lie in a unit box from -1 to 1 measured on the box's shorter side: for a
  // 20x14 box s is 14, so pt(0.5, 0) lies 3.5 pixels right of the centre.
  const double s = std::min(box.width(), box.height());
  const QPointF m = box.center();
  // The stroke grows with the box but never drops below 1.4: s = 14 gives 1.4 and s = 22 gives
  // 2.0.
  QPen pen(c, std::max(1.4, s / 11.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  auto pt = [&](double fx, double fy) { return QPointF(m.x() + fx * s / 2, m.y() + fy * s / 2); };
  // When fill is set it wins over closed; each helper resets the brush afterwards so the next
  // shape is outlined again.
  auto poly = [&](std::initializer_list<std::pair<double, double>> pts, bool closed = false, bool fill = false) {
    QPolygonF pg;
    for (auto [x, y] : pts) pg << pt(x, y);
    if (fill) {
      p.setBrush(c);
      p.drawPolygon(pg);
      p.setBrush(Qt::NoBrush);
    } else if (closed) {
      p.drawPolygon(pg);
    } else {
      p.drawPolyline(pg);
    }
  };
  auto circle = [&](double fx, double fy, double fr, bool fill = false) {
    if (fill) p.setBrush(c);
    p.drawEllipse(pt(fx, fy), fr * s / 2, fr * s / 2);
    p.setBrush(Qt::NoBrush);
  };
  auto rect = [&](double x0, double y0, double x1, double y1, bool fill = false, double radius = 0) {
    QRectF r(pt(x0, y0), pt(x1, y1));
    if (fill) p.setBrush(c);
    if (radius > 0) p.drawRoundedRect(r, radius * s / 2, radius * s / 2);
    else p.drawRect(r);
    p.setBrush(Qt::NoBrush);
  };

  // Glyph names are matched in turn; an unknown name leaves the box empty.
  if (g == "min") {
    poly({{-0.45, 0.35}, {0.45, 0.35}});
  } else if (g == "close") {
    poly({{-0.4, -0.4}, {0.4, 0.4}});
    poly({{0.4, -0.4}, {-0.4, 0.4}});
  } else if (g == "prev") {
    poly({{0.25, -0.55}, {-0.3, 0}, {0.25, 0.55}});
  } else if (g == "next") {
    poly({{-0.25, -0.55}, {0.3, 0}, {-0.25, 0.55}});
  } else if (g == "dropdown") {
    poly({{-0.35, -0.15}, {0.35, -0.15}, {0, 0.25}}, true, true);
  } else if (g == "help") {
    circle(0, 0, 0.8);
    QPainterPath q;
    q.moveTo(pt(-0.25, -0.25));
    q.cubicTo(pt(-0.25, -0.6), pt(0.3, -0.6), pt(0.28, -0.25));
    q.cubicTo(pt(0.26, 0.0), pt(0.0, 0.0), pt(0.0, 0.2));
    p.drawPath(q);
    circle(0, 0.45, 0.06, true);
  } else if (g == "web" || g == "language") {
    circle(0, 0, 0.8);
    p.drawEllipse(pt(0, 0), 0.35 * s / 2, 0.8 * s / 2);
    poly({{-0.8, 0}, {0.8, 0}});
    poly({{-0.68, -0.4}, {0.68, -0.4}});
    poly({{-0.68, 0.4}, {0.68, 0.4}});
  } else if (g == "update") {
    poly({{0, -0.7}, {0, 0.25}});
    poly({{-0.35, -0.1}, {0, 0.25}, {0.35, -0.1}});
    poly({{-0.7, 0.25}, {-0.7, 0.65}, {0.7, 0.65}, {0.7, 0.25}});
  } else if (g == "browse") {
    poly({{-0.8, -0.5}, {-0.3, -0.5}, {-0.15, -0.3}, {0.8, -0.3}, {0.8, 0.6}, {-0.8, 0.6}}, true);
  } else if (g == "plus") {
    poly({{0, -0.6}, {0, 0.6}});
    poly({{-0.6, 0}, {0.6, 0}});
  } else if (g == "trash") {
    poly({{-0.6, -0.45}, {0.6, -0.45}});
    poly({{-0.2, -0.45}, {-0.2, -0.65}, {0.2, -0.65}, {0.2, -0.45}});
    poly({{-0.45, -0.45}, {-0.35, 0.7}, {0.35, 0.7}, {0.45, -0.45}});
  } else if (g == "trashall") {
    poly({{-0.6, -0.45}, {0.6, -0.45}});
    poly({{-0.45, -0.45}, {-0.35, 0.7}, {0.35, 0.7}, {0.45, -0.45}});
    poly({{-0.15, -0.2}, {-0.1, 0.45}});
    poly({{0.15, -0.2}, {0.1, 0.45}});
  } else if (g == "copy") {
    rect(-0.6, -0.6, 0.2, 0.3, false, 0.1);
    rect(-0.2, -0.25, 0.6, 0.65, false, 0.1);
  } else if (g == "export") {
    poly({{-0.1, -0.55}, {-0.7, -0.55}, {-0.7, 0.65}, {0.5, 0.65}, {0.5, 0.1}});
    poly({{-0.15, 0.1}, {0.7, -0.7}});
    poly({{0.2, -0.7}, {0.7, -0.7}, {0.7, -0.2}});
  } else if (g == "import") {
    poly({{-0.1, -0.55}, {-0.7, -0.55}, {-0.7, 0.65}, {0.5, 0.65}, {0.5, 0.1}});
    poly({{0.7, -0.7}, {-0.05, 0.05}});
    poly({{-0.05, -0.45}, {-0.05, 0.05}, {0.45, 0.05}});
  } else if (g == "record") {
    circle(0, 0, 0.55, true);
  } else if (g == "stop") {
    rect(-0.45, -0.45, 0.45, 0.45, true);
  } else if (g == "up") {
    poly({{-0.5, 0.3}, {0, -0.3}, {0.5, 0.3}});
  } else if (g == "down") {
    poly({{-0.5, -0.3}, {0, 0.3}, {0.5, -0.3}});
  } else if (g == "insert") {
    poly({{-0.7, -0.5}, {0.7, -0.5}});
    poly({{-0.7, 0.55}, {0.7, 0.55}});
    poly({{-0.7, 0.02}, {0.1, 0.02}});
    poly({{0.3, -0.2}, {0.3, 0.24}});
    poly({{0.08, 0.02}, {0.52, 0.02}});
  } else if (g == "delay") {
    circle(0, 0.05, 0.7);
    poly({{0, -0.35}, {0, 0.05}, {0.3, 0.25}});
    poly({{-0.15, -0.8}, {0.15, -0.8}});
  } else if (g == "reset") {
    QPainterPath a;
    // Qt arc angles are in degrees counterclockwise from three o'clock; the 280-degree sweep
    // leaves the gap where the arrow head is drawn.
    a.arcMoveTo(QRectF(pt(-0.6, -0.6), pt(0.6, 0.6)), 120);
    a.arcTo(QRectF(pt(-0.6, -0.6), pt(0.6, 0.6)), 120, 280);
    p.drawPath(a);
    poly({{-0.6, -0.75}, {-0.35, -0.45}, {-0.7, -0.3}});
  } else if (g == "lightsync") {
    for (int i = 0; i < 3; ++i) {
      double y = -0.5 + i * 0.5;
      QPainterPath w;
      w.moveTo(pt(-0.8, y));
      w.cubicTo(pt(-0.4, y - 0.3), pt(-0.2, y + 0.3), pt(0.0, y));
      w.cubicTo(pt(0.2, y - 0.3), pt(0.4, y + 0.3), pt(0.8, y));
      p.drawPath(w);
    }
  } else if (g == "profiles") {
    for (int i = 0; i < 3; ++i) {
      double y = -0.45 + i * 0.45;
      circle(-0.6, y, 0.08, true);
      poly({{-0.35, y}, {0.7, y}});
    }
  } else if (g == "fn") {
    // Text glyphs take their pixel size from the box, here 62% of the shorter side.
    p.setFont(GlyphFont(static_cast<int>(s * 0.62)));
    p.drawText(box, Qt::AlignCenter, QStringLiteral("Fn"));
  } else if (g == "dir0" || g == "dir1") {
    // Lighting flowing one way or the other round the ring.
    const bool cw = g == "dir0";
    QPainterPath a;
    QRectF r(pt(-0.6, -0.6), pt(0.6, 0.6));
    // The negative sweep runs the arc clockwise, 220 degrees from the 200-degree start.
    a.arcMoveTo(r, 200);
    a.arcTo(r, 200, -220);
    p.drawPath(a);
    if (cw) poly({{0.2, -0.85}, {0.55, -0.55}, {0.15, -0.3}});
    else poly({{-0.2, -0.85}, {-0.55, -0.55}, {-0.15, -0.3}});
    if (!cw) {
      // mirror marker: a dot at the start
      circle(0.5, 0.2, 0.08, true);
    } else {
      circle(-0.5, 0.2, 0.08, true);
    }
  } else if (g == "rgb") {
    // These colours are fixed rather than taken from c; c is only compared with kDisabled to
    // darken them.
    const QColor cols[3] = {QColor(0xFF, 0x40, 0x40), QColor(0x40, 0xFF, 0x40), QColor(0x40, 0x80, 0xFF)};
    for (int i = 0; i < 3; ++i) {
      QColor k = cols[i];
      if (c == kDisabled) k = k.darker(300);
      p.setBrush(k);
      p.setPen(Qt::NoPen);
      p.drawEllipse(pt(-0.5 + i * 0.5, 0), 0.28 * s / 2, 0.28 * s / 2);
    }
  } else if (g == "single") {
    circle(0, 0, 0.35, true);
    circle(0, 0, 0.65);
  } else if (g == "mouse") {
    QPainterPath b;
    b.addRoundedRect(QRectF(pt(-0.45, -0.8), pt(0.45, 0.8)), 0.45 * s / 2, 0.45 * s / 2);
    p.drawPath(b);
    poly({{0, -0.8}, {0, -0.2}});
    poly({{-0.45, -0.2}, {0.45, -0.2}});
  } else if (g == "keyboard") {
    rect(-0.9, -0.5, 0.9, 0.5, false, 0.1);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 6; ++k) circle(-0.65 + k * 0.26, -0.25 + r * 0.25, 0.035, true);
    poly({{-0.4, 0.3}, {0.4, 0.3}});
  } else if (g == "mousepad") {
    rect(-0.85, -0.6, 0.85, 0.6, false, 0.15);
    rect(0.1, -0.35, 0.45, 0.25, false, 0.3);
  } else if (g == "headset") {
    QPainterPath a;
    a.arcMoveTo(QRectF(pt(-0.65, -0.75), pt(0.65, 0.55)), 180);
    a.arcTo(QRectF(pt(-0.65, -0.75), pt(0.65, 0.55)), 180, -180);
    p.drawPath(a);
    rect(-0.8, -0.05, -0.45, 0.6, true, 0.1);
    rect(0.45, -0.05, 0.8, 0.6, true, 0.1);
  } else if (g == "speaker") {
    rect(-0.5, -0.8, 0.5, 0.8, false, 0.1);
    circle(0, 0.3, 0.28);
    circle(0, -0.45, 0.12);
  } else if (g == "chassis") {
    rect(-0.5, -0.8, 0.5, 0.8, false, 0.08);
    poly({{-0.3, -0.5}, {0.3, -0.5}});
    poly({{-0.3, -0.3}, {0.3, -0.3}});
    circle(0, 0.45, 0.1, true);
  } else if (g == "fan") {
    circle(0, 0, 0.8);
    for (int i = 0; i < 4; ++i) {
      // Each of the four blades is the same curve turned a quarter turn further round the hub.
      double a = i * M_PI / 2;
      QPainterPath blade;
      blade.moveTo(pt(0, 0));
      blade.quadTo(pt(0.55 * std::cos(a) - 0.25 * std::sin(a), 0.55 * std::sin(a) + 0.25 * std::cos(a)),
                   pt(0.6 * std::cos(a + 0.6), 0.6 * std::sin(a + 0.6)));
      p.drawPath(blade);
    }
    circle(0, 0, 0.12, true);
  } else if (g == "hub") {
    rect(-0.85, -0.35, 0.85, 0.35, false, 0.15);
    for (int i = 0; i < 4; ++i) rect(-0.65 + i * 0.35, -0.12, -0.45 + i * 0.35, 0.12, true);
  } else if (g == "stand") {
    poly({{-0.1, 0.75}, {-0.1, -0.45}});
    QPainterPath a;
    a.arcMoveTo(QRectF(pt(-0.5, -0.85), pt(0.3, -0.2)), 180);
    a.arcTo(QRectF(pt(-0.5, -0.85), pt(0.3, -0.2)), 180, -180);
    p.drawPath(a);
    poly({{-0.6, 0.75}, {0.45, 0.75}});
  } else if (g == "calibrate") {
    circle(0, 0, 0.6);
    circle(0, 0, 0.15, true);
    poly({{0, -0.9}, {0, -0.4}});
    poly({{0, 0.4}, {0, 0.9}});
    poly({{-0.9, 0}, {-0.4, 0}});
    poly({{0.4, 0}, {0.9, 0}});
  } else if (g == "keylock" || g == "winlock") {
    rect(-0.5, -0.05, 0.5, 0.7, g == "keylock", 0.1);
    QPainterPath shackle;
    shackle.moveTo(pt(-0.3, -0.05));
    shackle.lineTo(pt(-0.3, -0.35));
    shackle.cubicTo(pt(-0.3, -0.8), pt(0.3, -0.8), pt(0.3, -0.35));
    shackle.lineTo(pt(0.3, -0.05));
    p.drawPath(shackle);
    // The keylock body is filled and the winlock body only outlined; the cross inside is drawn
    // with a 1-pixel pen.
    if (g == "winlock") {
      p.setPen(QPen(c, 1));
      p.drawLine(pt(0, 0.05), pt(0, 0.6));
      p.drawLine(pt(-0.4, 0.32), pt(0.4, 0.32));
    }
  } else if (g == "mute") {
    poly({{-0.7, -0.25}, {-0.4, -0.25}, {-0.05, -0.6}, {-0.05, 0.6}, {-0.4, 0.25}, {-0.7, 0.25}}, true);
    poly({{0.25, -0.25}, {0.75, 0.25}});
    poly({{0.75, -0.25}, {0.25, 0.25}});
  } else if (g == "backspace") {
    poly({{0.7, 0}, {-0.6, 0}});
    poly({{-0.25, -0.35}, {-0.6, 0}, {-0.25, 0.35}});
  } else if (g == "win") {
    for (int i = 0; i < 4; ++i) {
      double x0 = i % 2 ? 0.06 : -0.56, y0 = i / 2 ? 0.06 : -0.56;
      rect(x0, y0, x0 + 0.5, y0 + 0.5, true);
    }
  } else if (g == "menu") {
    rect(-0.5, -0.65, 0.5, 0.65, false, 0.1);
    for (int i = 0; i < 3; ++i) poly({{-0.25, -0.3 + i * 0.3}, {0.25, -0.3 + i * 0.3}});
  } else if (g == "grid") {
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) rect(-0.7 + k * 0.5, -0.7 + r * 0.5, -0.3 + k * 0.5, -0.3 + r * 0.5, true);
  } else if (g == "wheel") {
    // Twelve 30-degree sectors. drawPie takes angles in sixteenths of a degree, hence the factor
    // 16. In the normal and disabled states the hues are muted, the disabled ones more so.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
      QColor k = QColor::fromHsv(i * 30, 255, 255);
      if (c == kDisabled || c == kGlyph) k = QColor::fromHsv(i * 30, c == kDisabled ? 60 : 140, c == kDisabled ? 90 : 190);
      p.setBrush(k);
      p.drawPie(QRectF(pt(-0.8, -0.8), pt(0.8, 0.8)), i * 30 * 16, 30 * 16);
    }
    // A dark disc covers the centre so the wheel reads as a ring.
    p.setBrush(QColor(0x1E, 0x21, 0x25));
    p.drawEllipse(pt(0, 0), 0.3 * s / 2, 0.3 * s / 2);
  } else if (g == "check") {
    poly({{-0.5, 0}, {-0.15, 0.35}, {0.5, -0.35}});
  }
  p.restore();
}

// ------------------------------------------------------------------ device drawings

// The mouse seen from above: two main buttons split down the middle, the wheel, the DPI button
// behind it, two thumb buttons on the left flank and the lit logo on the palm rest.
void DrawMouse(QPainter& p, const QRectF& r, bool small) {
  // P maps fractions of the rectangle to points, so the whole drawing scales with r; small selects
  // thinner pens for small pictures.
  p.save();
  Antialias(p);
  const double w = r.width(), h = r.height();
  auto P = [&](double fx, double fy) { return QPointF(r.left() + fx * w, r.top() + fy * h); };
  QPainterPath body;
  // Five cubic segments run round the outline and close at the top centre where they start.
  body.moveTo(P(0.5, 0.02));
  body.cubicTo(P(0.82, 0.02), P(0.95, 0.16), P(0.94, 0.38));
  body.cubicTo(P(0.93, 0.58), P(0.98, 0.80), P(0.84, 0.93));
  body.cubicTo(P(0.72, 1.0), P(0.28, 1.0), P(0.16, 0.93));
  body.cubicTo(P(0.02, 0.80), P(0.07, 0.58), P(0.06, 0.38));
  body.cubicTo(P(0.05, 0.16), P(0.18, 0.02), P(0.5, 0.02));
  QLinearGradient g(P(0, 0), P(1, 0));
  g.setColorAt(0, QColor(0x1A, 0x1C, 0x20));
  g.setColorAt(0.45, QColor(0x34, 0x38, 0x3F));
  g.setColorAt(1, QColor(0x18, 0x1A, 0x1E));
  p.setBrush(g);
  p.setPen(QPen(QColor(0x5A, 0x60, 0x69), small ? 1.0 : 1.6));
  p.drawPath(body);
  // Button split and the line between buttons and palm.
  p.setPen(QPen(QColor(0x0A, 0x0B, 0x0D), small ? 1.2 : 2.2));
  p.drawLine(P(0.5, 0.03), P(0.5, 0.36));
  QPainterPath split;
  split.moveTo(P(0.07, 0.40));
  split.cubicTo(P(0.3, 0.36), P(0.7, 0.36), P(0.93, 0.40));
  p.setBrush(Qt::NoBrush);
  p.drawPath(split);
  // Accent stripes along the flanks.
  p.setPen(QPen(kAccent, small ? 1.0 : 2.0));
  QPainterPath stripeL, stripeR;
  stripeL.moveTo(P(0.14, 0.45));
  stripeL.cubicTo(P(0.11, 0.6), P(0.12, 0.75), P(0.2, 0.88));
  stripeR.moveTo(P(0.86, 0.45));
  stripeR.cubicTo(P(0.89, 0.6), P(0.88, 0.75), P(0.8, 0.88));
  p.drawPath(stripeL);
  p.drawPath(stripeR);
  // Wheel and DPI button.
  p.setPen(QPen(QColor(0x0A, 0x0B, 0x0D), 1));
  // The gradient runs across the wheel's width, so its middle looks raised.
  QLinearGradient wg(P(0.45, 0), P(0.55, 0));
  wg.setColorAt(0, QColor(0x30, 0x33, 0x38));
  wg.setColorAt(0.5, QColor(0x70, 0x76, 0x7E));
  wg.setColorAt(1, QColor(0x30, 0x33, 0x38));
  p.setBrush(wg);
  p.drawRoundedRect(QRectF(P(0.455, 0.10), P(0.545, 0.26)), w * 0.03, w * 0.03);
  p.setBrush(QColor(0x26, 0x29, 0x2E));
  p.drawRoundedRect(QRectF(P(0.465, 0.29), P(0.535, 0.345)), w * 0.02, w * 0.02);
  // Thumb buttons.
  p.setBrush(QColor(0x2C, 0x30, 0x36));
  p.setPen(QPen(QColor(0x5A, 0x60, 0x69), 1));
  p.drawRoundedRect(QRectF(P(0.035, 0.44), P(0.085, 0.53)), 2, 2);
  p.drawRoundedRect(QRectF(P(0.035, 0.55), P(0.085, 0.64)), 2, 2);
  p.restore();
}

// The logo on the palm rest, the part of the mouse that lights up.
QPainterPath MouseLogo(const QRectF& r) {
  // Returns only the outline; the caller fills it in the lit colour.
  QPainterPath logo;
  const QPointF c(r.center().x(), r.top() + r.height() * 0.70);
  const double s = std::min(r.width(), r.height()) * 0.11;
  QPolygonF hex;
  for (int i = 0; i < 6; ++i) {
    // Vertices every 60 degrees starting at 30, so one vertex sits directly below the centre (y
    // grows downwards).
    double a = M_PI / 6 + i * M_PI / 3;
    hex << QPointF(c.x() + s * std::cos(a), c.y() + s * std::sin(a));
  }
  logo.addPolygon(hex);
  logo.closeSubpath();
  return logo;
}

void DrawKeyboardMini(QPainter& p, const QRectF& r) {
  p.save();
  Antialias(p);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, QColor(0x30, 0x34, 0x3A));
  g.setColorAt(1, QColor(0x16, 0x18, 0x1B));
  p.setBrush(g);
  p.setPen(QPen(QColor(0x5A, 0x60, 0x69), 1.2));
  p.drawRoundedRect(r, 5, 5);
  // One key unit is a 23.5th of the width: after the half-unit left margin the numpad ends at 22.5
  // units, leaving half a unit on the right.
  const double u = r.width() / 23.5;
  const double x0 = r.left() + u * 0.5, y0 = r.top() + u * 0.6;
  p.setPen(Qt::NoPen);
  auto key = [&](double cx, double cy, double kw, double kh, bool lit) {
    // Each key is inset 0.6 pixels on every side, so neighbouring keys show a dark seam.
    QRectF k(x0 + cx * u + 0.6, y0 + cy * u + 0.6, kw * u - 1.2, kh * u - 1.2);
    p.setBrush(lit ? QColor(0x2F, 0xB8, 0x3B) : QColor(0x0E, 0x10, 0x12));
    p.drawRoundedRect(k, 1, 1);
  };
  // Function row, main block, navigation, numpad (coarse).
  key(0, 0, 1, 1, true);
  // Twelve function keys in groups of four, with half a unit after each group: key i = 4 starts at
  // 2 + 4 + 0.5 = 6.5.
  for (int i = 0; i < 12; ++i) key(2 + i + (i / 4) * 0.5, 0, 1, 1, false);
  for (int r2 = 0; r2 < 5; ++r2) {
    double y = 1.3 + r2;
    // Each row lists up to three segment widths in key units; row 0 uses only two.
    double widths[5][3] = {{13, 2, 0}, {1.5, 12, 1.5}, {1.75, 11, 2.25}, {2.25, 10, 2.75}, {3.75, 6.25, 5}};
    double x = 0;
    int n = r2 == 0 ? 2 : 3;
    for (int k = 0; k < n; ++k) {
      double cw = widths[r2][k];
      // Row 0's first segment and the middle segment of rows 1 to 3 are split into one-unit keys;
      // every other segment is drawn as one wide key.
      if ((r2 == 0 && k == 0) || (r2 > 0 && k == 1 && r2 < 4)) {
        // j counts keys from the start of the segment: row 1 lights its second key and row 2 its
        // second to fourth.
        for (int j = 0; j < static_cast<int>(cw); ++j) key(x + j, y, 1, 1, (r2 == 2 && (j == 1 || j == 2 || j == 3)) || (r2 == 1 && j == 1));
      } else {
        key(x, y, cw, 1, false);
      }
      x += cw;
    }
  }
  // Two rows of three, a lone key and another row of three form the block at 15.25; the 4 x 5
  // block at 18.5 follows.
  for (int r2 = 0; r2 < 2; ++r2)
    for (int k = 0; k < 3; ++k) key(15.25 + k, 1.3 + r2, 1, 1, false);
  key(16.25, 4.3, 1, 1, false);
  for (int k = 0; k < 3; ++k) key(15.25 + k, 5.3, 1, 1, false);
  for (int r2 = 0; r2 < 5; ++r2)
    for (int k = 0; k < 4; ++k) key(18.5 + k, 1.3 + r2, 1, 1, false);
  p.restore();
}

// The hub: a low box with four USB ports on the front and a light ring of nine LEDs on the top.
void DrawHub(QPainter& p, const QRectF& r, bool withLeds) {
  p.save();
  Antialias(p);
  const double w = r.width(), h = r.height();
  // The top overlaps the front from 58% to 68% of the height, and the front is drawn first so the
  // top covers its upper edge.
  QRectF top(r.left() + w * 0.04, r.top() + h * 0.06, w * 0.92, h * 0.62);
  QRectF front(r.left() + w * 0.04, r.top() + h * 0.58, w * 0.92, h * 0.34);
  QLinearGradient fg(front.topLeft(), front.bottomLeft());
  fg.setColorAt(0, QColor(0x26, 0x29, 0x2E));
  fg.setColorAt(1, QColor(0x12, 0x14, 0x17));
  p.setBrush(fg);
  p.setPen(QPen(QColor(0x5A, 0x60, 0x69), 1.2));
  p.drawRoundedRect(front, h * 0.06, h * 0.06);
  QLinearGradient tg(top.topLeft(), top.bottomRight());
  tg.setColorAt(0, QColor(0x3A, 0x3F, 0x46));
  tg.setColorAt(1, QColor(0x1E, 0x21, 0x25));
  p.setBrush(tg);
  p.drawRoundedRect(top, h * 0.1, h * 0.1);
  // Ports.
  for (int i = 0; i < 4; ++i) {
    QRectF port(front.left() + front.width() * (0.12 + i * 0.2), front.top() + front.height() * 0.42,
                front.width() * 0.13, front.height() * 0.28);
    p.setBrush(QColor(0x05, 0x06, 0x07));
    p.setPen(QPen(QColor(0x70, 0x76, 0x7E), 1));
    p.drawRect(port);
    p.setBrush(QColor(0x2A, 0x5B, 0xD0));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(port.left() + 2, port.top() + 2, port.width() - 4, port.height() * 0.4));
  }
  // Light strip groove on the top.
  QRectF strip(top.left() + top.width() * 0.06, top.center().y() - top.height() * 0.12, top.width() * 0.88,
               top.height() * 0.24);
  p.setBrush(QColor(0x0A, 0x0B, 0x0D));
  p.setPen(QPen(QColor(0x4A, 0x50, 0x58), 1));
  p.drawRoundedRect(strip, strip.height() / 2, strip.height() / 2);
  if (withLeds) {
    for (int i = 0; i < 9; ++i) {
      // Nine LEDs spread evenly along the strip, with hues 40 degrees apart: 0, 40, ... 320.
      QPointF c(strip.left() + strip.width() * (i + 0.5) / 9, strip.center().y());
      QRadialGradient rg(c, strip.height() * 0.5);
      QColor lit = QColor::fromHsv((i * 40) % 360, 200, 255);
      rg.setColorAt(0, lit);
      rg.setColorAt(1, QColor(0x0A, 0x0B, 0x0D));
      p.setBrush(rg);
      p.setPen(Qt::NoPen);
      p.drawEllipse(c, strip.height() * 0.5, strip.height() * 0.42);
    }
  }
  p.restore();
}

// A mouse on a surface pad, for the calibration step pictures.
void DrawCalibrationStep(QPainter& p, const QRectF& r, const std::string& step, State s) {
  p.save();
  Antialias(p);
  // The frame marks the state: hover grey, accent green when pressed, panel border otherwise.
  QColor frame = s == kOver ? kHover : (s == kDown ? kAccent : kPanelBorder);
  p.setBrush(kWell);
  p.setPen(QPen(frame, 1.2));
  p.drawRoundedRect(Inset(r, 0.5), 6, 6);
  // The pad, in perspective.
  QPolygonF pad;
  pad << QPointF(r.left() + r.width() * 0.12, r.bottom() - r.height() * 0.12)
      << QPointF(r.right() - r.width() * 0.12, r.bottom() - r.height() * 0.12)
      << QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.22)
      << QPointF(r.left() + r.width() * 0.25, r.top() + r.height() * 0.22);
  QLinearGradient pg(r.topLeft(), r.bottomLeft());
  pg.setColorAt(0, QColor(0x22, 0x25, 0x2A));
  pg.setColorAt(1, QColor(0x2E, 0x33, 0x3A));
  p.setBrush(pg);
  p.setPen(QPen(QColor(0x50, 0x56, 0x5E), 1));
  p.drawPolygon(pad);
  const double mw = r.width() * 0.18, mh = r.height() * 0.5;
  QRectF mouse(r.center().x() - mw / 2, r.center().y() - mh / 2 + r.height() * 0.05, mw, mh);
  DrawMouse(p, mouse, true);
  // The motion pen is only used for the first-step arrow in the last branch.
  QPen motion(kAccent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // "P2" draws the figure of eight, "P3" and "P3Fail" the result badge, and any other step the
  // first-step arrow.
  if (step == "P2") {
    // Measuring: the mouse glides in a figure of eight.
    p.setPen(QPen(kAccent, 1.6, Qt::DashLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath eight;
    QPointF c = mouse.center();
    const double ax = r.width() * 0.28, ay = r.height() * 0.25;
    eight.moveTo(c);
    eight.cubicTo(QPointF(c.x() + ax, c.y() - ay), QPointF(c.x() + ax, c.y() + ay), c);
    eight.cubicTo(QPointF(c.x() - ax, c.y() - ay), QPointF(c.x() - ax, c.y() + ay), c);
    p.drawPath(eight);
  } else if (step == "P3" || step == "P3Fail") {
    // The step name alone chooses a green tick badge or a red cross.
    const bool ok = step == "P3";
    QPointF c(r.right() - r.width() * 0.2, r.top() + r.height() * 0.28);
    const double rad = r.height() * 0.13;
    p.setBrush(ok ? QColor(0x1F, 0x9A, 0x2A) : QColor(0xC0, 0x20, 0x20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(c, rad, rad);
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (ok) {
      p.drawPolyline(QPolygonF() << QPointF(c.x() - rad * 0.5, c.y()) << QPointF(c.x() - rad * 0.1, c.y() + rad * 0.4)
                                 << QPointF(c.x() + rad * 0.5, c.y() - rad * 0.4));
    } else {
      p.drawLine(QPointF(c.x() - rad * 0.4, c.y() - rad * 0.4), QPointF(c.x() + rad * 0.4, c.y() + rad * 0.4));
      p.drawLine(QPointF(c.x() + rad * 0.4, c.y() - rad * 0.4), QPointF(c.x() - rad * 0.4, c.y() + rad * 0.4));
    }
  } else {
    // Step 1: place the mouse on the pad (arrow pointing down onto it).
    p.setPen(motion);
    QPointF a(mouse.right() + r.width() * 0.1, mouse.top());
    p.drawLine(a, QPointF(a.x(), a.y() + r.height() * 0.25));
    p.drawPolyline(QPolygonF() << QPointF(a.x() - 5, a.y() + r.height() * 0.25 - 6)
                               << QPointF(a.x(), a.y() + r.height() * 0.25)
                               << QPointF(a.x() + 5, a.y() + r.height() * 0.25 - 6));
  }
  p.restore();
}

// Art kinds without a branch draw nothing; "logo" reuses the lightsync glyph in the accent colour.
void DrawArt(QPainter& p, const LayoutArt& a) {
  QRectF r(a.x, a.y, a.w, a.h);
  if (a.kind == "mouse") {
    DrawMouse(p, r, false);
  } else if (a.kind == "keyboard") {
    DrawKeyboardMini(p, r);
  } else if (a.kind == "hub") {
    DrawHub(p, r, false);
  } else if (a.kind == "logo") {
    DrawGlyph(p, "lightsync", r, kAccent);
  }
}

// ------------------------------------------------------------------ faces

void DrawFace(QPainter& p, const SurfaceLayout& L) {
  // Layers are painted background first, then panels, lines and art, so later layers cover earlier
  // ones.
  const QRectF all(0, 0, L.width, L.height);
  Antialias(p);
  // Page and picture faces get a flat fill and no frame.
  if (L.face == "page" || L.face == "picture") {
    p.fillRect(all, kBg);
  } else {
    QLinearGradient g(0, 0, 0, L.height);
    g.setColorAt(0, kBgTop);
    g.setColorAt(1, kBg);
    p.fillRect(all, g);
    // The frame follows the rounded window mask when there is one; a radius of 0 or -1 draws
    // square corners.
    const double radius = L.maskRadius > 0 ? L.maskRadius : 0;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x44, 0x4A, 0x52), 1));
    // A light outer line at 0.5 and a dark inner line at 1.5 give a two-pixel bevel.
    if (radius > 0) p.drawRoundedRect(Inset(all, 0.5), radius, radius);
    else p.drawRect(Inset(all, 0.5));
    p.setPen(QPen(QColor(0x0A, 0x0B, 0x0D), 1));
    if (radius > 0) p.drawRoundedRect(Inset(all, 1.5), radius - 1, radius - 1);
    else p.drawRect(Inset(all, 1.5));
    if (L.titleHeight > 0) {
      // The band starts inside the 2-pixel frame and ends 2 pixels above titleHeight, where the
      // accent line goes.
      QRectF band(2, 2, L.width - 4, L.titleHeight - 2);
      QPainterPath clip;
      // Clipping to the inner rounded rectangle keeps the band's corners inside the rounded frame.
      clip.addRoundedRect(Inset(all, 2), std::max(0.0, radius - 2), std::max(0.0, radius - 2));
      p.save();
      p.setClipPath(clip);
      QLinearGradient tg(0, 0, 0, L.titleHeight);
      if (L.lightTitle) {
        tg.setColorAt(0, QColor(0xE4, 0xE7, 0xEA));
        tg.setColorAt(1, QColor(0xA8, 0xAE, 0xB5));
      } else {
        tg.setColorAt(0, QColor(0x2A, 0x2E, 0x34));
        tg.setColorAt(1, QColor(0x1E, 0x21, 0x25));
      }
      p.fillRect(band, tg);
      p.restore();
      // A dark accent line spans the width, and its left 30% is overdrawn in the bright accent.
      p.fillRect(QRectF(2, L.titleHeight, L.width - 4, 2), kAccentDark);
      p.fillRect(QRectF(2, L.titleHeight, L.width * 0.3, 2), kAccent);
    }
  }
  // The half-pixel offset puts 1-pixel borders on pixel centres, so they come out sharp with
  // antialiasing on.
  for (const auto& panel : L.panels) {
    QRectF r(panel.x + 0.5, panel.y + 0.5, panel.w - 1, panel.h - 1);
    p.setBrush(kPanel);
    p.setPen(QPen(kPanelBorder, 1));
    p.drawRoundedRect(r, 6, 6);
  }
  p.setPen(QPen(kPanelBorder, 1));
  for (const auto& l : L.lines) p.drawLine(QPointF(l.x1 + 0.5, l.y1 + 0.5), QPointF(l.x2 + 0.5, l.y2 + 0.5));
  for (const auto& a : L.art) DrawArt(p, a);
}

// ------------------------------------------------------------------ elements

QPolygonF SlantPolygon(const LayoutElement& e) {
  // At the bottom row the edges are at x and x + w; at the top row shifted by the slants.
  QPolygonF pg;
  // With x 10, w 60, slantLeft 5 and slantRight -5, the top edge runs from 15 to 65 and the bottom
  // from 10 to 70.
  pg << QPointF(e.x + e.slantLeft, e.y) << QPointF(e.x + e.w + e.slantRight, e.y) << QPointF(e.x + e.w, e.y + e.h)
     << QPointF(e.x, e.y + e.h);
  return pg;
}

// Paints the shape with a top-to-bottom gradient and a 1-pixel border whose colours come from the
// state.
void DrawRaised(QPainter& p, const QPainterPath& shape, State s, bool pressDark) {
  QRectF b = shape.boundingRect();
  QLinearGradient g(b.topLeft(), b.bottomLeft());
  QColor border;
  switch (s) {
    case kOver:
      g.setColorAt(0, QColor(0x3C, 0x42, 0x4A));
      g.setColorAt(1, QColor(0x2B, 0x30, 0x36));
      border = kHover;
      break;
    case kDown:
      // press=dark keeps the pressed face dark with a green border; otherwise the pressed face is
      // light green.
      if (pressDark) {
        g.setColorAt(0, QColor(0x0C, 0x0E, 0x10));
        g.setColorAt(1, QColor(0x14, 0x17, 0x1A));
        border = QColor(0x00, 0xFF, 0x00);
      } else {
        g.setColorAt(0, kLightGreenTop);
        g.setColorAt(1, kLightGreenBottom);
        border = QColor(0xE8, 0xFF, 0xE0);
      }
      break;
    case kDisable:
      g.setColorAt(0, QColor(0x1E, 0x21, 0x25));
      g.setColorAt(1, QColor(0x1A, 0x1C, 0x20));
      border = QColor(0x2B, 0x2F, 0x34);
      break;
    default:
      g.setColorAt(0, QColor(0x31, 0x36, 0x3D));
      g.setColorAt(1, QColor(0x23, 0x27, 0x2C));
      border = kFrame;
      break;
  }
  p.setBrush(g);
  p.setPen(QPen(border, 1));
  p.drawPath(shape);
}

void DrawKeyCap(QPainter& p, const LayoutElement& e, const LayoutElement* ext, State s, bool mask) {
  QPainterPath cap;
  // The cap sits on pixel centres and rounds its corners by 4 pixels.
  QRectF r(e.x + 0.5, e.y + 0.5, e.w - 1, e.h - 1);
  cap.addRoundedRect(r, 4, 4);
  if (ext) {
    // The Enter key's upper part joins its lower part into one cap.
    QRectF u(ext->x + 0.5, ext->y + 0.5, ext->w - 1, e.y - ext->y + 4);
    QPainterPath up;
    up.addRoundedRect(u, 4, 4);
    cap = cap.united(up);
  }
  // On the mask, only the 2.2-pixel rim and the legend are drawn black, with no fill, so just
  // those pixels take the key's light.
  if (mask) {
    // The rim and the legend let the key's light through.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 2.2));
    p.drawPath(cap);
  } else {
    QColor rim, top, legend;
    switch (s) {
      case kOver: rim = QColor(0x9A, 0xA0, 0xA8); top = QColor(0x36, 0x3A, 0x41); legend = QColor(0xE8, 0xE8, 0xE8); break;
      case kDown: rim = QColor(0xFF, 0xFF, 0xFF); top = QColor(0x4A, 0x50, 0x58); legend = QColor(0xFF, 0xFF, 0xFF); break;
      case kDisable: rim = QColor(0x2A, 0x2D, 0x31); top = QColor(0x1B, 0x1D, 0x20); legend = QColor(0x5A, 0x5E, 0x64); break;
      default: rim = QColor(0x40, 0x44, 0x4A); top = QColor(0x26, 0x29, 0x2E); legend = QColor(0xB4, 0xB8, 0xBE); break;
    }
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top.lighter(115));
    g.setColorAt(1, top);
    p.setBrush(g);
    p.setPen(QPen(rim, s == kDown ? 2.0 : 1.2));
    p.drawPath(cap);
    // The legend below uses this pen, or black on the mask.
    p.setPen(legend);
  }
  if (mask) p.setPen(Qt::black);
  // Legend.
  std::string lg = e.legend;
  QRectF box(e.x + 3, e.y + 2, e.w - 6, e.h - 4);
  // With an upper part, the legend box spans both rectangles from the upper top to the lower
  // bottom.
  if (ext) box = QRectF(ext->x + 3, ext->y + 2, ext->w - 6, e.y + e.h - ext->y - 4);
  if (lg.empty()) return;
  // A legend "@name" draws that glyph 14 pixels square in the current pen colour instead of text.
  if (lg[0] == '@') {
    DrawGlyph(p, lg.substr(1), QRectF(box.center().x() - 7, box.center().y() - 7, 14, 14), p.pen().color());
    return;
  }
  for (char& c : lg) {
    if (c == '_') c = ' ';
  }
  // One character gets 12-pixel bold text centred on the cap; two or three get 10 pixels and
  // longer legends 7, set in the top left corner.
  const int px = lg.size() <= 1 ? 12 : (lg.size() <= 3 ? 10 : 7);
  p.setFont(GlyphFont(px, lg.size() <= 1));
  QString text = QString::fromStdString(lg);
  if (text == QStringLiteral("bslash")) text = QStringLiteral("\\");
  p.drawText(box.adjusted(2, 1, -2, -1), lg.size() <= 1 ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop), text);
}

// Draws one element in one state; looks whose case draws nothing leave the face as it is, for the
// program to draw over.
void DrawElement(QPainter& p, const SurfaceLayout& L, const LayoutElement& e, State s) {
  p.save();
  Antialias(p);
  const QRectF r(e.x, e.y, e.w, e.h);
  const QRectF rr = Inset(r, 0.5);
  switch (e.look) {
    case ElementLook::kButton: {
      // A calibration button shows the first step's picture, drawn straight into its rectangle.
      if (e.glyph == "calibration") {
        // The first step's picture until the program swaps in the picture of the step shown.
        DrawCalibrationStep(p, r, "P1", s);
        break;
      }
      QPainterPath shape;
      shape.addRoundedRect(rr, 4, 4);
      DrawRaised(p, shape, s, e.pressDark);
      if (!e.glyph.empty()) {
        const QColor c = GlyphColour(s, !e.pressDark);
        // The drop-down mark sits in the last 18 pixels, the space the parser keeps out of the
        // text area.
        if (e.glyph == "dropdown") {
          DrawGlyph(p, e.glyph, QRectF(r.right() - 18, r.center().y() - 7, 14, 14), c);
        } else if (e.hasTextArea && e.textX - e.x >= 20) {
          // A glyph beside the text: in the free space left of the text area.
          const double g = std::min<double>(r.height() * 0.62, e.textX - e.x - 6);
          // With x 10, textX 40 and height 24, g is min(14.88, 24) = 14.88 and the glyph box
          // starts at 10 + (30 - 14.88) / 2 + 2, about 19.6.
          DrawGlyph(p, e.glyph, QRectF(e.x + (e.textX - e.x - g) / 2 + 2, r.center().y() - g / 2, g, g), c);
        } else {
          // Without a text area beside it, the glyph fills 62% of the shorter side, centred.
          const double g = std::min(r.width(), r.height()) * 0.62;
          DrawGlyph(p, e.glyph, QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g), c);
        }
      }
      break;
    }
    case ElementLook::kTab: {
      QPainterPath shape;
      shape.addPolygon(e.slanted ? SlantPolygon(e) : QPolygonF(r));
      shape.closeSubpath();
      DrawRaised(p, shape, s, false);
      // A pressed tab gets a 3-pixel dark accent bar along its bottom.
      if (s == kDown) p.fillRect(QRectF(e.x, e.y + e.h - 3, e.w, 3), kAccentDark);
      break;
    }
    case ElementLook::kCheck:
    case ElementLook::kRadio: {
      // The mark is a 14-pixel box, vertically centred, 2.5 pixels from the left edge.
      QRectF box(e.x + 2.5, r.center().y() - 7, 14, 14);
      QColor border = s == kOver ? kHover : (s == kDisable ? QColor(0x34, 0x38, 0x3D) : QColor(0x7A, 0x80, 0x88));
      p.setPen(QPen(border, 1.2));
      p.setBrush(s == kDown ? QBrush(kAccent) : QBrush(kWell));
      if (e.look == ElementLook::kCheck) p.drawRoundedRect(box, 2.5, 2.5);
      else p.drawEllipse(box);
      if (s == kDown) {
        if (e.look == ElementLook::kCheck) DrawGlyph(p, "check", Inset(box, 1), QColor(0, 0, 0));
        else {
          p.setBrush(QColor(0, 0, 0));
          p.setPen(Qt::NoPen);
          p.drawEllipse(box.center(), 3, 3);
        }
      }
      if (!e.glyph.empty()) {
        QRectF g(e.x + 22, r.center().y() - 8, 16, 16);
        // A pressed element shows its glyph in the hover colour; the green state is kept for the
        // mark itself.
        DrawGlyph(p, e.glyph, g, GlyphColour(s == kDown ? kOver : s, false));
      }
      if (!e.legend.empty()) {
        // A level number beside the mark (digits, not a language text).
        p.setPen(s == kDown ? QColor(0, 0xFF, 0) : GlyphColour(s, false));
        p.setFont(GlyphFont(13));
        p.drawText(QRectF(e.x + 20, e.y, e.w - 20, e.h), Qt::AlignCenter, QString::fromStdString(e.legend));
      }
      break;
    }
    case ElementLook::kSlider: {
      // A slider at least as wide as it is tall is horizontal; its groove is 6 pixels thick,
      // centred across the element.
      const bool horizontal = e.w >= e.h;
      QRectF groove = horizontal ? QRectF(e.x + 1.5, r.center().y() - 3, e.w - 3, 6)
                                 : QRectF(r.center().x() - 3, e.y + 1.5, 6, e.h - 3);
      QColor border = s == kOver ? QColor(0x6A, 0x70, 0x79) : (s == kDisable ? QColor(0x26, 0x29, 0x2D) : kWellBorder);
      if (s == kDown) {
        QLinearGradient g(groove.topLeft(), horizontal ? groove.topRight() : groove.bottomLeft());
        g.setColorAt(0, kAccentDark);
        g.setColorAt(1, kAccent);
        p.setBrush(g);
        p.setPen(QPen(QColor(0x8A, 0xF0, 0x90), 1));
      } else {
        p.setBrush(s == kDisable ? QColor(0x13, 0x15, 0x17) : kWell);
        p.setPen(QPen(border, 1));
      }
      p.drawRoundedRect(groove, 3, 3);
      // Ticks beside the groove.
      p.setPen(QPen(s == kDisable ? QColor(0x26, 0x29, 0x2D) : QColor(0x3A, 0x3F, 0x46), 1));
      // Eleven ticks 6 pixels in from each end of the groove; ticks 0, 5 and 10 are longer.
      for (int i = 0; i <= 10; ++i) {
        if (horizontal) {
          double x = groove.left() + 6 + (groove.width() - 12) * i / 10.0;
          p.drawLine(QPointF(x, groove.bottom() + 3), QPointF(x, groove.bottom() + (i % 5 == 0 ? 6 : 4)));
        } else {
          double y = groove.top() + 6 + (groove.height() - 12) * i / 10.0;
          p.drawLine(QPointF(groove.right() + 3, y), QPointF(groove.right() + (i % 5 == 0 ? 6 : 4), y));
        }
      }
      break;
    }
    case ElementLook::kSwatch: {
      QColor border = s == kOver ? kHover : (s == kDown ? QColor(0xFF, 0xFF, 0xFF) : (s == kDisable ? QColor(0x2B, 0x2F, 0x34) : kFrame));
      p.setBrush(QColor(0x0E, 0x10, 0x12));
      p.setPen(QPen(border, s == kDown ? 2.0 : 1.0));
      p.drawRoundedRect(s == kDown ? Inset(r, 1) : rr, 3, 3);
      p.setPen(QPen(QColor(0x2A, 0x2E, 0x33), 1));
      // A diagonal line across the inner area stands for an empty swatch.
      QRectF in = Inset(r, 4);
      p.drawLine(in.bottomLeft(), in.topRight());
      if (s == kDown) {
        p.setPen(QPen(kAccent, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(Inset(r, -0.0).adjusted(-0.0, -0.0, 0, 0), 3, 3);
      }
      break;
    }
    case ElementLook::kLed: {
      p.setBrush(QColor(0x32, 0x32, 0x32));
      p.setPen(QPen(QColor(0x28, 0x28, 0x28), 1));
      // An element whose width and height differ by at most 2 pixels becomes a circle, anything
      // else a pill. DrawTintMask uses the same test so the mask covers exactly this shape.
      if (std::abs(e.w - e.h) <= 2) p.drawEllipse(Inset(r, 1));
      else p.drawRoundedRect(Inset(r, 1), std::min(e.w, e.h) / 2.0, std::min(e.w, e.h) / 2.0);
      break;
    }
    case ElementLook::kKey: {
      const LayoutElement* ext = nullptr;
      // Looks for a rectangle that names this key as its companion; the last match wins.
      for (const auto& o : L.elements) {
        if (o.companion == e.name) ext = &o;
      }
      // A key that belongs to another key is drawn with that key's cap.
      if (!e.companion.empty()) break;  // drawn with the key it belongs to
      DrawKeyCap(p, e, ext, s, false);
      break;
    }
    case ElementLook::kProgress: {
      p.setBrush(kWell);
      p.setPen(QPen(kWellBorder, 1));
      p.drawRoundedRect(rr, 3, 3);
      // The over and down images carry the fill in two greens; the program chooses which image
      // shows.
      if (s == kOver || s == kDown) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, s == kOver ? QColor(0x9C, 0xFF, 0xA4) : QColor(0x6A, 0xEE, 0x74));
        g.setColorAt(1, s == kOver ? QColor(0x2E, 0xC0, 0x3A) : QColor(0x1E, 0x8E, 0x28));
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(Inset(r, 2), 2, 2);
      }
      break;
    }
    case ElementLook::kPicture: {
      p.setBrush(QColor(0x11, 0x13, 0x15));
      p.setPen(QPen(QColor(0x2A, 0x2E, 0x33), 1));
      p.drawRoundedRect(rr, 4, 4);
      break;
    }
    case ElementLook::kField:
    case ElementLook::kList: {
      p.setBrush(kWell);
      p.setPen(QPen(s == kDisable ? QColor(0x26, 0x29, 0x2D) : kWellBorder, 1));
      p.drawRoundedRect(rr, 2, 2);
      // The hue sweep runs left to right and a grey fade from clear to solid runs top to bottom
      // over it.
      if (!e.glyph.empty() && e.glyph == "hue") {
        // The colour panel's place shows the hue sweep the panel will cover.
        QLinearGradient hg(r.topLeft(), r.topRight());
        for (int i = 0; i <= 6; ++i) hg.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
        p.fillRect(Inset(r, 2), hg);
        QLinearGradient sg(r.topLeft(), r.bottomLeft());
        sg.setColorAt(0, QColor(128, 128, 128, 0));
        sg.setColorAt(1, QColor(128, 128, 128, 255));
        p.fillRect(Inset(r, 2), sg);
      } else if (!e.glyph.empty() && e.glyph == "huebar") {
        const bool vertical = e.h > e.w;
        QLinearGradient hg(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
        for (int i = 0; i <= 6; ++i) hg.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
        p.fillRect(Inset(r, 2), hg);
      } else if (!e.glyph.empty() && e.glyph == "light") {
        QLinearGradient lg(r.topLeft(), e.w >= e.h ? r.topRight() : r.bottomLeft());
        lg.setColorAt(0, QColor(0, 0, 0));
        lg.setColorAt(1, QColor(255, 255, 255));
        p.fillRect(Inset(r, 2), lg);
      }
      break;
    }
    case ElementLook::kIcon: {
      QColor c = GlyphColour(s, false);
      QColor border = s == kOver ? kHover : (s == kDown ? QColor(0, 0xFF, 0) : (s == kDisable ? QColor(0x26, 0x29, 0x2D) : kWellBorder));
      p.setBrush(s == kDown ? QColor(0x10, 0x2A, 0x14) : QColor(0x1E, 0x21, 0x25));
      p.setPen(QPen(border, 1));
      p.drawRoundedRect(rr, 5, 5);
      // The glyph takes 66% of the shorter side, centred in the rounded frame.
      const double g = std::min(r.width(), r.height()) * 0.66;
      DrawGlyph(p, e.glyph, QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g), c);
      break;
    }
    case ElementLook::kCell: {
      // colour holds RRGGBB, so shifting by 16 and 8 and masking with 0xFF gives red, green and
      // blue.
      QColor c(static_cast<int>((e.colour >> 16) & 0xFF), static_cast<int>((e.colour >> 8) & 0xFF),
               static_cast<int>(e.colour & 0xFF));
      // The disabled colour is one third cell colour and two thirds panel colour: red FF0000 gives
      // (103, 20, 22).
      if (s == kDisable) c = QColor((c.red() + 2 * 0x1B) / 3, (c.green() + 2 * 0x1E) / 3, (c.blue() + 2 * 0x22) / 3);
      p.setBrush(c);
      p.setPen(QPen(s == kOver ? kHover : (s == kDown ? QColor(255, 255, 255) : QColor(0, 0, 0)), s == kDown ? 2.0 : 1.0));
      p.drawRect(s == kDown ? Inset(r, 1) : rr);
      break;
    }
    // Labels, areas and titles draw nothing; the program draws their text on the face.
    case ElementLook::kLabel:
    case ElementLook::kArea:
    case ElementLook::kTitle:
      break;
  }
  p.restore();
}

// Paints black on the white mask where the program applies the tint colour: filled LEDs and the
// rims and legends of keys.
void DrawTintMask(QPainter& p, const SurfaceLayout& L, const LayoutElement& e) {
  p.save();
  Antialias(p);
  const QRectF r(e.x, e.y, e.w, e.h);
  if (e.look == ElementLook::kLed) {
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    if (std::abs(e.w - e.h) <= 2) p.drawEllipse(Inset(r, 1));
    else p.drawRoundedRect(Inset(r, 1), std::min(e.w, e.h) / 2.0, std::min(e.w, e.h) / 2.0);
  } else if (e.look == ElementLook::kKey && e.companion.empty()) {
    const LayoutElement* ext = nullptr;
    for (const auto& o : L.elements) {
      if (o.companion == e.name) ext = &o;
    }
    DrawKeyCap(p, e, ext, kNormal, true);
  }
  p.restore();
}

// The ColorMask must be exact black or white: anti-aliased edges are decided at half way.
void Threshold(QImage& img) {
  // A pixel with grey value 127 turns black and one with 128 turns white.
  for (int y = 0; y < img.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) line[x] = qGray(line[x]) < 128 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
  }
}

}  // namespace

// The hide image holds the face alone; the four state images start as copies of it, with every
// element drawn in that state.
SurfaceImages RenderSurface(const SurfaceLayout& L) {
  SurfaceImages out;
  out.hide = NewImage(L.width, L.height, kBg);
  {
    // The painter is scoped so it finishes before hide is copied for the states.
    QPainter p(&out.hide);
    DrawFace(p, L);
  }
  // The index order matches State, so copy s is drawn in state s.
  QImage* states[4] = {&out.normal, &out.over, &out.down, &out.disable};
  for (int s = 0; s < 4; ++s) {
    *states[s] = out.hide.copy();
    QPainter p(states[s]);
    for (const auto& e : L.elements) DrawElement(p, L, e, static_cast<State>(s));
  }
  // A tint mask is made only when the surface has LEDs or keys.
  if (L.HasTint()) {
    out.colorMask = NewImage(L.width, L.height, Qt::white);
    QPainter p(&out.colorMask);
    for (const auto& e : L.elements) DrawTintMask(p, L, e);
    // The painter is ended so all drawing is in the image before Threshold rewrites its pixels.
    p.end();
    Threshold(out.colorMask);
  }
  // Only round windows get a mask: black inside the rounded rectangle, white at the cut corners.
  if (L.maskRadius > 0) {
    out.mask = NewImage(L.width, L.height, Qt::white);
    QPainter p(&out.mask);
    Antialias(p);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, L.width, L.height), L.maskRadius, L.maskRadius);
    p.end();
    Threshold(out.mask);
  }
  return out;
}

// ------------------------------------------------------------------ pictures by name

namespace {

// Returns the size of the named element on the surface with exactly that file name, or the
// fallback when either is missing.
QSize ElementSize(const std::vector<SurfaceLayout>& surfaces, const std::string& file, const std::string& name,
                  QSize fallback) {
  for (const auto& s : surfaces) {
    if (s.file != file) continue;
    if (const LayoutElement* e = s.Find(name)) return QSize(e->w, e->h);
  }
  return fallback;
}

// The scroll bar sheet: 8 columns of 18 x 18 cells (vertical up, down, thumb, track; horizontal
// left, right, thumb, track) in three rows (normal, hover, pressed).
QImage ScrollBarSheet() {
  // Eight 18-pixel columns by three 18-pixel rows give 144 x 54.
  QImage img = NewImage(144, 54, kWell);
  QPainter p(&img);
  Antialias(p);
  for (int row = 0; row < 3; ++row) {
    const State s = static_cast<State>(row);
    // Row 0 is normal, row 1 hover and row 2 pressed; the sheet has no disabled row.
    const QColor arrow = row == 0 ? kGlyph : (row == 1 ? kHover : QColor(0, 0xFF, 0));
    for (int col = 0; col < 8; ++col) {
      QRectF cell(col * 18, row * 18, 18, 18);
      const bool vertical = col < 4;
      const int part = col % 4;
      // Columns 0 to 3 are vertical parts, 4 to 7 horizontal; part 3 is the track, part 2 the
      // thumb and parts 0 and 1 the arrow buttons.
      if (part == 3) {
        // Track: a dark well with a centre line.
        p.fillRect(cell, row == 2 ? QColor(0x16, 0x19, 0x1C) : kWell);
        p.setPen(QPen(QColor(0x1E, 0x21, 0x25), 1));
        if (vertical) p.drawLine(QPointF(cell.left() + 0.5, cell.top()), QPointF(cell.left() + 0.5, cell.bottom()));
        else p.drawLine(QPointF(cell.left(), cell.top() + 0.5), QPointF(cell.right(), cell.top() + 0.5));
      } else if (part == 2) {
        // Thumb: rounded bar; its 4-pixel ends stay unstretched.
        p.fillRect(cell, kWell);
        QRectF t = vertical ? QRectF(cell.left() + 3.5, cell.top() + 0.5, 11, 17) : QRectF(cell.left() + 0.5, cell.top() + 3.5, 17, 11);
        QColor fill = row == 0 ? QColor(0x3A, 0x3F, 0x46) : (row == 1 ? QColor(0x5A, 0x60, 0x69) : kAccentDark);
        p.setBrush(fill);
        p.setPen(QPen(row == 2 ? kAccent : QColor(0x6A, 0x70, 0x79), 1));
        p.drawRoundedRect(t, 3.5, 3.5);
      } else {
        QPainterPath shape;
        shape.addRoundedRect(Inset(cell, 1), 3, 3);
        p.fillRect(cell, kWell);
        // A pressed arrow button keeps the hover face; only the arrow turns green.
        DrawRaised(p, shape, s == kDown ? kOver : s, false);
        std::string g = vertical ? (part == 0 ? "up" : "down") : (part == 0 ? "prev" : "next");
        DrawGlyph(p, g, Inset(cell, 5), arrow);
      }
    }
  }
  return img;
}

// Slider thumb pictures, named after the scroll arrows: a pill pointing the arrow's way on the
// magenta key colour, with no blended edge pixels so the key colour cuts them out exactly.
QImage SliderArrow(int direction, bool disabled) {
  // Direction 0 is up, 1 down, 2 left and 3 right, the order of the caller's name array.
  const bool horizontalTrack = direction < 2;  // up and down arrows ride horizontal tracks
  const int w = horizontalTrack ? 14 : 20, h = horizontalTrack ? 20 : 14;
  // The shape is drawn at four times the size and scaled down, which gives smooth edges.
  QImage art(w * 4, h * 4, QImage::Format_ARGB32);
  art.fill(Qt::transparent);
  {
    QPainter p(&art);
    Antialias(p);
    p.scale(4, 4);
    QPainterPath shape;
    QPolygonF pg;
    if (direction == 0) pg << QPointF(7, 1) << QPointF(13, 7) << QPointF(13, 19) << QPointF(1, 19) << QPointF(1, 7);
    if (direction == 1) pg << QPointF(1, 1) << QPointF(13, 1) << QPointF(13, 13) << QPointF(7, 19) << QPointF(1, 13);
    if (direction == 2) pg << QPointF(1, 7) << QPointF(7, 1) << QPointF(19, 1) << QPointF(19, 13) << QPointF(7, 13);
    if (direction == 3) pg << QPointF(1, 1) << QPointF(13, 1) << QPointF(19, 7) << QPointF(13, 13) << QPointF(1, 13);
    shape.addPolygon(pg);
    shape.closeSubpath();
    QLinearGradient g(0, 0, horizontalTrack ? 14 : 0, horizontalTrack ? 0 : 14);
    g.setColorAt(0, disabled ? QColor(0x3A, 0x3D, 0x42) : QColor(0xE4, 0xE7, 0xEA));
    g.setColorAt(1, disabled ? QColor(0x2A, 0x2D, 0x31) : QColor(0x9A, 0xA0, 0xA8));
    p.setBrush(g);
    p.setPen(QPen(disabled ? QColor(0x22, 0x24, 0x27) : QColor(0x30, 0x33, 0x38), 1));
    p.drawPath(shape);
    p.setPen(QPen(disabled ? QColor(0x4B, 0x4B, 0x4B) : kAccentDark, 1.4));
    if (horizontalTrack) p.drawLine(QPointF(7, direction == 0 ? 8 : 4), QPointF(7, direction == 0 ? 16 : 12));
    else p.drawLine(QPointF(direction == 2 ? 8 : 4, 7), QPointF(direction == 2 ? 16 : 12, 7));
  }
  // The smooth scale gives edge pixels partial alpha, which the loop below either drops or mixes.
  QImage small = art.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage out = NewImage(w, h, kKey);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      QRgb c = small.pixel(x, y);
      const int a = qAlpha(c);
      // Pixels less than half covered keep the key colour, so the outline has no blended pixels.
      if (a < 128) continue;
      // Un-premultiplied colour over the slider's dark groove.
      const QColor bg(0x0D, 0x0F, 0x11);
      // Mixes by coverage over the groove colour: alpha 200 on 0xE4 over 0x0D gives (228*200 +
      // 13*55) / 255 = 181.
      auto mix = [&](int v, int b) { return (v * a + b * (255 - a)) / 255; };
      out.setPixel(x, y, qRgb(mix(qRed(c), bg.red()), mix(qGreen(c), bg.green()), mix(qBlue(c), bg.blue())));
    }
  }
  // The sampled edge pixel must be the key colour.
  return out;
}

// The normal picture is flat; the other states add a raised frame, and pressed uses the hover face
// with a green glyph.
QImage UpdateToolPicture(QSize size, State s, bool withCount) {
  QImage img = NewImage(size.width(), size.height(), QColor(0x1F, 0x23, 0x27));
  QPainter p(&img);
  Antialias(p);
  // The header band behind the tool.
  QLinearGradient bg(0, 0, 0, size.height());
  bg.setColorAt(0, QColor(0x22, 0x26, 0x2B));
  bg.setColorAt(1, QColor(0x1C, 0x1F, 0x23));
  p.fillRect(img.rect(), bg);
  QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
  QPainterPath shape;
  shape.addRoundedRect(r, 4, 4);
  if (s != kNormal) DrawRaised(p, shape, s == kDown ? kOver : s, false);
  const double g = size.height() * 0.66;
  const QColor c = s == kNormal ? (withCount ? QColor(0xFF, 0xFF, 0xFF) : kGlyph) : (s == kOver ? QColor(0xFF, 0xFF, 0xFF) : QColor(0, 0xFF, 0));
  const double gx = withCount ? size.width() * 0.3 : size.width() / 2.0;
  DrawGlyph(p, "update", QRectF(gx - g / 2, size.height() / 2.0 - g / 2, g, g), c);
  if (withCount) {
    // The badge where the program writes the number of updates.
    const double br = size.height() * 0.34;
    // The badge radius is 34% of the height, set 3 pixels in from the right edge.
    QPointF bc(size.width() - br - 3, size.height() / 2.0);
    p.setBrush(s == kDown ? QColor(0x1F, 0x9A, 0x2A) : QColor(0xD0, 0x30, 0x30));
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 200), 1));
    p.drawEllipse(bc, br, br);
  }
  return img;
}

QImage ColourChangePicture(QSize size, bool twoColour, State s) {
  QImage img = NewImage(size.width(), size.height(), kBg);
  QPainter p(&img);
  Antialias(p);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
  DrawRaised(p, shape, s, false);
  const int n = twoColour ? 2 : 7;
  const QColor cols[7] = {QColor(255, 0, 0), QColor(255, 128, 0), QColor(255, 255, 0), QColor(0, 255, 0),
                          QColor(0, 128, 255), QColor(0, 0, 255), QColor(200, 0, 255)};
  // The bars share the width less 6 pixels each side: 160 wide with seven bars gives about 21.1
  // pixels per bar.
  const double cw = (size.width() - 12.0) / n;
  for (int i = 0; i < n; ++i) {
    QColor c = twoColour ? (i == 0 ? QColor(255, 0, 0) : QColor(0, 128, 255)) : cols[i];
    // A disabled picture darkens each bar colour strongly.
    if (s == kDisable) c = c.darker(350);
    p.setBrush(c);
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.drawRoundedRect(QRectF(6 + i * cw + 1, size.height() * 0.3, cw - 2, size.height() * 0.4), 2, 2);
  }
  return img;
}

// The macro editor's event list icons, 16 x 16 on the key colour: the device of a row (keyboard,
// mouse, delay) and its action (press, release, wait). Drawn large and scaled down like the slider
// arrows, with the edge pixels mixed over the list's dark well.
QImage EventIcon(const std::string& which) {
  // Drawn at 4 times size like the slider arrows; an unknown name gives a picture that is all key
  // colour.
  constexpr int kSize = 16, kScale = 4;
  QImage art(kSize * kScale, kSize * kScale, QImage::Format_ARGB32);
  art.fill(Qt::transparent);
  {
    QPainter p(&art);
    Antialias(p);
    p.scale(kScale, kScale);
    const QColor light(0xC8, 0xCC, 0xD2);
    const QColor clock(0x6C, 0xB4, 0xFF);
    const QColor down(0x3D, 0xDC, 0x4A);
    const QColor up(0xFF, 0xA0, 0x40);
    p.setBrush(Qt::NoBrush);
    if (which == "keyboard") {
      p.setPen(QPen(light, 1.2));
      p.drawRoundedRect(QRectF(1.0, 4.0, 14.0, 8.5), 1.5, 1.5);
      p.setPen(Qt::NoPen);
      p.setBrush(light);
      for (int row = 0; row < 2; ++row)
        for (int k = 0; k < 5; ++k) p.drawRect(QRectF(2.8 + k * 2.2, 5.6 + row * 2.2, 1.3, 1.3));
      p.drawRect(QRectF(4.6, 10.0, 6.8, 1.2));
    } else if (which == "mouse") {
      p.setPen(QPen(light, 1.2));
      p.drawRoundedRect(QRectF(4.0, 1.5, 8.0, 13.0), 4.0, 4.0);
      p.drawLine(QPointF(4.2, 6.5), QPointF(11.8, 6.5));
      p.drawLine(QPointF(8.0, 1.8), QPointF(8.0, 6.5));
    } else if (which == "delay") {
      p.setPen(QPen(clock, 1.3));
      p.drawEllipse(QPointF(8.0, 8.5), 6.0, 6.0);
      p.setPen(QPen(clock, 1.3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8.0, 8.5), QPointF(8.0, 4.8));
      p.drawLine(QPointF(8.0, 8.5), QPointF(10.8, 10.0));
    } else if (which == "down" || which == "up") {
      const bool isDown = which == "down";
      p.setPen(Qt::NoPen);
      p.setBrush(isDown ? down : up);
      QPolygonF arrow;
      if (isDown) {
        arrow << QPointF(6, 1.5) << QPointF(10, 1.5) << QPointF(10, 8) << QPointF(14, 8) << QPointF(8, 14.5)
              << QPointF(2, 8) << QPointF(6, 8);
      } else {
        arrow << QPointF(6, 14.5) << QPointF(10, 14.5) << QPointF(10, 8) << QPointF(14, 8) << QPointF(8, 1.5)
              << QPointF(2, 8) << QPointF(6, 8);
      }
      p.drawPolygon(arrow);
    } else if (which == "wait") {
      p.setPen(QPen(clock, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawLine(QPointF(3.5, 1.8), QPointF(12.5, 1.8));
      p.drawLine(QPointF(3.5, 14.2), QPointF(12.5, 14.2));
      QPolygonF glass;
      glass << QPointF(4.5, 2) << QPointF(11.5, 2) << QPointF(8.7, 8) << QPointF(11.5, 14) << QPointF(4.5, 14)
            << QPointF(7.3, 8);
      p.drawPolygon(glass);
      p.setPen(Qt::NoPen);
      p.setBrush(clock);
      p.drawPolygon(QPolygonF() << QPointF(5.6, 13.4) << QPointF(10.4, 13.4) << QPointF(8, 10.5));
    }
  }
  QImage small = art.scaled(kSize, kSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage out = NewImage(kSize, kSize, kKey);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const QRgb c = small.pixel(x, y);
      const int a = qAlpha(c);
      // This icon cuts at a quarter coverage instead of half, so more of the thin strokes survive.
      if (a < 64) continue;
      auto mix = [&](int v, int b) { return (v * a + b * (255 - a)) / 255; };
      out.setPixel(x, y, qRgb(mix(qRed(c), kWell.red()), mix(qGreen(c), kWell.green()), mix(qBlue(c), kWell.blue())));
    }
  }
  // The top-left pixel tells the program the key colour: the drawings keep clear of it.
  out.setPixel(0, 0, kKey.rgb());
  return out;
}

QImage EditPicture(QSize size) {
  QImage img = NewImage(size.width(), size.height(), kBg);
  QPainter p(&img);
  Antialias(p);
  p.setBrush(kWell);
  p.setPen(QPen(kWellBorder, 1));
  p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
  p.setPen(QPen(kAccentDark, 1));
  p.drawLine(QPointF(3, size.height() - 2.5), QPointF(size.width() - 3, size.height() - 2.5));
  return img;
}

// The model string picks the drawing: one model gets the rotated mouse with its lit logo, another
// the keyboard, and any other the hub with lit LEDs.
QImage DevicePicture(QSize size, const std::string& model) {
  QImage img = NewImage(size.width(), size.height(), QColor(0x11, 0x13, 0x15));
  QPainter p(&img);
  Antialias(p);
  // A soft floor light under the product.
  QRadialGradient glow(QPointF(size.width() / 2.0, size.height() * 0.85), size.width() * 0.5);
  glow.setColorAt(0, QColor(0x1E, 0x3A, 0x22));
  glow.setColorAt(1, QColor(0x11, 0x13, 0x15));
  p.fillRect(img.rect(), glow);
  const double w = size.width(), h = size.height();
  if (model == "Tavik") {
    // The mouse lies on its side in the header: draw it rotated a little.
    QRectF m(w / 2 - h * 0.33, h * 0.06, h * 0.66, h * 0.9);
    // Translating to the centre, rotating and translating back turns the mouse about its own
    // centre.
    p.translate(m.center());
    p.rotate(-18);
    p.translate(-m.center());
    DrawMouse(p, m, true);
    p.setBrush(kAccent);
    p.setPen(Qt::NoPen);
    p.drawPath(MouseLogo(m));
  } else if (model == "Quorl") {
    DrawKeyboardMini(p, QRectF(w * 0.04, h * 0.22, w * 0.92, h * 0.56));
  } else {
    DrawHub(p, QRectF(w * 0.12, h * 0.2, w * 0.76, h * 0.6), true);
  }
  return img;
}

// Draws the step over a kBg background at the full picture size.
QImage CalibrationPicture(QSize size, const std::string& step, State s) {
  QImage img = NewImage(size.width(), size.height(), kBg);
  QPainter p(&img);
  DrawCalibrationStep(p, QRectF(0, 0, size.width(), size.height()), step, s);
  return img;
}

}  // namespace

// Returns file names, relative to the skin folder, paired with their images; sizes come from the
// layouts so each picture fits the element it replaces.
std::vector<ExtraPicture> RenderExtraPictures(const std::vector<SurfaceLayout>& surfaces) {
  std::vector<ExtraPicture> out;
  out.push_back({"ScrollBar.bmp", ScrollBarSheet()});
  const char* dirs[4] = {"up", "down", "left", "right"};
  // The index d is also the direction SliderArrow draws, so the names and arrows match.
  for (int d = 0; d < 4; ++d) {
    out.push_back({std::string("scroll_arrow_") + dirs[d] + ".bmp", SliderArrow(d, false)});
    out.push_back({std::string("scroll_arrow_") + dirs[d] + "_dis.bmp", SliderArrow(d, true)});
  }
  // When the main layout or its element is missing, the fallback size is used.
  const QSize tool = ElementSize(surfaces, "skin_main.ini", "Update Tool", QSize(48, 28));
  const char* states[3] = {"normal", "over", "down"};
  for (int s = 0; s < 3; ++s) {
    out.push_back({std::string("Main_UpdateToolButton_") + states[s] + ".bmp", UpdateToolPicture(tool, static_cast<State>(s), false)});
    out.push_back({std::string("Main_UpdateToolButton-1_") + states[s] + ".bmp", UpdateToolPicture(tool, static_cast<State>(s), true)});
  }
  const QSize device = ElementSize(surfaces, "skin_main.ini", "Device Image", QSize(200, 110));
  for (const char* model : {"Tavik", "Quorl", "Brisel"}) {
    out.push_back({std::string(model) + "\\Device_Image.bmp", DevicePicture(device, model)});
  }
  // The macro editor's edits share one size on every face.
  QSize repeat = ElementSize(surfaces, "skin_macro_manager.ini", "Edit_Times", QSize(56, 22));
  // The repeat and delay edits each take their own element size, with the same fallback.
  QSize delay = ElementSize(surfaces, "skin_macro_manager.ini", "Edit_Fixed_Delay", QSize(56, 22));
  out.push_back({"Macro_RepeatEdit.bmp", EditPicture(repeat)});
  out.push_back({"Macro_DelayEdit.bmp", EditPicture(delay)});
  // The event list's row icons.
  for (const char* icon : {"Keyboard", "Mouse", "Delay", "Down", "Up", "Wait"}) {
    std::string word = icon;
    // The file name keeps the capital letter; EventIcon matches on lowercase words.
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.push_back({std::string("Macro_Icon_") + icon + ".bmp", EventIcon(word)});
  }
  // Both colour-change sets share the size of one backlight element.
  const QSize change = ElementSize(surfaces, "Quorl\\skin_backlight.ini", "Color Change", QSize(160, 28));
  const char* allStates[4] = {"normal", "over", "down", "disable"};
  for (int s = 0; s < 3; ++s) {
    out.push_back({std::string("Quorl\\Backlight_1_color1_") + allStates[s] + ".bmp", ColourChangePicture(change, true, static_cast<State>(s))});
  }
  for (int s = 0; s < 4; ++s) {
    out.push_back({std::string("Quorl\\Backlight_color_") + allStates[s] + ".bmp", ColourChangePicture(change, false, static_cast<State>(s))});
  }
  // The keyboard's two-colour "1" and "2" lie where swatches 2 and 4 have their frames: a plain
  // face for under them, and the frames in each state to put back for the seven swatches.
  for (const auto& L : surfaces) {
    if (L.file != "Quorl\\skin_backlight.ini") continue;
    // The whole backlight surface is rendered again here, then cropped.
    const SurfaceImages faces = RenderSurface(L);
    for (int n = 1; n <= 2; ++n) {
      // A caption that the layout lacks is skipped, so its five pictures are not made.
      const LayoutElement* e = L.Find("Basic Color A" + std::to_string(n) + " Caption");
      if (!e) continue;
      const QRect r(e->x, e->y, e->w, e->h);
      const std::string stem = "Quorl\\Backlight_number" + std::to_string(n) + "_";
      // QImage::copy with a rectangle crops the element's area from each rendered state.
      out.push_back({stem + "plain.bmp", faces.hide.copy(r)});
      out.push_back({stem + "normal.bmp", faces.normal.copy(r)});
      out.push_back({stem + "over.bmp", faces.over.copy(r)});
      out.push_back({stem + "down.bmp", faces.down.copy(r)});
      out.push_back({stem + "disable.bmp", faces.disable.copy(r)});
    }
  }
  const QSize area = ElementSize(surfaces, "Tavik\\skin_calibration.ini", "BUTTON_CHANGE_AREA", QSize(300, 170));
  // Four steps in three states give twelve pictures, named after the step and the state.
  for (const char* step : {"P1", "P2", "P3", "P3Fail"}) {
    for (int s = 0; s < 3; ++s) {
      out.push_back({std::string("Tavik\\SurfaceCalibrationBtn") + step + "_" + states[s] + ".bmp",
                     CalibrationPicture(area, step, static_cast<State>(s))});
    }
  }
  return out;
}

// ------------------------------------------------------------------ icons

// The icon as a few shapes, so that the PNG sizes and the SVG agree: a dark rounded square, a
// ring of light in the accent colour with three bands of light inside it; without a device the
// ring is grey and crossed out.
namespace {
// The colours shared by RenderIcon and IconSvg, so that the raster and vector icons agree.
struct IconColours {
  QColor ring, band, slash;
};
// A plugged-in icon gets an invalid slash colour, which is only read when the icon is unplugged.
IconColours ColoursFor(bool unplugged) {
  if (unplugged) return {QColor(0x80, 0x80, 0x80), QColor(0x60, 0x60, 0x60), QColor(0xE0, 0x40, 0x40)};
  return {kAccent, QColor(0xC0, 0xFF, 0xC0), QColor()};
}
}  // namespace

// Draws on a 64-unit grid scaled to the requested size: 16 pixels gives a scale of 0.25, so the
// ring of radius 19 comes out at 4.75 pixels.
QImage RenderIcon(int size, bool unplugged) {
  QImage img(size, size, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  Antialias(p);
  p.scale(size / 64.0, size / 64.0);
  const IconColours c = ColoursFor(unplugged);
  QLinearGradient bg(0, 0, 0, 64);
  bg.setColorAt(0, QColor(0x2A, 0x2E, 0x34));
  bg.setColorAt(1, QColor(0x12, 0x14, 0x17));
  p.setBrush(bg);
  p.setPen(QPen(QColor(0x50, 0x56, 0x5E), 1.5));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(c.ring, 5));
  p.drawEllipse(QPointF(32, 32), 19, 19);
  p.setPen(QPen(c.band, 3, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 3; ++i) {
    const double y = 24 + i * 8;
    QPainterPath w;
    w.moveTo(22, y);
    w.cubicTo(27, y - 4, 37, y + 4, 42, y);
    p.drawPath(w);
  }
  if (unplugged) {
    p.setPen(QPen(c.slash, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 50), QPointF(50, 14));
  }
  return img;
}

// Writes the same shapes as RenderIcon in SVG with the same coordinates; QColor::name gives the
// "#rrggbb" form SVG uses.
std::string IconSvg(bool unplugged) {
  const IconColours c = ColoursFor(unplugged);
  char buf[4096];
  std::string bands;
  for (int i = 0; i < 3; ++i) {
    const int y = 24 + i * 8;
    char b[256];
    // Each band is one cubic path with the same control points as the raster bands.
    std::snprintf(b, sizeof b, "  <path d=\"M22 %d C27 %d 37 %d 42 %d\" fill=\"none\" stroke=\"%s\" stroke-width=\"3\" stroke-linecap=\"round\"/>\n",
                  y, y - 4, y + 4, y, c.band.name().toStdString().c_str());
    bands += b;
  }
  std::string slash;
  if (unplugged) {
    slash = "  <line x1=\"14\" y1=\"50\" x2=\"50\" y2=\"14\" stroke=\"" + c.slash.name().toStdString() +
            "\" stroke-width=\"5\" stroke-linecap=\"round\"/>\n";
  }
  // The ring colour, the band paths and the optional slash are placed into the document template
  // in that order.
  std::snprintf(buf, sizeof buf,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
                "  <defs><linearGradient id=\"bg\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
                "<stop offset=\"0\" stop-color=\"#2a2e34\"/><stop offset=\"1\" stop-color=\"#121417\"/></linearGradient></defs>\n"
                "  <rect x=\"2\" y=\"2\" width=\"60\" height=\"60\" rx=\"12\" fill=\"url(#bg)\" stroke=\"#50565e\" stroke-width=\"1.5\"/>\n"
                "  <circle cx=\"32\" cy=\"32\" r=\"19\" fill=\"none\" stroke=\"%s\" stroke-width=\"5\"/>\n"
                "%s%s</svg>\n",
                c.ring.name().toStdString().c_str(), bands.c_str(), slash.c_str());
  // The character buffer becomes the returned std::string here, up to its terminating zero.
  return buf;
}

}  // namespace merovane::skinset

// The skin engine: drawing elements of every kind into the canvas and presenting it.
#include "skin/skin.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>

#include "skin/skin_image.h"
#include "skin/skin_internal.h"

namespace merovane {
using namespace skin_detail;

// ---------------------------------------------------------------- drawing

int TSkin::ChooseBitmap(const TSkinButton& e, const TSkinHitState& state) const {
  // Each state falls back to the Normal picture when its own picture is not loaded; this lambda is
  // used only for Hide and Disable, so Over and Down are returned as they are.
  auto orNormal = [this](int index) { return HasPicture(index) ? index : kNormal; };
  if (!e.visible) return orNormal(kHide);
  // Selection is checked before enabled, so a selected element that is disabled or not armed still
  // shows Down unless it is exempt or its selection hides it.
  if (e.selected && !e.exemptFromSelected && !e.selectionHidesSelected) return kDown;
  // Order inside: not hovered gives Normal, hovered and pressed gives Down, a latch with
  // noHoverImage stays Normal on plain hover, and any other hover gives Over.
  if (e.enabled && e.Armed()) {
    if (!state.hover) return kNormal;
    if (state.pressed) return kDown;
    if (e.kind == kSkinLatch && e.noHoverImage) return kNormal;
    return kOver;
  }
  return orNormal(kDisable);
}

// Grows one pending rectangle to the bounding box of every area marked since the last Present;
// e.g. {0,0,10,10} then {20,5,30,15} gives {0,0,30,15}. Right and bottom are exclusive, as the row
// loops below use them.
void TSkin::MarkDirty(const SkinRect& area) {
  SkinRect r = Intersect(area, canvas_.width(), canvas_.height());
  // An area wholly off the canvas leaves both the rectangle and dirty_ unchanged.
  if (r.Empty()) return;
  if (dirtyRect_.Empty()) {
    dirtyRect_ = r;
  } else {
    dirtyRect_.left = std::min(dirtyRect_.left, r.left);
    dirtyRect_.top = std::min(dirtyRect_.top, r.top);
    dirtyRect_.right = std::max(dirtyRect_.right, r.right);
    dirtyRect_.bottom = std::max(dirtyRect_.bottom, r.bottom);
  }
  dirty_ = true;
}

// Copies the state picture onto the canvas at the same coordinates, row by row, three bytes per
// pixel; clipping first keeps every scanLine and pixel offset inside the canvas.
void TSkin::CopyRect(int state, const SkinRect& area) {
  SkinRect r = Intersect(area, canvas_.width(), canvas_.height());
  if (r.Empty()) return;
  const PixelSource from = SourceFor(state, r);
  if (!from.image) return;  // a missing Over or Down picture leaves what is there
  MarkDirty(r);
  for (int y = r.top; y < r.bottom; ++y) std::copy_n(from.At(r.left, y), r.Width() * 3, canvas_.scanLine(y) + r.left * 3);
}

// Edges are computed from the unclipped element rectangle so the slant stays the same when the
// element runs off the canvas; each row is then cut to the clipped area, and a row whose edges
// cross copies nothing.
void TSkin::CopySlanted(int state, const TSkinButton& e) {
  const SkinRect& er = e.elementRect;
  SkinRect r = Intersect(er, canvas_.width(), canvas_.height());
  if (r.Empty()) return;
  const PixelSource from = SourceFor(state, r);
  if (!from.image) return;
  MarkDirty(r);
  for (int y = r.top; y < r.bottom; ++y) {
    int l = std::max(r.left, SlantEdge(er.left, e.slantLeft, er.bottom, er.Height(), y));
    int rt = std::min(r.right, SlantEdge(er.right, e.slantRight, er.bottom, er.Height(), y));
    if (rt > l) std::copy_n(from.At(l, y), (rt - l) * 3, canvas_.scanLine(y) + l * 3);
  }
}

// Disabled or unarmed wins over everything; only the main area's hover and press state is looked
// at, not the spinner arrows.
int TSkin::StyleIndex(const TSkinButton& e) const {
  if (!e.enabled || !e.Armed()) return kSkinStyleDisabled;
  if (e.selected && !e.selectionHidesSelected) return kSkinStylePressed;
  if (e.main.state.hover && e.main.state.pressed) return kSkinStylePressed;
  if (e.main.state.hover) return kSkinStyleHover;
  return kSkinStyleNormal;
}

QFont TSkin::FontFor(const TSkinTextStyle& style) const {
  QFont f = font_;
  // Sizes outside 1 to 200 points are clamped rather than refused.
  f.setPointSize(std::clamp(style.size, 1, 200));
  f.setBold(style.style & kSkinBold);
  f.setItalic(style.style & kSkinItalic);
  f.setUnderline(style.style & kSkinUnderline);
  f.setStrikeOut(style.style & kSkinStrikeOut);
  return f;
}

void TSkin::DrawCaption(TSkinButton&, const SkinRect& area, const QString& text, const TSkinTextStyle& style,
                        int alignment, bool wordWrap) {
  // An empty caption or area marks nothing dirty.
  if (text.isEmpty() || area.Empty()) return;
  MarkDirty(area);
  QPainter painter(&canvas_);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  QFont f = FontFor(style);
  painter.setFont(f);
  painter.setPen(ToQColor(style.colour));
  painter.setClipRect(ToQRect(area));
  QRect r = ToQRect(area);
  int horizontal = Qt::AlignHCenter;
  // Negative alignment is left with a 4 pixel inset, positive is right with the same inset, zero
  // is centred.
  if (alignment < 0) {
    r.setLeft(r.left() + 4);
    horizontal = Qt::AlignLeft;
  } else if (alignment > 0) {
    r.setRight(r.right() - 4);
    horizontal = Qt::AlignRight;
  }
  QFontMetrics fm(f, &canvas_);
  if (!wordWrap) {
    // A single line is cut with an ellipsis at the right to fit the inset width.
    QString shown = fm.elidedText(text, Qt::ElideRight, std::max(0, r.width()));
    painter.drawText(r, horizontal | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  } else {
    QRect needed = fm.boundingRect(r, horizontal | Qt::AlignTop | Qt::TextWordWrap, text);
    // Wrapped text is centred by moving its top down half the spare height: area 40 high, text 16
    // high, top moves 12. Text taller than the area starts at the top and the clip cuts the rest.
    int free = r.height() - needed.height();
    if (free > 0) r.setTop(r.top() + free / 2);
    painter.drawText(r, horizontal | Qt::AlignTop | Qt::TextWordWrap, text);
  }
}

void TSkin::TintArea(const TSkinButton& e, const SkinRect& area) {
  // A strength outside 0 to 255 falls back to 100.
  const int s = (e.strength >= 0 && e.strength <= 255) ? e.strength : 100;
  const QImage& mask = Image(kColorMask);
  // The colour mask decides which pixels are tinted only when it covers the whole canvas;
  // otherwise each canvas pixel tests itself, with a looser darkness limit.
  const bool useMask = !mask.isNull() && mask.width() >= canvas_.width() && mask.height() >= canvas_.height();
  const int limit = useMask ? 10 : 50;
  const int c[3] = {static_cast<int>(e.colour & 0xFF), static_cast<int>((e.colour >> 8) & 0xFF),
                    static_cast<int>((e.colour >> 16) & 0xFF)};
  SkinRect r = Intersect(area, canvas_.width(), canvas_.height());
  MarkDirty(r);
  for (int y = r.top; y < r.bottom; ++y) {
    uchar* row = canvas_.scanLine(y);
    const uchar* test = useMask ? mask.constScanLine(y) : row;
    for (int x = r.left; x < r.right; ++x) {
      const uchar* t = test + x * 3;
      if (t[0] <= limit && t[1] <= limit && t[2] <= limit) {
        uchar* p = row + x * 3;
        // Blends by s/256: s 100, colour 200, pixel 50 gives (20000 + 7750) >> 8 = 108.
        for (int i = 0; i < 3; ++i) p[i] = static_cast<uchar>((s * c[i] + (255 - s) * p[i]) >> 8);
      }
    }
  }
}

void TSkin::DrawSwatch(TSkinButton& e) {
  SkinRect r = Intersect(e.textArea, canvas_.width(), canvas_.height());
  if (r.Empty()) return;
  MarkDirty(r);
  // A disabled swatch shows its colour dimmed towards grey, so that it does not look clickable.
  uint32_t colour = e.colour;
  if (!(e.enabled && e.Armed()) && colour != kSkinNoColour) {
    uint32_t dim = 0;
    // Each channel becomes (v + 0x60) / 3, so 0xFF becomes 117 and 0 becomes 32.
    for (int c = 0; c < 3; ++c) dim |= ((((colour >> (8 * c)) & 0xFF) + 0x60) / 3) << (8 * c);
    colour = dim;
  }
  if (e.rainbow) {
    // A hue sweep red -> blue -> green -> red over the first row, repeated on every row.
    const int w = e.textArea.Width();
    // About 256 steps per segment spread over three segments of the width: a width of 96 gives
    // step 8, so the segment advances roughly every 32 pixels. A segment past 2 repeats the first
    // branch.
    const double step = 768.0 / std::max(1, w);
    double running = 0;
    int segment = 0;
    std::vector<uint32_t> row(static_cast<size_t>(std::max(1, w)));
    for (int i = 0; i < w; ++i) {
      int v = std::clamp(static_cast<int>(running), 0, 255);
      uint32_t colour;
      if (segment == 1) colour = (static_cast<uint32_t>(v) << 8) | (static_cast<uint32_t>(255 - v) << 16);
      else if (segment == 2) colour = static_cast<uint32_t>(v) | (static_cast<uint32_t>(255 - v) << 8);
      else colour = static_cast<uint32_t>(255 - v) | (static_cast<uint32_t>(v) << 16);
      row[static_cast<size_t>(i)] = colour;
      running += step;
      if (running > 255) {
        running -= 255;
        ++segment;
      }
    }
    for (int y = r.top; y < r.bottom; ++y) {
      // r lies inside textArea, so x - textArea.left indexes the row built for the full width.
      for (int x = r.left; x < r.right; ++x) SetPixel(canvas_, x, y, row[static_cast<size_t>(x - e.textArea.left)]);
    }
  } else if (e.pictureMode) {
    for (int y = r.top; y < r.bottom; ++y) {
      uchar* line = canvas_.scanLine(y);
      for (int x = r.left; x < r.right; ++x) {
        const uchar* p = line + x * 3;
        // Only near-white pixels (all channels at least 230) take the colour, leaving the rest of
        // the drawn picture as it is.
        if (p[0] >= 230 && p[1] >= 230 && p[2] >= 230) SetPixel(canvas_, x, y, colour);
      }
    }
  } else if (e.colour != kSkinNoColour) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) SetPixel(canvas_, x, y, colour);
    }
  }
}

void TSkin::DrawProgress(TSkinButton& e) {
  // The Normal picture is the empty trough that the fill is drawn over.
  CopyRect(kNormal, e.elementRect);
  const int range = std::max(1, e.maximum - e.minimum);
  // Percentage rounded up in 64 bits: minimum 0, maximum 200, position 1 gives (100 + 199) / 200 =
  // 1. A maximum not above the minimum counts as a range of 1.
  int f = static_cast<int>(std::clamp<int64_t>((int64_t{e.position} - e.minimum) * 100 + range - 1, INT32_MIN, INT32_MAX) / range);
  f = std::clamp(f, 0, 100);
  const SkinRect& hit = e.main.rect;
  const bool vertical = hit.Height() > hit.Width();
  const int length = vertical ? hit.Height() : hit.Width();
  // Length 150 at 33 percent fills 150 - 67 * 150 / 100 = 50 pixels.
  const int filled = length - (100 - f) * length / 100;
  SkinRect part = hit;
  // The fill grows from the left or the bottom; reversed, from the right or the top.
  if (!vertical) {
    if (e.reversed) part.left = hit.right - filled;
    else part.right = hit.left + filled;
  } else {
    if (e.reversed) part.bottom = hit.top + filled;
    else part.top = hit.bottom - filled;
  }
  // Above the threshold the fill uses Over, otherwise Down.
  if (filled > 0) CopyRect(f > e.threshold ? kOver : kDown, part);

  if (e.caption.isEmpty() || !e.visible || hit.Empty()) return;
  const TSkinTextStyle& style = e.styles[StyleIndex(e)];
  MarkDirty(hit);
  QPainter painter(&canvas_);
  QFont font = FontFor(style);
  painter.setFont(font);
  painter.setClipRect(ToQRect(hit));
  QRect r = ToQRect(hit);
  const int flags = Qt::AlignCenter | Qt::TextSingleLine;
  // Drawing the caption first in the inverted colour at four diagonal offsets gives it an outline
  // readable over both trough and fill.
  painter.setPen(ToQColor(style.colour ^ 0xFFFFFF));
  const QPoint offsets[4] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  for (const QPoint& o : offsets) painter.drawText(r.translated(o), flags, e.caption);
  painter.setPen(ToQColor(style.colour));
  painter.drawText(r, flags, e.caption);
}

void TSkin::DrawSlider(TSkinButton& e) {
  const bool enabled = e.enabled && e.Armed();
  // A disabled slider shows its disabled groove but keeps its thumb: its value stays readable.
  CopyRect(enabled ? kNormal : ChooseBitmap(e, e.main.state), e.track);
  if (e.thumb.rect.Empty()) return;  // an empty range has no thumb and no highlight
  const bool filled = enabled || e.alwaysFilled;
  if (filled) {
    SkinRect hl;
    const int hw = e.highlightX2 - e.highlightX1, hh = e.highlightY2 - e.highlightY1;
    QPoint corner = e.useThumb ? QPoint(e.thumb.rect.left, e.thumb.rect.top) : e.thumbPoint;
    // Without a highlight box the highlight is the track up to the thumb's middle, or up to
    // thumbPoint when no thumb picture is used.
    if (hw <= 0 || hh <= 0) {
      hl = e.track;
      if (!e.vertical) {
        hl.right = e.useThumb ? e.thumb.rect.left + e.thumb.rect.Width() / 2 : e.thumbPoint.x();
      } else {
        hl.bottom = e.useThumb ? e.thumb.rect.top + e.thumb.rect.Height() / 2 : e.thumbPoint.y();
      }
    } else {
      // Directions 1 and 3 place the box above the thumb corner instead of below it.
      int dy = (e.direction == 1 || e.direction == 3) ? -e.highlightY1 : e.highlightY1;
      hl.left = corner.x() + e.highlightX1;
      hl.top = corner.y() + dy;
      hl.right = hl.left + hw;
      hl.bottom = hl.top + hh;
    }
    CopyRect(kDown, hl);
  }
  if (!e.useThumb || e.thumb.rect.Empty()) return;
  const bool disabled = !enabled;
  const QImage* pic = &arrows_[e.direction][disabled ? 1 : 0];
  uint32_t key = arrowKeys_[e.direction][disabled ? 1 : 0];
  // A missing disabled thumb picture falls back to the enabled one.
  if (disabled && pic->isNull()) {
    pic = &arrows_[e.direction][0];
    key = arrowKeys_[e.direction][0];
  }
  if (pic->isNull()) return;
  MarkDirty(SkinRect{e.thumb.rect.left, e.thumb.rect.top, e.thumb.rect.left + pic->width(),
                     e.thumb.rect.top + pic->height()});
  // Pixels equal to the picture's key colour are skipped so the groove shows through; each pixel
  // is clipped to the canvas on its own.
  for (int py = 0; py < pic->height(); ++py) {
    int y = e.thumb.rect.top + py;
    if (y < 0 || y >= canvas_.height()) continue;
    for (int px = 0; px < pic->width(); ++px) {
      int x = e.thumb.rect.left + px;
      if (x < 0 || x >= canvas_.width()) continue;
      uint32_t c = PixelColour(*pic, px, py);
      if (c != key) SetPixel(canvas_, x, y, c);
    }
  }
}

void TSkin::DrawCompanion(TSkinButton& e) {
  if (e.companionArea.Empty()) return;
  TSkinButton* comp = Companion(e);
  int from;
  // Unlike ChooseBitmap this ignores arming and never uses the Hide or Disable pictures.
  if (e.selected && !(comp && comp->exemptFromSelected)) from = kDown;
  else if (!e.enabled || !e.main.state.hover) from = kNormal;
  else if (e.main.state.pressed) from = kDown;
  else from = kOver;
  CopyRect(from, e.companionArea);
  if (e.kind == kSkinTinted) TintArea(e, e.companionArea);
  if (comp && !comp->caption.isEmpty()) {
    // The companion's caption uses the style index of e, so it follows e's hover and press.
    DrawCaption(*comp, comp->textArea, comp->caption, comp->styles[StyleIndex(e)], comp->alignment, comp->wordWrap);
  }
}

void TSkin::DrawElement(TSkinButton& e, bool forceHidden) {
  if (e.kind == kSkinPicture) return;
  // A hidden element is drawn only when asked; ChooseBitmap then yields its Hide picture.
  if (!e.visible && !e.drawWhenHidden && !forceHidden) return;
  const int from = ChooseBitmap(e, e.main.state);
  if (e.slantLeft != 0 || e.slantRight != 0) CopySlanted(from, e);
  else CopyRect(from, e.elementRect);

  // Later steps paint over earlier ones: background, kind parts, caption, swatch, tint, companion.
  // captionDone stops the spinner and progress captions from being drawn twice.
  bool captionDone = false;
  switch (e.kind) {
    case kSkinSpinner:
      // Each spinner arrow picks its picture from its own hover state.
      CopyRect(kNormal, e.valueArea.rect);
      CopyRect(ChooseBitmap(e, e.upArea.state), e.upArea.rect);
      CopyRect(ChooseBitmap(e, e.downArea.state), e.downArea.rect);
      if (e.visible) DrawCaption(e, e.textArea, e.caption, e.styles[StyleIndex(e)], 0, false);
      captionDone = true;
      break;
    case kSkinSlider:
      DrawSlider(e);
      break;
    case kSkinProgress:
      // Hidden, it shows the Hide picture alone: no trough and no fill left behind.
      if (e.visible) DrawProgress(e);
      captionDone = true;
      break;
    default:
      break;
  }
  if (!captionDone && e.visible) {
    DrawCaption(e, e.textArea, e.caption, e.styles[StyleIndex(e)], e.alignment, e.wordWrap);
  }
  if (e.kind == kSkinSwatch && e.visible) DrawSwatch(e);
  if (e.kind == kSkinTinted) TintArea(e, e.main.rect);
  DrawCompanion(e);
  dirty_ = true;
}

void TSkin::Redraw(const std::string& name, bool refit) {
  for (auto& e : elements_) {
    // An empty name redraws every element; otherwise only the first element of that name.
    if (!name.empty() && e.name != name) continue;
    // Refitting runs before drawing so the new hit area is what gets drawn.
    if (refit && e.fitToText) FitHitArea(e, e.caption);
    DrawElement(e);
    if (!name.empty()) break;
  }
  Present(false);
}

void TSkin::Present(bool force) {
  if (!force && !dirty_) return;
  // Forced, the whole canvas is shown even when nothing changed.
  QRect changed = force ? canvas_.rect() : ToQRect(dirtyRect_);
  if (view_) view_->ShowCanvas(canvas_, changed);
  // The pending state is cleared even without a view, so those changes are not shown later.
  dirty_ = false;
  dirtyRect_ = SkinRect{};
}

void TSkin::RedrawAndPresent(TSkinButton& e) {
  DrawElement(e);
  Present(false);
}

}  // namespace merovane

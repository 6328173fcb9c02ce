#include "skin/skin.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>

#include "skin/skin_image.h"

namespace merovane {
namespace {

enum { kNormal = 0, kOver, kDown, kDisable, kHide, kColorMask };

const char* const kArrowFiles[4][2] = {
    {"scroll_arrow_up.bmp", "scroll_arrow_up_dis.bmp"},
    {"scroll_arrow_down.bmp", "scroll_arrow_down_dis.bmp"},
    {"scroll_arrow_left.bmp", "scroll_arrow_left_dis.bmp"},
    {"scroll_arrow_right.bmp", "scroll_arrow_right_dis.bmp"}};

// Edge of a slanted element at row y: the shift shrinks linearly from the top row to the bottom.
int SlantEdge(int edge, int shift, int bottom, int height, int y) {
  if (shift == 0 || height <= 0) return edge;
  float ratio = static_cast<float>(shift) / static_cast<float>(height);
  return edge + static_cast<int>(static_cast<float>(bottom - y) * ratio + 0.5f);
}

SkinRect Intersect(const SkinRect& a, int w, int h) {
  return SkinRect{std::max(a.left, 0), std::max(a.top, 0), std::min(a.right, w), std::min(a.bottom, h)};
}

QRect ToQRect(const SkinRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

void SetPixel(QImage& image, int x, int y, uint32_t colour) {
  uchar* p = image.scanLine(y) + x * 3;
  p[0] = colour & 0xFF;
  p[1] = (colour >> 8) & 0xFF;
  p[2] = (colour >> 16) & 0xFF;
}

QColor ToQColor(uint32_t colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

}  // namespace

QRegion BuildWindowShape(const QImage& mask, uint32_t transparent) {
  QRegion region;
  if (mask.isNull()) return region;
  QImage rgb = mask.format() == QImage::Format_RGB888 ? mask : mask.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < rgb.height(); ++y) {
    int runStart = -1;
    for (int x = 0; x <= rgb.width(); ++x) {
      bool inside = x < rgb.width() && PixelColour(rgb, x, y) != (transparent & 0xFFFFFF);
      if (inside && runStart < 0) runStart = x;
      if (!inside && runStart >= 0) {
        region += QRect(runStart, y, x - runStart, 1);
        runStart = -1;
      }
    }
  }
  return region;
}

TSkin::TSkin(SkinContext& context, SkinView* view, SkinClickHandler handler)
    : context_(context), view_(view), handler_(std::move(handler)), alive_(std::make_shared<bool>(true)) {}

TSkin::~TSkin() {
  *alive_ = false;
  StopHoverTimer();
  if (view_) {
    view_->HookMouse(nullptr);
    view_->CancelHint();
    view_->ShowSelection(nullptr);
  }
}

std::unique_ptr<TSkin> TSkin::CreateSkin(SkinContext& context, const std::filesystem::path& folder,
                                         const std::string& file, SkinView* view, SkinClickHandler handler,
                                         int left, int top, int maxWidth, int maxHeight) {
  std::filesystem::path full = SkinPath(folder, file);
  auto def = ReadSkinDefinition(full);
  if (!def) return nullptr;
  std::filesystem::path base = full.parent_path();
  auto load = [&](const std::string& name) {
    return name.empty() ? QImage() : LoadSkinImage(SkinPath(base, name), maxWidth, maxHeight);
  };
  QImage normal = load(def->normal);
  if (normal.isNull()) return nullptr;

  std::unique_ptr<TSkin> skin(new TSkin(context, view, std::move(handler)));
  skin->images_[kNormal] = normal;
  // A state image of another size than Normal (a user's own picture) is cut to Normal's size or
  // padded with Normal's pixels, so every state covers the face and nothing reads past an edge.
  auto fit = [&normal](QImage image) {
    if (image.isNull() || image.size() == normal.size()) return image;
    QImage out = normal.copy();
    const int w = std::min(image.width(), normal.width()), h = std::min(image.height(), normal.height());
    for (int y = 0; y < h; ++y) std::copy_n(image.constScanLine(y), w * 3, out.scanLine(y));
    return out;
  };
  skin->images_[kOver] = fit(load(def->over));
  skin->images_[kDown] = fit(load(def->down));
  skin->images_[kDisable] = fit(load(def->disable));
  skin->images_[kHide] = fit(load(def->hide));
  skin->images_[kColorMask] = load(def->colorMask);
  if (!def->mask.empty()) skin->maskFile_ = SkinPath(base, def->mask);

  for (int d = 0; d < 4; ++d) {
    for (int s = 0; s < 2; ++s) {
      QImage& pic = skin->arrows_[d][s];
      pic = LoadSkinImage(folder / kArrowFiles[d][s]);
      if (pic.isNull()) continue;
      // The arrow's transparent colour is taken from the middle of the edge it points away from.
      int w = pic.width(), h = pic.height();
      QPoint at[4] = {QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, 0), QPoint(w / 2, h - 1)};
      skin->arrowKeys_[d][s] = PixelColour(pic, at[d].x(), at[d].y());
    }
  }

  const int width = normal.width(), height = normal.height();
  auto clampCoord = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 28), 1 << 28)); };
  for (const SkinElementLine& line : def->elements) {
    TSkinButton e;
    e.name = line.name;
    SkinRect r;
    r.left = clampCoord(int64_t{line.x} + def->offsetX);
    r.top = clampCoord(int64_t{line.y} + def->offsetY);
    r.right = clampCoord(int64_t{r.left} + line.w);
    r.bottom = clampCoord(int64_t{r.top} + line.h);
    r.right = std::min(r.right, width - 1);
    r.bottom = std::min(r.bottom, height - 1);
    e.elementRect = r;
    e.main.rect = r;
    e.textArea = r;
    e.backColour = PixelColour(normal, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    for (auto& st : e.styles) st.colour = e.backColour ^ 0xFFFFFF;
    if (line.p5 != kSkinAbsentShift) {
      if (line.p7 < 0 && line.p8 < 0) {
        e.slantLeft = line.p5;
        e.slantRight = line.p6 == kSkinAbsentShift ? line.p5 : line.p6;
        if (e.slantLeft > 0) e.textArea.left += e.slantLeft;
        if (e.slantRight < 0) e.textArea.right += e.slantRight;
      } else {
        if (line.p7 > 0 && line.p5 >= r.left && int64_t{line.p5} + line.p7 <= r.right) {
          e.textArea.left = line.p5;
          e.textArea.right = line.p5 + line.p7;
        }
        if (line.p8 > 0 && line.p6 >= r.top && int64_t{line.p6} + line.p8 <= r.bottom) {
          e.textArea.top = line.p6;
          e.textArea.bottom = line.p6 + line.p8;
        }
      }
    }
    e.oneShot = line.OneShot();
    skin->elements_.push_back(std::move(e));
  }

  skin->canvas_ = normal.copy();
  // Captions are measured as on the desktop the skins are drawn for: 96 pixels per inch.
  skin->canvas_.setDotsPerMeterX(3780);
  skin->canvas_.setDotsPerMeterY(3780);
  skin->font_ = QFont(context.fontName);
  skin->font_.setPointSize(8);
  skin->charset_ = context.charset;
  if (view) {
    view->PlacePicture(QPoint(left, top), skin->canvas_.size());
    view->SetHandCursor(false);
    view->HookMouse(skin.get());
  }
  skin->dirty_ = true;
  skin->Present(true);
  return skin;
}

TSkinButton* TSkin::FindElement(const std::string& name) {
  for (auto& e : elements_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

TSkinButton* TSkin::Companion(const TSkinButton& e) {
  return e.companion.empty() ? nullptr : FindElement(e.companion);
}

// ---------------------------------------------------------------- drawing

const QImage* TSkin::ChooseBitmap(const TSkinButton& e, const TSkinHitState& state) const {
  auto orNormal = [this](int index) { return images_[index].isNull() ? &images_[kNormal] : &images_[index]; };
  if (!e.visible) return orNormal(kHide);
  if (e.selected && !e.exemptFromSelected && !e.selectionHidesSelected) return &images_[kDown];
  if (e.enabled && e.Armed()) {
    if (!state.hover) return &images_[kNormal];
    if (state.pressed) return &images_[kDown];
    if (e.kind == kSkinLatch && e.noHoverImage) return &images_[kNormal];
    return &images_[kOver];
  }
  return orNormal(kDisable);
}

void TSkin::MarkDirty(const SkinRect& area) {
  SkinRect r = Intersect(area, canvas_.width(), canvas_.height());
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

void TSkin::CopyRect(const QImage* from, const SkinRect& area) {
  if (!from || from->isNull()) return;  // a missing Over or Down picture leaves what is there
  SkinRect r = Intersect(area, std::min(from->width(), canvas_.width()), std::min(from->height(), canvas_.height()));
  if (r.Empty()) return;
  MarkDirty(r);
  for (int y = r.top; y < r.bottom; ++y) {
    std::copy_n(from->constScanLine(y) + r.left * 3, r.Width() * 3, canvas_.scanLine(y) + r.left * 3);
  }
}

void TSkin::CopySlanted(const QImage* from, const TSkinButton& e) {
  if (!from || from->isNull()) return;
  const SkinRect& er = e.elementRect;
  SkinRect r = Intersect(er, std::min(from->width(), canvas_.width()), std::min(from->height(), canvas_.height()));
  MarkDirty(r);
  for (int y = r.top; y < r.bottom; ++y) {
    int l = std::max(r.left, SlantEdge(er.left, e.slantLeft, er.bottom, er.Height(), y));
    int rt = std::min(r.right, SlantEdge(er.right, e.slantRight, er.bottom, er.Height(), y));
    if (rt > l) std::copy_n(from->constScanLine(y) + l * 3, (rt - l) * 3, canvas_.scanLine(y) + l * 3);
  }
}

int TSkin::StyleIndex(const TSkinButton& e) const {
  if (!e.enabled || !e.Armed()) return kSkinStyleDisabled;
  if (e.selected && !e.selectionHidesSelected) return kSkinStylePressed;
  if (e.main.state.hover && e.main.state.pressed) return kSkinStylePressed;
  if (e.main.state.hover) return kSkinStyleHover;
  return kSkinStyleNormal;
}

QFont TSkin::FontFor(const TSkinTextStyle& style) const {
  QFont f = font_;
  f.setPointSize(std::clamp(style.size, 1, 200));
  f.setBold(style.style & kSkinBold);
  f.setItalic(style.style & kSkinItalic);
  f.setUnderline(style.style & kSkinUnderline);
  f.setStrikeOut(style.style & kSkinStrikeOut);
  return f;
}

void TSkin::DrawCaption(TSkinButton&, const SkinRect& area, const QString& text, const TSkinTextStyle& style,
                        int alignment, bool wordWrap) {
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
  if (alignment < 0) {
    r.setLeft(r.left() + 4);
    horizontal = Qt::AlignLeft;
  } else if (alignment > 0) {
    r.setRight(r.right() - 4);
    horizontal = Qt::AlignRight;
  }
  QFontMetrics fm(f, &canvas_);
  if (!wordWrap) {
    QString shown = fm.elidedText(text, Qt::ElideRight, std::max(0, r.width()));
    painter.drawText(r, horizontal | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  } else {
    QRect needed = fm.boundingRect(r, horizontal | Qt::AlignTop | Qt::TextWordWrap, text);
    int free = r.height() - needed.height();
    if (free > 0) r.setTop(r.top() + free / 2);
    painter.drawText(r, horizontal | Qt::AlignTop | Qt::TextWordWrap, text);
  }
}

void TSkin::TintArea(const TSkinButton& e, const SkinRect& area) {
  const int s = (e.strength >= 0 && e.strength <= 255) ? e.strength : 100;
  const QImage& mask = images_[kColorMask];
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
        for (int i = 0; i < 3; ++i) p[i] = static_cast<uchar>((s * c[i] + (255 - s) * p[i]) >> 8);
      }
    }
  }
}

void TSkin::DrawSwatch(TSkinButton& e) {
  SkinRect r = Intersect(e.textArea, canvas_.width(), canvas_.height());
  if (r.Empty()) return;
  MarkDirty(r);
  if (e.rainbow) {
    // A hue sweep red -> blue -> green -> red over the first row, repeated on every row.
    const int w = e.textArea.Width();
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
      for (int x = r.left; x < r.right; ++x) SetPixel(canvas_, x, y, row[static_cast<size_t>(x - e.textArea.left)]);
    }
  } else if (e.pictureMode) {
    for (int y = r.top; y < r.bottom; ++y) {
      uchar* line = canvas_.scanLine(y);
      for (int x = r.left; x < r.right; ++x) {
        const uchar* p = line + x * 3;
        if (p[0] >= 230 && p[1] >= 230 && p[2] >= 230) SetPixel(canvas_, x, y, e.colour);
      }
    }
  } else if (e.colour != kSkinNoColour) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) SetPixel(canvas_, x, y, e.colour);
    }
  }
}

void TSkin::DrawProgress(TSkinButton& e) {
  CopyRect(&images_[kNormal], e.elementRect);
  const int range = std::max(1, e.maximum - e.minimum);
  int f = static_cast<int>(std::clamp<int64_t>((int64_t{e.position} - e.minimum) * 100 + range - 1, INT32_MIN, INT32_MAX) / range);
  f = std::clamp(f, 0, 100);
  const SkinRect& hit = e.main.rect;
  const bool vertical = hit.Height() > hit.Width();
  const int length = vertical ? hit.Height() : hit.Width();
  const int filled = length - (100 - f) * length / 100;
  SkinRect part = hit;
  if (!vertical) {
    if (e.reversed) part.left = hit.right - filled;
    else part.right = hit.left + filled;
  } else {
    if (e.reversed) part.bottom = hit.top + filled;
    else part.top = hit.bottom - filled;
  }
  if (filled > 0) CopyRect(f > e.threshold ? &images_[kOver] : &images_[kDown], part);

  if (e.caption.isEmpty() || !e.visible || hit.Empty()) return;
  const TSkinTextStyle& style = e.styles[StyleIndex(e)];
  MarkDirty(hit);
  QPainter painter(&canvas_);
  QFont font = FontFor(style);
  painter.setFont(font);
  painter.setClipRect(ToQRect(hit));
  QRect r = ToQRect(hit);
  const int flags = Qt::AlignCenter | Qt::TextSingleLine;
  painter.setPen(ToQColor(style.colour ^ 0xFFFFFF));
  const QPoint offsets[4] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  for (const QPoint& o : offsets) painter.drawText(r.translated(o), flags, e.caption);
  painter.setPen(ToQColor(style.colour));
  painter.drawText(r, flags, e.caption);
}

void TSkin::DrawSlider(TSkinButton& e) {
  CopyRect(&images_[kNormal], e.track);
  if (e.thumb.rect.Empty()) return;  // an empty range has no thumb and no highlight
  const bool filled = (e.enabled && e.Armed()) || e.alwaysFilled;
  if (!filled) return;
  SkinRect hl;
  const int hw = e.highlightX2 - e.highlightX1, hh = e.highlightY2 - e.highlightY1;
  QPoint corner = e.useThumb ? QPoint(e.thumb.rect.left, e.thumb.rect.top) : e.thumbPoint;
  if (hw <= 0 || hh <= 0) {
    hl = e.track;
    if (!e.vertical) {
      hl.right = e.useThumb ? e.thumb.rect.left + e.thumb.rect.Width() / 2 : e.thumbPoint.x();
    } else {
      hl.bottom = e.useThumb ? e.thumb.rect.top + e.thumb.rect.Height() / 2 : e.thumbPoint.y();
    }
  } else {
    int dy = (e.direction == 1 || e.direction == 3) ? -e.highlightY1 : e.highlightY1;
    hl.left = corner.x() + e.highlightX1;
    hl.top = corner.y() + dy;
    hl.right = hl.left + hw;
    hl.bottom = hl.top + hh;
  }
  CopyRect(&images_[kDown], hl);
  if (!e.useThumb || e.thumb.rect.Empty()) return;
  bool disabled = !(e.enabled && e.Armed());
  const QImage* pic = &arrows_[e.direction][disabled ? 1 : 0];
  uint32_t key = arrowKeys_[e.direction][disabled ? 1 : 0];
  if (disabled && pic->isNull() && e.alwaysFilled) {
    pic = &arrows_[e.direction][0];
    key = arrowKeys_[e.direction][0];
  }
  if (pic->isNull()) return;
  MarkDirty(SkinRect{e.thumb.rect.left, e.thumb.rect.top, e.thumb.rect.left + pic->width(),
                     e.thumb.rect.top + pic->height()});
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
  const QImage* from;
  if (e.selected && !(comp && comp->exemptFromSelected)) from = &images_[kDown];
  else if (!e.enabled || !e.main.state.hover) from = &images_[kNormal];
  else if (e.main.state.pressed) from = &images_[kDown];
  else from = &images_[kOver];
  CopyRect(from, e.companionArea);
  if (e.kind == kSkinTinted) TintArea(e, e.companionArea);
  if (comp && !comp->caption.isEmpty()) {
    DrawCaption(*comp, comp->textArea, comp->caption, comp->styles[StyleIndex(e)], comp->alignment, comp->wordWrap);
  }
}

void TSkin::DrawElement(TSkinButton& e, bool forceHidden) {
  if (e.kind == kSkinPicture) return;
  if (!e.visible && !e.drawWhenHidden && !forceHidden) return;
  const QImage* from = ChooseBitmap(e, e.main.state);
  if (e.slantLeft != 0 || e.slantRight != 0) CopySlanted(from, e);
  else CopyRect(from, e.elementRect);

  bool captionDone = false;
  switch (e.kind) {
    case kSkinSpinner:
      CopyRect(&images_[kNormal], e.valueArea.rect);
      CopyRect(ChooseBitmap(e, e.upArea.state), e.upArea.rect);
      CopyRect(ChooseBitmap(e, e.downArea.state), e.downArea.rect);
      if (e.visible) DrawCaption(e, e.textArea, e.caption, e.styles[StyleIndex(e)], 0, false);
      captionDone = true;
      break;
    case kSkinSlider:
      DrawSlider(e);
      break;
    case kSkinProgress:
      DrawProgress(e);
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
    if (!name.empty() && e.name != name) continue;
    if (refit && e.fitToText) FitHitArea(e, e.caption);
    DrawElement(e);
    if (!name.empty()) break;
  }
  Present(false);
}

void TSkin::Present(bool force) {
  if (!force && !dirty_) return;
  QRect changed = force ? canvas_.rect() : ToQRect(dirtyRect_);
  if (view_) view_->ShowCanvas(canvas_, changed);
  dirty_ = false;
  dirtyRect_ = SkinRect{};
}

void TSkin::RedrawAndPresent(TSkinButton& e) {
  DrawElement(e);
  Present(false);
}

// ---------------------------------------------------------------- texts

void TSkin::FitHitArea(TSkinButton& e, const QString& text) {
  const SkinRect& er = e.elementRect;
  if (!e.fitToText) {
    e.main.rect = er;
    return;
  }
  if (text.isEmpty()) {
    SkinRect r = er;
    if (e.alignment < 0 && e.textArea.left > er.left) r.right = std::min(er.right, e.textArea.left);
    else if (e.alignment > 0 && e.textArea.right < er.right) r.left = std::max(er.left, e.textArea.right);
    else r = SkinRect{};
    e.main.rect = r;
    return;
  }
  QFontMetrics fm(FontFor(e.styles[StyleIndex(e)]), &canvas_);
  QRect measured = fm.boundingRect(ToQRect(e.textArea), Qt::TextSingleLine, text);
  int w = std::min(measured.width(), e.textArea.Width());
  int h = std::min(measured.height(), e.textArea.Height());
  SkinRect r;
  r.top = er.top + (er.Height() - h) / 2;
  r.bottom = r.top + h;
  if (e.alignment < 0) {
    r.left = er.left;
    r.right = er.left + 4 + w;
  } else if (e.alignment > 0) {
    r.right = er.right;
    r.left = er.right - 4 - w;
  } else {
    r.left = er.left + (er.Width() - w) / 2;
    r.right = r.left + w;
  }
  r.left = std::max(r.left, er.left);
  r.top = std::max(r.top, er.top);
  r.right = std::min(r.right, er.right);
  r.bottom = std::min(r.bottom, er.bottom);
  e.main.rect = r;
}

bool TSkin::ApplyText(TSkinButton& e, const QString& text) {
  FitHitArea(e, text);
  if (e.hintOnOverflow && !text.isEmpty()) {
    QFontMetrics fm(FontFor(e.styles[StyleIndex(e)]), &canvas_);
    QRect area(e.textArea.left, e.textArea.top, std::max(0, e.textArea.Width() - 4), e.textArea.Height());
    QRect needed = fm.boundingRect(area, Qt::TextWordWrap, text);
    e.overflow = needed.height() > area.height() || needed.width() > area.width();
  }
  if (text == e.caption) return false;
  e.caption = text;
  return true;
}

bool TSkin::SetElementText(const std::string& name, const QString& text) {
  TSkinButton* e = FindElement(name);
  if (!e) return false;
  if (!ApplyText(*e, text)) return false;
  RedrawAndPresent(*e);
  return true;
}

void TSkin::SetTextStyle(const std::string& name, const QString& text, int alignment, const TSkinTextStyle styles[4],
                         bool wordWrap, bool disabled, bool fitToText, const SkinRect* textArea) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  bool changed = false;
  auto store = [&changed](auto& field, const auto& value) {
    if (!(field == value)) {
      field = value;
      changed = true;
    }
  };
  store(e->alignment, alignment);
  for (int i = 0; i < 4; ++i) store(e->styles[i], styles[i]);
  store(e->wordWrap, wordWrap);
  store(e->enabled, !disabled);
  store(e->fitToText, fitToText);
  if (textArea) store(e->textArea, *textArea);
  if (ApplyText(*e, text)) changed = true;
  if (changed) RedrawAndPresent(*e);
}

// ---------------------------------------------------------------- element state

void TSkin::SetElementEnabled(const std::string& name, bool on) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->enabled = on;
  RedrawAndPresent(*e);
}

void TSkin::SetElementEnabled(std::initializer_list<std::string> names, bool on) {
  for (const auto& n : names) SetElementEnabled(n, on);
}

bool TSkin::IsElementEnabled(const std::string& name) {
  TSkinButton* e = FindElement(name);
  return e && e->enabled && e->Armed();
}

void TSkin::SetElementVisible(const std::string& name, bool on) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->visible = on;
  // Hiding draws the element once so that the Hide picture replaces it.
  DrawElement(*e, !on);
  Present(false);
}

void TSkin::SetElementVisible(std::initializer_list<std::string> names, bool on) {
  for (const auto& n : names) SetElementVisible(n, on);
}

void TSkin::SetDrawWhenHidden(const std::string& name, bool on) {
  if (TSkinButton* e = FindElement(name)) e->drawWhenHidden = on;
}

void TSkin::SelectInGroup(TSkinButton& e) {
  e.selected = true;
  if (e.group < 0) return;
  for (auto& other : elements_) {
    if (&other != &e && other.group == e.group && other.selected) {
      other.selected = false;
      DrawElement(other);
    }
  }
}

void TSkin::SetElementSelected(const std::string& name, bool on) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  if (on) SelectInGroup(*e);
  else e->selected = false;
  RedrawAndPresent(*e);
}

void TSkin::SetElementSelected(std::initializer_list<std::string> names, bool on) {
  for (const auto& n : names) SetElementSelected(n, on);
}

bool TSkin::IsElementSelected(const std::string& name) {
  TSkinButton* e = FindElement(name);
  return e && e->selected;
}

void TSkin::SetTextColour(const std::string& name, uint32_t colour, bool redraw) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  for (auto& s : e->styles) s.colour = colour;
  if (redraw) RedrawAndPresent(*e);
}

void TSkin::SetBackColour(const std::string& name, uint32_t colour, bool redraw) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->backColour = colour;
  if (redraw) RedrawAndPresent(*e);
}

void TSkin::SetElementHint(const std::string& name, const QString& text, bool show, bool hintIsCaption) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->hintText = text;
  e->showHint = show;
  e->hintIsCaption = hintIsCaption && text.isEmpty();
}

void TSkin::ClickElement(const std::string& name) {
  TSkinButton* e = FindElement(name);
  if (!e || !handler_) return;
  ++context_.clickHandlerDepth;
  handler_(*this, e);
  --context_.clickHandlerDepth;
}

bool TSkin::IsElementActive(const std::string& name) {
  TSkinButton* e = FindElement(name);
  return e && e->visible && e->enabled && e->Armed() && e->main.state.Any();
}

bool TSkin::AnyElementActive() const {
  return std::any_of(elements_.begin(), elements_.end(),
                     [](const TSkinButton& e) { return e.visible && e.enabled && e.Armed() && e.main.state.Any(); });
}

// ---------------------------------------------------------------- window

void TSkin::PlaceWindow(int left, int top, int right, int bottom, bool centre, uint32_t transparent) {
  if (!view_) return;
  if (right > left && bottom > top) {
    QRect win = view_->WindowRect();
    QPoint at(left, top);
    if (centre) at = QPoint(left + (right - left - win.width()) / 2, top + (bottom - top - win.height()) / 2);
    QRect screen = view_->ScreenRect();
    at.setX(std::max(0, std::min(at.x(), screen.right() + 1 - win.width())));
    at.setY(std::max(0, std::min(at.y(), screen.bottom() + 1 - win.height())));
    view_->MoveWindow(at);
  }
  QImage mask = maskFile_.empty() ? QImage() : LoadSkinImage(maskFile_);
  if (mask.isNull()) {
    view_->SetWindowShape(nullptr);
    return;
  }
  QRegion shape = BuildWindowShape(mask, transparent);
  view_->SetWindowShape(&shape);
}

void TSkin::SetSkinFont(const QString& fontName, int charset, bool redraw) {
  bool changed = false;
  if (!fontName.isEmpty() && fontName != font_.family()) {
    font_.setFamily(fontName);
    changed = true;
  }
  if (charset != charset_) {
    charset_ = charset;
    changed = true;
  }
  if (redraw && changed) Redraw({}, true);
}

void TSkin::BringPictureToFront() {
  if (view_) view_->RaisePicture();
}

// ---------------------------------------------------------------- mouse

bool TSkin::HitTest(const TSkinButton& e, const SkinRect& area, int x, int y) const {
  if (area.Empty() || !area.Contains(x, y)) return false;
  if (e.slantLeft == 0 && e.slantRight == 0) return true;
  const SkinRect& er = e.elementRect;
  int l = SlantEdge(area.left, e.slantLeft, er.bottom, er.Height(), y);
  int r = SlantEdge(area.right, e.slantRight, er.bottom, er.Height(), y);
  return l <= x && x < r;
}

bool TSkin::HitMain(const TSkinButton& e, int x, int y) const {
  if (HitTest(e, e.main.rect, x, y)) return true;
  if (e.hitThroughCompanion && e.companionArea.Contains(x, y)) {
    for (const auto& c : elements_) {
      if (c.name == e.companion) return c.main.rect.Contains(x, y);
    }
  }
  return false;
}

bool TSkin::UpdateArea(TSkinButton& e, TSkinArea& area, bool inside, bool down, bool fg) {
  TSkinHitState& s = area.state;
  bool changed = false;
  if (fg && e.visible && inside) {
    if (!s.hover) {
      s.hover = true;
      changed = true;
    }
    if (s.pressed && !down && s.captured) {
      s.captured = false;
      s.pressed = false;
      s.clicked = true;
      changed = true;
    }
    if (!s.pressed && down && e.enabled && e.Armed()) {
      s.pressed = true;
      s.captured = true;
      changed = true;
    }
  } else {
    if (s.hover || s.pressed) changed = true;
    s.hover = false;
    s.pressed = false;
    if (!down || !fg) s.captured = false;
  }
  return changed;
}

bool TSkin::UpdateElement(size_t index, int x, int y, bool down, bool fg) {
  TSkinButton& e = elements_[index];
  bool changed = UpdateArea(e, e.main, HitMain(e, x, y), down, fg);
  if (e.kind == kSkinSpinner) {
    changed |= UpdateArea(e, e.valueArea, HitTest(e, e.valueArea.rect, x, y), down, fg);
    changed |= UpdateArea(e, e.upArea, HitTest(e, e.upArea.rect, x, y), down, fg);
    changed |= UpdateArea(e, e.downArea, HitTest(e, e.downArea.rect, x, y), down, fg);
  } else if (e.kind == kSkinSlider) {
    bool wasCaptured = e.thumb.state.captured;
    changed |= UpdateArea(e, e.thumb, HitTest(e, e.thumb.rect, x, y), down, fg);
    if (e.thumb.state.captured && down) {
      const SkinRect before = e.thumb.rect;
      const QPoint pointBefore = e.thumbPoint;
      DragThumb(e, x, y);
      // the thumb follows the cursor even between two positions, so it is drawn anew
      if (!(before == e.thumb.rect) || pointBefore != e.thumbPoint) changed = true;
      if (SliderPositionFromPoint(e, x, y) != e.position && e.maximum > e.minimum) {
        e.moved = true;
        e.main.state.clicked = true;
        changed = true;
      }
    } else if (wasCaptured && !e.thumb.state.captured) {
      PlaceThumb(e);
      changed = true;
    }
  }
  e.changed = changed;
  const int self = static_cast<int>(index);
  if (e.main.state.captured && captured_ < 0) captured_ = self;
  if (captured_ == self && !e.main.state.captured) captured_ = -1;
  return changed;
}

void TSkin::SetCursor(const TSkinButton* e) {
  if (!view_) return;
  bool hand;
  if (e) hand = e->enabled && e->visible && e->Armed() && (e->main.state.hover || e->main.state.pressed);
  else hand = AnyElementActive();
  view_->SetHandCursor(hand);
}

void TSkin::CancelHint() {
  if (view_ && view_->HintVisible()) view_->CancelHint();
}

void TSkin::ShowHintFor(const TSkinButton& e) {
  if (!view_ || view_->HintVisible()) return;
  QString text = (e.hintIsCaption || !(e.showHint && !e.hintText.isEmpty())) ? e.caption : e.hintText;
  if (text.isEmpty()) return;
  QPoint topCentre = view_->PictureToScreen(QPoint((e.main.rect.left + e.main.rect.right) / 2, e.main.rect.top));
  QRect screen = view_->ScreenRect();
  bool below = topCentre.y() < screen.top() + screen.height() / 8;
  QPoint anchor = below ? view_->PictureToScreen(QPoint((e.main.rect.left + e.main.rect.right) / 2, e.main.rect.bottom))
                        : topCentre;
  view_->ShowHint(text, anchor, below);
}

void TSkin::UpdateSelection(int x, int y, bool finish) {
  selectNow_ = QPoint(x, y);
  const int w = canvas_.width(), h = canvas_.height();
  int l = std::clamp(std::min(selectStart_.x(), x), 1, std::max(1, w - 1));
  int r = std::clamp(std::max(selectStart_.x(), x), 1, std::max(1, w - 1));
  int t = std::clamp(std::min(selectStart_.y(), y), 1, std::max(1, h - 1));
  int b = std::clamp(std::max(selectStart_.y(), y), 1, std::max(1, h - 1));
  const bool ctrl = view_ && view_->CtrlDown();
  for (auto& e : elements_) {
    const int cx = (e.elementRect.left + e.elementRect.right) / 2;
    const int cy = (e.elementRect.top + e.elementRect.bottom) / 2;
    const bool covered = e.enabled && e.Armed() && !(l > cx || r < cx || t > cy || b < cy);
    if (finish) {
      e.main.state = TSkinHitState{};
      e.selectionHidesSelected = false;
      if (!ctrl) e.selected = covered;
      else if (covered) e.selected = !e.selected;
      DrawElement(e);
      continue;
    }
    bool hover = covered && !(ctrl && e.selected);
    bool hides = covered && e.selected && !ctrl;
    if (hover != e.main.state.hover || hides != e.selectionHidesSelected) {
      e.main.state.hover = hover;
      e.selectionHidesSelected = hides;
      DrawElement(e);
    }
  }
  Present(finish);
  if (!view_) return;
  if (finish) {
    view_->ShowSelection(nullptr);
  } else {
    QRect band(QPoint(l, t), QPoint(r, b));
    view_->ShowSelection(&band);
  }
}

void TSkin::HandleMouse(int x, int y, bool down, bool fg) {
  auto alive = alive_;
  lastX_ = x;
  lastY_ = y;
  // 1. After a click the button counts as up until it is really released, so a button still held
  // when a dialog opened by the click closes does not press the element beneath.
  if (!down) heldLatch_ = false;
  if (heldLatch_) down = false;

  bool anyChanged = false;
  if (dragging_) {
    // 2. background drag
    if (!fg || !down) {
      dragging_ = false;
      if (selectionMode_) {
        UpdateSelection(x, y, true);
        if (handler_) {
          ++context_.clickHandlerDepth;
          handler_(*this, nullptr);
          --context_.clickHandlerDepth;
          if (!*alive) return;
        }
      }
    } else if (selectionMode_) {
      UpdateSelection(x, y, false);
    } else if (view_) {
      QPoint now = view_->CursorPos();
      if (now != dragLast_) {
        QPoint delta = now - dragLast_;
        dragLast_ = now;
        view_->MoveWindow(view_->WindowRect().topLeft() + delta);
        view_->WindowMoved();
      }
    }
  } else if (captured_ >= 0) {
    // 3. the element holding the mouse alone follows it
    TSkinButton& e = elements_[static_cast<size_t>(captured_)];
    int self = captured_;
    if (UpdateElement(static_cast<size_t>(self), x, y, down, fg)) {
      anyChanged = true;
      SetCursor(&e);
      DrawElement(e);
    }
    if (!e.main.state.captured && captured_ == self) captured_ = -1;
    Present(false);
  } else {
    // 4. every element
    for (size_t i = 0; i < elements_.size(); ++i) {
      TSkinButton& e = elements_[i];
      if (UpdateElement(i, x, y, down, fg)) {
        anyChanged = true;
        if (!e.main.state.hover) {
          DrawElement(e);
          CancelHint();
        }
      }
    }
    for (auto& e : elements_) {
      if (!e.changed || !e.main.state.hover) continue;
      DrawElement(e);
      const TSkinHitState& s = e.main.state;
      bool wantsHint = (e.showHint && !e.hintText.isEmpty()) || e.hintIsCaption || (e.hintOnOverflow && e.overflow);
      if (!s.pressed && !s.captured && !s.clicked && wantsHint) ShowHintFor(e);
      else CancelHint();
    }
    SetCursor(nullptr);
    if ((movable_ || selectionMode_) && down && fg && captured_ < 0 && view_) {
      dragging_ = true;
      dragStart_ = dragLast_ = view_->CursorPos();
      selectStart_ = selectNow_ = QPoint(x, y);
    }
    // 5.
    Present(false);
  }

  // 6. clicks
  for (size_t i = 0; i < elements_.size(); ++i) {
    TSkinButton& e = elements_[i];
    if (!e.main.state.clicked) continue;
    e.main.state.clicked = false;
    if (!e.enabled || !e.Armed()) continue;
    bool fire = ApplyClickRule(e, down, fg);
    DrawElement(e);
    if (!fire || !handler_) {
      Present(false);
      continue;
    }
    if (!down || !fg) {
      if (!down) heldLatch_ = true;
    }
    if (e.oneShot) {
      e.armed = false;
      DrawElement(e);
    }
    Present(false);
    ++context_.clickHandlerDepth;
    handler_(*this, &e);
    --context_.clickHandlerDepth;
    if (!*alive) return;
    if (e.oneShot) {
      e.armed = true;
      DrawElement(e);
      Present(false);
    }
  }

  // 7.
  if (anyChanged) StartHoverTimer();
}

bool TSkin::ApplyClickRule(TSkinButton& e, bool down, bool fg) {
  switch (e.kind) {
    case kSkinLatch:
      if (e.group < 0) {
        e.selected = !e.selected;
        return true;
      }
      if (e.selected) return false;
      SelectInGroup(e);
      return true;
    case kSkinSpinner: {
      bool value = e.valueArea.state.clicked, up = e.upArea.state.clicked, dn = e.downArea.state.clicked;
      e.valueArea.state.clicked = e.upArea.state.clicked = e.downArea.state.clicked = false;
      if (value) {
        e.valueAreaClicked = true;
        return true;
      }
      if (up || dn) {
        int next = e.value + (up ? 1 : -1);
        if (up ? next > e.maximum : next < e.minimum) return false;
        e.value = next;
        e.caption = e.showNumber ? QString::number(next) : QString();
        return true;
      }
      return false;
    }
    case kSkinSlider: {
      if (e.moved) {
        e.moved = false;
        int next = SliderPositionFromPoint(e, lastX_, lastY_);
        bool changed = next != e.position;
        e.position = next;
        if (!down || !fg) PlaceThumb(e);
        return changed;
      }
      int next = SliderPositionFromPoint(e, lastX_, lastY_);
      bool changed = next != e.position;
      e.position = next;
      PlaceThumb(e);
      return changed;
    }
    case kSkinProgress:
      return false;
    default:
      return true;
  }
}

bool TSkin::HoverTimerRunning() const { return hoverTimer_ != 0 && context_.runtime.TimerActive(hoverTimer_); }

void TSkin::StartHoverTimer() {
  StopHoverTimer();
  std::weak_ptr<bool> alive = alive_;
  hoverTimer_ = context_.runtime.StartTimer(100, true, [this, alive] {
    auto a = alive.lock();
    if (a && *a) OnHoverTimer();
  });
}

void TSkin::StopHoverTimer() {
  if (hoverTimer_ != 0) context_.runtime.StopTimer(hoverTimer_);
  hoverTimer_ = 0;
}

void TSkin::OnHoverTimer() {
  if (!view_) {
    StopHoverTimer();
    return;
  }
  if (view_->LeftButtonDown()) return;
  if (!view_->PointerOverPicture() || !view_->IsForeground()) {
    ResetHover();
    StopHoverTimer();
  }
}

// ---------------------------------------------------------------- element kinds

void TSkin::MakeLatch(const std::string& name, int group, bool noHoverImage) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->kind = kSkinLatch;
  e->group = group;
  e->noHoverImage = noHoverImage;
}

void TSkin::MakeLatch(std::initializer_list<std::string> names, int group) {
  for (const auto& n : names) MakeLatch(n, group, false);
}

void TSkin::MakeSwatch(const std::string& name, bool pictureMode) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->kind = kSkinSwatch;
  e->pictureMode = pictureMode;
}

void TSkin::SetSwatchColour(const std::string& name, uint32_t colour, int strength, bool present) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  int s = strength & 0xFF;
  bool changed = e->colour != colour || e->rainbow || e->strength != s;
  e->colour = colour;
  e->rainbow = false;
  e->strength = s;
  if (e->kind != kSkinTinted || changed) DrawElement(*e);
  if (present) Present(false);
}

void TSkin::SetSwatchRainbow(const std::string& name, bool on) {
  TSkinButton* e = FindElement(name);
  if (!e || e->rainbow == on) return;
  e->rainbow = on;
  RedrawAndPresent(*e);
}

void TSkin::MakeTinted(const std::string& name, int strength) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->kind = kSkinTinted;
  e->strength = strength;
}

void TSkin::MakeSpinner(const std::string& name, int minimum, int maximum, int value, bool showNumber,
                        const QString& text) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->kind = kSkinSpinner;
  e->alignment = 0;
  e->minimum = minimum;
  e->maximum = maximum;
  e->showNumber = showNumber;
  e->valueArea.rect = e->upArea.rect = e->downArea.rect = e->main.rect;
  if (e->textArea.Width() == e->elementRect.Width()) {
    e->valueArea.rect.right -= 16;
    e->textArea = e->valueArea.rect;
  } else {
    e->valueArea.rect.right = e->textArea.right;
  }
  const SkinRect& hit = e->main.rect;
  e->upArea.rect.left = e->downArea.rect.left = e->valueArea.rect.right;
  e->upArea.rect.right = e->downArea.rect.right = e->elementRect.right;
  e->upArea.rect.bottom = hit.bottom - (hit.bottom - hit.top) / 2;
  e->downArea.rect.top = e->upArea.rect.bottom;
  SetSpinnerValue(name, value, text);
}

void TSkin::SetSpinnerValue(const std::string& name, int value, const QString& text) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->value = std::max(e->minimum, std::min(value, e->maximum));
  e->caption = e->showNumber ? QString::number(e->value) : text;
  RedrawAndPresent(*e);
}

void TSkin::PlaceThumb(TSkinButton& e) {
  if (!(e.maximum > e.minimum) || e.track.Empty()) {
    e.thumb.rect = SkinRect{};
    return;
  }
  const int p = e.reversed ? e.minimum + e.maximum - e.position : e.position;
  const int thumbLen = e.useThumb ? (e.vertical ? e.thumb.rect.Height() : e.thumb.rect.Width()) : 0;
  const int trackLen = e.vertical ? e.track.Height() : e.track.Width();
  const float ratio = static_cast<float>(trackLen - thumbLen) / static_cast<float>(e.maximum - e.minimum);
  const int r = static_cast<int>(static_cast<float>(p - e.minimum) * ratio + 0.5f);
  if (!e.vertical) {
    if (e.useThumb) {
      int w = e.thumb.rect.Width();
      e.thumb.rect.left = e.track.left + r;
      e.thumb.rect.right = e.thumb.rect.left + w;
    } else {
      e.thumb.rect = e.track;
    }
    e.thumbPoint = QPoint(e.track.left + r, e.track.top);
  } else {
    if (e.useThumb) {
      int h = e.thumb.rect.Height();
      e.thumb.rect.bottom = e.track.bottom - r;
      e.thumb.rect.top = e.track.bottom - h - r;
      e.thumbPoint = QPoint(e.track.left, e.thumb.rect.top);
    } else {
      e.thumb.rect = e.track;
      e.thumbPoint = QPoint(e.track.left, e.track.bottom - r);
    }
  }
}

int TSkin::SliderPositionFromPoint(const TSkinButton& e, int x, int y) const {
  if (!(e.maximum > e.minimum)) return e.position;
  const int thumbLen = e.useThumb ? (e.vertical ? e.thumb.rect.Height() : e.thumb.rect.Width()) : 0;
  int lo = (e.vertical ? e.track.top : e.track.left) + thumbLen / 2;
  int hi = (e.vertical ? e.track.bottom : e.track.right) - thumbLen / 2;
  if (hi < lo) hi = lo;
  int offset = e.vertical ? hi - std::clamp(y, lo, hi) : std::clamp(x, lo, hi) - lo;
  const float ratio = static_cast<float>(e.maximum - e.minimum) / static_cast<float>(std::max(1, hi - lo));
  const int q = static_cast<int>(static_cast<float>(offset) * ratio + 0.5f);
  return e.reversed ? e.maximum - q : e.minimum + q;
}

void TSkin::DragThumb(TSkinButton& e, int x, int y) {
  if (!e.useThumb) {
    e.thumbPoint = QPoint(std::clamp(x, e.track.left, std::max(e.track.left, e.track.right - 1)),
                          std::clamp(y, e.track.top, std::max(e.track.top, e.track.bottom - 1)));
    return;
  }
  if (!e.vertical) {
    int w = e.thumb.rect.Width();
    int left = std::clamp(x - w / 2, e.track.left, std::max(e.track.left, e.track.right - w));
    e.thumb.rect.left = left;
    e.thumb.rect.right = left + w;
  } else {
    int h = e.thumb.rect.Height();
    int top = std::clamp(y - h / 2, e.track.top, std::max(e.track.top, e.track.bottom - h));
    e.thumb.rect.top = top;
    e.thumb.rect.bottom = top + h;
  }
}

void TSkin::MakeSlider(const std::string& name, int minimum, int maximum, int position, bool reversed, bool useThumb,
                       bool directionFlag, int x1, int y1, int x2, int y2, bool alwaysFilled) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->kind = kSkinSlider;
  e->minimum = minimum;
  e->maximum = maximum;
  e->reversed = reversed;
  e->alwaysFilled = alwaysFilled;
  e->highlightX1 = x1;
  e->highlightY1 = y1;
  e->highlightX2 = x2;
  e->highlightY2 = y2;
  e->track = e->main.rect;
  e->vertical = e->track.Width() < e->track.Height();
  e->direction = e->vertical ? (directionFlag ? 3 : 2) : (directionFlag ? 1 : 0);
  const QImage& pic = arrows_[e->direction][0];
  const int tw = pic.isNull() ? 0 : pic.width(), th = pic.isNull() ? 0 : pic.height();
  e->useThumb = useThumb && tw > 0 && th > 0 && tw <= e->track.Width() && th <= e->track.Height();
  if (e->useThumb) e->thumb.rect = SkinRect{e->track.left, e->track.top, e->track.left + tw, e->track.top + th};
  else e->thumb.rect = e->track;
  e->position = std::max(minimum, std::min(position, maximum));
  PlaceThumb(*e);
}

void TSkin::SetSliderPosition(const std::string& name, int position) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->position = std::max(e->minimum, std::min(position, e->maximum));
  if (!e->thumb.state.captured) PlaceThumb(*e);
  RedrawAndPresent(*e);
}

void TSkin::UpdateProgressCaption(TSkinButton& e) {
  if (!e.showPercent) {
    e.caption.clear();
  } else if (e.position < 0) {
    e.caption = QStringLiteral("?");
  } else {
    int64_t p = std::clamp(e.position, std::min(e.minimum, e.maximum), std::max(e.minimum, e.maximum));
    int64_t percent = (p - e.minimum) * 100 / std::max<int64_t>(1, int64_t{e.maximum} - e.minimum);
    e.caption = QString::number(std::clamp<int64_t>(percent, 0, 100)) + QLatin1Char('%');
  }
}

void TSkin::MakeProgress(const std::string& name, int minimum, int maximum, int position, int threshold,
                         bool showPercent, bool reversed) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->kind = kSkinProgress;
  e->reversed = reversed;
  e->showPercent = showPercent;
  e->threshold = threshold;
  e->minimum = minimum;
  e->maximum = maximum;
  e->position = position;
  UpdateProgressCaption(*e);
}

void TSkin::SetProgressRange(const std::string& name, int minimum, int maximum, int position) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->minimum = minimum;
  e->maximum = maximum;
  e->position = position;
  UpdateProgressCaption(*e);
  RedrawAndPresent(*e);
}

void TSkin::SetProgressPosition(const std::string& name, int position) {
  TSkinButton* e = FindElement(name);
  if (!e || e->position == position) return;
  e->position = position;
  UpdateProgressCaption(*e);
  RedrawAndPresent(*e);
}

void TSkin::MakePictureArea(const std::string& name, const std::string& source) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->kind = kSkinPicture;
  e->enabled = false;
  if (TSkinButton* src = FindElement(source)) {
    e->pictureRect = src->main.rect;
    src->visible = false;
  }
}

void TSkin::ShowPicture(const std::string& name, const std::filesystem::path& folder, const std::string& file) {
  TSkinButton* e = FindElement(name);
  if (!e || e->kind != kSkinPicture || images_[kNormal].isNull()) return;
  std::string full = SkinPath(folder, file).string();
  if (full == e->lastPictureFile) return;
  e->lastPictureFile = full;
  QImage pic = LoadSkinImage(SkinPath(folder, file));
  SkinRect target = e->main.rect;
  if (pic.isNull()) {
    CopyRect(&images_[kNormal], target);
  } else {
    SkinRect src = e->pictureRect;
    if (src.Empty() || src.left >= target.Width() || src.top >= target.Height()) {
      src = SkinRect{0, 0, target.Width(), target.Height()};
    }
    int tw = std::min(target.Width(), pic.width());
    int th = std::min(target.Height(), pic.height());
    if (src.Width() < tw || src.Height() < th) {
      tw = std::min(tw, src.Width());
      th = std::min(th, src.Height());
    } else {
      // The block copied must lie inside the picture.
      if (src.left + tw > pic.width()) src.left = pic.width() - tw;
      if (src.top + th > pic.height()) src.top = pic.height() - th;
    }
    for (int dy = 0; dy < th; ++dy) {
      int ty = target.top + dy, sy = src.top + dy;
      if (ty < 0 || ty >= canvas_.height() || sy < 0 || sy >= pic.height()) continue;
      for (int dx = 0; dx < tw; ++dx) {
        int tx = target.left + dx, sx = src.left + dx;
        if (tx < 0 || tx >= canvas_.width() || sx < 0 || sx >= pic.width()) continue;
        SetPixel(canvas_, tx, ty, PixelColour(pic, sx, sy));
      }
    }
  }
  dirty_ = true;
  Present(true);
}

bool TSkin::SetElementImages(const std::string& name, const std::filesystem::path& folder, const std::string& normal,
                             const std::string& over, const std::string& down, const std::string& disable,
                             bool ownPosition) {
  TSkinButton* e = FindElement(name);
  if (!e) return false;
  const std::string files[4] = {normal, over, down, disable.empty() ? normal : disable};
  const int targets[4] = {kNormal, kOver, kDown, kDisable};
  bool changed = false;
  const SkinRect& r = e->elementRect;
  for (int i = 0; i < 4; ++i) {
    std::string full = SkinPath(folder, files[i]).string();
    if (full == e->lastImageFiles[i]) continue;
    e->lastImageFiles[i] = full;
    changed = true;
    QImage pic = LoadSkinImage(SkinPath(folder, files[i]));
    QImage& into = images_[targets[i]];
    if (pic.isNull() || into.isNull()) continue;
    for (int dy = 0; dy < r.Height(); ++dy) {
      int ty = r.top + dy, sy = (ownPosition ? r.top : 0) + dy;
      if (ty < 0 || ty >= into.height() || sy < 0 || sy >= pic.height()) continue;
      for (int dx = 0; dx < r.Width(); ++dx) {
        int tx = r.left + dx, sx = (ownPosition ? r.left : 0) + dx;
        if (tx < 0 || tx >= into.width() || sx < 0 || sx >= pic.width()) continue;
        SetPixel(into, tx, ty, PixelColour(pic, sx, sy));
      }
    }
  }
  if (changed && e->visible) RedrawAndPresent(*e);
  return changed;
}

void TSkin::LinkElement(const std::string& name, const std::string& companion, bool companionVisible,
                        bool hitThroughCompanion, bool companionKeepsLook) {
  TSkinButton* e = FindElement(name);
  TSkinButton* c = FindElement(companion);
  if (!e || !c) return;
  e->companion = companion;
  e->companionArea = c->elementRect;
  e->hitThroughCompanion = hitThroughCompanion;
  c->visible = companionVisible;
  c->exemptFromSelected = companionKeepsLook;
}

}  // namespace merovane

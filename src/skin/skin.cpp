// The skin engine: creating a skin from its folder, finding elements, their texts and states, the window.
#include "skin/skin.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QFontMetrics>
#include <QPainter>

#include "skin/skin_image.h"
#include "skin/skin_internal.h"

namespace merovane {
using namespace skin_detail;

// A null mask gives an empty region. Pixels are compared with the low 24 bits of `transparent`, so
// its top byte never counts.
QRegion BuildWindowShape(const QImage& mask, uint32_t transparent) {
  QRegion region;
  if (mask.isNull()) return region;
  QImage rgb = mask.format() == QImage::Format_RGB888 ? mask : mask.convertToFormat(QImage::Format_RGB888);
  // Runs of opaque pixels row by row; a row with the same runs as the one above extends that
  // band. The region is then made in one step: adding rectangles one at a time costs a merge
  // with everything before each, which took tens of milliseconds for a window's outline.
  std::vector<QRect> rects;
  std::vector<std::pair<int, int>> runs, above;
  size_t bandStart = 0;
  const uint32_t key = transparent & 0xFFFFFF;
  for (int y = 0; y < rgb.height(); ++y) {
    runs.clear();
    int runStart = -1;
    // x runs one past the width so a run touching the right edge still closes: in a 5-pixel row
    // with pixels 3 and 4 opaque, x = 5 ends the run (3, 5).
    for (int x = 0; x <= rgb.width(); ++x) {
      bool inside = x < rgb.width() && PixelColour(rgb, x, y) != key;
      if (inside && runStart < 0) runStart = x;
      if (!inside && runStart >= 0) {
        runs.emplace_back(runStart, x);
        runStart = -1;
      }
    }
    // Rows 0 to 2 each holding the run (3, 7) become one rectangle 4 wide and 3 high. An empty row
    // empties above, so the next opaque row opens a new band.
    if (!runs.empty() && runs == above) {
      for (size_t i = bandStart; i < rects.size(); ++i) rects[i].setBottom(y);
      continue;
    }
    bandStart = rects.size();
    for (auto [from, to] : runs) rects.emplace_back(from, y, to - from, 1);
    above = runs;
  }
  if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
  return region;
}

// Copies of alive_ read false once the destructor has run.
TSkin::TSkin(SkinContext& context, SkinView* view, SkinClickHandler handler)
    : context_(context), view_(view), handler_(std::move(handler)), alive_(std::make_shared<bool>(true)) {}

// The view is detached from this skin: no more mouse events, hint or selection, and it lets go of
// canvas_, which it may be showing in place.
TSkin::~TSkin() {
  *alive_ = false;
  StopHoverTimer();
  if (view_) {
    view_->HookMouse(nullptr);
    view_->CancelHint();
    view_->ShowSelection(nullptr);
    view_->ForgetCanvas(canvas_);
  }
}

const QImage& TSkin::StateImage(int index) const { return Image(index); }

namespace {

// Edges are exclusive, so rectangles that only touch do not overlap and stay separate parts.
bool Overlap(const SkinRect& a, const SkinRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

SkinRect Union(const SkinRect& a, const SkinRect& b) {
  return SkinRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
}

}  // namespace

// The areas drawing takes from the state pictures: each element's rectangles together, merged
// where they overlap so that every area drawn lies inside one part.
std::vector<SkinRect> TSkin::ElementParts() const {
  // Each element's box is the union of its non-empty areas, cut to Normal's size; one with nothing
  // left adds no part.
  const QImage& normal = states_[kNormal].whole;
  std::vector<SkinRect> parts;
  for (const TSkinButton& e : elements_) {
    SkinRect box = e.elementRect;
    for (const SkinRect* r : {&e.main.rect, &e.textArea, &e.valueArea.rect, &e.upArea.rect, &e.downArea.rect,
                              &e.track, &e.companionArea}) {
      if (!r->Empty()) box = box.Empty() ? *r : Union(box, *r);
    }
    box = Intersect(box, normal.width(), normal.height());
    if (!box.Empty()) parts.push_back(box);
  }
  // Passes repeat until none merges, since a grown union can reach parts already passed: A
  // (0,0,10,10), B (20,0,30,10), C (5,0,25,10) give A+C = (0,0,25,10), which the next pass joins
  // with B into (0,0,30,10).
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < parts.size() && !merged; ++i) {
      for (size_t j = i + 1; j < parts.size(); ++j) {
        if (!Overlap(parts[i], parts[j])) continue;
        parts[i] = Union(parts[i], parts[j]);
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
    }
  }
  return parts;
}

const TSkin::StatePicture& TSkin::State(int index) const {
  StatePicture& s = states_[index];
  if (s.loaded) return s;
  // Marked loaded before reading, so a missing or unreadable file is tried once and the state then
  // has no pixels.
  s.loaded = true;
  const QImage& normal = states_[kNormal].whole;
  if (index == kColorMask) {
    // The colour mask is read whole, and only ever where it exists.
    s.whole = LoadSkinImage(imageFiles_[index], maxWidth_, maxHeight_);
    s.present = !s.whole.isNull();
    return s;
  }
  // The parts follow the elements' areas as they stand at this first read.
  const std::vector<SkinRect> areas = ElementParts();
  std::vector<QRect> rects;
  rects.reserve(areas.size());
  for (const SkinRect& a : areas) rects.push_back(ToQRect(a));
  std::vector<QImage> read;
  // A failed read, or a count of pictures other than the areas', leaves the state loaded but not
  // present.
  if (!LoadSkinImageParts(imageFiles_[index], rects, maxWidth_, maxHeight_, &read) || read.size() != areas.size()) {
    return s;
  }
  s.present = true;
  for (size_t i = 0; i < areas.size(); ++i) {
    // A state picture smaller than Normal (a user's own picture) is padded with Normal's pixels, so
    // every state covers the face and nothing reads past an edge.
    QImage part = normal.copy(rects[i]);
    const QImage& from = read[i];
    // Only the read picture's own rows and width are copied, three bytes a pixel, so Normal fills
    // the rest of the part.
    for (int y = 0; y < from.height(); ++y) std::copy_n(from.constScanLine(y), from.width() * 3, part.scanLine(y));
    s.parts.emplace_back(areas[i], std::move(part));
  }
  return s;
}

// Builds the whole picture on first need: the file is read again over a copy of Normal, the held
// parts are laid on top and then dropped.
QImage& TSkin::Image(int index) const {
  StatePicture& s = states_[index];
  State(index);
  // A state without pixels hands back its empty whole; one already whole returns at once.
  if (!s.present || !s.whole.isNull()) return s.whole;
  ++wholeStateReads_;
  QImage image = LoadSkinImage(imageFiles_[index], maxWidth_, maxHeight_);
  const QImage& normal = states_[kNormal].whole;
  // A state image of another size than Normal is cut to Normal's size or padded with Normal's
  // pixels, as its parts were.
  QImage out = normal.copy();
  // A 200×100 picture on a 150×120 Normal copies 150×100 and leaves the bottom 20 rows Normal's.
  const int w = std::min(image.width(), normal.width()), h = std::min(image.height(), normal.height());
  for (int y = 0; y < h; ++y) std::copy_n(image.constScanLine(y), w * 3, out.scanLine(y));
  // The parts hold what was drawn into the state since (element pictures swapped in).
  for (const auto& [area, part] : s.parts) {
    for (int y = 0; y < part.height(); ++y) {
      std::copy_n(part.constScanLine(y), part.width() * 3, out.scanLine(area.top + y) + area.left * 3);
    }
  }
  s.parts.clear();
  s.whole = std::move(out);
  return s.whole;
}

// In order: no picture gives a null image, a whole picture is used at (0, 0), a part wholly
// holding r is used at its offset, and only then is the whole picture built and counted as a whole
// read.
TSkin::PixelSource TSkin::SourceFor(int index, const SkinRect& r) const {
  const StatePicture& s = State(index);
  if (!s.present) return {};
  if (!s.whole.isNull()) return {&s.whole, 0, 0};
  for (const auto& [area, part] : s.parts) {
    if (area.left <= r.left && area.top <= r.top && r.right <= area.right && r.bottom <= area.bottom) {
      return {&part, area.left, area.top};
    }
  }
  return {&Image(index), 0, 0};
}

std::unique_ptr<TSkin> TSkin::CreateSkin(SkinContext& context, const std::filesystem::path& folder,
                                         const std::string& file, SkinView* view, SkinClickHandler handler,
                                         int left, int top, int maxWidth, int maxHeight) {
  std::filesystem::path full = SkinPath(folder, file);
  std::string why;
  auto def = ReadSkinDefinition(full, &why);
  if (!def) {
    std::error_code ec;
    // The reason is reported only when the file exists, so an absent skin stays silent.
    if (context.report && std::filesystem::exists(full, ec)) context.report("skin " + full.string() + ": " + why);
    return nullptr;
  }
  std::filesystem::path base = full.parent_path();
  auto load = [&](const std::string& name) {
    return name.empty() ? QImage() : LoadSkinImage(SkinPath(base, name), maxWidth, maxHeight);
  };
  QImage normal = load(def->normal);
  if (normal.isNull()) return nullptr;

  std::unique_ptr<TSkin> skin(new TSkin(context, view, std::move(handler)));
  skin->states_[kNormal].whole = normal;
  // Only Normal is read now; the other states get file names and State reads them on first use.
  skin->states_[kNormal].loaded = skin->states_[kNormal].present = true;
  skin->maxWidth_ = maxWidth;
  skin->maxHeight_ = maxHeight;
  const std::string* names[6] = {&def->normal, &def->over, &def->down, &def->disable, &def->hide, &def->colorMask};
  for (int i = kOver; i <= kColorMask; ++i) {
    // names is indexed like states_; a state without a file is marked loaded and never read.
    if (names[i]->empty()) skin->states_[i].loaded = true;
    else skin->imageFiles_[i] = SkinPath(base, *names[i]);
  }
  if (!def->mask.empty()) skin->maskFile_ = SkinPath(base, def->mask);

  for (int d = 0; d < 4; ++d) {
    for (int s = 0; s < 2; ++s) {
      QImage& pic = skin->arrows_[d][s];
      // Arrows come from `folder`, not the definition's own directory; a missing one is skipped
      // and keeps a zero transparent colour.
      pic = LoadSkinImage(folder / kArrowFiles[d][s]);
      if (pic.isNull()) continue;
      // The arrow's transparent colour is taken from the middle of the edge it points away from.
      int w = pic.width(), h = pic.height();
      QPoint at[4] = {QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, 0), QPoint(w / 2, h - 1)};
      skin->arrowKeys_[d][s] = PixelColour(pic, at[d].x(), at[d].y());
    }
  }

  const int width = normal.width(), height = normal.height();
  // Sums in 64 bits clamped to ±2^28 keep int from overflowing: x = 2147483647 with offset 10
  // gives 268435456.
  auto clampCoord = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 28), 1 << 28)); };
  // Elements are large: grown one by one, a long definition would copy them over and over.
  skin->elements_.reserve(def->elements.size());
  for (const SkinElementLine& line : def->elements) {
    TSkinButton e;
    e.name = line.name;
    SkinRect r;
    r.left = clampCoord(int64_t{line.x} + def->offsetX);
    r.top = clampCoord(int64_t{line.y} + def->offsetY);
    r.right = clampCoord(int64_t{r.left} + line.w);
    r.bottom = clampCoord(int64_t{r.top} + line.h);
    // Capped at Normal's width - 1 and height - 1: on a 400-wide face, x 390 with w 20 gives right
    // 399.
    r.right = std::min(r.right, width - 1);
    r.bottom = std::min(r.bottom, height - 1);
    e.elementRect = r;
    e.main.rect = r;
    e.textArea = r;
    e.backColour = PixelColour(normal, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // Captions start in the background's inverse: XOR flips all three colour bytes, so 0x202020
    // gives 0xDFDFDF.
    for (auto& st : e.styles) st.colour = e.backColour ^ 0xFFFFFF;
    // No p5: the text area stays the element. With p7 and p8 both negative, p5 and p6 are slants;
    // a positive left slant or a negative right slant narrows the text area, and an absent p6
    // repeats p5.
    if (line.p5 != kSkinAbsentShift) {
      if (line.p7 < 0 && line.p8 < 0) {
        e.slantLeft = line.p5;
        e.slantRight = line.p6 == kSkinAbsentShift ? line.p5 : line.p6;
        if (e.slantLeft > 0) e.textArea.left += e.slantLeft;
        if (e.slantRight < 0) e.textArea.right += e.slantRight;
      } else {
        // Otherwise p5..p8 are the text area's x, y, width and height, each axis taken only inside
        // the element: in 10..100, p5 20 with p7 50 gives 20..70, while p7 90 ends at 110 and that
        // axis is kept.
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

// Linear search in definition order; with duplicate names the first element wins.
TSkinButton* TSkin::FindElement(const std::string& name) {
  for (auto& e : elements_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

TSkinButton* TSkin::Companion(const TSkinButton& e) {
  return e.companion.empty() ? nullptr : FindElement(e.companion);
}

// ---------------------------------------------------------------- texts

void TSkin::FitHitArea(TSkinButton& e, const QString& text) {
  const SkinRect& er = e.elementRect;
  if (!e.fitToText) {
    e.main.rect = er;
    return;
  }
  // Empty text hits only the strip beside the text area on the aligned side: left-aligned in
  // 0..100 with the text area from 30 hits 0..30; centred text hits nothing.
  if (text.isEmpty()) {
    SkinRect r = er;
    if (e.alignment < 0 && e.textArea.left > er.left) r.right = std::min(er.right, e.textArea.left);
    else if (e.alignment > 0 && e.textArea.right < er.right) r.left = std::max(er.left, e.textArea.right);
    else r = SkinRect{};
    e.main.rect = r;
    return;
  }
  // The measured text, capped at the text area, is centred vertically with 4 pixels on its aligned
  // side: width 60 left-aligned in 10..110 hits 10..74, height 14 in a 20-high element hits 3..17
  // from its top.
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

// Refits the hit area every call, then measures word-wrapped text against the text area less 4
// pixels to set overflow; true only when the caption changed.
bool TSkin::ApplyText(TSkinButton& e, const QString& text) {
  FitHitArea(e, text);
  if (e.hintOnOverflow && !text.isEmpty()) {
    QFontMetrics fm(FontFor(e.styles[StyleIndex(e)]), &canvas_);
    QRect area(e.textArea.left, e.textArea.top, std::max(0, e.textArea.Width() - 4), e.textArea.Height());
    QRect needed = fm.boundingRect(area, Qt::TextWordWrap, text);
    e.overflow = needed.height() > area.height() || needed.width() > area.width();
  }
  // The same caption returns false though the hit area may have moved, so callers skip the redraw.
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
  // Assigns and flags only on a real difference, so repeating the current settings redraws
  // nothing.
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
  // Applied after the styles and text area so measuring uses the new font and box.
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
  // A one-shot element that is not armed reads as disabled.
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

// A negative group means ungrouped; otherwise every other selected member is cleared and redrawn,
// leaving the caller to redraw e.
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
  // The caption serves as the hint only when no hint text is given.
  e->hintIsCaption = hintIsCaption && text.isEmpty();
}

void TSkin::ClickElement(const std::string& name) {
  TSkinButton* e = FindElement(name);
  if (!e || !handler_) return;
  // The shared counter stays raised while the handler runs, for other windows to read.
  ++context_.clickHandlerDepth;
  handler_(*this, e);
  --context_.clickHandlerDepth;
}

bool TSkin::IsElementActive(const std::string& name) {
  TSkinButton* e = FindElement(name);
  // Active: visible, enabled, armed and with any hit state set.
  return e && e->visible && e->enabled && e->Armed() && e->main.state.Any();
}

bool TSkin::AnyElementActive() const {
  return std::any_of(elements_.begin(), elements_.end(),
                     [](const TSkinButton& e) { return e.visible && e.enabled && e.Armed() && e.main.state.Any(); });
}

// ---------------------------------------------------------------- window

void TSkin::PlaceWindow(int left, int top, int right, int bottom, bool centre, uint32_t transparent) {
  if (!view_) return;
  // Moved only for a non-empty rectangle, then kept wholly on screen: centring a 300-wide window
  // in 0..800 gives x 250, and on a 1920-wide screen x stays within 0..1620.
  if (right > left && bottom > top) {
    QRect win = view_->WindowRect();
    QPoint at(left, top);
    if (centre) at = QPoint(left + (right - left - win.width()) / 2, top + (bottom - top - win.height()) / 2);
    QRect screen = view_->ScreenRect();
    at.setX(std::max(0, std::min(at.x(), screen.right() + 1 - win.width())));
    at.setY(std::max(0, std::min(at.y(), screen.bottom() + 1 - win.height())));
    view_->MoveWindow(at);
  }
  // Read on each call; no mask file, or one that cannot be read, removes the shape.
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
  // An empty name keeps the family; only a real change with redraw set calls Redraw with refit on.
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

}  // namespace merovane

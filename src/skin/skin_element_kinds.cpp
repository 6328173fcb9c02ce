// The skin engine: the element kinds (latch, swatch, tint, spinner, slider, progress, picture, links).
#include "skin/skin.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>

#include "skin/skin_image.h"
#include "skin/skin_internal.h"

namespace merovane {
using namespace skin_detail;

// ---------------------------------------------------------------- element kinds

void TSkin::MakeLatch(const std::string& name, int group, bool noHoverImage) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  // A latch with a negative group toggles on each click in ApplyClickRule; with a group of 0 or
  // more, a click on an unselected latch selects it through SelectInGroup, and a click on a
  // selected one does not fire.
  e->kind = kSkinLatch;
  e->group = group;
  e->noHoverImage = noHoverImage;
}

// Each named latch joins the same group with noHoverImage false; names with no element are skipped
// one by one.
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
  // Only the low byte of strength is kept, so 0x1FF is stored as 0xFF and -1 as 255.
  int s = strength & 0xFF;
  // Setting a plain colour also ends rainbow mode, and leaving rainbow mode counts as a change.
  bool changed = e->colour != colour || e->rainbow || e->strength != s;
  e->colour = colour;
  e->rainbow = false;
  e->strength = s;
  // A tinted element is redrawn only when colour, rainbow or strength changed; every other kind is
  // redrawn on each call.
  if (e->kind != kSkinTinted || changed) DrawElement(*e);
  // With present false the new pixels wait on the canvas for a later Present.
  if (present) Present(false);
}

void TSkin::SetSwatchRainbow(const std::string& name, bool on) {
  TSkinButton* e = FindElement(name);
  // Asking for the state the swatch already has returns without a redraw.
  if (!e || e->rainbow == on) return;
  e->rainbow = on;
  RedrawAndPresent(*e);
}

void TSkin::MakeTinted(const std::string& name, int strength) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->kind = kSkinTinted;
  // The strength is stored as given here; SetSwatchColour later keeps only its low byte.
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
  // The value, up and down areas all start as the main hit rectangle and are narrowed below.
  e->valueArea.rect = e->upArea.rect = e->downArea.rect = e->main.rect;
  // When the text area spans the whole element, the rightmost 16 pixels go to the arrows and the
  // text shrinks to the value area; otherwise the arrows take what lies right of the text area.
  if (e->textArea.Width() == e->elementRect.Width()) {
    e->valueArea.rect.right -= 16;
    e->textArea = e->valueArea.rect;
  } else {
    e->valueArea.rect.right = e->textArea.right;
  }
  const SkinRect& hit = e->main.rect;
  // Both arrows run from the value area's right edge to the element's right edge.
  e->upArea.rect.left = e->downArea.rect.left = e->valueArea.rect.right;
  e->upArea.rect.right = e->downArea.rect.right = e->elementRect.right;
  // The extra row of an odd height goes to the up arrow: top 10 and bottom 21 give (21 - 10) / 2 =
  // 5, so up covers 10..16 and down covers 16..21.
  e->upArea.rect.bottom = hit.bottom - (hit.bottom - hit.top) / 2;
  e->downArea.rect.top = e->upArea.rect.bottom;
  // The first value and caption go through the same clamp and caption rule as later changes, and
  // the spinner is drawn there.
  SetSpinnerValue(name, value, text);
}

void TSkin::SetSpinnerValue(const std::string& name, int value, const QString& text) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  // Clamped into minimum..maximum; when minimum exceeds maximum the result is always minimum.
  e->value = std::max(e->minimum, std::min(value, e->maximum));
  // With showNumber the caption is the clamped value; otherwise it is the caller's text, which may
  // be empty.
  e->caption = e->showNumber ? QString::number(e->value) : text;
  RedrawAndPresent(*e);
}

void TSkin::PlaceThumb(TSkinButton& e) {
  // An empty range or an empty track leaves no thumb: its rectangle is emptied.
  if (!(e.maximum > e.minimum) || e.track.Empty()) {
    e.thumb.rect = SkinRect{};
    return;
  }
  // A reversed slider mirrors the position inside the range: in 0..100, position 30 is placed as
  // 70.
  const int p = e.reversed ? e.minimum + e.maximum - e.position : e.position;
  const int thumbLen = e.useThumb ? (e.vertical ? e.thumb.rect.Height() : e.thumb.rect.Width()) : 0;
  const int trackLen = e.vertical ? e.track.Height() : e.track.Width();
  // Pixels per unit over the travel the thumb can cover, which is the track less the thumb's own
  // length.
  const float ratio = static_cast<float>(trackLen - thumbLen) / static_cast<float>(e.maximum - e.minimum);
  // Rounded to the nearest pixel: a track 110 wide, a thumb 10 wide and range 0..100 give a ratio
  // of 1.0, so position 30 sits 30 pixels in.
  const int r = static_cast<int>(static_cast<float>(p - e.minimum) * ratio + 0.5f);
  if (!e.vertical) {
    if (e.useThumb) {
      int w = e.thumb.rect.Width();
      e.thumb.rect.left = e.track.left + r;
      e.thumb.rect.right = e.thumb.rect.left + w;
    } else {
      // Without a thumb picture the whole track stands for the thumb and thumbPoint marks where
      // the filled part ends.
      e.thumb.rect = e.track;
    }
    e.thumbPoint = QPoint(e.track.left + r, e.track.top);
  } else {
    if (e.useThumb) {
      int h = e.thumb.rect.Height();
      // Vertical sliders grow upward, so the offset is measured from the track's bottom.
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
  // The usable span starts and ends half a thumb inside the track, so a point under the thumb's
  // centre maps back to the position PlaceThumb drew.
  int lo = (e.vertical ? e.track.top : e.track.left) + thumbLen / 2;
  int hi = (e.vertical ? e.track.bottom : e.track.right) - thumbLen / 2;
  // A thumb longer than the track collapses the span to a single point.
  if (hi < lo) hi = lo;
  // Vertical offsets count up from the bottom, as in PlaceThumb; the point is clamped, so any
  // point beyond an end gives that end of the range.
  int offset = e.vertical ? hi - std::clamp(y, lo, hi) : std::clamp(x, lo, hi) - lo;
  // The max with 1 keeps a zero span from dividing by zero; the offset is then 0 and the result is
  // the range's start end.
  const float ratio = static_cast<float>(e.maximum - e.minimum) / static_cast<float>(std::max(1, hi - lo));
  const int q = static_cast<int>(static_cast<float>(offset) * ratio + 0.5f);
  // Reversed sliders count down from maximum: in 0..100, an offset worth 30 gives 70.
  return e.reversed ? e.maximum - q : e.minimum + q;
}

void TSkin::DragThumb(TSkinButton& e, int x, int y) {
  // Without a thumb picture only the point follows the cursor, held inside the track's last pixel
  // column and row.
  if (!e.useThumb) {
    e.thumbPoint = QPoint(std::clamp(x, e.track.left, std::max(e.track.left, e.track.right - 1)),
                          std::clamp(y, e.track.top, std::max(e.track.top, e.track.bottom - 1)));
    return;
  }
  if (!e.vertical) {
    int w = e.thumb.rect.Width();
    // The thumb is centred on the cursor and kept wholly inside the track; the max guards a track
    // narrower than the thumb. The position itself is not changed here.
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
  // Orientation comes from the hit rectangle's shape: taller than wide is vertical, and a square
  // counts as horizontal.
  e->vertical = e->track.Width() < e->track.Height();
  // Directions 0 and 1 are horizontal and 2 and 3 vertical, directionFlag choosing the second of
  // each pair; the value indexes arrows_, whose first picture sets the thumb size.
  e->direction = e->vertical ? (directionFlag ? 3 : 2) : (directionFlag ? 1 : 0);
  const QImage& pic = arrows_[e->direction][0];
  const int tw = pic.isNull() ? 0 : pic.width(), th = pic.isNull() ? 0 : pic.height();
  // The thumb picture is used only when asked for and when it fits the track both ways; otherwise
  // the whole track stands for the thumb.
  e->useThumb = useThumb && tw > 0 && th > 0 && tw <= e->track.Width() && th <= e->track.Height();
  // The thumb starts at the track's top-left with the picture's size; PlaceThumb then moves it to
  // the position.
  if (e->useThumb) e->thumb.rect = SkinRect{e->track.left, e->track.top, e->track.left + tw, e->track.top + th};
  else e->thumb.rect = e->track;
  e->position = std::max(minimum, std::min(position, maximum));
  PlaceThumb(*e);
}

void TSkin::SetSliderPosition(const std::string& name, int position) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->position = std::max(e->minimum, std::min(position, e->maximum));
  // While the user drags the thumb, a position set from outside is stored but the thumb stays
  // under the cursor.
  if (!e->thumb.state.captured) PlaceThumb(*e);
  RedrawAndPresent(*e);
}

void TSkin::UpdateProgressCaption(TSkinButton& e) {
  if (!e.showPercent) {
    e.caption.clear();
  } else if (e.position < 0) {
    e.caption = QStringLiteral("?");
  } else {
    // The position is clamped into the range whichever way round its ends are given, and 64-bit
    // arithmetic keeps the difference times 100 from overflowing an int.
    int64_t p = std::clamp(e.position, std::min(e.minimum, e.maximum), std::max(e.minimum, e.maximum));
    // Range 0..200 with position 50 gives 50 * 100 / 200 = 25%; when maximum is below minimum the
    // divisor is 1 and the result is never above 0, so the caption shows 0%.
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
  // The position is stored unclamped; only the caption clamps it. Unlike the Set calls, the Make
  // calls do not redraw.
  e->position = position;
  UpdateProgressCaption(*e);
}

void TSkin::SetProgressRange(const std::string& name, int minimum, int maximum, int position) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->minimum = minimum;
  e->maximum = maximum;
  // Unlike SetProgressPosition, this redraws even when nothing changed.
  e->position = position;
  UpdateProgressCaption(*e);
  RedrawAndPresent(*e);
}

void TSkin::SetProgressPosition(const std::string& name, int position) {
  TSkinButton* e = FindElement(name);
  // An unchanged position returns before the caption or any redraw.
  if (!e || e->position == position) return;
  e->position = position;
  UpdateProgressCaption(*e);
  RedrawAndPresent(*e);
}

void TSkin::MakePictureArea(const std::string& name, const std::string& source) {
  TSkinButton* e = FindElement(name);
  if (!e) return;
  e->kind = kSkinPicture;
  // Disabled, so UpdateArea never presses it and PressTarget skips it.
  e->enabled = false;
  // The source element only lends its hit rectangle as the crop taken from pictures, and is
  // hidden; an unknown source leaves pictureRect as it was.
  if (TSkinButton* src = FindElement(source)) {
    e->pictureRect = src->main.rect;
    src->visible = false;
  }
}

void TSkin::ShowPicture(const std::string& name, const std::filesystem::path& folder, const std::string& file) {
  TSkinButton* e = FindElement(name);
  // The normal state picture is required because a missing picture is replaced by the element's
  // area from it.
  if (!e || e->kind != kSkinPicture || Image(kNormal).isNull()) return;
  std::string full = SkinPath(folder, file).string();
  // The same file twice in a row is neither reloaded nor redrawn; the name is remembered even when
  // loading fails.
  if (full == e->lastPictureFile) return;
  e->lastPictureFile = full;
  QImage pic = LoadSkinImage(SkinPath(folder, file));
  SkinRect target = e->main.rect;
  if (pic.isNull()) {
    // A missing or unreadable file restores the element's area from the normal state picture.
    CopyRect(kNormal, target);
  } else {
    SkinRect src = e->pictureRect;
    // A crop that is empty or starts beyond the target's size falls back to the top-left block of
    // the target's size.
    if (src.Empty() || src.left >= target.Width() || src.top >= target.Height()) {
      src = SkinRect{0, 0, target.Width(), target.Height()};
    }
    int tw = std::min(target.Width(), pic.width());
    int th = std::min(target.Height(), pic.height());
    // A crop smaller than the block shrinks the block; otherwise the crop origin moves back:
    // picture 300 wide, target 200, crop left 150 gives 150 + 200 > 300, so left becomes 100.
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
      // Rows and columns outside the canvas or the picture are skipped, so parts of the target the
      // picture does not reach keep their previous pixels.
      if (ty < 0 || ty >= canvas_.height() || sy < 0 || sy >= pic.height()) continue;
      for (int dx = 0; dx < tw; ++dx) {
        int tx = target.left + dx, sx = src.left + dx;
        if (tx < 0 || tx >= canvas_.width() || sx < 0 || sx >= pic.width()) continue;
        SetPixel(canvas_, tx, ty, PixelColour(pic, sx, sy));
      }
    }
  }
  // The canvas is marked dirty and presented at once with true.
  dirty_ = true;
  Present(true);
}

bool TSkin::SetElementImages(const std::string& name, const std::filesystem::path& folder, const std::string& normal,
                             const std::string& over, const std::string& down, const std::string& disable,
                             bool ownPosition) {
  TSkinButton* e = FindElement(name);
  if (!e) return false;
  // An empty disable name reuses the normal picture for the disabled state.
  const std::string files[4] = {normal, over, down, disable.empty() ? normal : disable};
  const int targets[4] = {kNormal, kOver, kDown, kDisable};
  bool changed = false;
  const SkinRect& r = e->elementRect;
  for (int i = 0; i < 4; ++i) {
    std::string full = SkinPath(folder, files[i]).string();
    // A state is reloaded only when its full path differs from the last one given; the result
    // reports whether any path changed, even when loading then fails.
    if (full == e->lastImageFiles[i]) continue;
    e->lastImageFiles[i] = full;
    changed = true;
    QImage pic = LoadSkinImage(SkinPath(folder, files[i]));
    // A missing picture, or a state the skin holds no picture for, leaves that state untouched,
    // though its path is still remembered.
    if (pic.isNull() || !HasPicture(targets[i])) continue;
    // Into every copy of the state that holds the element's pixels: the whole picture or the part
    // around the element.
    StatePicture& state = states_[targets[i]];
    auto paint = [&](QImage& into, int left, int top) {
      for (int dy = 0; dy < r.Height(); ++dy) {
        // With ownPosition the picture is read at the element's own place, as a full-size face;
        // otherwise its top-left corner maps to the element's corner.
        int ty = r.top + dy, sy = (ownPosition ? r.top : 0) + dy;
        // Coordinates are shifted by the copy's left and top, so a part holding only the region
        // around the element receives the pixels at their place inside it.
        if (ty - top < 0 || ty - top >= into.height() || sy < 0 || sy >= pic.height()) continue;
        for (int dx = 0; dx < r.Width(); ++dx) {
          int tx = r.left + dx, sx = (ownPosition ? r.left : 0) + dx;
          if (tx - left < 0 || tx - left >= into.width() || sx < 0 || sx >= pic.width()) continue;
          SetPixel(into, tx - left, ty - top, PixelColour(pic, sx, sy));
        }
      }
    };
    if (!state.whole.isNull()) paint(state.whole, 0, 0);
    for (auto& [area, part] : state.parts) paint(part, area.left, area.top);
  }
  // A hidden element gets the new state pixels but is not redrawn.
  if (changed && e->visible) RedrawAndPresent(*e);
  return changed;
}

void TSkin::LinkElement(const std::string& name, const std::string& companion, bool companionVisible,
                        bool hitThroughCompanion, bool companionKeepsLook) {
  TSkinButton* e = FindElement(name);
  TSkinButton* c = FindElement(companion);
  if (!e || !c) return;
  e->companion = companion;
  // The companion's rectangle is copied now; later changes to the companion's rectangle are not
  // followed.
  e->companionArea = c->elementRect;
  // With hitThroughCompanion, HitMain also accepts points inside the companion's current main
  // rectangle.
  e->hitThroughCompanion = hitThroughCompanion;
  c->visible = companionVisible;
  c->exemptFromSelected = companionKeepsLook;
}

}  // namespace merovane

// The skin engine: pointer input (hit tests, hover, press, click rules, selection, hints).
#include "skin/skin.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>

#include "skin/skin_image.h"
#include "skin/skin_internal.h"

namespace merovane {
using namespace skin_detail;

// ---------------------------------------------------------------- mouse

bool TSkin::HitTest(const TSkinButton& e, const SkinRect& area, int x, int y) const {
  if (area.Empty() || !area.Contains(x, y)) return false;
  // Without slant the rectangle test is enough.
  if (e.slantLeft == 0 && e.slantRight == 0) return true;
  const SkinRect& er = e.elementRect;
  // With slant, SlantEdge moves the left and right edges for row y, measured against the element's
  // full rectangle rather than the area, so spinner parts share the element's slope.
  int l = SlantEdge(area.left, e.slantLeft, er.bottom, er.Height(), y);
  int r = SlantEdge(area.right, e.slantRight, er.bottom, er.Height(), y);
  // Half-open: an x equal to the slanted right edge misses.
  return l <= x && x < r;
}

bool TSkin::HitMain(const TSkinButton& e, int x, int y) const {
  if (HitTest(e, e.main.rect, x, y)) return true;
  // A point in the stored companion area counts only if it also lies in the companion's current
  // main rectangle; the first element with that name decides.
  if (e.hitThroughCompanion && e.companionArea.Contains(x, y)) {
    for (const auto& c : elements_) {
      if (c.name == e.companion) return c.main.rect.Contains(x, y);
    }
  }
  return false;
}

bool TSkin::UpdateArea(TSkinButton& e, TSkinArea& area, bool inside, bool down, bool fg, bool mayPress) {
  TSkinHitState& s = area.state;
  bool changed = false;
  // Only a visible element, in the foreground, with the pointer inside can hover, press or click.
  if (fg && e.visible && inside) {
    if (!s.hover) {
      s.hover = true;
      changed = true;
    }
    // A click is a release inside after a press captured here; releasing outside goes to the other
    // branch and drops the press without a click.
    if (s.pressed && !down && s.captured) {
      s.captured = false;
      s.pressed = false;
      s.clicked = true;
      changed = true;
    }
    // A press starts only on a down while not already pressed, when no other element owns the
    // mouse, and only on enabled, armed elements.
    if (!s.pressed && down && mayPress && e.enabled && e.Armed()) {
      s.pressed = true;
      s.captured = true;
      changed = true;
    }
  } else {
    if (s.hover || s.pressed) changed = true;
    s.hover = false;
    s.pressed = false;
    // Leaving with the button still down keeps the capture, so re-entering while held presses
    // again and a release there clicks; releasing outside or losing the foreground ends it.
    if (!down || !fg) s.captured = false;
  }
  return changed;
}

bool TSkin::UpdateElement(size_t index, int x, int y, bool down, bool fg) {
  TSkinButton& e = elements_[index];
  // One press, one element: the first in list order that takes it (the one PressTarget names).
  // An element lying under it would otherwise keep a press of its own and fire at the next move.
  const int self = static_cast<int>(index);
  const bool mayPress = captured_ < 0 || captured_ == self;
  // The main area is updated first; spinner parts and the slider thumb keep their own hover, press
  // and click states.
  bool changed = UpdateArea(e, e.main, HitMain(e, x, y), down, fg, mayPress);
  if (e.kind == kSkinSpinner) {
    changed |= UpdateArea(e, e.valueArea, HitTest(e, e.valueArea.rect, x, y), down, fg, mayPress);
    changed |= UpdateArea(e, e.upArea, HitTest(e, e.upArea.rect, x, y), down, fg, mayPress);
    changed |= UpdateArea(e, e.downArea, HitTest(e, e.downArea.rect, x, y), down, fg, mayPress);
  } else if (e.kind == kSkinSlider) {
    bool wasCaptured = e.thumb.state.captured;
    changed |= UpdateArea(e, e.thumb, HitTest(e, e.thumb.rect, x, y), down, fg, mayPress);
    // Because capture survives leaving the area, a captured thumb keeps following the cursor
    // outside the track.
    if (e.thumb.state.captured && down) {
      const SkinRect before = e.thumb.rect;
      const QPoint pointBefore = e.thumbPoint;
      DragThumb(e, x, y);
      // the thumb follows the cursor even between two positions, so it is drawn anew
      if (!(before == e.thumb.rect) || pointBefore != e.thumbPoint) changed = true;
      // A drag that would change the position is reported as a click on the main area, which the
      // click loop hands to ApplyClickRule's moved case; the position is written only there.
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
  // Kept per element for the hover pass in HandleMouse, which draws only changed, hovered
  // elements.
  e.changed = changed;
  // The first element to capture its main area owns the mouse, and that ownership ends when its
  // capture ends.
  if (e.main.state.captured && captured_ < 0) captured_ = self;
  if (captured_ == self && !e.main.state.captured) captured_ = -1;
  return changed;
}

const TSkinButton* TSkin::PressTarget(int x, int y) const {
  for (const TSkinButton& e : elements_)
    if (e.visible && e.enabled && e.Armed() && HitMain(e, x, y)) return &e;
  return nullptr;
}

bool TSkin::Hits(const TSkinButton& e, int x, int y) const { return HitMain(e, x, y); }

void TSkin::SetCursor(const TSkinButton* e) {
  if (!view_) return;
  bool hand;
  // With an element, the hand shows only while it is enabled, visible, armed and hovered or
  // pressed; without one, AnyElementActive decides.
  if (e) hand = e->enabled && e->visible && e->Armed() && (e->main.state.hover || e->main.state.pressed);
  else hand = AnyElementActive();
  view_->SetHandCursor(hand);
}

void TSkin::CancelHint() {
  if (view_ && view_->HintVisible()) view_->CancelHint();
}

void TSkin::ShowHintFor(const TSkinButton& e) {
  // Does nothing while a hint is showing; HandleMouse cancels a hint before another can appear.
  if (!view_ || view_->HintVisible()) return;
  // The caption is used when hintIsCaption is set or there is no shown hint text; otherwise
  // hintText.
  QString text = (e.hintIsCaption || !(e.showHint && !e.hintText.isEmpty())) ? e.caption : e.hintText;
  if (text.isEmpty()) return;
  QPoint topCentre = view_->PictureToScreen(QPoint((e.main.rect.left + e.main.rect.right) / 2, e.main.rect.top));
  QRect screen = view_->ScreenRect();
  // Near the top of the screen the hint goes below the element instead: on a screen 800 high
  // starting at 0, an anchor above y 100 flips it.
  bool below = topCentre.y() < screen.top() + screen.height() / 8;
  QPoint anchor = below ? view_->PictureToScreen(QPoint((e.main.rect.left + e.main.rect.right) / 2, e.main.rect.bottom))
                        : topCentre;
  view_->ShowHint(text, anchor, below);
}

void TSkin::UpdateSelection(int x, int y, bool finish) {
  selectNow_ = QPoint(x, y);
  const int w = canvas_.width(), h = canvas_.height();
  // The band is clamped to stay one pixel inside the canvas on every side.
  int l = std::clamp(std::min(selectStart_.x(), x), 1, std::max(1, w - 1));
  int r = std::clamp(std::max(selectStart_.x(), x), 1, std::max(1, w - 1));
  int t = std::clamp(std::min(selectStart_.y(), y), 1, std::max(1, h - 1));
  int b = std::clamp(std::max(selectStart_.y(), y), 1, std::max(1, h - 1));
  const bool ctrl = view_ && view_->CtrlDown();
  for (auto& e : elements_) {
    const int cx = (e.elementRect.left + e.elementRect.right) / 2;
    const int cy = (e.elementRect.top + e.elementRect.bottom) / 2;
    // An element is covered when its centre lies inside the band; disabled or unarmed elements are
    // never covered.
    const bool covered = e.enabled && e.Armed() && !(l > cx || r < cx || t > cy || b < cy);
    // On finish, press state is reset; Ctrl toggles covered elements, while a plain selection
    // becomes exactly what is covered.
    if (finish) {
      e.main.state = TSkinHitState{};
      e.selectionHidesSelected = false;
      if (!ctrl) e.selected = covered;
      else if (covered) e.selected = !e.selected;
      DrawElement(e);
      continue;
    }
    // During the drag, covered elements hover except selected ones under Ctrl, and a plain drag
    // flags selected covered ones; only elements whose look changes are redrawn.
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
  // The shared flag is held so that a handler which destroys this skin is noticed after it
  // returns; each handler call is followed by that check.
  auto alive = alive_;
  lastX_ = x;
  lastY_ = y;
  // 1. A button that went down while a click handler ran (in the dialog it opened) counts as up
  // until it is really released, so it does not press the element beneath when the dialog closes.
  // While this skin's own click handler runs, the mouse belongs to what the handler opened.
  lastDown_ = down;
  if (!down) heldLatch_ = false;
  if (heldLatch_ || handlerDepth_ > 0) down = false;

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
      // Window moves use the screen cursor, since the picture coordinates shift with the window
      // itself.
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
        // Elements that lost hover are drawn and cancel the hint in this first pass, before
        // hovered ones are drawn, so a hint from the element just left is gone before a new one
        // shows.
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
      // A hint shows only on plain hover, never while the element is pressed, captured or just
      // clicked.
      if (!s.pressed && !s.captured && !s.clicked && wantsHint) ShowHintFor(e);
      else CancelHint();
    }
    SetCursor(nullptr);
    // A press that no element captured starts a window drag or a selection band, remembering both
    // the screen cursor and the picture point.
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
    // Cleared before the rule runs, so a handler that re-enters HandleMouse cannot fire this click
    // again.
    e.main.state.clicked = false;
    if (!e.enabled || !e.Armed()) continue;
    // ApplyClickRule may refuse the click, as for a selected latch in a group or a spinner step
    // past its limit; the element is redrawn either way.
    bool fire = ApplyClickRule(e, down, fg);
    DrawElement(e);
    if (!fire || !handler_) {
      Present(false);
      continue;
    }
    // A one-shot element is disarmed and drawn before the handler, so it cannot be pressed during
    // it, and is rearmed afterwards.
    if (e.oneShot) {
      e.armed = false;
      DrawElement(e);
    }
    Present(false);
    // The real button state as the handler starts, before any forced release.
    const bool heldBefore = lastDown_;
    ++context_.clickHandlerDepth;
    ++handlerDepth_;
    handler_(*this, &e);
    --context_.clickHandlerDepth;
    // If the handler destroyed the skin, nothing of it is touched again, handlerDepth_ included.
    if (!*alive) return;
    --handlerDepth_;
    // Latched only when the button went down while the handler ran (up as it started, held as it
    // returns). A click that fires on the release therefore leaves nothing behind: a second click
    // in the same place (a touchpad's double tap) is a real press and counts, and a slider dragged
    // with the button held keeps following the mouse.
    if (!heldBefore && (lastDown_ || (view_ && view_->LeftButtonDown()))) heldLatch_ = true;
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
        // An ungrouped latch toggles and always fires.
        e.selected = !e.selected;
        return true;
      }
      if (e.selected) return false;
      SelectInGroup(e);
      return true;
    case kSkinSpinner: {
      bool value = e.valueArea.state.clicked, up = e.upArea.state.clicked, dn = e.downArea.state.clicked;
      e.valueArea.state.clicked = e.upArea.state.clicked = e.downArea.state.clicked = false;
      // A click on the value area fires with valueAreaClicked set for the handler and leaves the
      // value alone.
      if (value) {
        e.valueAreaClicked = true;
        return true;
      }
      if (up || dn) {
        int next = e.value + (up ? 1 : -1);
        // A step past the range is refused: with maximum 10, up from 10 fires nothing.
        if (up ? next > e.maximum : next < e.minimum) return false;
        e.value = next;
        e.caption = e.showNumber ? QString::number(next) : QString();
        return true;
      }
      return false;
    }
    case kSkinSlider: {
      // A drag takes its position from the last pointer point; the thumb is placed only once the
      // button is up or the foreground is lost, so during the drag it stays under the cursor.
      if (e.moved) {
        e.moved = false;
        int next = SliderPositionFromPoint(e, lastX_, lastY_);
        bool changed = next != e.position;
        e.position = next;
        if (!down || !fg) PlaceThumb(e);
        return changed;
      }
      // A click without movement takes the position from the point and snaps the thumb to it; it
      // fires only if the position changed.
      int next = SliderPositionFromPoint(e, lastX_, lastY_);
      bool changed = next != e.position;
      e.position = next;
      PlaceThumb(e);
      return changed;
    }
    case kSkinProgress:
      // Progress bars never fire.
      return false;
    default:
      // Every other kind fires on each click.
      return true;
  }
}

// A handle of 0 means no timer.
bool TSkin::HoverTimerRunning() const { return hoverTimer_ != 0 && context_.runtime.TimerActive(hoverTimer_); }

void TSkin::StartHoverTimer() {
  StopHoverTimer();
  std::weak_ptr<bool> alive = alive_;
  // The timer holds only a weak reference, so it does nothing once this skin is gone.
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
  // Hover is kept while the left button is held.
  if (view_->LeftButtonDown()) return;
  // Hover is reset and the timer stopped once the pointer leaves the picture or the view leaves
  // the foreground; otherwise it keeps checking.
  if (!view_->PointerOverPicture() || !view_->IsForeground()) {
    ResetHover();
    StopHoverTimer();
  }
}

}  // namespace merovane

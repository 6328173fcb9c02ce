/*
 * Models a colour chooser around one packed colour, current_, with red in bits 0..7, green in bits
 * 8..15 and blue in bits 16..23. Bars, slots and grid clicks hand the colour to OnColour at once.
 * The edits and the panel instead restart a one-shot runtime timer, whose callback hands over only
 * once the changes stop. Show keeps the three edit strings in step with current_ after each change
 * that does not come from typing.
 */
#include "lighting/colour_chooser.h"

#include <algorithm>
#include <cstdio>

#include "core/wide_text.h"

namespace merovane {

ColourChooser::ColourChooser(Runtime& runtime) : runtime_(runtime) { Show(); }

ColourChooser::~ColourChooser() {
  // A pending timer holds a callback that captures this, so it is stopped before the object goes
  // away.
  if (debounce_) runtime_.StopTimer(debounce_);
}

void ColourChooser::Show() {
  for (Component c : {Component::kRed, Component::kGreen, Component::kBlue})
    edits_[static_cast<size_t>(c)] = Utf8ToUtf16(std::to_string(ColourComponent(current_, c)));
}

void ColourChooser::HandOver() {
  if (OnColour) OnColour(current_);
}

void ColourChooser::RestartDebounce() {
  if (debounce_) runtime_.StopTimer(debounce_);
  // Each restart cancels the previous timer, so only the last change of a burst fires; the
  // callback rebuilds the colour from all three edits.
  debounce_ = runtime_.StartTimer(kColourDebounceMs, false, [this] {
    debounce_ = 0;
    current_ = FromEdits();
    HandOver();
  });
}

void ColourChooser::SetComponent(Component c, uint8_t v) {
  int shift = 8 * static_cast<int>(c);
  // Example: current_ 0x112233 with green (shift 8) set to 0x99 → 0x119933.
  current_ = (current_ & ~(0xFFu << shift)) | (static_cast<uint32_t>(v) << shift);
}

uint32_t ColourChooser::FromEdits() const {
  uint32_t colour = 0;
  for (int i = 0; i < 3; ++i) {
    uint32_t v = 0;
    // An edit that fails ParseDecimal counts as 0, and values above 255 count as 255.
    if (!ParseDecimal(edits_[static_cast<size_t>(i)], &v)) v = 0;
    colour |= std::min<uint32_t>(v, 255) << (8 * i);
  }
  return colour;
}

void ColourChooser::SetColour(uint32_t colour) {
  // The top byte is cleared so PanelChanged's comparison with a masked colour can match; nothing
  // is handed over.
  current_ = colour & 0x00FFFFFF;
  Show();
}

void ColourChooser::SetCustomMode(bool custom) { custom_ = custom; }

void ColourChooser::MoveBar(Component c, int value) {
  // Example: −5 → 0 and 300 → 255.
  SetComponent(c, static_cast<uint8_t>(std::clamp(value, 0, 255)));
  Show();
  HandOver();
}

std::u16string ColourChooser::EditChanged(Component c, std::u16string_view text, bool skinHasBar) {
  uint32_t v = 0;
  bool digitsOnly = !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t ch) { return ch >= u'0' && ch <= u'9'; });
  // "12a" and "" give 0; "999" gives 255, and the edit then reads "255".
  if (!digitsOnly || !ParseDecimal(text, &v)) v = 0;
  v = std::min<uint32_t>(v, 255);
  std::u16string shown = Utf8ToUtf16(std::to_string(v));
  edits_[static_cast<size_t>(c)] = shown;
  if (skinHasBar)
    SetComponent(c, static_cast<uint8_t>(v));
  else
    current_ = FromEdits();
  RestartDebounce();
  return shown;
}

void ColourChooser::PanelChanged(uint32_t colour) {
  colour &= 0x00FFFFFF;
  // Ignored in standard mode and when the colour is unchanged, so a drag that does not move the
  // colour does not restart the timer.
  if (!custom_ || colour == current_) return;
  current_ = colour;
  Show();
  RestartDebounce();
}

void ColourChooser::ClickGrid(int index) {
  if (!GridEnabled() || index < 0 || index >= kStandardColourCount) return;
  // Stores the index and hands over current_ as it is.
  standardIndex_ = index;
  HandOver();
}

std::u16string ColourChooser::RgbEditText() const {
  char buf[16];
  // Red comes first: current_ 0x0000FF (red 255) → "FF0000".
  unsigned rgb = ColourComponent(current_, Component::kRed) * 65536u + ColourComponent(current_, Component::kGreen) * 256u +
                 ColourComponent(current_, Component::kBlue);
  std::snprintf(buf, sizeof buf, "%06X", rgb);
  return Utf8ToUtf16(buf);
}

void ColourChooser::ClickSlot(int slot, bool ctrlHeld) {
  if (slot < 0 || slot >= kShownUserSlots) return;
  // With Ctrl held, the current colour is stored without selecting the slot or handing anything
  // over.
  if (ctrlHeld) {
    slots_[static_cast<size_t>(slot)] = current_;
    if (OnSlotsChanged) OnSlotsChanged(slots_);
    return;
  }
  uint32_t c = slots_[static_cast<size_t>(slot)];
  // An empty slot (kNoColour) loads black.
  current_ = c == kNoColour ? 0 : (c & 0x00FFFFFF);
  selectedSlot_ = slot;
  Show();
  HandOver();
}

bool ColourChooser::AppendEnabled() const {
  return std::any_of(slots_.begin(), slots_.begin() + kShownUserSlots, [](uint32_t c) { return c == kNoColour; });
}

bool ColourChooser::AppendToUser() {
  if (!AppendEnabled()) return false;
  // With no slot selected, the first empty shown slot is taken and becomes selected; otherwise the
  // selected slot is overwritten even when it holds a colour.
  if (selectedSlot_ < 0) {
    auto it = std::find(slots_.begin(), slots_.begin() + kShownUserSlots, kNoColour);
    selectedSlot_ = static_cast<int>(it - slots_.begin());
  }
  slots_[static_cast<size_t>(selectedSlot_)] = current_;
  if (OnSlotsChanged) OnSlotsChanged(slots_);
  return true;
}

uint32_t ColourChooser::ShownSlotColour(int slot) const {
  // at() throws std::out_of_range for an index outside slots_.
  uint32_t c = slots_.at(static_cast<size_t>(slot));
  return c == kNoColour ? 0 : c;
}

}  // namespace merovane

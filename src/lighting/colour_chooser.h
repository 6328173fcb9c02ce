// The colour chooser as a model: component bars and edits, the hexadecimal read-out, the colour
// panel, the standard grid and the user colour slots. The window draws it; the Light Sync dialog
// takes every colour it hands over. Changes from the panel and the edits are handed over once,
// 100 ms after the last of them, so a drag or a burst of typing previews once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/runtime.h"
#include "lighting/user_colours.h"

namespace merovane {

inline constexpr uint32_t kColourDebounceMs = 100;
inline constexpr int kStandardColourCount = 29;

enum class Component { kRed = 0, kGreen = 1, kBlue = 2 };

constexpr uint8_t ColourComponent(uint32_t colour, Component c) {
  return static_cast<uint8_t>(colour >> (8 * static_cast<int>(c)));
}

class ColourChooser {
 public:
  explicit ColourChooser(Runtime& runtime);
  ~ColourChooser();
  ColourChooser(const ColourChooser&) = delete;
  ColourChooser& operator=(const ColourChooser&) = delete;

  // The colour to start from (nothing is handed over).
  void SetColour(uint32_t colour);
  uint32_t Current() const { return current_; }

  // "custom color" / "standard color".
  void SetCustomMode(bool custom);
  bool CustomMode() const { return custom_; }
  bool BarsEnabled() const { return custom_; }
  bool GridEnabled() const { return !custom_; }

  // A bar moved to v.
  void MoveBar(Component c, int value);
  // The user typed into an edit: the text is clamped (above 255 → 255, empty or not a number → 0)
  // and the edit shows the returned text. With the matching bar in the skin the bar follows;
  // otherwise the colour is rebuilt from the three edits.
  std::u16string EditChanged(Component c, std::u16string_view text, bool skinHasBar = true);
  const std::u16string& EditText(Component c) const { return edits_[static_cast<size_t>(c)]; }
  // The colour panel or its hue bar: only in custom mode and only when the colour differs.
  void PanelChanged(uint32_t colour);
  void ClickGrid(int index);
  int StandardIndex() const { return standardIndex_; }

  // "rgb_edit": red, green, blue as six hexadecimal digits.
  std::u16string RgbEditText() const;

  // A click on slot j takes its colour; with Ctrl held the current colour is stored into it.
  void ClickSlot(int slot, bool ctrlHeld);
  bool AppendToUser();
  bool AppendEnabled() const;
  int SelectedSlot() const { return selectedSlot_; }
  const UserColours& Slots() const { return slots_; }
  void SetSlots(const UserColours& slots) { slots_ = slots; }
  // What slot j shows: an empty slot shows black.
  uint32_t ShownSlotColour(int slot) const;

  // Every colour handed over (bars, slots and grid at once; panel and edits debounced).
  std::function<void(uint32_t colour)> OnColour;
  // A slot was stored (the user colour list is saved).
  std::function<void(const UserColours&)> OnSlotsChanged;

 private:
  void Show();
  void HandOver();
  void RestartDebounce();
  void SetComponent(Component c, uint8_t v);
  uint32_t FromEdits() const;

  Runtime& runtime_;
  uint32_t current_ = 0;
  bool custom_ = true;
  int standardIndex_ = 0;
  UserColours slots_ = DefaultUserColours();
  int selectedSlot_ = -1;
  std::array<std::u16string, 3> edits_{u"0", u"0", u"0"};
  Runtime::TimerId debounce_ = 0;
};

}  // namespace merovane

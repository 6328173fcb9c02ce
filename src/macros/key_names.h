// Key events to key codes and key codes to names, with the keyboard layout's own key names where
// it has them and the key table's names otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "device/function_menu.h"
#include "macros/key_table.h"

namespace merovane {

// The user's keyboard layout; the ui answers it from XKB.
class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  // The layout's name of the key at a scan code (with the E0 prefix when extended), at most 128
  // characters; empty when the layout has none.
  virtual std::u16string KeyName(uint16_t scanCode, bool extended) const = 0;
  // The scan code of a virtual key, 0 when unknown.
  virtual uint16_t ScanCodeOfVirtualKey(uint32_t virtualKey) const = 0;
};

// A layout without names of its own: every key is named by the key table.
class TableOnlyLayout : public KeyboardLayout {
 public:
  std::u16string KeyName(uint16_t, bool) const override { return {}; }
  uint16_t ScanCodeOfVirtualKey(uint32_t) const override { return 0; }
};

inline constexpr size_t kMaxLayoutKeyName = 128;

struct KeyEventFlags {
  bool extended = false;
  bool injected = false;
};

struct TranslatedKey {
  std::u16string name;
  uint16_t code = 0;  // 0: not a key the table knows (not recorded)
};

TranslatedKey TranslateKeyEvent(const KeyboardLayout& layout, uint32_t virtualKey, uint16_t scanCode,
                                KeyEventFlags flags);
// A Linux key event (evdev key code) translated as the table expects.
TranslatedKey TranslateLinuxKeyEvent(const KeyboardLayout& layout, uint16_t linuxKeyCode);

struct KeyCodeNameResult {
  std::u16string name;  // empty: no such key
  uint16_t scanCode = 0;
  KeyVariant variant = KeyVariant::kPlain;
};
KeyCodeNameResult KeyCodeName(const KeyboardLayout& layout, uint16_t keyCode);

// Until the macro editor describes entries itself: a macro by its name; a shortcut, fire button
// or key fire by its modifier and key names joined by "+" (the name when it has no keys).
class KeyNamesMacroDescriber : public MacroDescriber {
 public:
  explicit KeyNamesMacroDescriber(const KeyboardLayout& layout) : layout_(layout) {}
  std::u16string Describe(const AssignmentEntry& entry) const override;

 private:
  const KeyboardLayout& layout_;
};

}  // namespace merovane

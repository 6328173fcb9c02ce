// The desktop's services as the engine sees them: the system's pointer and key-repeat settings,
// launching a program and typing a text into the focused window. The platform implements it; a
// model given none leaves the desktop alone.
#pragma once

#include <optional>
#include <string_view>

namespace merovane {

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // Enhanced pointer precision (acceleration) on or off; nothing when it cannot be read.
  virtual std::optional<bool> PointerAcceleration() = 0;
  virtual bool SetPointerAcceleration(bool on) = 0;
  // Pointer speed 1..20.
  virtual std::optional<int> PointerSpeed() = 0;
  virtual bool SetPointerSpeed(int speed) = 0;
  // Double-click time in milliseconds.
  virtual std::optional<int> DoubleClickTime() = 0;
  virtual bool SetDoubleClickTime(int ms) = 0;
  // Key repeat delay step and repeat rate step as the keyboard settings store them.
  virtual std::optional<int> KeyRepeatDelay() = 0;
  virtual bool SetKeyRepeatDelay(int delay) = 0;
  virtual std::optional<int> KeyRepeatRate() = 0;
  virtual bool SetKeyRepeatRate(int rate) = 0;
  // Sets both repeat values; with `persist` the desktop keeps them for the user's later sessions,
  // without it the change lasts until the next one (a page trying values out). Desktops that do
  // not tell the two apart set the values either way.
  virtual bool SetKeyRepeat(int delay, int rate, bool persist) {
    (void)persist;
    bool ok = true;
    if (auto d = KeyRepeatDelay(); !d || *d != delay) ok = SetKeyRepeatDelay(delay) && ok;
    if (auto r = KeyRepeatRate(); !r || *r != rate) ok = SetKeyRepeatRate(rate) && ok;
    return ok;
  }
  // Opens a program or document as the desktop's "open" would.
  virtual bool LaunchProgram(std::u16string_view path) = 0;
  // Types the text into the window that has the keyboard focus, one character at a time.
  virtual bool TypeText(std::u16string_view text) = 0;
};

}  // namespace merovane

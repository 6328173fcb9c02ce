// The desktop services of an X11 session: pointer speed and acceleration on the X server's
// pointers (libinput's properties where the server drives them with libinput, the server's own
// acceleration otherwise), key repeat through XKB, double-click time and lasting key repeat in the
// desktop's own settings, typing a text with XTest and launching programs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/desktop_services.h"
#include "platform/linux/desktop_settings.h"

typedef struct _XDisplay Display;

namespace merovane {

// One Xlib connection that survives its server going away: every call after that fails instead
// of ending the program.
class X11Connection {
 public:
  explicit X11Connection(const std::string& displayName = {});
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* get() const { return alive() ? display_ : nullptr; }
  bool alive() const { return display_ && !lost_; }

 private:
  static void OnLost(Display*, void* self);
  Display* display_ = nullptr;
  bool lost_ = false;
};

// Catches the X errors of the requests made while it exists on this thread (the server's answer
// is waited for at Check()).
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  // Waits for the server and reports whether no request failed.
  bool Check();

 private:
  Display* display_;
  X11ErrorTrap* outer_;
};

struct X11DesktopOptions {
  std::string displayName;  // empty: $DISPLAY
  // Time between two typed characters, and the time given to programs to take a changed keymap.
  int typingPaceMs = 4;
  int keymapSettleMs = 100;
  // The desktop's own settings store; Detect() when not given.
  std::optional<DesktopSettingsStore> settings;
  // A Wayland session: the X server (XWayland) is left alone, settings go only to the desktop's
  // own store, and nothing is typed.
  bool waylandSession = false;
  // Said once when something cannot be done on this session (stderr by default).
  std::function<void(const std::string&)> report;
};

class X11DesktopServices : public DesktopServices {
 public:
  explicit X11DesktopServices(X11DesktopOptions options = {});
  ~X11DesktopServices() override;

  bool Connected() const { return conn_ && conn_->alive(); }
  DesktopSettingsStore::Kind SettingsStoreKind() const { return settings_.kind(); }

  std::optional<bool> PointerAcceleration() override;
  bool SetPointerAcceleration(bool on) override;
  std::optional<int> PointerSpeed() override;
  bool SetPointerSpeed(int speed) override;
  std::optional<int> DoubleClickTime() override;
  bool SetDoubleClickTime(int ms) override;
  std::optional<int> KeyRepeatDelay() override;
  bool SetKeyRepeatDelay(int delay) override;
  std::optional<int> KeyRepeatRate() override;
  bool SetKeyRepeatRate(int rate) override;
  bool SetKeyRepeat(int delay, int rate, bool persist) override;
  bool LaunchProgram(std::u16string_view path) override;
  // Queued and typed in order on a typing thread, so a long text never stalls the window.
  bool TypeText(std::u16string_view text) override;

  // Blocks until every queued text has been typed (tests, and before the program ends).
  void WaitTypingDone();
  // How many X requests changed a setting so far (tests check that equal values write nothing).
  int SettingWrites() const { return writes_; }

 private:
  struct PointerDevice;
  std::vector<PointerDevice> Pointers();
  bool WriteRepeat(int delayMs, int intervalMs);
  void Say(const std::string& key, const std::string& text);
  void TypingLoop();
  void TypeOne(Display* display, const std::u16string& text);

  X11DesktopOptions options_;
  Display* X() const { return conn_ ? conn_->get() : nullptr; }
  std::unique_ptr<X11Connection> conn_;
  DesktopSettingsStore settings_;
  int writes_ = 0;
  std::mutex sayMutex_;
  std::vector<std::string> said_;

  std::mutex typingMutex_;
  std::condition_variable typingCond_;
  std::deque<std::u16string> typingQueue_;
  bool typingBusy_ = false;
  bool typingStop_ = false;
  std::thread typingThread_;
};

// One property of an XInput device as the server holds it: `count` items of `format` bits,
// packed at that size in `bytes`.
struct XInputProperty {
  unsigned long type = 0;
  int format = 0;
  size_t count = 0;
  std::vector<unsigned char> bytes;
  // Item i of a 32-bit property as a float or an integer; 0 beyond the items.
  float Float(size_t i) const;
  int32_t Int32(size_t i) const;
};
// The first 64 items of the property, or nothing (no such device or property, a server error).
std::optional<XInputProperty> ReadXInputProperty(Display* d, int device, unsigned long prop);
// Replaces the property with `count` items of `format` bits packed in `items`; false on a server
// error.
bool WriteXInputProperty(Display* d, int device, unsigned long prop, unsigned long type, int format,
                         const void* items, int count);

// Code points of a send-string as keysyms, in order: control characters other than line breaks and
// tabs are left out, "\r\n" is one Return.
std::vector<unsigned long> TextToKeysyms(std::u16string_view text);

// The value of an integer setting in an XSETTINGS manager's settings property.
std::optional<int> ParseXSettingsInt(const unsigned char* data, size_t size, const std::string& name);

}  // namespace merovane

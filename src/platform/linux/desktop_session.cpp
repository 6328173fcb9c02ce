/*
 * Picks desktop services and a window watcher from the environment variables and gathers notes on
 * what the session cannot do. Wayland is checked first, then a missing X11 display, then full X11.
 * Every path creates an X11DesktopServices, with the Wayland flag set only for Wayland. A watcher
 * is made only when a sway/i3 socket or an X11 display is present.
 */
#include "platform/linux/desktop_session.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/sway_window_watcher.h"
#include "platform/linux/x11_desktop.h"
#include "platform/linux/x11_window_watcher.h"

namespace merovane {

namespace {
// An unset variable reads as empty, so one test covers both unset and blank.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

DesktopSession OpenDesktopSession(Runtime& runtime) {
  DesktopSession s;
  bool wayland = !Env("WAYLAND_DISPLAY").empty() || Env("XDG_SESSION_TYPE") == "wayland";
  auto note = [&s](const std::string& text) { s.notes.push_back(text); };
  X11DesktopOptions options;
  options.report = [](const std::string& text) { std::fprintf(stderr, "merovane: %s\n", text.c_str()); };
  if (wayland) {
    options.waylandSession = true;
    auto desktop = std::make_unique<X11DesktopServices>(options);
    // SWAYSOCK wins, and I3SOCK is the fallback.
    std::string swaySock = !Env("SWAYSOCK").empty() ? Env("SWAYSOCK") : Env("I3SOCK");
    if (!swaySock.empty()) {
      auto watcher = std::make_unique<SwayWindowWatcher>(runtime, swaySock);
      s.watcher = std::move(watcher);
    } else {
      note("Wayland session: automatic profile switching needs a compositor that tells which program opens a "
           "window (sway/i3); this desktop does not, so profiles switch by hand only");
    }
    note("Wayland session: typing a device button's text is off (it could reach only X11 programs)");
    if (desktop->SettingsStoreKind() == DesktopSettingsStore::Kind::Absent)
      note("Wayland session: pointer, double-click and key-repeat settings stay as the desktop has them");
    s.services = std::move(desktop);
    return s;
  }
  // Without DISPLAY the services still exist, but no watcher is made.
  if (Env("DISPLAY").empty()) {
    note("no X11 display: pointer and key-repeat settings, typing and automatic profile switching are off");
    s.services = std::make_unique<X11DesktopServices>(options);
    return s;
  }
  s.services = std::make_unique<X11DesktopServices>(options);
  s.watcher = std::make_unique<X11WindowWatcher>(runtime, std::string(), options.report);
  return s;
}

}  // namespace merovane

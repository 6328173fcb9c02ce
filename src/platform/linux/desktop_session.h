// Chooses the desktop services and the window watcher for the session the program runs in, and
// says once, at start, what this session cannot do.
//   X11: everything (pointer and key repeat on the X server and in the desktop's settings,
//        typing with XTest, window watching through the window manager's client list).
//   sway/i3 on Wayland: window watching through the compositor's IPC; key repeat and pointer
//        settings only where the desktop keeps them; no typing (XTest would reach only X11
//        programs, and might type into a window that does not have the focus).
//   GNOME/KDE on Wayland: settings through the desktop's own settings; no window watching
//        without a desktop extension; no typing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/window_watch.h"
#include "core/runtime.h"
#include "device/desktop_services.h"

namespace merovane {

struct DesktopSession {
  std::unique_ptr<DesktopServices> services;
  std::unique_ptr<WindowWatcher> watcher;  // null where windows cannot be watched
  std::vector<std::string> notes;          // one line each, said once at start
};

DesktopSession OpenDesktopSession(Runtime& runtime);

}  // namespace merovane

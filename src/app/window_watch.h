// What the program learns of other programs' windows, for automatic profile switching: the
// desktop tells of top-level windows appearing and going away, with the program behind each.
// The platform implements the watcher for its desktop (X11, sway/i3); tests use a scripted one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace merovane {

struct WatchedWindow {
  uint64_t window = 0;    // the desktop's id of the window
  int32_t processId = 0;  // 0 when the desktop does not say
  // The program as paths to compare with a profile's program path, the executable first (with
  // symbolic links resolved), then what the process shows of the program it actually runs: a
  // script under its interpreter, the launcher of a sandboxed application. Empty when the
  // program could not be found out (the process is gone or belongs to someone else).
  std::vector<std::u16string> programPaths;
};

class WindowWatchListener {
 public:
  virtual ~WindowWatchListener() = default;
  // Both called on the main thread, one window at a time, in the order the desktop told them.
  virtual void OnWindowCreated(const WatchedWindow& window) = 0;
  virtual void OnWindowDestroyed(uint64_t window) = 0;
};

class WindowWatcher {
 public:
  virtual ~WindowWatcher() = default;
  // Starts telling the listener; false when this desktop offers no way to watch windows.
  // Windows already open at the start are not told.
  virtual bool Start(WindowWatchListener* listener) = 0;
  virtual void Stop() = 0;
};

}  // namespace merovane

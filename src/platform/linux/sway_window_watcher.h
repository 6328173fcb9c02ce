// The window watcher of a sway (or i3) session: the compositor's IPC socket announces every new
// and closed window with the process behind it, which is all automatic profile switching needs
// on a wlroots Wayland desktop.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/window_watch.h"
#include "core/runtime.h"

namespace merovane {

namespace sway_ipc {

// One window event's payload: "new", "close", "focus", ...; the container's id and process id.
struct WindowEvent {
  std::string change;
  uint64_t id = 0;
  int pid = 0;
};
// Reads a window event's JSON payload; nothing when it is not one.
std::optional<WindowEvent> ParseWindowEvent(std::string_view json);
// A message of the IPC protocol: "i3-ipc", length and type (host byte order), payload.
std::string Message(uint32_t type, std::string_view payload);

}  // namespace sway_ipc

class SwayWindowWatcher : public WindowWatcher {
 public:
  // `socketPath` empty: $SWAYSOCK, else $I3SOCK.
  SwayWindowWatcher(Runtime& runtime, std::string socketPath = {});
  ~SwayWindowWatcher() override;

  bool Start(WindowWatchListener* listener) override;
  void Stop() override;

  std::function<std::vector<std::u16string>(int pid)> ProgramPathsOf;

 private:
  void Loop(int fd);

  Runtime& runtime_;
  std::string socketPath_;
  WindowWatchListener* listener_ = nullptr;
  std::thread thread_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace merovane

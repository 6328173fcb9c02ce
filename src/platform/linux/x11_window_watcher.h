// The window watcher of an X11 desktop: the window manager's client list (_NET_CLIENT_LIST) is
// watched for windows coming and going; each new window's process (_NET_WM_PID) gives the
// program. Runs on a thread of its own with its own connection; the listener hears of windows on
// the main thread. The program's own windows are left out.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/window_watch.h"
#include "core/runtime.h"

namespace merovane {

class X11WindowWatcher : public WindowWatcher {
 public:
  // `report` hears a one-line note when the desktop offers no client list.
  X11WindowWatcher(Runtime& runtime, std::string displayName = {},
                   std::function<void(const std::string&)> report = {});
  ~X11WindowWatcher() override;

  bool Start(WindowWatchListener* listener) override;
  void Stop() override;

  // Which process a window belongs to is read by this function (tests replace it).
  std::function<std::vector<std::u16string>(int pid)> ProgramPathsOf;
  // The watcher thread's own time spent, for the benchmark.
  double CpuSeconds() const;

 private:
  void Loop();

  Runtime& runtime_;
  std::string displayName_;
  std::function<void(const std::string&)> report_;
  WindowWatchListener* listener_ = nullptr;
  std::thread thread_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  std::atomic<long> cpuNs_{0};
  std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace merovane

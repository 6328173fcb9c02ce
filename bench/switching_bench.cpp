// Automatic profile switching on a real X server (a private Xvfb with openbox), real clock:
//  - from a matching window's appearance (mapped and flushed by another client) to the first
//    command the emulated mouse receives for the switch; goal below 50 ms; median and max over
//    20 windows;
//  - the window watcher's own CPU time while 200 windows open and close.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "mouse/mouse_device.h"
#include "platform/linux/x11_window_watcher.h"
#include "sim/emulated_mouse.h"
#include "support/rig.h"
#include "support/x_display.h"

// X11 last: its macros clash with the program's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace merovane {
namespace {

using Clock = std::chrono::steady_clock;

Window OpenWindow(Display* d, long pid) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 60, 0, 0, 0);
  unsigned long value = static_cast<unsigned long>(pid);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
  XMapWindow(d, w);
  XFlush(d);
  return w;
}

size_t Outputs(EmulatedDevice& device) {
  size_t n = 0;
  for (auto& e : device.Traffic())
    if (e.kind == TrafficEntry::Kind::Output) ++n;
  return n;
}

struct Desk {
  testing::XDisplay x{true};
  std::unique_ptr<X11WindowWatcher> watcher;  // outlives the program that points at it
  testing::Rig r;
  pid_t program = -1;
  Display* d = nullptr;
  bool ok = false;

  Desk() {
    if (!x.ok()) return;
    watcher = std::make_unique<X11WindowWatcher>(r.runtime, x.name(), [](const std::string&) {});
    r.program.SetDesktop(nullptr, watcher.get());
    if (!r.program.Start()) return;
    r.DeviceOf(EmulatedModel::Px2201) = std::make_unique<EmulatedMouse>(0x10001);
    r.Plug(EmulatedModel::Px2201);
    program = testing::XDisplay::Spawn({"sleep", "600"}, {});
    std::error_code ec;
    auto exe = std::filesystem::canonical("/proc/" + std::to_string(program) + "/exe", ec);
    if (ec) return;
    mouse().Profile(3).SetProgramPath(Utf8ToUtf16(exe.string()));
    mouse().SaveProfiles(3);
    d = XOpenDisplay(x.name().c_str());
    ok = d != nullptr;
  }
  ~Desk() {
    if (d) XCloseDisplay(d);
    testing::XDisplay::Stop(program);
  }
  TClassDeviceTavik& mouse() { return static_cast<TClassDeviceTavik&>(r.Model(EmulatedModel::Px2201)); }
  EmulatedDevice& device() { return *r.DeviceOf(EmulatedModel::Px2201); }
  // Runs the main loop until pred() or `ms` real milliseconds.
  bool Run(const std::function<bool()>& pred, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
      if (Clock::now() > end) return false;
      r.runtime.RunFor(1);
    }
    return true;
  }
};

void BM_WindowToFirstSwitchCommand(benchmark::State& state) {
  Desk desk;
  if (!desk.ok) {
    state.SkipWithError("Xvfb or openbox could not start");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) {
      desk.r.program.Switcher().HandleSwitchMessage(0 + 256 * 1);
      desk.Run([] { return false; }, 20);
      desk.device().ClearTraffic();
      auto t0 = Clock::now();
      Window w = OpenWindow(desk.d, desk.program);
      bool seen = desk.Run([&] { return Outputs(desk.device()) > 0; }, 2000);
      auto t1 = Clock::now();
      if (seen) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      desk.Run([&] { return desk.mouse().CurrentProfile == 3 && desk.mouse().Busy == 0; }, 2000);
      XDestroyWindow(desk.d, w);
      XFlush(desk.d);
    }
  }
  if (ms.size() < 20) {
    state.SkipWithError("a window did not switch the mouse");
    return;
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = (ms[9] + ms[10]) / 2;
  state.counters["max_ms"] = ms.back();
  state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_WindowToFirstSwitchCommand)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WatcherCpuFor200Windows(benchmark::State& state) {
  Desk desk;
  if (!desk.ok) {
    state.SkipWithError("Xvfb or openbox could not start");
    return;
  }
  // Windows of a program no profile names: the watcher does all its work, nothing switches.
  pid_t other = testing::XDisplay::Spawn({"sleep", "600"}, {});
  double before = desk.watcher->CpuSeconds();
  auto t0 = Clock::now();
  for (auto _ : state) {
    std::vector<Window> open;
    for (int i = 0; i < 200; ++i) {
      open.push_back(OpenWindow(desk.d, other));
      if (open.size() == 10) {
        desk.Run([] { return false; }, 5);
        for (Window w : open) XDestroyWindow(desk.d, w);
        XFlush(desk.d);
        open.clear();
      }
    }
    XSync(desk.d, False);
    desk.Run([] { return false; }, 500);
  }
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  double cpu = desk.watcher->CpuSeconds() - before;
  testing::XDisplay::Stop(other);
  state.counters["watcher_cpu_ms"] = cpu * 1e3;
  state.counters["cpu_ms_per_window"] = cpu * 1e3 / 200;
  state.counters["cpu_share_pct"] = wall > 0 ? 100 * cpu / wall : 0;
}
BENCHMARK(BM_WatcherCpuFor200Windows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace merovane

// The mouse's exchanges against the emulated PX-2201 on the 1 ms frame model.
//
// Virtual clock: the attach read (72 commands: status, settings, 70 button pieces) and an Apply of
// one changed button block (begin-write, 9 pieces, end-write: 11 commands, then the LED read) in
// virtual milliseconds, against the floor of 2 ms per command. Real clock: the host's CPU time
// per attach (read, verify, adopt, save of the active profile) against a budget of 5 ms.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

#include "app/program.h"
#include "device/function_menu.h"
#include "mouse/mouse_device.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_mouse.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

constexpr double kFloorMsPerCommand = 2.0;
constexpr double kAttachCommands = 72;
constexpr double kApplyCommands = 11;
constexpr double kCpuBudgetMs = 5.0;

double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

struct MouseBenchRig {
  explicit MouseBenchRig(Runtime& rt) : program(rt, ProgramOptions{dir.path()}), bus(program.Hid()) {
    program.Start();
    bus.Plug(device);
  }
  TClassDeviceTavik& Mouse() { return static_cast<TClassDeviceTavik&>(*program.Devices().Model(1)); }

  testing::TempDir dir;
  EmulatedMouse device{1};
  Program program;
  EmulatedBus bus;
};

void BM_MouseAttachVirtualClock(benchmark::State& state) {
  double ms = 0;
  for (auto _ : state) {
    VirtualRuntime rt;
    MouseBenchRig rig(rt);
    rt.RunUntil([&] { return rig.Mouse().Ready != 0; }, 5000);
    rt.RunFor(10);  // the transfers of the window's first reload are past
    // The attach itself, as Poll runs it for a new device.
    uint32_t start = rt.Tick();
    rig.Mouse().OnAttached();
    ms = static_cast<double>(rt.Tick() - start);
    if (!rig.Mouse().Ready) state.SkipWithError("the mouse did not become ready");
  }
  state.counters["virtual_ms"] = ms;
  state.counters["floor_ms"] = kAttachCommands * kFloorMsPerCommand;
  state.counters["ratio_to_floor"] = ms / (kAttachCommands * kFloorMsPerCommand);
}
BENCHMARK(BM_MouseAttachVirtualClock)->Unit(benchmark::kMillisecond);

void BM_MouseApplyOneButtonVirtualClock(benchmark::State& state) {
  double ms = 0;
  for (auto _ : state) {
    VirtualRuntime rt;
    MouseBenchRig rig(rt);
    rt.RunUntil([&] { return rig.Mouse().Ready != 0; }, 5000);
    TClassDeviceTavik& mouse = rig.Mouse();
    AssignmentEntry e = mouse.Profile(-1).GetEntry(2);
    AssignFromMenu(e, MenuItem::kMute);
    mouse.Profile(-1).SetEntry(2, e);
    rig.device.ClearTraffic();
    rt.RunFor(10);
    uint32_t start = rt.Tick();
    mouse.ApplyEdits(true);
    ms = static_cast<double>(rt.Tick() - start);
    size_t commands = 0;
    for (auto& t : rig.device.Traffic()) commands += t.kind == TrafficEntry::Kind::Output;
    if (commands != kApplyCommands) state.SkipWithError("unexpected command count");
  }
  state.counters["virtual_ms"] = ms;
  state.counters["floor_ms"] = kApplyCommands * kFloorMsPerCommand;
  state.counters["ratio_to_floor"] = ms / (kApplyCommands * kFloorMsPerCommand);
}
BENCHMARK(BM_MouseApplyOneButtonVirtualClock)->Unit(benchmark::kMillisecond);

void BM_MouseAttachRealClock(benchmark::State& state) {
  double cpuMs = 0, busyMs = 0, wallMs = 0;
  constexpr int kAttaches = 10;
  for (auto _ : state) {
    SteadyRuntime rt;
    MouseBenchRig rig(rt);
    rt.RunUntil([&] { return rig.Mouse().Ready != 0; }, 5000);
    double cpu0 = ProcessCpuMs();
    auto asleep0 = rt.TimeAsleep();
    auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kAttaches; ++i) rig.Mouse().OnAttached();
    auto wall = std::chrono::steady_clock::now() - wall0;
    busyMs = std::chrono::duration<double, std::milli>(wall - (rt.TimeAsleep() - asleep0)).count() / kAttaches;
    wallMs = std::chrono::duration<double, std::milli>(wall).count() / kAttaches;
    cpuMs = (ProcessCpuMs() - cpu0) / kAttaches;
  }
  // busy: the main thread's time awake (host and emulator work); cpu: what the system charges,
  // including the sleeps and wake-ups of every 1 ms frame.
  state.counters["busy_ms_per_attach"] = busyMs;
  state.counters["cpu_ms_per_attach"] = cpuMs;
  state.counters["ratio_to_5ms_budget"] = busyMs / kCpuBudgetMs;
  state.counters["wall_ms_per_attach"] = wallMs;
}
BENCHMARK(BM_MouseAttachRealClock)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace merovane

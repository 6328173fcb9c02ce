// The mouse's exchanges against the emulated PX-2201 on the 1 ms frame model.
//
// Virtual clock: the attach read (72 commands: status, settings, 70 button pieces) and an Apply of
// one changed button block (begin-write, 9 pieces, end-write: 11 commands, then the LED read) in
// virtual milliseconds, against the floor of 2 ms per command. Real clock: the process's CPU time
// per attach (read, verify, adopt, save of the active profile) and how often it slept per command,
// against the floor of one sleep-and-wake of the main thread (measured on this machine in the same
// run) plus 2 microseconds of work per command; goal at most 1.05 wakes per command and a ratio of
// at most 1.3.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/program.h"
#include "device/function_menu.h"
#include "host_cost.h"
#include "mouse/mouse_device.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_mouse.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

constexpr double kFloorMsPerCommand = 2.0;
constexpr double kAttachCommands = 72;
constexpr double kApplyCommands = 11;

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
  double cpuMs = 0, wakes = 0, wakeUs = 0, busyMs = 0, wallMs = 0;
  constexpr int kAttaches = 10;
  for (auto _ : state) {
    wakeUs = bench::WakeCostUs();
    SteadyRuntime rt;
    MouseBenchRig rig(rt);
    rt.RunUntil([&] { return rig.Mouse().Ready != 0; }, 5000);
    bench::HostCost cost0 = bench::SampleHostCost();
    auto asleep0 = rt.TimeAsleep();
    auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kAttaches; ++i) rig.Mouse().OnAttached();
    auto wall = std::chrono::steady_clock::now() - wall0;
    bench::HostCost spent = bench::SampleHostCost() - cost0;
    busyMs = std::chrono::duration<double, std::milli>(wall - (rt.TimeAsleep() - asleep0)).count() / kAttaches;
    wallMs = std::chrono::duration<double, std::milli>(wall).count() / kAttaches;
    cpuMs = spent.cpuUs / 1e3 / kAttaches;
    wakes = spent.sleeps / (kAttaches * kAttachCommands);
    // The machine's wake cost before and after the run, as other work on it comes and goes.
    wakeUs = (wakeUs + bench::WakeCostUs()) / 2;
  }
  // cpu: everything the system charges the process, the sleeps and wake-ups of the main thread
  // included; busy: only the main thread's time awake (the work).
  state.counters["cpu_ms_per_attach"] = cpuMs;
  state.counters["wakes_per_cmd"] = wakes;
  state.counters["wake_us"] = wakeUs;
  state.counters["ratio_to_wake_floor"] = cpuMs * 1e3 / (kAttachCommands * (wakeUs + bench::kWorkFloorUs));
  state.counters["busy_ms_per_attach"] = busyMs;
  state.counters["wall_ms_per_attach"] = wallMs;
}
BENCHMARK(BM_MouseAttachRealClock)->Iterations(1)->Unit(benchmark::kMillisecond)->Apply(bench::MedianAndMaxOfFive);

}  // namespace
}  // namespace merovane

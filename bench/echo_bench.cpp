// Round trips of the command framing against an emulated mouse on the 1 ms frame model.
//
// Virtual clock: virtual milliseconds per command against the protocol floor of 2 ms (one frame to
// the device, one back; the next write may follow at once). Real clock: the process's CPU time per
// command and how often the process slept per command, against the floor of one sleep-and-wake of
// the main thread (measured on this machine in the same run) plus 2 microseconds of work; goal at
// most 1.05 wakes per command and a ratio of at most 1.3.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/program.h"
#include "host_cost.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_models.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

constexpr int kCommands = 1000;
constexpr double kFloorMs = 2.0;

struct EchoRig {
  explicit EchoRig(Runtime& rt) : program(rt, ProgramOptions{dir.path()}), bus(program.Hid()) {
    program.Start();
    bus.Plug(*mouse);
  }
  TClassDevice& Mouse() { return *program.Devices().Model(1); }

  testing::TempDir dir;
  std::unique_ptr<CommandDevice> mouse = CreateEmulatedDevice(EmulatedModel::Px2201, 1);
  Program program;
  EmulatedBus bus;
};

void BM_EchoVirtualClock(benchmark::State& state) {
  double msPerCommand = 0, workUs = 0;
  for (auto _ : state) {
    VirtualRuntime rt;
    EchoRig rig(rt);
    rt.RunUntil([&] { return rig.Mouse().Ready != 0; }, 1000);
    bench::HostCost cost0 = bench::SampleHostCost();
    uint32_t start = rt.Tick();
    int ok = 0;
    for (int i = 0; i < kCommands; ++i) ok += rig.Mouse().SendCommand(static_cast<uint8_t>(i & 0x7F), 0, nullptr, 0);
    msPerCommand = static_cast<double>(rt.Tick() - start) / kCommands;
    workUs = (bench::SampleHostCost() - cost0).cpuUs / kCommands;
    if (ok != kCommands) state.SkipWithError("a command failed");
  }
  state.counters["virtual_ms_per_cmd"] = msPerCommand;
  state.counters["ratio_to_2ms_floor"] = msPerCommand / kFloorMs;
  // The host's and the emulated device's work per command, without any sleeping.
  state.counters["work_us_per_cmd"] = workUs;
}
BENCHMARK(BM_EchoVirtualClock)->Unit(benchmark::kMillisecond);

void BM_EchoRealClock(benchmark::State& state) {
  double cpuUs = 0, wakes = 0, wakeUs = 0, wallMs = 0, busyUs = 0;
  for (auto _ : state) {
    wakeUs = bench::WakeCostUs();
    SteadyRuntime rt;
    EchoRig rig(rt);
    rt.RunUntil([&] { return rig.Mouse().Ready != 0; }, 2000);
    bench::HostCost cost0 = bench::SampleHostCost();
    auto asleep0 = rt.TimeAsleep();
    auto wall0 = std::chrono::steady_clock::now();
    uint32_t start = rt.Tick();
    int ok = 0;
    for (int i = 0; i < kCommands; ++i) ok += rig.Mouse().SendCommand(static_cast<uint8_t>(i & 0x7F), 0, nullptr, 0);
    auto busy = (std::chrono::steady_clock::now() - wall0) - (rt.TimeAsleep() - asleep0);
    bench::HostCost spent = bench::SampleHostCost() - cost0;
    busyUs = std::chrono::duration<double, std::micro>(busy).count() / kCommands;
    cpuUs = spent.cpuUs / kCommands;
    wakes = spent.sleeps / kCommands;
    wallMs = static_cast<double>(rt.Tick() - start) / kCommands;
    if (ok != kCommands) state.SkipWithError("a command failed");
    // The machine's wake cost before and after the run, as other work on it comes and goes.
    wakeUs = (wakeUs + bench::WakeCostUs()) / 2;
  }
  // cpu: everything the system charges the process per command, the sleeps and wake-ups of the
  // main thread included; busy: only the main thread's time awake (the work).
  state.counters["cpu_us_per_cmd"] = cpuUs;
  state.counters["wakes_per_cmd"] = wakes;
  state.counters["wake_us"] = wakeUs;
  state.counters["ratio_to_wake_floor"] = cpuUs / (wakeUs + bench::kWorkFloorUs);
  state.counters["busy_us_per_cmd"] = busyUs;
  state.counters["wall_ms_per_cmd"] = wallMs;
}
BENCHMARK(BM_EchoRealClock)->Iterations(1)->Unit(benchmark::kMillisecond)->Apply(bench::MedianAndMaxOfFive);

}  // namespace
}  // namespace merovane

// Round trips of the command framing against an emulated mouse on the 1 ms frame model.
//
// Virtual clock: virtual milliseconds per command against the protocol floor of 2 ms (one frame to
// the device, one back; the next write may follow at once). Real clock: the host's CPU time per
// command against a budget of 20 microseconds.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

#include "app/program.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_models.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

constexpr int kCommands = 1000;
constexpr double kFloorMs = 2.0;
constexpr double kCpuBudgetUs = 20.0;

struct CpuTimes {
  double user;
  double system;
};

CpuTimes ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return {sec(u.ru_utime), sec(u.ru_stime)};
}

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
  double msPerCommand = 0;
  for (auto _ : state) {
    VirtualRuntime rt;
    EchoRig rig(rt);
    rt.RunUntil([&] { return rig.Mouse().Ready != 0; }, 1000);
    uint32_t start = rt.Tick();
    int ok = 0;
    for (int i = 0; i < kCommands; ++i) ok += rig.Mouse().SendCommand(static_cast<uint8_t>(i & 0x7F), 0, nullptr, 0);
    msPerCommand = static_cast<double>(rt.Tick() - start) / kCommands;
    if (ok != kCommands) state.SkipWithError("a command failed");
  }
  state.counters["virtual_ms_per_cmd"] = msPerCommand;
  state.counters["ratio_to_2ms_floor"] = msPerCommand / kFloorMs;
}
BENCHMARK(BM_EchoVirtualClock)->Unit(benchmark::kMillisecond);

void BM_EchoRealClock(benchmark::State& state) {
  double userUs = 0, systemUs = 0, wallMs = 0, busyUs = 0;
  for (auto _ : state) {
    SteadyRuntime rt;
    EchoRig rig(rt);
    rt.RunUntil([&] { return rig.Mouse().Ready != 0; }, 2000);
    CpuTimes cpu0 = ProcessCpu();
    auto asleep0 = rt.TimeAsleep();
    auto wall0 = std::chrono::steady_clock::now();
    uint32_t start = rt.Tick();
    int ok = 0;
    for (int i = 0; i < kCommands; ++i) ok += rig.Mouse().SendCommand(static_cast<uint8_t>(i & 0x7F), 0, nullptr, 0);
    auto busy = (std::chrono::steady_clock::now() - wall0) - (rt.TimeAsleep() - asleep0);
    busyUs = std::chrono::duration<double, std::micro>(busy).count() / kCommands;
    CpuTimes cpu1 = ProcessCpu();
    userUs = (cpu1.user - cpu0.user) * 1e6 / kCommands;
    systemUs = (cpu1.system - cpu0.system) * 1e6 / kCommands;
    wallMs = static_cast<double>(rt.Tick() - start) / kCommands;
    if (ok != kCommands) state.SkipWithError("a command failed");
  }
  // busy: the main thread's time awake, i.e. the host's and the emulator's own work per command.
  // cpu: what the operating system charges, which adds the cost of putting the thread to sleep
  // and waking it for every 1 ms frame (large on virtual machines).
  state.counters["busy_us_per_cmd"] = busyUs;
  state.counters["ratio_to_20us_budget"] = busyUs / kCpuBudgetUs;
  state.counters["cpu_us_per_cmd"] = userUs + systemUs;
  state.counters["wall_ms_per_cmd"] = wallMs;
}
BENCHMARK(BM_EchoRealClock)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace merovane

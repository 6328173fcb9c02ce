// Attaching the PX-2202 keyboard, the PX-2201 mouse and the PX-2203 hub with a full read, and a
// keyboard colour-map preview, on the 1 ms frame model of the virtual clock.
//
// Floor: every transfer (command, feature report read or write) costs at least 2 ms, the gap the
// device layer keeps between transfers and the two frames of a command's round trip. The ratio
// is the virtual time the exchange took against 2 ms times the transfers the device saw; the goal
// is at most 1.05. Host CPU: the process's CPU time for one attach (host and emulator together),
// goal below 5 ms.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "app/program.h"
#include "hub/hub_device.h"
#include "keyboard/keyboard_device.h"
#include "mouse/mouse_device.h"
#include "sim/emulated_bus.h"
#include "sim/emulated_hub.h"
#include "sim/emulated_keyboard.h"
#include "sim/emulated_models.h"
#include "sim/emulated_mouse.h"
#include "support/temp_dir.h"

namespace merovane {
namespace {

constexpr double kTransferFloorMs = 2.0;

double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return (sec(u.ru_utime) + sec(u.ru_stime)) * 1e3;
}

size_t Transfers(const EmulatedDevice& device) {
  size_t n = 0;
  for (const TrafficEntry& e : device.Traffic())
    if (e.kind != TrafficEntry::Kind::Input) ++n;
  return n;
}

struct AttachRig {
  // Hidden at start: the window does not open and reload the model on the first arrival, so the
  // measured exchange is the attach alone.
  explicit AttachRig(Runtime& rt) : program(rt, ProgramOptions{dir.path(), false, true}), bus(program.Hid()) {
    program.Start();
  }
  testing::TempDir dir;
  Program program;
  EmulatedBus bus;
};

template <typename Device>
void AttachOnce(benchmark::State& state, EmulatedModel model) {
  double ratio = 0, virtualMs = 0, cpuMs = 0, transfers = 0;
  for (auto _ : state) {
    VirtualRuntime rt;
    Device device(0x100);
    AttachRig rig(rt);
    TClassDevice& m = *rig.program.Devices().Model(static_cast<int>(model));
    // The profile files exist already, as on every start but the first.
    if (auto* k = dynamic_cast<TClassDeviceQuorl*>(&m)) k->LoadProfiles(-1);
    if (auto* h = dynamic_cast<TClassDeviceBrisel*>(&m)) h->LoadProfiles(-1);
    if (auto* t = dynamic_cast<TClassDeviceTavik*>(&m)) t->LoadProfiles(-1);
    double cpu0 = CpuMs();
    uint32_t start = rt.Tick();
    rig.bus.Plug(device);
    bool ready = rt.RunUntil([&] { return m.Ready != 0; }, 10000);
    uint32_t elapsed = rt.Tick() - start;
    cpuMs = CpuMs() - cpu0;
    if (!ready) state.SkipWithError("the device never became ready");
    transfers = static_cast<double>(Transfers(device));
    virtualMs = elapsed;
    ratio = virtualMs / (kTransferFloorMs * transfers);
    rig.bus.Unplug(device);
    rt.RunFor(5);
  }
  state.counters["virtual_ms"] = virtualMs;
  state.counters["transfers"] = transfers;
  state.counters["ratio_to_floor"] = ratio;
  state.counters["cpu_ms_per_attach"] = cpuMs;
}

void BM_AttachKeyboard(benchmark::State& state) { AttachOnce<EmulatedKeyboard>(state, EmulatedModel::Px2202); }
void BM_AttachMouse(benchmark::State& state) { AttachOnce<EmulatedMouse>(state, EmulatedModel::Px2201); }
void BM_AttachHub(benchmark::State& state) { AttachOnce<EmulatedHub>(state, EmulatedModel::Px2203); }
BENCHMARK(BM_AttachKeyboard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachMouse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachHub)->Unit(benchmark::kMillisecond);

void BM_KeyboardColourMapPreview(benchmark::State& state) {
  VirtualRuntime rt;
  EmulatedKeyboard device(0x100);
  device.mapReadyAfterPolls = 0;
  AttachRig rig(rt);
  auto& keyboard = static_cast<TClassDeviceQuorl&>(*rig.program.Devices().Model(0));
  rig.bus.Plug(device);
  rt.RunUntil([&] { return keyboard.Ready != 0; }, 10000);
  rt.RunFor(5);
  double ratio = 0, virtualMs = 0, transfers = 0;
  uint8_t colour = 0;
  for (auto _ : state) {
    keyboard.Profile(-1).SetMapColour(2, 18, ++colour);
    device.ClearTraffic();
    uint32_t start = rt.Tick();
    keyboard.SendPreview(1 << 3);
    virtualMs = rt.Tick() - start;
    transfers = static_cast<double>(Transfers(device));
    ratio = virtualMs / (kTransferFloorMs * transfers);
  }
  state.counters["virtual_ms"] = virtualMs;
  state.counters["transfers"] = transfers;
  state.counters["ratio_to_floor"] = ratio;
}
BENCHMARK(BM_KeyboardColourMapPreview)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace merovane

// Full firmware updates against the emulated devices on the 1 ms frame model.
//
// Kind 1 (mouse, built-in image): init with pad tuning, erase, write, verify, restart. Kind 3
// (hub, a 0xF3FF image): init, erase, write, verify, restart. Counted: the answered transactions
// and the virtual time from the start of the update to the restart command, against the floor of
// one transaction per two USB frames (one to the device, one back); the re-enumeration of the
// emulated device afterwards is excluded. Also the host's CPU time for the whole update.
#include <benchmark/benchmark.h>

#include <ctime>

#include "support/firmware_files.h"
#include "support/update_rig.h"

namespace merovane {
namespace {

struct UpdateFigures {
  size_t transactions = 0;
  uint32_t virtualMs = 0;
  double cpuMs = 0;
  bool ok = false;
};

double CpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

UpdateFigures RunUpdate(EmulatedModel model) {
  testing::UpdateRig rig;
  auto& product = rig.Add(model);
  TClassDevice& device = rig.Model(model);
  bool builtIn = model != EmulatedModel::Px2203;
  if (!builtIn) {
    FirmwareImage image = testing::MakeKind3Image("Dunmere-Brisel-QX7130", 0x0025, 0xF3FF);
    rig.ui.file = rig.WriteFile(testing::FirmwareFileName("Dunmere-Brisel-QX7130-", 0x0025, image.ImageSum),
                                testing::ImageToHex(image));
  }
  EmulatedDevice& target = builtIn ? *product.BootInterface() : static_cast<EmulatedDevice&>(product.Config());
  target.ClearTraffic();
  UpdateFigures f;
  uint32_t start = rig.runtime.Tick();
  double cpu0 = CpuMs();
  int result = rig.Updater().UpdateDeviceFirmware(device, &rig.status, false, builtIn);
  f.cpuMs = CpuMs() - cpu0;
  for (const auto& e : target.Traffic()) {
    bool command = e.bytes.size() > 1 && e.bytes[1] >= 0x80 && e.bytes[1] <= 0x84 &&
                   (builtIn ? e.kind == TrafficEntry::Kind::Output
                            : e.kind == TrafficEntry::Kind::SetFeature && e.bytes[0] == 5);
    if (!command) continue;
    if (e.bytes[1] == 0x84) {
      f.virtualMs = e.hostTick - start;
      break;
    }
    ++f.transactions;
  }
  f.ok = result == 0 && !rig.status.texts.empty() && rig.status.texts.back() == 230;
  return f;
}

void Report(benchmark::State& state, EmulatedModel model) {
  UpdateFigures f;
  for (auto _ : state) {
    f = RunUpdate(model);
    if (!f.ok) state.SkipWithError("the update failed");
  }
  double floorMs = 2.0 * static_cast<double>(f.transactions);
  state.counters["transactions"] = static_cast<double>(f.transactions);
  state.counters["virtual_ms"] = f.virtualMs;
  state.counters["floor_ms"] = floorMs;
  state.counters["ratio_to_floor"] = f.virtualMs / floorMs;
  state.counters["host_cpu_ms"] = f.cpuMs;
}

void BM_Kind1Update(benchmark::State& state) { Report(state, EmulatedModel::Px2201); }
BENCHMARK(BM_Kind1Update)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Kind3Update(benchmark::State& state) { Report(state, EmulatedModel::Px2203); }
BENCHMARK(BM_Kind3Update)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace merovane

// The default skin set as the program meets it: loading the main window's skin and the nine model
// page skins (mouse four, keyboard four, hub one) from the generated folder, goal under 50 ms in
// all; and the time the build spends drawing the whole set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "core/runtime.h"
#include "gui_application.h"
#include "skin/skin.h"

namespace {

using merovane::bench::EnsureApplication;

const char* const kStartupSkins[] = {
    "skin_main.ini",
    "Tavik\\skin_performance.ini", "Tavik\\skin_backlight.ini", "Tavik\\skin_assignment.ini",
    "Tavik\\skin_calibration.ini",
    "Quorl\\skin_performance.ini", "Quorl\\skin_backlight.ini", "Quorl\\skin_assignment.ini",
    "Quorl\\skin_keyboard.ini",
    "Brisel\\skin_backlight.ini",
};

double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void BM_LoadMainAndModelSkins(benchmark::State& state) {
  EnsureApplication();
  merovane::VirtualRuntime rt;
  merovane::SkinContext ctx(rt);
  const std::filesystem::path folder = MEROVANE_SKIN_DIR;
  for (auto _ : state) {
    std::vector<std::unique_ptr<merovane::TSkin>> skins;
    for (const char* file : kStartupSkins) {
      skins.push_back(merovane::TSkin::CreateSkin(ctx, folder, file, nullptr, nullptr, 0, 0));
      if (!skins.back()) {
        state.SkipWithError(file);
        return;
      }
    }
    benchmark::DoNotOptimize(skins);
  }
}
BENCHMARK(BM_LoadMainAndModelSkins)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max", Max);

// One run of the generator into a fresh folder (every file written).
void BM_GenerateSkinSet(benchmark::State& state) {
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "merovane_skin_set_bench";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(out);
    state.ResumeTiming();
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen \"") + MEROVANE_SKIN_SET_TOOL + "\" \"" +
                                MEROVANE_SKIN_SOURCES + "\" \"" + out.string() + "\" > /dev/null";
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the generator failed");
      break;
    }
  }
  std::filesystem::remove_all(out);
}
BENCHMARK(BM_GenerateSkinSet)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ComputeStatistics("max", Max);

}  // namespace

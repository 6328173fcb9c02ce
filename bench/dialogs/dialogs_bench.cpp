// Opening the function menu and each dialog of the editor window, from the click to the window
// on the screen, with the skin built anew at every opening (offscreen, emulated devices, the
// generated skin set). Goal: under 50 ms, median and max.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include <QApplication>

#include "dialogs/dialog_rig.h"
#include "ui/calibration_dialog.h"
#include "ui/dialog_wiring.h"
#include "ui/edit_window.h"
#include "ui/function_menu_popup.h"
#include "ui/skin_names/main_window.h"
#include "ui/skin_names/tavik_assignment.h"
#include "ui/skin_names/text_dialog.h"

namespace {

using namespace merovane;
using namespace merovane::testing;
using Clock = std::chrono::steady_clock;

double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// One program with the mouse and keyboard plugged in and the editor window, shared by the runs.
struct Bench {
  Bench() {
    rig = std::make_unique<DialogRig>();
    rig->Start();
    rig->Plug(EmulatedModel::Px2201);
    rig->Plug(EmulatedModel::Px2202);
    edit = CreateEditWindow(rig->window, rig->program);
    edit->OnShown = [this](TFormEdit& e) {
      shown = Clock::now();
      e.Finish(kEditCancelled);
    };
    rig->window.RunPopup = [this](QMenu* menu, QPoint at, std::function<void(int)>) {
      menu->popup(at);
      QApplication::processEvents();
      shown = Clock::now();
      menu->close();
    };
  }
  // Seconds from the click to the window on the screen.
  double Measure(const std::function<void()>& click) {
    shown = {};
    const auto start = Clock::now();
    click();
    if (shown == Clock::time_point{}) return -1;
    return std::chrono::duration<double>(shown - start).count();
  }
  std::unique_ptr<DialogRig> rig;
  TFormEdit* edit = nullptr;
  Clock::time_point shown{};
};

Bench& Shared() {
  static int argc = 1;
  static char name[] = "merovane-dialogs-bench";
  static char* argv[] = {name, nullptr};
  // Both live until the process ends: the windows of the rig must not outlive the application.
  if (!QApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
  static Bench* bench = new Bench;
  return *bench;
}

void Run(benchmark::State& state, const std::function<void(Bench&)>& click) {
  if (!SkinSetPresent()) {
    state.SkipWithError("the default skin set was not generated");
    return;
  }
  Bench& b = Shared();
  for (auto _ : state) {
    const double s = b.Measure([&] { click(b); });
    if (s < 0) {
      state.SkipWithError("nothing was shown");
      return;
    }
    state.SetIterationTime(s);
  }
}

void BM_FunctionMenu(benchmark::State& state) {
  Run(state, [](Bench& b) {
    auto* page = dynamic_cast<SkinPage*>(b.rig->Mouse().Pages[2].get());
    RunFunctionMenu(b.rig->window, b.rig->Mouse(), 3, *page->Skin(), page->Picture(),
                    skin_names::tavik_assignment::kButtons[3], {});
  });
}
void BM_ProfileManager(benchmark::State& state) {
  Run(state, [](Bench& b) { b.rig->Click(skin_names::main_window::kProfileManagement); });
}
void BM_TextDialog(benchmark::State& state) {
  Run(state, [](Bench& b) {
    std::u16string text = u"/usr/bin/env";
    b.rig->window.EditTextDialog(skin_names::text_dialog::kLaunchProgramFile, "Launch", "Program", "", text);
  });
}
void BM_LightSyncDialog(benchmark::State& state) {
  Run(state, [](Bench& b) { b.rig->Click(skin_names::main_window::kLightSync); });
}
void BM_CalibrationDialog(benchmark::State& state) {
  Run(state, [](Bench& b) { OpenCalibrationDialog(b.rig->window, b.rig->Mouse()); });
}

#define DIALOG_BENCH(fn)                                                                                     \
  BENCHMARK(fn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ComputeStatistics( \
      "max", Max)

DIALOG_BENCH(BM_FunctionMenu);
DIALOG_BENCH(BM_ProfileManager);
DIALOG_BENCH(BM_TextDialog);
DIALOG_BENCH(BM_LightSyncDialog);
DIALOG_BENCH(BM_CalibrationDialog);

}  // namespace

BENCHMARK_MAIN();

// Firmware updates through the update window, on the 1 ms frame model of the emulated devices.
//
//  - kind 1 (mouse, built-in image, from the list) and kind 3 (hub, a 0xF3FF image chosen through
//    "Borwse"): the virtual time from the start of the update to the restart command against the
//    protocol floor of one transaction per two USB frames (re-enumeration excluded), and the
//    host's CPU time for the whole update with the window against the same update without it;
//  - responsiveness: the real time from a progress step's arrival until the progress face has
//    drawn it and the window has painted it (goal: within 16 ms, one frame).
//
// Each run is reported with its figures as counters; nothing here asserts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include <QApplication>

#include "app/app_settings.h"
#include "app/folders.h"
#include "app/language.h"
#include "app/program.h"
#include "sim/emulated_bootloader.h"
#include "sim/emulated_bus.h"
#include "core/files.h"
#include "support/firmware_files.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/skin_names/update_window.h"
#include "ui/tray_icon.h"
#include "ui/update_window.h"

namespace merovane {
namespace {

namespace names = skin_names::update_window;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "merovane-update-window-bench";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
  }
}

double CpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The main window and the update window over a program on the virtual clock.
struct Rig {
  Rig()
      : program(runtime, ProgramOptions{dir.path()}),
        bus(program.Hid()),
        settings(dir.path()),
        fonts({u"DejaVu Sans", u"Noto Sans CJK JP"}),
        language(settings, fonts, "C"),
        context(runtime),
        folders(std::filesystem::path(MEROVANE_SKIN_DIR).parent_path(), dir.path()),
        window(program, language, folders, context, nullptr),
        tray(language, QIcon(), QIcon()),
        form(program, language, context, folders.SkinFolder(), &window,
             TFormUpdate::OwnerServices{[this] { window.EnterBusy(); }, [this] { window.LeaveBusy(); },
                                        [this](int n) { window.SetUpdateCount(n); }, nullptr}) {
    window.SetTray(&tray);
    program.Devices().SetView(&window);
    program.Prepare();
    window.Initialise();
    window.ConnectModels();
    window.ApplyLanguageFont(language.FontName(), language.Charset());
    window.ApplyTexts();
    program.Begin();
    form.MessageBox = [](const std::string&, const QString&, const QString&, const QString&) { return 1; };
  }
  ~Rig() {
    form.Close();
    product.reset();
    program.Devices().SetView(nullptr);
    window.ReleaseSkins();
    program.Stop();
  }
  EmulatedFirmwareDevice& Add(EmulatedModel model, uint16_t version) {
    product = std::make_unique<EmulatedFirmwareDevice>(bus, model, 0x40000u);
    if (version) product->Core().InstallFactoryFirmware(version);
    product->Plug();
    runtime.RunFor(50);
    return *product;
  }

  VirtualRuntime runtime;
  testing::TempDir dir;
  Program program;
  EmulatedBus bus;
  AppSettings settings;
  FixedFontCatalog fonts;
  Language language;
  SkinContext context;
  Folders folders;
  MainWindow window;
  TrayIcon tray;
  TFormUpdate form;
  std::unique_ptr<EmulatedFirmwareDevice> product;
};

struct Figures {
  size_t transactions = 0;
  uint32_t virtualMs = 0;
  double cpuMs = 0;
  double stepMeanMs = 0, stepMaxMs = 0, stepP95Ms = 0, stepFirstMs = 0;
  int steps = 0;
  bool ok = false;
};

// One update; through the window when `window`, else straight through the update flow.
Figures RunUpdate(EmulatedModel model, bool window) {
  Rig rig;
  bool builtIn = model != EmulatedModel::Px2203;
  auto& product = rig.Add(model, builtIn ? 0x0099 : 0);
  TClassDevice& device = *rig.program.Devices().Model(static_cast<int>(model));
  rig.program.Devices().SelectDevice(static_cast<int>(model), true);
  std::string file;
  if (!builtIn) {
    FirmwareImage image = testing::MakeKind3Image("Dunmere-Brisel-QX7130", 0x0025, 0xF3FF);
    file = (rig.dir.path() / testing::FirmwareFileName("Dunmere-Brisel-QX7130-", 0x0025, image.ImageSum)).string();
    WriteFileAtomic(file, testing::ImageToHex(image));
  }
  EmulatedDevice& target = builtIn ? *product.BootInterface() : static_cast<EmulatedDevice&>(product.Config());
  target.ClearTraffic();

  // A progress step is timed from its arrival to the window painted.
  std::vector<double> steps;
  auto stepStart = std::chrono::steady_clock::now();
  bool arrived = false;
  rig.form.OnProgressArrived = [&] {
    arrived = true;
    stepStart = std::chrono::steady_clock::now();
  };
  rig.form.OnProgressDrawn = [&] {
    // Painted as the window would be on its next turn of the event loop.
    rig.form.ProgressPicture()->repaint();
    // A bar's new range (no step) is drawn too but not timed.
    if (!arrived) return;
    arrived = false;
    steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stepStart).count());
  };

  Figures f;
  uint32_t start = rig.runtime.Tick();
  double cpu0 = CpuMs();
  if (window) {
    if (builtIn) {
      rig.form.Open(false);
      device.UpdateDeselected = 0;
      rig.form.RunUpdateLoop();
    } else {
      rig.form.ChooseFile = [&](const FirmwareFileFilter&) { return std::optional<std::string>(file); };
      rig.form.Open(false);
      rig.form.OnClick(*rig.form.ProgressFace(), rig.form.ProgressFace()->FindElement(names::kBrowse));
    }
  } else {
    struct FileUi : FirmwareUpdateUi {
      std::string file;
      std::optional<std::string> ChooseFirmwareFile(const FirmwareFileFilter&) override { return file; }
      int ShowMessageBox(const std::string&, int, const std::string&, const std::u16string&) override { return 1; }
    } ui;
    ui.file = file;
    struct Null : UpdateStatusTarget {
      int last = 0;
      void ShowUpdateStatus(int t) override { last = t; }
      void ProgressBegin(int, int, int) override {}
      void ProgressSet(int) override {}
      void ProgressFinish() override {}
    } status;
    rig.program.FirmwareUpdate().SetUi(&ui);
    rig.program.FirmwareUpdate().UpdateDeviceFirmware(device, &status, false, builtIn);
    rig.program.FirmwareUpdate().SetUi(nullptr);
  }
  f.cpuMs = CpuMs() - cpu0;
  for (const auto& e : target.Traffic()) {
    bool command = e.bytes.size() > 1 && e.bytes[1] >= 0x80 && e.bytes[1] <= 0x84 &&
                   (builtIn ? e.kind == TrafficEntry::Kind::Output
                            : e.kind == TrafficEntry::Kind::SetFeature && e.bytes[0] == 5);
    if (!command) continue;
    if (e.bytes[1] == 0x84) {
      f.virtualMs = e.hostTick - start;
      f.ok = true;
      break;
    }
    ++f.transactions;
  }
  if (window) {
    TSkinButton* state = rig.form.ProgressFace()->FindElement(names::kCaptionState);
    f.ok = f.ok && state && state->caption == QString::fromStdU16String(rig.language.GetText(230));
  }
  f.steps = static_cast<int>(steps.size());
  if (!steps.empty()) {
    double sum = 0;
    for (double s : steps) sum += s;
    f.stepMeanMs = sum / static_cast<double>(steps.size());
    f.stepMaxMs = *std::max_element(steps.begin(), steps.end());
    f.stepFirstMs = steps.front();
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    f.stepP95Ms = sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
  }
  return f;
}

void Report(benchmark::State& state, EmulatedModel model) {
  EnsureApplication();
  Figures with, without;
  for (auto _ : state) {
    with = RunUpdate(model, true);
    without = RunUpdate(model, false);
    if (!with.ok || !without.ok) state.SkipWithError("the update failed");
  }
  double floorMs = 2.0 * static_cast<double>(with.transactions);
  state.counters["transactions"] = static_cast<double>(with.transactions);
  state.counters["virtual_ms"] = with.virtualMs;
  state.counters["floor_ms"] = floorMs;
  state.counters["ratio_to_floor"] = with.virtualMs / floorMs;
  state.counters["ratio_window_vs_flow"] = static_cast<double>(with.virtualMs) / std::max<uint32_t>(1, without.virtualMs);
  state.counters["host_cpu_ms_window"] = with.cpuMs;
  state.counters["host_cpu_ms_flow"] = without.cpuMs;
  state.counters["progress_steps"] = with.steps;
  state.counters["step_draw_mean_ms"] = with.stepMeanMs;
  state.counters["step_draw_max_ms"] = with.stepMaxMs;
  state.counters["step_draw_p95_ms"] = with.stepP95Ms;
  state.counters["step_draw_first_ms"] = with.stepFirstMs;
}

void BM_Kind1UpdateThroughTheWindow(benchmark::State& state) { Report(state, EmulatedModel::Px2201); }
BENCHMARK(BM_Kind1UpdateThroughTheWindow)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Kind3UpdateThroughTheWindow(benchmark::State& state) { Report(state, EmulatedModel::Px2203); }
BENCHMARK(BM_Kind3UpdateThroughTheWindow)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace merovane

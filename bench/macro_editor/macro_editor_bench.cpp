// Recording into the macro manager on a private Xvfb: 120 key events typed by XTest at 100 a
// second, read through the editor's keyboard grab. Reported: the events lost or out of order
// (goal 0) and how long the last row takes to appear after the last key (manual time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <QApplication>
#include <QListWidget>
#include <QWindow>

#include "dialogs/dialog_rig.h"
#include "platform/linux/x11_key_capture.h"
#include "support/x_display.h"
#include "ui/macro_editor_window.h"
#include "ui/skin_names/macro_editor.h"

// X11 last: its macros (None, Status, ...) would clash with the program's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace merovane;
using namespace merovane::testing;
namespace me = skin_names::macro_editor;
using Clock = std::chrono::steady_clock;

// Set by main only when the private X display started; while it stays null the benchmark skips.
XDisplay* g_display = nullptr;

// Alternates Qt events and the steady runtime in 5 ms slices until pred holds or ms of real time
// pass, then returns a last check of pred; with a predicate that is always false it simply keeps
// the program running for ms.
bool Pump(SteadyRuntime& steady, const std::function<bool()>& pred, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    QApplication::processEvents();
    steady.RunUntil(pred, 5);
    if (pred()) return true;
  }
  return pred();
}

void BM_Record120KeysAt100PerSecond(benchmark::State& state) {
  if (!g_display) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  DialogRig rig;
  rig.Start();
  SteadyRuntime steady;
  X11KeyboardCapture capture(steady, g_display->name());
  TFormSetup* setup = CreateMacroEditorWindow(rig.window, rig.program, &capture);
  MacroLibrary& lib = rig.program.Macros();
  lib.LoadMacroLibrary(true);
  lib.NewMacroEntry(u"Bench");
  lib.SaveMacroLibrary();

  // Paired by index: usages[i] is the HID keyboard usage for letters[i], so q gives 0x14.
  const KeySym letters[] = {XK_q, XK_w, XK_e, XK_r, XK_t, XK_y, XK_u, XK_i, XK_o, XK_p, XK_s, XK_d};
  const uint16_t usages[] = {0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13, 0x16, 0x07};
  std::vector<uint16_t> expected;
  // Each of the 60 keystrokes expects its usage and then the same usage with 0x4000 set, matching
  // the press and release order of the typing loop; i = 0 gives 0x14 and 0x4014.
  for (int i = 0; i < 60; ++i) {
    expected.push_back(usages[i % 12]);
    expected.push_back(static_cast<uint16_t>(0x4000 | usages[i % 12]));
  }
  size_t wrongTotal = 0;
  for (auto _ : state) {
    double drainMs = 0;
    // Starts at all 120, so a run cancelled before typing counts every event as lost.
    size_t wrong = expected.size();
    AssignmentEntry entry = lib.Entry(0);
    // The whole typing run happens in this callback, once the editor window is shown.
    setup->OnShown = [&](TFormSetup& s) {
      Pump(steady, [&] { return s.windowHandle() && s.windowHandle()->isExposed(); }, 5000);
      s.MacroList()->setCurrentRow(0);
      s.Click(me::kDelayOff);
      s.Click(me::kRecordStart);
      Display* d = XOpenDisplay(g_display->name().c_str());
      // Without the editor's keyboard grab or a second X connection no key could reach it, so the
      // window is cancelled.
      if (!s.KeyboardHeld() || !d) {
        if (d) XCloseDisplay(d);
        s.Finish(kSetupCancelled);
        return;
      }
      for (int i = 0; i < 120; ++i) {
        // Even i presses and odd i releases letters[i / 2 % 12], so the 12 letters repeat five
        // times.
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, letters[(i / 2) % 12]), i % 2 == 0, CurrentTime);
        XFlush(d);
        // The program keeps running between the keys, as it would while the user types.
        Pump(steady, [] { return false; }, 10);
      }
      // Waits until the server has taken every fake event before the drain clock starts.
      XSync(d, False);
      XCloseDisplay(d);
      const auto last = Clock::now();
      Pump(steady, [&] { return s.Events().Size() >= expected.size(); }, 5000);
      drainMs = std::chrono::duration<double, std::milli>(Clock::now() - last).count();
      // A further 50 ms lets late surplus rows show up and be counted.
      Pump(steady, [] { return false; }, 50);
      const std::vector<uint16_t> rows = s.Events().Words();
      // The length difference plus mismatches in the shared prefix; 118 rows that match their
      // places give 2.
      wrong = expected.size() > rows.size() ? expected.size() - rows.size() : rows.size() - expected.size();
      for (size_t i = 0; i < std::min(rows.size(), expected.size()); ++i) wrong += rows[i] != expected[i];
      s.Click(me::kRecordStop);
      s.Finish(kSetupCancelled);
    };
    setup->OpenMacroEditor(me::kMacroManagerFile, kRoleMacroManager, entry);
    // Cleared so a later opening of the editor does not type again.
    setup->OnShown = nullptr;
    wrongTotal += wrong;
    state.SetIterationTime(drainMs / 1000.0);
  }
  // kAvgIterations divides the total over the 3 iterations.
  state.counters["lost_or_misordered"] = benchmark::Counter(static_cast<double>(wrongTotal), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Record120KeysAt100PerSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  auto display = std::make_unique<XDisplay>(false);
  // With no private display Qt runs offscreen, so the benchmark still starts and skips.
  if (display->ok()) {
    ::setenv("DISPLAY", display->name().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "xcb");
    g_display = display.get();
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  {
    // Scoped so the application is destroyed before the display is reset.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  display.reset();
  return 0;
}

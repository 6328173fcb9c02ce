// The keyboard picture on the Backlight page (offscreen, the emulated keyboard on the virtual
// clock, the generated skin set), per frame on the real clock:
//  - LED refresh: one live read of the keyboard and the 117 keys drawn again with what it
//    returned ("Wave", so every frame brings new colours), up to the picture on the screen;
//  - drag paint: a left-button drag across every key of the picture, each pointer move a frame,
//    the release painting them all into the colour map with one preview.
// The keyboard's answers cost no real time here: the figures are the host's own share of a
// frame. Goal: under 16 ms per frame, median and max (the counters frame_median_ms and
// frame_max_ms; the iteration time is a whole frame for the refresh and a whole drag for the paint).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <QApplication>
#include <QMouseEvent>

#include "keyboard/keyboard_device.h"
#include "pages/pages_rig.h"
#include "sim/emulated_keyboard.h"
#include "ui/skin_names/keyboard_picture.h"
#include "ui/skin_names/quorl_backlight.h"
#include "ui/skin_widget.h"

namespace {

using namespace merovane;
using namespace merovane::testing;
using Clock = std::chrono::steady_clock;
namespace pic = skin_names::keyboard_picture;
namespace light = skin_names::quorl_backlight;
constexpr auto kKb = EmulatedModel::Px2202;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Bench {
  Bench() {
    rig = std::make_unique<PagesRig>();
    rig->Plug(kKb);
    rig->ShowPage(kKb, 1);
    auto found = rig->Page(kKb, 1).Picture()->findChildren<SkinWidget*>();
    picture = found.isEmpty() ? nullptr : found.front();
  }
  TClassDeviceQuorl& Keyboard() { return static_cast<TClassDeviceQuorl&>(rig->Model(kKb)); }
  // Whatever the page asked for (a deferred present, a repaint) done now.
  void Flush() {
    rig->runtime.RunFor(0);
    QApplication::processEvents();
  }
  void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), picture->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(picture, &e);
  }
  std::vector<QPoint> KeyCentres() {
    std::vector<QPoint> out;
    for (const char* key : pic::kKeys)
      if (TSkinButton* b = picture->Skin()->FindElement(key))
        out.emplace_back((b->main.rect.left + b->main.rect.right) / 2, (b->main.rect.top + b->main.rect.bottom) / 2);
    return out;
  }

  std::unique_ptr<PagesRig> rig;
  SkinWidget* picture = nullptr;
};

Bench& Shared() {
  static int argc = 1;
  static char name[] = "merovane-keyboard-bench";
  static char* argv[] = {name, nullptr};
  // Both live until the process ends: the windows of the rig must not outlive the application.
  if (!QApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
  static Bench* bench = new Bench;
  return *bench;
}

void Report(benchmark::State& state, std::vector<double> frames) {
  std::sort(frames.begin(), frames.end());
  if (frames.empty()) return;
  state.counters["frame_median_ms"] = frames[frames.size() / 2];
  state.counters["frame_max_ms"] = frames.back();
  state.counters["frames"] = static_cast<double>(frames.size());
}

bool Ready(benchmark::State& state, Bench*& b) {
  if (!SkinSetPresent()) {
    state.SkipWithError("the default skin set was not generated");
    return false;
  }
  b = &Shared();
  if (!b->picture || !b->Keyboard().Matrix().Valid()) {
    state.SkipWithError("no keyboard picture with live colours");
    return false;
  }
  return true;
}

void BM_LedRefresh(benchmark::State& state) {
  Bench* b = nullptr;
  if (!Ready(state, b)) return;
  b->rig->Press(kKb, 1, light::kLightEffects[3]);  // "Wave": the colours move with the keyboard's clock
  std::vector<double> frames;
  TSkin& skin = *b->picture->Skin();
  auto colours = [&] {
    std::vector<uint32_t> out;
    for (const char* key : pic::kKeys)
      if (TSkinButton* e = skin.FindElement(key)) out.push_back(e->colour);
    return out;
  };
  double changed = 0;
  for (auto _ : state) {
    b->rig->runtime.Advance(50);
    state.PauseTiming();
    const auto before = colours();
    state.ResumeTiming();
    const auto t0 = Clock::now();
    b->Keyboard().ReadLiveLeds();
    b->Flush();
    const double ms = Ms(Clock::now() - t0);
    frames.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    state.PauseTiming();
    const auto after = colours();
    for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
    state.ResumeTiming();
  }
  // How many keys each frame really drew anew (the keys the keyboard lights).
  state.counters["keys_changed_per_frame"] = changed / static_cast<double>(std::max<size_t>(frames.size(), 1));
  Report(state, frames);
}

void BM_DragPaint(benchmark::State& state) {
  Bench* b = nullptr;
  if (!Ready(state, b)) return;
  b->rig->Press(kKb, 1, light::kLightEffects[1]);  // "Customize"
  const std::vector<QPoint> keys = b->KeyCentres();
  std::vector<double> frames;
  int round = 0;
  for (auto _ : state) {
    // Each drag paints with another colour, so every drag changes the whole map.
    state.PauseTiming();
    b->rig->Press(kKb, 1, light::kBasicColors[static_cast<size_t>(round++ % 7)]);
    state.ResumeTiming();
    double drag = 0;
    auto frame = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      const auto t0 = Clock::now();
      b->Mouse(type, at, buttons);
      b->Flush();
      const double ms = Ms(Clock::now() - t0);
      frames.push_back(ms);
      drag += ms;
    };
    frame(QEvent::MouseButtonPress, keys.front(), Qt::LeftButton);
    for (QPoint at : keys) frame(QEvent::MouseMove, at, Qt::LeftButton);
    frame(QEvent::MouseButtonRelease, keys.back(), Qt::NoButton);
    state.SetIterationTime(drag / 1000.0);
  }
  state.counters["keys"] = static_cast<double>(keys.size());
  Report(state, frames);
}

BENCHMARK(BM_LedRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_DragPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

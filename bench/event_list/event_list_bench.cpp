// The macro manager's event list on the generated skin (offscreen): filling it with 125 rows and
// scrolling it from one end to the other, a frame being one input handled and the list drawn.
// Goal: every frame under 16 ms. Reported per run: the fill, and the median and the slowest frame
// of walking the caret down with the arrow key and of paging the scroll bar back up line by line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QScrollBar>

#include "event_list_view/list_rig.h"

namespace {

using namespace merovane;
using namespace merovane::testing;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

ListRig& Shared() {
  static int argc = 1;
  static char name[] = "merovane-event-list-bench";
  static char* argv[] = {name, nullptr};
  // Both live until the process ends: the rig's windows must not outlive the application.
  if (!QApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
  static ListRig* rig = new ListRig;
  return *rig;
}

// One frame: the input, then the list drawn at once (what the screen would show next).
double Frame(ListRig& rig, const std::function<void()>& input) {
  const auto start = Clock::now();
  input();
  rig.view->viewport()->repaint();
  return Ms(Clock::now() - start);
}

void BM_EventListFillAndScroll(benchmark::State& state) {
  if (!SkinSetPresent()) {
    state.SkipWithError("the default skin set was not generated");
    return;
  }
  ListRig& rig = Shared();
  if (!rig.attached) {
    state.SkipWithError("the event list could not be placed on the skin");
    return;
  }
  std::vector<uint16_t> words;
  for (int i = 0; i < 125; ++i) {
    // Keys, mouse buttons and delays, as a recorded macro holds them.
    static const uint16_t kinds[5] = {0x0004, 0xC014, 0x4004, 0x2001, 0x6001};
    words.push_back(kinds[i % 5]);
  }
  std::vector<double> fills, keys, lines;
  for (auto _ : state) {
    rig.list.Clear();
    rig.view->Reload();
    QApplication::processEvents();
    fills.push_back(Frame(rig, [&] {
      rig.list.Fill(BlockOf(words));
      rig.view->Reload();
    }));
    // Top to bottom with the arrow key: the caret walks, the list scrolls under it.
    Frame(rig, [&] { rig.Key(Qt::Key_Home); });
    for (int i = 1; i < 125; ++i) keys.push_back(Frame(rig, [&] { rig.Key(Qt::Key_Down); }));
    // Bottom to top through the scroll bar, a line at a time.
    QScrollBar* bar = rig.view->verticalScrollBar();
    for (int v = bar->maximum() - 1; v >= 0; --v) lines.push_back(Frame(rig, [&] { bar->setValue(v); }));
  }
  state.counters["fill_ms"] = Median(fills);
  state.counters["key_frame_median_ms"] = Median(keys);
  state.counters["key_frame_max_ms"] = Max(keys);
  state.counters["line_frame_median_ms"] = Median(lines);
  state.counters["line_frame_max_ms"] = Max(lines);
  state.counters["frames"] = static_cast<double>(keys.size() + lines.size());
}
BENCHMARK(BM_EventListFillAndScroll)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// Skin engine speed on a large page: an 800 x 600 face with 150 captioned elements. A hover change
// (the mouse enters an element) must stay well under a frame, a full redraw under 10 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "core/runtime.h"
#include "gui_application.h"
#include "skin/skin.h"

namespace {

using merovane::SkinView;

using merovane::bench::EnsureApplication;

// Keeps its own copy of the presented canvas, refreshed where it changed, as the presentation
// widget does, so that cost is part of the figures.
class BenchView : public SkinView {
 public:
  void ShowCanvas(const QImage& canvas, const QRect& changed) override {
    if (shown.size() != canvas.size()) {
      shown = canvas.copy();
      return;
    }
    QRect r = changed.intersected(canvas.rect());
    for (int y = r.top(); y <= r.bottom() && !r.isEmpty(); ++y)
      std::copy_n(canvas.constScanLine(y) + r.left() * 3, r.width() * 3, shown.scanLine(y) + r.left() * 3);
  }
  void PlacePicture(const QPoint&, const QSize&) override {}
  void RaisePicture() override {}
  void SetHandCursor(bool) override {}
  void ShowHint(const QString&, const QPoint&, bool) override {}
  void CancelHint() override {}
  bool HintVisible() const override { return false; }
  QPoint CursorPos() const override { return {}; }
  QPoint PictureToScreen(const QPoint& p) const override { return p; }
  QRect ScreenRect() const override { return {0, 0, 1920, 1080}; }
  QRect WindowRect() const override { return {0, 0, 800, 600}; }
  void MoveWindow(const QPoint&) override {}
  void WindowMoved() override {}
  void SetWindowShape(const QRegion*) override {}
  bool IsForeground() const override { return true; }
  bool PointerOverPicture() const override { return true; }
  bool LeftButtonDown() const override { return false; }
  bool CtrlDown() const override { return false; }
  void ShowSelection(const QRect*) override {}
  QImage shown;
};

struct BenchSkin {
  BenchSkin() : context(runtime) {
    EnsureApplication();
    folder = std::filesystem::temp_directory_path() / ("merovane_skin_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const char* names[] = {"normal.bmp", "over.bmp", "down.bmp", "disable.bmp"};
    const QColor colours[] = {QColor(30, 32, 40), QColor(60, 90, 160), QColor(160, 60, 60), QColor(90, 90, 90)};
    for (int i = 0; i < 4; ++i) {
      QImage face(800, 600, QImage::Format_RGB888);
      face.fill(colours[i]);
      face.save(QString::fromStdString((folder / names[i]).string()), "BMP");
    }
    std::string ini = "[SCREEN]\nNormal=normal.bmp\nOver=over.bmp\nDown=down.bmp\nDisable=disable.bmp\n[BUTTONPOS]\n";
    // 15 columns x 10 rows of 50 x 56 elements on a 53 x 60 grid
    for (int i = 0; i < 150; ++i) {
      int x = 4 + (i % 15) * 53, y = 2 + (i / 15) * 60;
      ini += "e" + std::to_string(i) + "=E" + std::to_string(i) + ",X," + std::to_string(x) + "," +
             std::to_string(y) + ",50,56\n";
    }
    std::ofstream(folder / "skin_bench.ini") << ini;
    skin = merovane::TSkin::CreateSkin(context, folder, "skin_bench.ini", &view, [](merovane::TSkin&, merovane::TSkinButton*) {}, 0, 0);
    for (int i = 0; i < 150; ++i) skin->SetElementText("E" + std::to_string(i), QStringLiteral("Button %1").arg(i));
  }
  ~BenchSkin() {
    skin.reset();
    std::filesystem::remove_all(folder);
  }
  QPoint Centre(int i) const { return QPoint(4 + (i % 15) * 53 + 25, 2 + (i / 15) * 60 + 28); }

  std::filesystem::path folder;
  merovane::VirtualRuntime runtime;
  merovane::SkinContext context;
  BenchView view;
  std::unique_ptr<merovane::TSkin> skin;
};

void ReportPercentile(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// The mouse moves from one element into the next: one leaves, one enters, both are redrawn and
// the canvas is presented.
void BM_SkinHoverChange(benchmark::State& state) {
  BenchSkin bench;
  std::vector<double> micros;
  int i = 0;
  for (auto _ : state) {
    QPoint p = bench.Centre(i);
    i = (i + 7) % 150;
    auto start = std::chrono::steady_clock::now();
    bench.skin->HandleMouse(p.x(), p.y(), false, true);
    auto end = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  ReportPercentile(state, micros);
}
BENCHMARK(BM_SkinHoverChange)->Unit(benchmark::kMicrosecond);

void BM_SkinFullRedraw(benchmark::State& state) {
  BenchSkin bench;
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bench.skin->Redraw();
    auto end = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  ReportPercentile(state, micros);
}
BENCHMARK(BM_SkinFullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

// Loading a definition of many lines: half of them keys of SCREEN the engine does not know, half
// elements. The time per line stays flat as the file grows (a reader that looks back over what it
// has read grows with the square of the lines: 50,000 of them took minutes).
void BM_SkinDefinitionLoad(benchmark::State& state) {
  EnsureApplication();
  const int lines = static_cast<int>(state.range(0));
  const auto folder = std::filesystem::temp_directory_path() / ("merovane_skin_load_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  QImage face(800, 600, QImage::Format_RGB888);
  face.fill(QColor(30, 32, 40));
  face.save(QString::fromStdString((folder / "normal.bmp").string()), "BMP");
  std::string ini = "[SCREEN]\nNormal=normal.bmp\n";
  for (int i = 0; i < lines / 2; ++i) ini += "Key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
  ini += "[BUTTONPOS]\n";
  for (int i = 0; i < lines / 2; ++i)
    ini += "e" + std::to_string(i) + "=E" + std::to_string(i) + ",X," + std::to_string(i % 780) + "," +
           std::to_string((i / 780) % 580) + ",16,16\n";
  std::ofstream(folder / "skin_large.ini") << ini;
  merovane::VirtualRuntime runtime;
  merovane::SkinContext context(runtime);
  BenchView view;
  size_t elements = 0;
  for (auto _ : state) {
    auto skin = merovane::TSkin::CreateSkin(context, folder, "skin_large.ini", &view,
                                            [](merovane::TSkin&, merovane::TSkinButton*) {}, 0, 0);
    if (!skin) {
      state.SkipWithError("the definition was refused");
      break;
    }
    elements = skin->FindElement("E0") ? static_cast<size_t>(lines / 2) : 0;
  }
  state.counters["lines"] = lines;
  state.counters["bytes"] = static_cast<double>(ini.size());
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["per_line"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SkinDefinitionLoad)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The tray program on the real clock with the three emulated devices and their paced protocol:
//  - start: from starting the `merovane` process to its window shown with every device attached
//    (floor: the three devices' attach exchanges, about 246 ms, plus 100 ms for the program);
//  - memory: resident size of that process once every page is built (goal under 80 MB);
//  - page switch: showing another page or another device's page in the running window (goal
//    under 16 ms, one frame).
// Each is run several times and reported as median and max beside its floor or goal.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>

#include "app/catalogue.h"
#include "ui/desktop_app.h"
#include "ui/main_window.h"
#include "ui/qt_runtime.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kAttachFloorMs = 246.0;
constexpr double kStartGoalMs = kAttachFloorMs + 100.0;
constexpr double kMemoryGoalMb = 80.0;
constexpr double kPageSwitchGoalMs = 16.0;

struct Stats {
  double median = 0, max = 0;
};
Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return {v[v.size() / 2], v.back()};
}

double ResidentMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One start of the program: milliseconds to every device shown and the resident size then.
bool StartOnce(const std::string& program, const fs::path& work, int run, double& ms, double& mb) {
  fs::path config = work / ("config" + std::to_string(run));
  fs::path err = work / ("run" + std::to_string(run) + ".stderr");
  fs::path runtimeDir = work / "run";
  fs::create_directories(runtimeDir);
  ::chmod(runtimeDir.c_str(), 0700);
  std::vector<std::string> args{program, "--simulate", "--config-dir", config.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envs{"QT_QPA_PLATFORM=offscreen", "MEROVANE_DEBUG=1", "XDG_RUNTIME_DIR=" + runtimeDir.string(),
                                "DISPLAY=:bench" + std::to_string(::getpid())};
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (kv.rfind("QT_QPA_PLATFORM=", 0) && kv.rfind("MEROVANE_DEBUG=", 0) && kv.rfind("XDG_RUNTIME_DIR=", 0) &&
        kv.rfind("DISPLAY=", 0))
      envs.push_back(kv);
  }
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  auto start = Clock::now();
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return false;
  posix_spawn_file_actions_destroy(&actions);
  bool shown = false;
  while (Clock::now() - start < std::chrono::seconds(20)) {
    if (ReadAll(err).find("every device shown") != std::string::npos) {
      shown = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // The pages are built before the first device attaches; let the last reads settle first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  mb = ResidentMb(pid);
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // The program as built: its skins and tables sit beside it.
  const fs::path programFile = MEROVANE_PROGRAM;
  std::string program = programFile.string();
  fs::path work = fs::temp_directory_path() / ("merovane-desktop-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);

  std::vector<double> startMs, memoryMb;
  for (int i = 0; i < runs; ++i) {
    double ms = 0, mb = 0;
    if (!StartOnce(program, work, i, ms, mb)) {
      std::fprintf(stderr, "run %d: the window never showed every device\n", i);
      continue;
    }
    startMs.push_back(ms);
    memoryMb.push_back(mb);
  }

  // Page switching inside one running program.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  merovane::DesktopOptions options;
  options.simulate = true;
  options.words.hide = true;
  options.configDir = work / "config-pages";
  options.programFolder = programFile.parent_path();
  qputenv("XDG_RUNTIME_DIR", (work / "run").string().c_str());
  qputenv("DISPLAY", (":pages" + std::to_string(::getpid())).c_str());
  std::vector<double> switchMs, dragMs;
  {
    merovane::DesktopApp desktop(options);
    if (desktop.Start()) {
      std::fprintf(stderr, "the program did not start\n");
      return 1;
    }
    merovane::Catalogue& c = desktop.program()->Devices();
    auto deadline = Clock::now() + std::chrono::seconds(10);
    auto ready = [&] {
      for (int i = 0; i < c.DeviceCount; ++i)
        if (!c.Model(i)->IsAvailable(true)) return false;
      return true;
    };
    while (!ready() && Clock::now() < deadline) desktop.runtime().ProcessMessages();
    desktop.Window()->ShowMainWindow();
    for (int round = 0; round < 10; ++round) {
      for (int d = 0; d < c.DeviceCount; ++d) {
        auto t0 = Clock::now();
        c.SelectDevice(d, false);
        QApplication::processEvents();
        switchMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        const merovane::PageTableEntry* table = nullptr;
        int pages = std::min(c.Model(d)->GetPageTable(&table), 4);
        for (int p = 0; p < pages; ++p) {
          auto t1 = Clock::now();
          desktop.Window()->ShowCurrentPage(p);
          QApplication::processEvents();
          switchMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
        }
      }
    }
    // A drag of the red slider on the mouse's Backlight page, one step at a time: each step is
    // taken into the profile, drawn, previewed on the mouse and the LED read back.
    c.SelectDevice(1, false);
    desktop.Window()->ShowCurrentPage(1);
    QApplication::processEvents();
    auto* page = dynamic_cast<merovane::SkinPage*>(c.Model(1)->Pages[1].get());
    if (page && page->Skin()) {
      merovane::TSkin& skin = *page->Skin();
      for (int step = 0; step < 100; ++step) {
        auto t0 = Clock::now();
        skin.SetSliderPosition("Color Preview R", (step * 5) % 256);
        skin.ClickElement("Color Preview R");
        desktop.runtime().ProcessMessages();
        QApplication::processEvents();
        dragMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);

  Stats s = Summarise(startMs), m = Summarise(memoryMb), p = Summarise(switchMs), g = Summarise(dragMs);
  std::printf("%-34s %10s %10s %12s\n", "measure (runs)", "median", "max", "floor/goal");
  std::printf("%-28s (%2zu) %8.1f ms %7.1f ms  floor %.0f ms, goal %.0f ms\n", "start to every device shown",
              startMs.size(), s.median, s.max, kAttachFloorMs, kStartGoalMs);
  std::printf("%-28s (%2zu) %8.1f MB %7.1f MB  goal < %.0f MB\n", "resident memory, pages built", memoryMb.size(),
              m.median, m.max, kMemoryGoalMb);
  std::printf("%-28s (%2zu) %8.2f ms %7.2f ms  goal < %.0f ms\n", "page or device switch", switchMs.size(), p.median,
              p.max, kPageSwitchGoalMs);
  std::printf("%-28s (%2zu) %8.2f ms %7.2f ms  goal < %.0f ms\n", "colour slider drag step", dragMs.size(), g.median,
              g.max, kPageSwitchGoalMs);
  return startMs.empty() ? 1 : 0;
}

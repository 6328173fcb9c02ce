// merovane-cli as a user starts it: `merovane-cli --simulate list` as a whole process (start-up,
// three emulated devices attached and read, the list printed, exit), ten runs; the median and the
// slowest wall time, and the median CPU the process was charged. And `profile show mouse` handed
// to a running tray program (with emulated devices) against the same command run alone.
#ifdef MEROVANE_CLI_PATH
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// Passed to each spawn so every child inherits this process's current environment, including the
// variables that Tray sets with setenv while it is alive.
extern char** environ;

namespace {

// Result of one child process; all fields stay at their defaults when the spawn fails, so ok is
// false.
struct Run {
  double wallMs = 0;
  double cpuMs = 0;
  bool ok = false;
};

// Takes args by value and prepends the binary as argv[0]; argv points into those strings, so they
// must live until posix_spawn returns. Stdout goes to /dev/null. Wall time runs from just before
// the spawn until wait4 reaps the child, so it covers start-up and exit.
Run RunCli(std::vector<std::string> args) {
  Run r;
  args.insert(args.begin(), MEROVANE_CLI_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  // On a failed spawn the zeroed Run is returned, and callers count it as a failure.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Child CPU from wait4's usage: seconds and microseconds are each converted to milliseconds. For
  // example, tv_sec 0 with 10200 µs user and 3400 µs system gives 13.6 ms.
  r.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

// Sorts a copy and takes the upper middle for even counts, so ten values give the sixth smallest;
// an empty vector gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// With Iterations(1), the outer loop runs once and yields exactly ten samples; all ten runs share
// one config folder.
void BM_CliSimulateList(benchmark::State& state) {
  merovane::testing::TempDir dir;
  std::vector<double> wall, cpu;
  bool allOk = true;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      Run r = RunCli({"--simulate", "--config-dir", (dir.path() / "config").string(), "list"});
      allOk = allOk && r.ok;
      wall.push_back(r.wallMs);
      cpu.push_back(r.cpuMs);
    }
  }
  if (!allOk) state.SkipWithError("merovane-cli did not succeed");
  state.counters["median_ms"] = Median(wall);
  state.counters["max_ms"] = *std::max_element(wall.begin(), wall.end());
  state.counters["cpu_ms_median"] = Median(cpu);
}
BENCHMARK(BM_CliSimulateList)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef MEROVANE_GUI_PATH
// The tray program on a desktop session of its own (private runtime folder, offscreen).
struct Tray {
  // The variables are set in this process, not only for the child, so the tray and every later
  // RunCli child see the same runtime folder and display.
  explicit Tray(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    for (auto& [k, v] : std::vector<std::pair<const char*, std::string>>{
             {"XDG_RUNTIME_DIR", (dir / "run").string()}, {"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":951"}}) {
      const char* was = std::getenv(k);
      // Unset variables are saved as nullopt so the destructor unsets them instead of setting them
      // empty.
      saved.emplace_back(k, was ? std::optional<std::string>(was) : std::nullopt);
      ::setenv(k, v.c_str(), 1);
    }
    std::string config = (dir / "tray").string();
    std::vector<std::string> args = {MEROVANE_GUI_PATH, "--simulate", "--config-dir", config, "Hide"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // On failure pid is reset to 0, which the benchmark checks before using the tray.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Stops and reaps the tray first, then restores each saved variable to its earlier value or
  // unsets it.
  ~Tray() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    for (auto& [k, v] : saved) v ? (void)::setenv(k, v->c_str(), 1) : (void)::unsetenv(k);
  }
  pid_t pid = 0;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

void BM_CliHandedOffProfileShow(benchmark::State& state) {
  merovane::testing::TempDir dir;
  Tray tray(dir.path());
  if (tray.pid <= 0) return state.SkipWithError("merovane did not start");
  // Ready once its emulated mouse answers through it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Each attempt may wait up to 2000 ms. The deadline is checked only after a failed attempt, so
  // the last attempt can end past 20 s.
  while (!RunCli({"--wait", "2000", "profile", "show", "mouse"}).ok)
    if (std::chrono::steady_clock::now() > deadline) return state.SkipWithError("the tray program never answered");
  std::string alone = (dir.path() / "alone").string();
  std::vector<double> handed, handedCpu, own;
  bool allOk = true;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      Run h = RunCli({"profile", "show", "mouse"});
      // The standalone run gets its own state file and config folder, apart from the tray's, so
      // the two never share files.
      Run a = RunCli({"--simulate", "--simulate-state", alone + "-devices", "--config-dir", alone, "profile", "show", "mouse"});
      allOk = allOk && h.ok && a.ok;
      handed.push_back(h.wallMs);
      handedCpu.push_back(h.cpuMs);
      own.push_back(a.wallMs);
    }
  }
  if (!allOk) state.SkipWithError("a run did not succeed");
  state.counters["handed_off_median_ms"] = Median(handed);
  state.counters["handed_off_max_ms"] = *std::max_element(handed.begin(), handed.end());
  // This is only the tool process's CPU, taken from its wait4 usage; the tray's work on its behalf
  // is not counted.
  state.counters["handed_off_tool_cpu_ms"] = Median(handedCpu);
  state.counters["alone_simulate_median_ms"] = Median(own);
}
BENCHMARK(BM_CliHandedOffProfileShow)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
#endif

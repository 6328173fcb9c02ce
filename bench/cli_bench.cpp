// merovane-cli as a user starts it: `merovane-cli --simulate list` as a whole process (start-up,
// three emulated devices attached and read, the list printed, exit), ten runs; the median and the
// slowest wall time, and the median CPU the process was charged.
#ifdef MEROVANE_CLI_PATH
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

struct Run {
  double wallMs = 0;
  double cpuMs = 0;
  bool ok = false;
};

Run RunList(const std::string& configDir) {
  Run r;
  std::vector<std::string> args = {MEROVANE_CLI_PATH, "--simulate", "--config-dir", configDir, "list"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_CliSimulateList(benchmark::State& state) {
  merovane::testing::TempDir dir;
  std::vector<double> wall, cpu;
  bool allOk = true;
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      Run r = RunList((dir.path() / "config").string());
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

}  // namespace
#endif

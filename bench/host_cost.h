// What the host pays on the real clock: the process's CPU time and how often its threads went to
// sleep (each sleep costs a wake-up), and this machine's price of one sleep-and-wake of the main
// thread, measured in the same run so that figures from different machines compare.
//
// The physical floor of a paced exchange on any machine is one wake-up plus the work; the work of
// one command (host and emulated device together) is taken as kWorkFloorUs.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include "core/runtime.h"

namespace merovane::bench {

constexpr double kWorkFloorUs = 2.0;

struct HostCost {
  double cpuUs = 0;      // user and system time of the whole process
  double sleeps = 0;     // voluntary context switches of the whole process
};

inline HostCost SampleHostCost() {
  // The process CPU clock is exact; the user and system times of getrusage may be sampled.
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {static_cast<double>(cpu.tv_sec) * 1e6 + static_cast<double>(cpu.tv_nsec) * 1e-3,
          static_cast<double>(u.ru_nvcsw)};
}

inline HostCost operator-(const HostCost& a, const HostCost& b) { return {a.cpuUs - b.cpuUs, a.sleeps - b.sleeps}; }

// CPU time of one idle sleep of the main thread until the next millisecond and its wake-up, as
// the runtime's own idle turn does it.
inline double WakeCostUs() {
  constexpr int kTurns = 400;
  SteadyRuntime rt;
  rt.ProcessMessages();  // start on a millisecond boundary
  HostCost before = SampleHostCost();
  for (int i = 0; i < kTurns; ++i) rt.ProcessMessages();
  HostCost spent = SampleHostCost() - before;
  return spent.cpuUs / std::max(1.0, spent.sleeps);
}

// Five runs, shown as their median (built in) and maximum, without the single runs. Other work on
// the machine shows in the maximum.
inline void MedianAndMaxOfFive(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

}  // namespace merovane::bench

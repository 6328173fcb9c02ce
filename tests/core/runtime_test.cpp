#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/runtime.h"

namespace merovane {
namespace {

TEST(VirtualRuntime, TimersFireInDueOrderOnTheVirtualClock) {
  VirtualRuntime rt(0);
  std::vector<std::pair<int, uint32_t>> fired;
  rt.StartTimer(30, false, [&] { fired.push_back({3, rt.Tick()}); });
  rt.StartTimer(10, false, [&] { fired.push_back({1, rt.Tick()}); });
  auto rep = rt.StartTimer(7, true, [&] { fired.push_back({7, rt.Tick()}); });
  rt.RunFor(25);
  rt.StopTimer(rep);
  rt.RunFor(10);
  std::vector<std::pair<int, uint32_t>> expected = {{7, 7}, {1, 10}, {7, 14}, {7, 21}, {3, 30}};
  EXPECT_EQ(fired, expected);
  EXPECT_FALSE(rt.TimerActive(rep));
}

TEST(VirtualRuntime, IdleTurnsAdvanceOneMillisecond) {
  VirtualRuntime rt(100);
  rt.ProcessMessages();
  EXPECT_EQ(rt.Tick(), 101u);
  // A long wait costs turns, not real time, and ends exactly.
  uint32_t start = rt.Tick();
  while (rt.Tick() - start < 5000) rt.ProcessMessages();
  EXPECT_EQ(rt.Tick() - start, 5000u);
}

TEST(Runtime, PostedWorkRunsInOrderAlsoFromOtherThreadsAndNested) {
  VirtualRuntime rt;
  std::vector<int> order;
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) rt.Post([&order, i] { order.push_back(i); });
  });
  t.join();
  // A handler that waits (nested turns) still sees the rest in order.
  rt.Post([&] {
    order.push_back(-1);
    rt.ProcessMessages();
  });
  rt.Post([&] { order.push_back(-2); });
  while (order.size() < 102) rt.ProcessMessages();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_EQ(order[100], -1);
  EXPECT_EQ(order[101], -2);
}

TEST(Runtime, TimerStoppedOrStartedInsideAHandler) {
  VirtualRuntime rt(0);
  int a = 0, b = 0;
  Runtime::TimerId tb = 0;
  Runtime::TimerId ta = rt.StartTimer(5, true, [&] {
    ++a;
    rt.StopTimer(ta);
    tb = rt.StartTimer(5, false, [&] { ++b; });
  });
  rt.RunFor(50);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_FALSE(rt.TimerActive(tb));
}

TEST(SteadyRuntime, RealTimeAndCrossThreadWakeUp) {
  SteadyRuntime rt;
  bool done = false;
  std::thread t([&] { rt.Post([&] { done = true; }); });
  EXPECT_TRUE(rt.RunUntil([&] { return done; }, 2000));
  t.join();
  int fired = 0;
  rt.StartTimer(5, false, [&] { ++fired; });
  EXPECT_TRUE(rt.RunUntil([&] { return fired == 1; }, 2000));
  rt.SetTerminating(true);
  EXPECT_TRUE(rt.Terminating());
}

// A runtime that supplies only the clock and the short Idle, as one written before waiting loops
// could give their deadline does: every waiting loop must still work with it.
class IdleOnlyRuntime : public Runtime {
 public:
  uint64_t now = 0;

 protected:
  uint64_t NowMs() const override { return now; }
  void Idle(uint64_t) override { now += 1; }
};

TEST(Runtime, DeadlineWaitsWorkWithARuntimeThatOnlyHasTheShortIdle) {
  IdleOnlyRuntime rt;
  int fired = 0;
  rt.StartTimer(7, false, [&] { ++fired; });
  uint32_t start = rt.Tick();
  while (rt.Tick() - start < 20) rt.ProcessMessagesUntil(start + 20);
  EXPECT_EQ(rt.Tick() - start, 20u);
  EXPECT_EQ(fired, 1);
}

TEST(VirtualRuntime, DeadlineWaitsAndLateTimersKeepTheMillisecondClock) {
  // Virtual results must not depend on how a loop waits: turns still advance one millisecond, and
  // a late timer fires exactly when due, in due order with the others.
  VirtualRuntime rt(0);
  std::vector<std::pair<int, uint32_t>> fired;
  rt.StartTimer(4, false, [&] { fired.push_back({2, rt.Tick()}); });
  rt.StartLateTimer(3, 5, [&] { fired.push_back({1, rt.Tick()}); });
  rt.StartLateTimer(4, 1, [&] { fired.push_back({3, rt.Tick()}); });
  while (rt.Tick() < 10) rt.ProcessMessagesUntil(10);
  std::vector<std::pair<int, uint32_t>> expected = {{1, 3}, {2, 4}, {3, 4}};
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(rt.Tick(), 10u);
  // A deadline already passed behaves as a plain turn.
  rt.ProcessMessagesUntil(5);
  EXPECT_EQ(rt.Tick(), 11u);
}

// Each case ends a wait whose deadline is a minute away; the wait must sleep through in one piece
// (a wait that turns every millisecond sleeps once per millisecond).
struct WakeCase {
  const char* name;
  bool timer;      // a timer due in 20 ms
  bool lateTimer;  // a late timer due in 5 ms that may wait until 20 ms
  bool post;       // a post from another thread after 20 ms
};

class SteadyWake : public ::testing::TestWithParam<WakeCase> {};

TEST_P(SteadyWake, AWaitSleepsOnceUntilWhateverComesFirst) {
  const WakeCase& c = GetParam();
  SteadyRuntime rt;
  std::atomic<bool> done{false};
  if (c.timer) rt.StartTimer(20, false, [&] { done = true; });
  if (c.lateTimer) rt.StartLateTimer(5, 15, [&] { done = true; });
  std::thread poster;
  if (c.post) {
    poster = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      rt.Post([&] { done = true; });
    });
  }
  constexpr uint32_t kDeadlineMs = 60000;
  uint32_t start = rt.Tick();
  uint64_t sleeps = rt.Sleeps();
  while (!done && rt.Tick() - start < kDeadlineMs) rt.ProcessMessagesUntil(start + kDeadlineMs);
  if (poster.joinable()) poster.join();
  EXPECT_TRUE(done);
  EXPECT_LT(rt.Tick() - start, kDeadlineMs);
  // One sleep, with room for a spurious wake-up or two.
  EXPECT_LE(rt.Sleeps() - sleeps, 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SteadyWake,
                         ::testing::Values(WakeCase{"timer", true, false, false},
                                           WakeCase{"late_timer", false, true, false},
                                           WakeCase{"post", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SteadyRuntime, AWaitEndsAtItsDeadlineInOneSleep) {
  SteadyRuntime rt;
  // A timer far beyond the deadline must not hold the wait.
  rt.StartTimer(60000, false, [] {});
  uint32_t start = rt.Tick();
  uint64_t sleeps = rt.Sleeps();
  while (rt.Tick() - start < 30) rt.ProcessMessagesUntil(start + 30);
  EXPECT_GE(rt.Tick() - start, 30u);
  EXPECT_LE(rt.Sleeps() - sleeps, 3u);
}

}  // namespace
}  // namespace merovane

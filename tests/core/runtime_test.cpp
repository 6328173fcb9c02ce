#include <gtest/gtest.h>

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

}  // namespace
}  // namespace merovane

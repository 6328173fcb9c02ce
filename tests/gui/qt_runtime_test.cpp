// The desktop program's runtime: program timers and posts run from Qt's own event loop, and a
// waiting loop lets Qt's events through while it sleeps instead of spinning.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "ui/qt_runtime.h"

namespace merovane {
namespace {

TEST(QtRuntime, TimersAndPostsFromOtherThreadsRunInQtsEventLoop) {
  QtRuntime rt;
  QEventLoop loop;
  int ticks = 0;
  bool posted = false;
  Runtime::TimerId timer = rt.StartTimer(5, true, [&] {
    if (++ticks == 3) rt.StopTimer(timer);
  });
  std::thread reader([&] { rt.Post([&] { posted = true; }); });
  reader.join();
  // Work posted and timers started on the main thread, from inside Qt's loop, run there too.
  bool postedHere = false, startedHere = false;
  QTimer::singleShot(10, [&] {
    rt.Post([&] { postedHere = true; });
    rt.StartTimer(5, false, [&] { startedHere = true; });
  });
  QTimer::singleShot(2000, &loop, &QEventLoop::quit);  // a guard, never the expected way out
  rt.StartTimer(60, false, [&] { loop.quit(); });
  loop.exec();
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(posted);
  EXPECT_TRUE(postedHere);
  EXPECT_TRUE(startedHere);
  EXPECT_FALSE(rt.TimerActive(timer));
}

TEST(QtRuntime, WaitingLoopsLetQtEventsThroughAndSleep) {
  QtRuntime rt;
  bool qtEvent = false;
  QTimer::singleShot(20, [&] { qtEvent = true; });
  uint32_t start = rt.Tick();
  while (!qtEvent && static_cast<uint32_t>(rt.Tick() - start) < 2000) rt.ProcessMessages();
  EXPECT_TRUE(qtEvent);
  // Idle turns sleep up to the next millisecond: far fewer turns than a spinning loop makes.
  uint64_t turns = rt.IdleTurns();
  start = rt.Tick();
  while (static_cast<uint32_t>(rt.Tick() - start) < 50) rt.ProcessMessages();
  EXPECT_LT(rt.IdleTurns() - turns, 500u);
  EXPECT_GT(rt.TimeAsleepNs(), 0);
}

TEST(QtRuntime, AWaitingLoopWithADeadlineSleepsOnceUntilItsAnswerOrItsDeadline) {
  QtRuntime rt;
  // An answer posted by a reader thread ends the one sleep; a millisecond-bounded wait would turn
  // about once per millisecond instead.
  bool answered = false;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    rt.Post([&] { answered = true; });
  });
  uint64_t turns = rt.IdleTurns();
  uint32_t start = rt.Tick();
  while (!answered && static_cast<uint32_t>(rt.Tick() - start) < 2000) rt.ProcessMessagesUntil(start + 2000);
  reader.join();
  EXPECT_TRUE(answered);
  EXPECT_LE(rt.IdleTurns() - turns, 5u) << "spurious events may end a sleep, but not one per millisecond";

  // Nothing arrives: the loop gives up at its deadline, having slept through, and a program timer
  // due before the deadline (a late one, which wakes nobody early) still runs on the way.
  bool timerRan = false;
  rt.StartLateTimer(10, 5, [&] { timerRan = true; });
  turns = rt.IdleTurns();
  start = rt.Tick();
  while (static_cast<uint32_t>(rt.Tick() - start) < 60) rt.ProcessMessagesUntil(start + 60);
  EXPECT_TRUE(timerRan);
  EXPECT_LE(rt.IdleTurns() - turns, 10u);
}

}  // namespace
}  // namespace merovane

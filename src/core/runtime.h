// The main thread's event machinery as the program logic sees it: a millisecond tick, one event
// turn for nested waiting loops, timers, thread-safe posting and the terminating flag.
//
// Everything except Post runs on the main thread. Waiting loops call ProcessMessages() (or
// ProcessMessagesUntil with the tick they give up at) so that reports, timers and posted work run
// nested inside them, exactly as they would inside a window message loop.
//
// Subclasses supply the clock (NowMs) and the idle wait (Idle, and optionally IdleUntil); the base
// keeps the posted work and the timers. A runtime carried by another event loop also overrides
// OnScheduleChanged and drives RunReady from that loop. A subclass that overrides only Idle keeps
// working with every waiting loop: IdleUntil then falls back to Idle, whose waits last at most a
// millisecond, and the loop simply turns again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace merovane {

class Runtime {
 public:
  using TimerId = uint64_t;
  using Task = std::function<void()>;

  virtual ~Runtime() = default;

  // Milliseconds since an arbitrary start; wraps like a 32-bit system tick.
  uint32_t Tick() const { return static_cast<uint32_t>(NowMs()); }

  // One event turn: runs the posted work and due timers that are waiting; when nothing is waiting
  // it lets time pass (a real runtime sleeps, a virtual one advances its clock), for at most about
  // a millisecond.
  void ProcessMessages();
  // The same turn for a waiting loop that gives up at `deadlineTick` (a value of Tick()): when
  // nothing is waiting, time passes in one wait that ends at whichever comes first, the next due
  // timer, the deadline or something posted (an arriving report). A paced exchange then costs the
  // host one sleep and one wake instead of one per millisecond, and never waits past its own
  // deadline. A deadline already reached behaves as ProcessMessages().
  void ProcessMessagesUntil(uint32_t deadlineTick);

  // Calls fn after intervalMs, once or every intervalMs. Timers may be started and stopped from
  // inside any handler.
  TimerId StartTimer(uint32_t intervalMs, bool repeat, Task fn);
  // Calls fn once, in the first turn at or after intervalMs, like StartTimer; but an idle wait ends
  // for it only `slackMs` later. For work nobody can see before then: a report crossing the
  // emulated bus reaches the device a frame before the device's answer can reach the host, so the
  // host sleeps once per exchange instead of once per frame. On a clock that turns every
  // millisecond (the virtual one) it runs exactly when due.
  TimerId StartLateTimer(uint32_t intervalMs, uint32_t slackMs, Task fn);
  void StopTimer(TimerId id);
  bool TimerActive(TimerId id) const;

  // Any thread: fn runs on the main thread in posting order.
  void Post(Task fn);

  // How many event turns are running on the main thread, one inside the other: 0 at the top of
  // the program's own event loop, more inside a waiting loop (a device exchange, a command).
  int TurnDepth() const { return turnDepth_; }

  bool Terminating() const { return terminating_.load(); }
  void SetTerminating(bool on) { terminating_.store(on); WakeUp(); }

  // Runs the posted work and the due timers that are waiting, without letting time pass; true
  // when anything ran. `nextWakeMs` receives when the next timer wants the main thread awake (its
  // due time, or later for a late timer; 0 = none; now when work is still waiting). A runtime that
  // lives inside another event loop calls this from that loop.
  bool RunReady(uint64_t* nextWakeMs = nullptr);

 protected:
  // Called on any thread after work was posted or a timer was started, outside the runtime's
  // lock: a runtime driven by another event loop wakes that loop here. `wakeMs` is when the main
  // thread is wanted awake for it: the timer's wake, or 0 for posted work (at once).
  virtual void OnScheduleChanged(uint64_t wakeMs) { (void)wakeMs; }
  virtual uint64_t NowMs() const = 0;
  // Called when nothing was due: let time pass until `nextDueMs` (0 = no timer pending) or until
  // something is posted, whichever comes first, for at most one millisecond.
  virtual void Idle(uint64_t nextDueMs) = 0;
  // Called by ProcessMessagesUntil when nothing was due: let time pass until `wakeMs` (the next due
  // timer or the waiting loop's deadline, whichever is first; always set) or until something is
  // posted, whichever comes first. A real runtime should wait once for all of it. The default is
  // Idle(wakeMs), which is correct for every runtime but may wake once per millisecond.
  virtual void IdleUntil(uint64_t wakeMs) { Idle(wakeMs); }
  void WakeUp();
  // Waits on the queue's condition until a post arrives or `deadline` passes.
  void WaitForPostUntil(std::chrono::steady_clock::time_point deadline);
  bool RunOnePending();

 private:
  struct Timer {
    TimerId id;
    uint64_t due;
    uint64_t wake;  // when an idle wait ends for it: due, or later for a late timer
    uint32_t interval;
    bool repeat;
    Task fn;
  };
  TimerId AddTimer(uint32_t intervalMs, uint32_t slackMs, bool repeat, Task fn);
  bool RunDueTimers();
  // The earliest wake of the timers (0 = none); mutex_ held.
  uint64_t NextWakeLocked() const;
  // The turn behind ProcessMessages and ProcessMessagesUntil.
  void Turn(bool hasDeadline, uint32_t deadlineTick);

  mutable std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<Task> posted_;
  // Few at a time, in start order (which breaks ties between timers due together).
  std::vector<Timer> timers_;
  TimerId nextTimer_ = 1;
  std::atomic<bool> terminating_{false};
  int turnDepth_ = 0;  // main thread only
};

// Virtual milliseconds for tests and benchmarks: a turn with nothing due moves the clock one
// millisecond (one USB frame) towards the next due event, so every run is deterministic and a
// long time-out costs no real time.
class VirtualRuntime : public Runtime {
 public:
  explicit VirtualRuntime(uint64_t startMs = 1000) : now_(startMs) {}

  // Runs turns until `ms` virtual milliseconds have passed.
  void RunFor(uint32_t ms);
  // Runs turns until pred() holds or `maxMs` virtual milliseconds have passed; returns pred().
  bool RunUntil(const std::function<bool()>& pred, uint32_t maxMs = 60000);
  void Advance(uint32_t ms) { now_ += ms; }

 protected:
  uint64_t NowMs() const override { return now_.load(); }
  void Idle(uint64_t nextDueMs) override;

 private:
  std::atomic<uint64_t> now_;
};

// Real milliseconds from the steady clock; idle turns sleep until the next timer or post.
class SteadyRuntime : public Runtime {
 public:
  SteadyRuntime();
  // Runs turns until pred() holds or `maxMs` real milliseconds have passed; returns pred().
  bool RunUntil(const std::function<bool()>& pred, uint32_t maxMs);
  // Real time spent asleep in idle turns so far; the rest of the main thread's time is work.
  std::chrono::nanoseconds TimeAsleep() const { return asleep_; }
  // How often an idle turn has put the main thread to sleep so far: each costs a wake-up.
  uint64_t Sleeps() const { return sleeps_; }

 protected:
  uint64_t NowMs() const override;
  void Idle(uint64_t nextDueMs) override;
  void IdleUntil(uint64_t wakeMs) override;

 private:
  void SleepUntil(uint64_t ms);

  std::chrono::steady_clock::time_point start_;
  std::chrono::nanoseconds asleep_{0};
  uint64_t sleeps_ = 0;
};

}  // namespace merovane

// The main thread's event machinery as the program logic sees it: a millisecond tick, one event
// turn for nested waiting loops, timers, thread-safe posting and the terminating flag.
//
// Everything except Post runs on the main thread. Waiting loops call ProcessMessages() so that
// reports, timers and posted work run nested inside them, exactly as they would inside a window
// message loop.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace merovane {

class Runtime {
 public:
  using TimerId = uint64_t;
  using Task = std::function<void()>;

  virtual ~Runtime() = default;

  // Milliseconds since an arbitrary start; wraps like a 32-bit system tick.
  uint32_t Tick() const { return static_cast<uint32_t>(NowMs()); }

  // One event turn: runs the posted work and due timers that are waiting; when nothing is waiting
  // it lets time pass (a real runtime sleeps, a virtual one advances its clock).
  void ProcessMessages();

  // Calls fn after intervalMs, once or every intervalMs. Timers may be started and stopped from
  // inside any handler.
  TimerId StartTimer(uint32_t intervalMs, bool repeat, Task fn);
  void StopTimer(TimerId id);
  bool TimerActive(TimerId id) const;

  // Any thread: fn runs on the main thread in posting order.
  void Post(Task fn);

  bool Terminating() const { return terminating_.load(); }
  void SetTerminating(bool on) { terminating_.store(on); WakeUp(); }

  // Runs the posted work and the due timers that are waiting, without letting time pass; true
  // when anything ran. `nextDueMs` receives the next timer's due time (0 = none). A runtime that
  // lives inside another event loop calls this from that loop.
  bool RunReady(uint64_t* nextDueMs = nullptr);

 protected:
  // Called on any thread after work was posted or a timer was started, outside the runtime's
  // lock: a runtime driven by another event loop wakes that loop here.
  virtual void OnScheduleChanged() {}
  virtual uint64_t NowMs() const = 0;
  // Called when nothing was due: let time pass until `nextDueMs` (0 = no timer pending) or until
  // something is posted, whichever comes first, for at most one millisecond.
  virtual void Idle(uint64_t nextDueMs) = 0;
  void WakeUp();
  // Waits on the queue's condition until a post arrives or `deadline` passes.
  void WaitForPostUntil(std::chrono::steady_clock::time_point deadline);
  bool RunOnePending();

 private:
  struct Timer {
    uint64_t due;
    uint32_t interval;
    bool repeat;
    Task fn;
  };
  bool RunDueTimers();

  mutable std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<Task> posted_;
  std::map<TimerId, Timer> timers_;
  TimerId nextTimer_ = 1;
  std::atomic<bool> terminating_{false};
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

 protected:
  uint64_t NowMs() const override;
  void Idle(uint64_t nextDueMs) override;

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::nanoseconds asleep_{0};
};

}  // namespace merovane

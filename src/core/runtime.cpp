#include "core/runtime.h"

#include <chrono>
#include <thread>

namespace merovane {

void Runtime::Post(Task fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(fn));
  }
  cond_.notify_all();
  OnScheduleChanged(0);
}

void Runtime::WakeUp() { cond_.notify_all(); }

void Runtime::WaitForPostUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait_until(lock, deadline, [this] { return !posted_.empty() || terminating_.load(); });
}

Runtime::TimerId Runtime::AddTimer(uint32_t intervalMs, uint32_t slackMs, bool repeat, Task fn) {
  TimerId id;
  uint64_t wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextTimer_++;
    uint64_t due = NowMs() + intervalMs;
    wake = due + slackMs;
    timers_.push_back(Timer{id, due, wake, intervalMs, repeat, std::move(fn)});
  }
  OnScheduleChanged(wake);
  return id;
}

Runtime::TimerId Runtime::StartTimer(uint32_t intervalMs, bool repeat, Task fn) {
  return AddTimer(intervalMs, 0, repeat, std::move(fn));
}

Runtime::TimerId Runtime::StartLateTimer(uint32_t intervalMs, uint32_t slackMs, Task fn) {
  return AddTimer(intervalMs, slackMs, false, std::move(fn));
}

void Runtime::StopTimer(TimerId id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->id == id) {
      timers_.erase(it);
      return;
    }
  }
}

bool Runtime::TimerActive(TimerId id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Timer& t : timers_)
    if (t.id == id) return true;
  return false;
}

bool Runtime::RunOnePending() {
  Task task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (posted_.empty()) return false;
    task = std::move(posted_.front());
    posted_.pop_front();
  }
  task();
  return true;
}

bool Runtime::RunDueTimers() {
  // Each timer that is due when the turn starts fires at most once in it, earliest first: a
  // one-shot timer is gone before its handler runs and a repeating one is re-armed past the turn's
  // time. A handler that nests another turn may fire the rest itself.
  const uint64_t now = NowMs();
  bool ran = false;
  for (;;) {
    Task fn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      size_t best = timers_.size();
      for (size_t i = 0; i < timers_.size(); ++i) {
        if (timers_[i].due > now) continue;
        if (best == timers_.size() || timers_[i].due < timers_[best].due) best = i;
      }
      if (best == timers_.size()) break;
      Timer& t = timers_[best];
      if (t.repeat) {
        t.due = now + (t.interval ? t.interval : 1);
        t.wake = t.due;
        fn = t.fn;
      } else {
        fn = std::move(t.fn);
        timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(best));
      }
    }
    fn();
    ran = true;
  }
  return ran;
}

bool Runtime::RunReady(uint64_t* nextWakeMs) {
  size_t pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending = posted_.size();
  }
  bool ran = false;
  // Only the work that was waiting when the turn began, so a handler that posts again cannot
  // hold the turn forever.
  for (size_t i = 0; i < pending; ++i) ran = RunOnePending() || ran;
  ran = RunDueTimers() || ran;
  if (nextWakeMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    *nextWakeMs = posted_.empty() ? NextWakeLocked() : NowMs();
  }
  return ran;
}

uint64_t Runtime::NextWakeLocked() const {
  uint64_t nextWake = 0;
  for (const Timer& t : timers_)
    if (nextWake == 0 || t.wake < nextWake) nextWake = t.wake;
  return nextWake;
}

void Runtime::ProcessMessages() { Turn(false, 0); }

void Runtime::ProcessMessagesUntil(uint32_t deadlineTick) { Turn(true, deadlineTick); }

void Runtime::Turn(bool hasDeadline, uint32_t deadlineTick) {
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(turnDepth_);
  if (RunReady()) return;
  uint64_t nextWake = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!posted_.empty()) return;
    nextWake = NextWakeLocked();
  }
  if (hasDeadline) {
    uint64_t now = NowMs();
    // Ticks wrap at 32 bits; the deadline is taken as the nearest one ahead.
    auto left = static_cast<int32_t>(deadlineTick - static_cast<uint32_t>(now));
    if (left > 0) {
      uint64_t until = now + static_cast<uint64_t>(left);
      if (nextWake != 0 && nextWake < until) until = nextWake;
      IdleUntil(until);
      return;
    }
  }
  Idle(nextWake);
}

void VirtualRuntime::Idle(uint64_t) {
  // One frame at a time: timers are due at whole milliseconds, so no event is skipped.
  now_ += 1;
}

void VirtualRuntime::RunFor(uint32_t ms) {
  uint64_t end = NowMs() + ms;
  while (NowMs() < end) ProcessMessages();
  // Let the work that became due at the last millisecond run too.
  ProcessMessages();
}

bool VirtualRuntime::RunUntil(const std::function<bool()>& pred, uint32_t maxMs) {
  uint64_t end = NowMs() + maxMs;
  while (!pred()) {
    if (NowMs() > end) return false;
    ProcessMessages();
  }
  return true;
}

SteadyRuntime::SteadyRuntime() : start_(std::chrono::steady_clock::now()) {}

uint64_t SteadyRuntime::NowMs() const {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start_)
                                   .count());
}

void SteadyRuntime::Idle(uint64_t nextDueMs) {
  // Sleep instead of spinning, until the next timer is due but never past the next millisecond
  // boundary: a loop that did not say when it gives up reads the tick. A post wakes the sleep at
  // once.
  uint64_t now = NowMs();
  uint64_t until = now + 1;
  if (nextDueMs > now && nextDueMs < until) until = nextDueMs;
  SleepUntil(until);
}

void SteadyRuntime::IdleUntil(uint64_t wakeMs) { SleepUntil(wakeMs); }

void SteadyRuntime::SleepUntil(uint64_t ms) {
  auto before = std::chrono::steady_clock::now();
  WaitForPostUntil(start_ + std::chrono::milliseconds(ms));
  asleep_ += std::chrono::steady_clock::now() - before;
  ++sleeps_;
}

bool SteadyRuntime::RunUntil(const std::function<bool()>& pred, uint32_t maxMs) {
  uint64_t end = NowMs() + maxMs;
  while (!pred()) {
    if (NowMs() >= end) return false;
    // Turns of at most a millisecond: the predicate may watch something no post announces.
    ProcessMessages();
  }
  return true;
}

}  // namespace merovane

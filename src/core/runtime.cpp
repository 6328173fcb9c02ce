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
  OnScheduleChanged();
}

void Runtime::WakeUp() { cond_.notify_all(); }

void Runtime::WaitForPostUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait_until(lock, deadline, [this] { return !posted_.empty() || terminating_.load(); });
}

Runtime::TimerId Runtime::StartTimer(uint32_t intervalMs, bool repeat, Task fn) {
  TimerId id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextTimer_++;
    timers_[id] = Timer{NowMs() + intervalMs, intervalMs, repeat, std::move(fn)};
  }
  OnScheduleChanged();
  return id;
}

void Runtime::StopTimer(TimerId id) {
  std::lock_guard<std::mutex> lock(mutex_);
  timers_.erase(id);
}

bool Runtime::TimerActive(TimerId id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_.count(id) != 0;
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
  // Each timer that is due when the turn starts fires at most once in it, earliest first; a
  // handler that nests another turn may fire the rest itself.
  uint64_t now = NowMs();
  bool ran = false;
  std::map<TimerId, bool> fired;
  for (;;) {
    Task fn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto best = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.due > now || fired.count(it->first)) continue;
        if (best == timers_.end() || it->second.due < best->second.due) best = it;
      }
      if (best == timers_.end()) break;
      fired[best->first] = true;
      fn = best->second.fn;
      if (best->second.repeat) {
        best->second.due = now + (best->second.interval ? best->second.interval : 1);
      } else {
        timers_.erase(best);
      }
    }
    fn();
    ran = true;
  }
  return ran;
}

bool Runtime::RunReady(uint64_t* nextDueMs) {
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
  if (nextDueMs) {
    uint64_t nextDue = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, t] : timers_)
      if (nextDue == 0 || t.due < nextDue) nextDue = t.due;
    if (!posted_.empty()) nextDue = NowMs();
    *nextDueMs = nextDue;
  }
  return ran;
}

void Runtime::ProcessMessages() {
  uint64_t nextDue = 0;
  if (RunReady(&nextDue)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!posted_.empty()) return;
  }
  Idle(nextDue);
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
  // boundary: waiting loops read the tick. A post wakes the sleep at once.
  uint64_t now = NowMs();
  uint64_t until = now + 1;
  if (nextDueMs > now && nextDueMs < until) until = nextDueMs;
  auto before = std::chrono::steady_clock::now();
  WaitForPostUntil(start_ + std::chrono::milliseconds(until));
  asleep_ += std::chrono::steady_clock::now() - before;
}

bool SteadyRuntime::RunUntil(const std::function<bool()>& pred, uint32_t maxMs) {
  uint64_t end = NowMs() + maxMs;
  while (!pred()) {
    if (NowMs() >= end) return false;
    ProcessMessages();
  }
  return true;
}

}  // namespace merovane

// The runtime of the desktop program: real milliseconds, the program's timers and posted work
// carried by Qt's event loop, and waiting loops that sleep in that loop (window messages, socket
// and tray events keep flowing) instead of spinning.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "core/runtime.h"

namespace merovane {

class QtRuntime : public QObject, public Runtime {
  Q_OBJECT
 public:
  // Needs the application object; lives on its thread.
  QtRuntime();
  ~QtRuntime() override;

  // Real time spent asleep in waiting loops so far.
  qint64 TimeAsleepNs() const { return asleepNs_; }
  // Turns of waiting loops that found nothing to do (a spinning loop would count thousands a second).
  uint64_t IdleTurns() const { return idleTurns_; }

 protected:
  uint64_t NowMs() const override;
  void Idle(uint64_t nextDueMs) override;
  void IdleUntil(uint64_t wakeMs) override;
  void OnScheduleChanged(uint64_t wakeMs) override;

 private:
  void Pump();
  // Main thread: makes pump_ fire no later than `wakeMs`.
  void ArmPump(uint64_t wakeMs);
  // Sleeps in Qt's event loop until an event arrives or `ms` milliseconds have passed.
  void SleepInEvents(uint64_t ms);

  std::thread::id owner_;  // the application's thread, which the runtime lives on
  QElapsedTimer clock_;
  QTimer pump_;  // fires when the earliest program timer wants the main thread awake
  uint64_t pumpWake_ = 0;  // when pump_ fires, while it is active; main thread only
  QTimer wake_;  // bounds one waiting turn: the next millisecond, or the waiting loop's deadline
  std::atomic<bool> pumpQueued_{false};
  qint64 asleepNs_ = 0;
  uint64_t idleTurns_ = 0;
};

}  // namespace merovane

#include "ui/qt_runtime.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEventLoop>

namespace merovane {

QtRuntime::QtRuntime() : owner_(std::this_thread::get_id()) {
  clock_.start();
  pump_.setSingleShot(true);
  pump_.setTimerType(Qt::PreciseTimer);
  connect(&pump_, &QTimer::timeout, this, [this] { Pump(); });
  wake_.setSingleShot(true);
  wake_.setTimerType(Qt::PreciseTimer);
  connect(&wake_, &QTimer::timeout, this, [] {});
}

QtRuntime::~QtRuntime() = default;

uint64_t QtRuntime::NowMs() const { return static_cast<uint64_t>(clock_.elapsed()); }

void QtRuntime::OnScheduleChanged(uint64_t wakeMs) {
  // On the main thread the pump is simply brought forward: a paced command starts a timer or two
  // per exchange, and a queued call each time would cost an event and a wake of Qt's loop.
  if (std::this_thread::get_id() == owner_) {
    ArmPump(wakeMs);
    return;
  }
  // Any other thread: one queued pump at a time is enough, it runs everything that is waiting.
  if (pumpQueued_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        pumpQueued_.store(false);
        Pump();
      },
      Qt::QueuedConnection);
}

void QtRuntime::ArmPump(uint64_t wakeMs) {
  if (pump_.isActive() && pumpWake_ <= wakeMs) return;
  uint64_t now = NowMs();
  if (wakeMs < now) wakeMs = now;
  pumpWake_ = wakeMs;
  pump_.start(static_cast<int>(std::min<uint64_t>(wakeMs - now, 1u << 30)));
}

void QtRuntime::Pump() {
  pump_.stop();
  pumpWake_ = 0;
  uint64_t nextWake = 0;
  RunReady(&nextWake);
  if (nextWake != 0) ArmPump(nextWake);
}

void QtRuntime::Idle(uint64_t nextDueMs) {
  ++idleTurns_;
  // A waiting loop that did not say when it gives up reads the tick, so one turn never sleeps
  // past the next millisecond; window events, socket data and posts from the HID readers end the
  // sleep at once.
  uint64_t now = NowMs();
  if (nextDueMs != 0 && nextDueMs <= now) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  SleepInEvents(1);
}

void QtRuntime::IdleUntil(uint64_t wakeMs) {
  ++idleTurns_;
  // One sleep until the loop's deadline or the next program timer (whose pump is an event too),
  // ended early by any event: a paced exchange wakes the main thread once, for its answer.
  uint64_t now = NowMs();
  if (wakeMs <= now) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  SleepInEvents(std::min<uint64_t>(wakeMs - now, 1u << 30));
}

void QtRuntime::SleepInEvents(uint64_t ms) {
  QElapsedTimer slept;
  slept.start();
  wake_.start(static_cast<int>(ms));
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  wake_.stop();
  asleepNs_ += slept.nsecsElapsed();
}

}  // namespace merovane

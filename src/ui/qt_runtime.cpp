#include "ui/qt_runtime.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace merovane {

QtRuntime::QtRuntime() {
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

void QtRuntime::OnScheduleChanged() {
  // Any thread: one queued pump at a time is enough, it runs everything that is waiting.
  if (pumpQueued_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        pumpQueued_.store(false);
        Pump();
      },
      Qt::QueuedConnection);
}

void QtRuntime::Pump() {
  uint64_t nextDue = 0;
  RunReady(&nextDue);
  if (nextDue == 0) {
    pump_.stop();
    return;
  }
  uint64_t now = NowMs();
  pump_.start(static_cast<int>(nextDue > now ? std::min<uint64_t>(nextDue - now, 1u << 30) : 0));
}

void QtRuntime::Idle(uint64_t nextDueMs) {
  ++idleTurns_;
  // A waiting loop reads the tick, so one turn never sleeps past the next millisecond; window
  // events, socket data and posts from the HID readers end the sleep at once.
  uint64_t now = NowMs();
  if (nextDueMs != 0 && nextDueMs <= now) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  QElapsedTimer slept;
  slept.start();
  wake_.start(1);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  wake_.stop();
  asleepNs_ += slept.nsecsElapsed();
}

}  // namespace merovane

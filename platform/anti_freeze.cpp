/*
 * Runs the GUI thread's waits in a loop that processes events, asks the caller whether to stop,
 * and naps between passes. A file-wide counter tracks how many waits are running, including any
 * nested inside event handlers, so that WaitsInProgress can report them.
 */
#include "platform/anti_freeze.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/clock.h"

namespace {
constexpr unsigned long kNapMicroseconds = 1000;
int waitsInProgress = 0;

// Counts one wait for as long as it runs, however it is left.
class WaitCount {
 public:
  WaitCount() { ++waitsInProgress; }
  ~WaitCount() { --waitsInProgress; }
  WaitCount(const WaitCount&) = delete;
  WaitCount& operator=(const WaitCount&) = delete;
};
}  // namespace

int WaitsInProgress() {
  return waitsInProgress;
}

bool PumpEventsUntil(int64_t timeoutMs, const std::function<bool(int64_t elapsedMs)>& done) {
  // The wait is counted before the first pass, so a wait started by a handler inside processEvents
  // sees itself nested.
  const WaitCount counted;
  const int64_t start = Clock::MillisecondTick();
  for (;;) {
    const int64_t elapsed = Clock::MillisecondTick() - start;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (done(elapsed)) return true;
    if (elapsed >= timeoutMs) return false;
    QThread::usleep(kNapMicroseconds);
  }
}

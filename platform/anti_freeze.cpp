#include "platform/anti_freeze.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/clock.h"

namespace {
constexpr unsigned long kNapMicroseconds = 1000;
}  // namespace

bool PumpEventsUntil(int64_t timeoutMs, const std::function<bool(int64_t elapsedMs)>& done) {
  const int64_t start = Clock::MillisecondTick();
  for (;;) {
    const int64_t elapsed = Clock::MillisecondTick() - start;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (done(elapsed)) return true;
    if (elapsed >= timeoutMs) return false;
    QThread::usleep(kNapMicroseconds);
  }
}

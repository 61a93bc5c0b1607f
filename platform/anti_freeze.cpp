#include "platform/anti_freeze.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/clock.h"

bool PumpEventsUntil(int32_t timeoutMs, const std::function<bool()>& done) {
  const int64_t start = Clock::MillisecondTick();
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (done()) return true;
    if (Clock::MillisecondTick() - start >= timeoutMs) return false;
    // A short nap keeps an idle wait from holding a whole processor.
    QThread::usleep(200);
  }
}

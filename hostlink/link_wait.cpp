// Minimal connection wait for the sender's TCP client path, until the full wait with its
// countdown box replaces it: keeps processing events until the link is up, the wait is
// cancelled or the time is over.
#include <QCoreApplication>
#include <QThread>

#include "core/form_main.h"
#include "platform/clock.h"

void TFormMain::WaitForLink(int milliseconds) {
  const int64_t end = Clock::MillisecondTick() + milliseconds;
  while (!LinkConnected && !WaitCancelled && Clock::MillisecondTick() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

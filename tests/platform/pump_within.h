#pragma once
// Waiting on real I/O for a bound the test asserts, as a clock on the wall tells it.
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

// Runs the event loop until `done` or `ms` milliseconds of real time have passed (PumpUntil's
// `ms` counts its passes, which a loaded machine makes longer).
inline bool PumpWithin(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!done()) ::usleep(1000);
  }
  return done();
}

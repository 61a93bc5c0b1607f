#pragma once
// A polling wait for tests that run no event loop while they wait: what they wait on moves in
// another thread or another process.
#include <QElapsedTimer>
#include <QThread>

namespace test_wait {

// Whether `done` held before `limitMs` passed, asked every `stepMs`.  The limit only keeps a
// broken build from hanging the run; it is not what a test measures.
template <typename F>
bool PollUntil(int limitMs, F done, int stepMs = 50) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QThread::msleep(stepMs);
  }
  return true;
}

}  // namespace test_wait

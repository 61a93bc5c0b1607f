#include "platform/event_loop_busy.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <chrono>

namespace {
// The probe's period (ms): short enough that a busy stretch shows within it, long enough to
// cost nothing while the display idles.
constexpr int64_t kProbeMs = 50;
// Lateness up to this (ms) is not counted: the timer's own jitter, a loaded machine's
// scheduling and short pieces of work cannot make a host that sends look silent for a
// second; the stretches that do (a burst of frames, a large picture) last far longer.
constexpr int64_t kSlackMs = 250;

QPointer<QTimer> probe;
int64_t busyMs = 0;
int64_t expectedAt = 0;  // steady time (ms) at which the probe is due next

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t LateBy(int64_t now) {
  const int64_t late = now - expectedAt;
  return late > kSlackMs ? late : 0;
}
}  // namespace

void StartEventLoopBusyProbe() {
  if (probe || !QCoreApplication::instance()) return;
  probe = new QTimer(QCoreApplication::instance());
  probe->setTimerType(Qt::PreciseTimer);
  probe->setInterval(static_cast<int>(kProbeMs));
  expectedAt = SteadyMs() + kProbeMs;
  QObject::connect(probe, &QTimer::timeout, [] {
    const int64_t now = SteadyMs();
    busyMs += LateBy(now);
    expectedAt = now + kProbeMs;
  });
  probe->start();
}

int64_t EventLoopBusyMs() {
  if (!probe) return 0;
  return busyMs + LateBy(SteadyMs());
}

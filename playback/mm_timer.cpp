#include "playback/mm_timer.h"

#include <QCoreApplication>
#include <atomic>

#include "core/form_main.h"

namespace {
std::atomic<uint8_t> g_tickPending{0};
}

TMMTimer::TMMTimer(QObject* owner, MMTimerDevice* device)
    : QObject(owner), device_(device ? *device : CurrentMMTimerDevice()) {
  if (interval_ != 0 && enabled_) interval_ = SetTimer(interval_);
}

TMMTimer::~TMMTimer() {
  try {
    SetEnabled(false);
  } catch (const std::exception&) {
    // A failed stop must not escape a destructor; the event is gone with the device's answer.
  }
}

uint32_t TMMTimer::MinimumPeriod() {
  TimeCaps caps{};
  if (!CurrentMMTimerDevice().GetDevCaps(caps) || caps.PeriodMin == 0) return 1;
  return caps.PeriodMin;
}

bool TMMTimer::TickPending() {
  return g_tickPending.load() != 0;
}

void TMMTimer::SetEnabled(bool value) {
  if (value != enabled_) {
    if (value) {
      interval_ = SetTimer(interval_);
    } else {
      ResetTimer(interval_);
    }
  }
  enabled_ = value;
}

void TMMTimer::SetInterval(uint32_t value) {
  if (value == interval_) return;
  if (enabled_) {
    ResetTimer(interval_);
    interval_ = SetTimer(value);
  } else {
    interval_ = value;
  }
}

uint32_t TMMTimer::SetTimer(uint32_t period) {
  if (period == 0) return 0;
  TimeCaps caps{};
  if (!device_.GetDevCaps(caps)) throw EMMTimerInvalidID("<timeGetDevCaps> Error !!");
  if (period < caps.PeriodMin) period = caps.PeriodMin;
  if (period > caps.PeriodMax) period = caps.PeriodMax;
  const uint32_t begin = device_.BeginPeriod(period);
  if (begin == kTimerNoCanDo) {
    device_.EndPeriod(period);
    throw EMMTimerNoCanDo("Specified timer event does not exist.");
  }
  if (begin != kTimerNoError) throw EMMTimerInvalidID("<timeBeginPeriod> Error !!");
  timerId_ = device_.SetEvent(period, period, &TMMTimer::TimerTickCallback,
                              reinterpret_cast<uintptr_t>(this));
  if (timerId_ == 0) {
    device_.EndPeriod(period);
    throw EMMTimerInvalidID("<timeSetEvent> Error !!");
  }
  return period;
}

void TMMTimer::ResetTimer(uint32_t period) {
  if (period == 0 || timerId_ == 0) return;
  const uint32_t kill = device_.KillEvent(timerId_);
  if (kill == kMmSysErrInvalParam) {
    device_.EndPeriod(period);
    throw EMMTimerInvalidParam("Specified timer event does not exist.");
  }
  if (kill == kTimerNoCanDo) {
    device_.EndPeriod(period);
    throw EMMTimerInvalidParam("Resolution specified in uPeriod is out of range.");
  }
  if (device_.EndPeriod(period) == kTimerNoCanDo) {
    throw EMMTimerInvalidParam("Resolution specified in uPeriod is out of range.");
  }
}

// On the service's thread: flag, then post.  Nothing else.  The flag comes first: a tick event
// handled before the flag was set would find it clear and be lost.
void TMMTimer::TimerTickCallback(uintptr_t user) {
  g_tickPending.store(1);
  QCoreApplication::postEvent(reinterpret_cast<TMMTimer*>(user), new QEvent(kMMTimerTickEvent));
}

bool TMMTimer::event(QEvent* event) {
  if (event->type() != kMMTimerTickEvent) return QObject::event(event);
  if (onTimer_ && g_tickPending.load() != 0) {
    // The handler may release the timer's owner; nothing of this object is used after it
    // (the shared flag is not a member).
    TNotifyEvent handler = onTimer_;
    try {
      handler(this);
    } catch (const std::exception& e) {
      // The message loop goes on; the error is shown in the log.
      if (FormMain) FormMain->WriteLog("", e.what(), kLogRed);
    }
    g_tickPending.store(0);
  }
  return true;
}

#pragma once
// TMMTimer: periodic events with millisecond resolution, delivered on the GUI thread.  The
// service's callback runs on its own thread; it only posts a tick event to the timer object
// and sets the pending flag that all timers share.  The tick event calls OnTimer when the flag
// is set and clears it afterwards, so queued ticks coalesce.
#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include "platform/mm_timer_device.h"

// The tick message (WM_USER + 100), posted with no parameters.
constexpr int WM_MMTIMER_TICK = 0x464;
constexpr QEvent::Type kMMTimerTickEvent = static_cast<QEvent::Type>(QEvent::User + 100);

class EMMTimerInvalidID : public std::runtime_error {
  using std::runtime_error::runtime_error;
};
class EMMTimerNoCanDo : public std::runtime_error {
  using std::runtime_error::runtime_error;
};
class EMMTimerInvalidParam : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TMMTimer : public QObject {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TMMTimer* sender)>;

  // Enabled and 1000 ms, started at once (as a component is).  Timers of the renderer are
  // disabled right after their creation.  `device` defaults to CurrentMMTimerDevice().
  explicit TMMTimer(QObject* owner = nullptr, MMTimerDevice* device = nullptr);
  ~TMMTimer() override;

  bool Enabled() const { return enabled_; }
  uint32_t Interval() const { return interval_; }
  void SetEnabled(bool value);
  void SetInterval(uint32_t value);
  void SetOnTimer(TNotifyEvent event) { onTimer_ = std::move(event); }

  // Starts the periodic event; the period in force (clamped to the device's range), 0 and
  // nothing started for 0.  Throws EMMTimerInvalidID or EMMTimerNoCanDo.
  uint32_t SetTimer(uint32_t period);
  // Stops it; throws EMMTimerInvalidParam.  The identifier is kept.
  void ResetTimer(uint32_t period);

  // The shortest period the current timer service runs (1 when it cannot tell).
  static uint32_t MinimumPeriod();

  // The flag all timers share: set by every tick, cleared by whichever timer handles one.
  static bool TickPending();

 protected:
  // The window procedure: a tick runs OnTimer when the pending flag is set.
  bool event(QEvent* event) override;

 private:
  static void TimerTickCallback(uintptr_t user);

  MMTimerDevice& device_;
  uint32_t interval_ = 1000;
  bool enabled_ = true;
  uint32_t timerId_ = 0;
  TNotifyEvent onTimer_;
};

#pragma once
// The timers of a window target on virtual time.  The renderer's multimedia timers run on a
// thread of the system service and the windows' Qt timers on the wall clock; either fires
// inside any nested event loop of a handler once enough real time has gone by, and how much
// has depends on the machine's load.  The two feeds of one input (whole and cut) then saw
// different ticks and wrote different logs, and the same input passed or failed from run to
// run.  Here no timer fires on its own: `TickAll` gives every running timer one tick at a
// point the target chooses (after each frame), the same in every feed.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/mm_timer_device.h"
#include "playback/mm_timer.h"

namespace fuzz {

class VirtualTimers : public QObject, public MMTimerDevice {
 public:
  // Multimedia timers made from now on use this device; the Qt timers below the scope (see
  // Watch) that the program named are held back from the event loop.
  VirtualTimers() {
    SetMMTimerDevice(this);
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~VirtualTimers() override {
    SetMMTimerDevice(nullptr);
    QCoreApplication::instance()->removeEventFilter(this);
  }

  void Watch(QObject* scope) { scope_ = scope; }

  bool GetDevCaps(TimeCaps& caps) override {
    caps = TimeCaps{1, 1000000};
    return true;
  }
  uint32_t BeginPeriod(uint32_t) override { return kTimerNoError; }
  uint32_t EndPeriod(uint32_t) override { return kTimerNoError; }
  uint32_t SetEvent(uint32_t, uint32_t, MMTimerCallback callback, uintptr_t user) override {
    events_[++lastId_] = Event{callback, user};
    return lastId_;
  }
  uint32_t KillEvent(uint32_t id) override {
    return events_.erase(id) ? kTimerNoError : kMmSysErrInvalParam;
  }

  // One tick of every running timer: the multimedia timers in the order they were made, each
  // tick handled before the next fires, then each running named Qt timer below the scope.
  // A timer a tick stops or deletes gets no tick after that.
  void TickAll() {
    std::vector<uint32_t> ids;
    for (const auto& entry : events_) ids.push_back(entry.first);
    for (uint32_t id : ids) {
      const auto it = events_.find(id);
      if (it == events_.end()) continue;
      const Event e = it->second;
      e.callback(e.user);
      QCoreApplication::sendPostedEvents(nullptr, kMMTimerTickEvent);
    }
    std::vector<QPointer<QTimer>> timers;
    if (!scope_) return;
    for (QTimer* timer : scope_->findChildren<QTimer*>()) {
      if (Held(timer) && timer->isActive()) timers.emplace_back(timer);
    }
    for (const QPointer<QTimer>& timer : timers) {
      if (!timer || !timer->isActive()) continue;
      QTimerEvent tick(timer->timerId());
      firing_ = true;
      QCoreApplication::sendEvent(timer, &tick);
      firing_ = false;
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Timer || firing_) return false;
    const auto* timer = qobject_cast<const QTimer*>(watched);
    return timer && Held(timer);
  }

 private:
  struct Event {
    MMTimerCallback callback;
    uintptr_t user;
  };

  // A timer the program made (named) below the scope.
  bool Held(const QTimer* timer) const {
    if (!scope_ || timer->objectName().isEmpty()) return false;
    for (const QObject* o = timer->parent(); o; o = o->parent()) {
      if (o == scope_) return true;
    }
    return false;
  }

  QObject* scope_ = nullptr;
  std::map<uint32_t, Event> events_;
  uint32_t lastId_ = 0;
  bool firing_ = false;
};

}  // namespace fuzz

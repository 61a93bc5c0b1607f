#pragma once
// A multimedia timer service on virtual time for tests: events fire only when the test
// advances the clock, in due order, and each tick is delivered before the next one fires.
#include <QCoreApplication>
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "playback/mm_timer.h"

class FakeTimerDevice : public MMTimerDevice {
 public:
  struct Event {
    uint32_t period;
    MMTimerCallback callback;
    uintptr_t user;
    int64_t due;
  };

  FakeTimerDevice() { SetMMTimerDevice(this); }
  ~FakeTimerDevice() override { SetMMTimerDevice(nullptr); }

  // Scripted answers.
  bool capsOk = true;
  TimeCaps caps{1, 1000000};
  uint32_t beginAnswer = kTimerNoError;
  uint32_t endAnswer = kTimerNoError;
  bool setEventFails = false;
  uint32_t killAnswer = kTimerNoError;

  // What the timers asked for.
  std::vector<uint32_t> begun, ended, killed;
  int setEvents = 0;

  bool GetDevCaps(TimeCaps& out) override {
    out = caps;
    return capsOk;
  }
  uint32_t BeginPeriod(uint32_t period) override {
    begun.push_back(period);
    return beginAnswer;
  }
  uint32_t EndPeriod(uint32_t period) override {
    ended.push_back(period);
    return endAnswer;
  }
  uint32_t SetEvent(uint32_t delay, uint32_t, MMTimerCallback callback, uintptr_t user) override {
    ++setEvents;
    if (setEventFails) return 0;
    events_[++lastId_] = Event{delay, callback, user, now_ + delay};
    return lastId_;
  }
  uint32_t KillEvent(uint32_t id) override {
    killed.push_back(id);
    if (killAnswer != kTimerNoError) return killAnswer;
    return events_.erase(id) ? kTimerNoError : kMmSysErrInvalParam;
  }

  int64_t now() const { return now_; }
  size_t running() const { return events_.size(); }
  // The period of the running event of `user` (a TMMTimer*), 0 when it has none.
  uint32_t periodOf(const void* user) const {
    for (const auto& [id, e] : events_)
      if (e.user == reinterpret_cast<uintptr_t>(user)) return e.period;
    return 0;
  }

  // Fires every event due up to now + ms, one at a time in due order, delivering each tick
  // (and whatever it posts) before the next.  Returns the number of ticks fired.
  int Advance(int64_t ms) {
    const int64_t end = now_ + ms;
    int fired = 0;
    for (;;) {
      auto next = std::min_element(events_.begin(), events_.end(), [](auto& a, auto& b) {
        return a.second.due < b.second.due || (a.second.due == b.second.due && a.first < b.first);
      });
      if (next == events_.end() || next->second.due > end) break;
      Event e = next->second;
      next->second.due += e.period;
      now_ = e.due;
      e.callback(e.user);
      ++fired;
      QCoreApplication::sendPostedEvents();
    }
    now_ = end;
    return fired;
  }

 private:
  std::map<uint32_t, Event> events_;
  uint32_t lastId_ = 0;
  int64_t now_ = 0;
};

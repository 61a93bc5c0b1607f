#include "platform/mm_timer_device.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/signal_stack.h"

namespace {

// Periods the service accepts, in ms.
constexpr uint32_t kPeriodMin = 1;
constexpr uint32_t kPeriodMax = 1000000;

// One service thread runs every periodic event: it sleeps until the earliest absolute
// deadline of a steady clock, so periods do not drift, and starting or stopping an event
// creates no thread.  A tick more than a period late is skipped, never fired in a burst.
class SystemDevice final : public MMTimerDevice {
 public:
  ~SystemDevice() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  bool GetDevCaps(TimeCaps& caps) override {
    caps = {kPeriodMin, kPeriodMax};
    return true;
  }
  // Linux timers already have the resolution asked for; nothing to raise.
  uint32_t BeginPeriod(uint32_t period) override {
    return period >= kPeriodMin && period <= kPeriodMax ? kTimerNoError : kTimerNoCanDo;
  }
  uint32_t EndPeriod(uint32_t period) override { return BeginPeriod(period); }

  uint32_t SetEvent(uint32_t delay, uint32_t, MMTimerCallback callback, uintptr_t user) override {
    if (delay < kPeriodMin || delay > kPeriodMax || !callback) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    uint32_t id = ++lastId_;
    if (id == 0) id = ++lastId_;
    const auto step = std::chrono::milliseconds(delay);
    events_[id] = Event{step, Clock::now() + step, callback, user};
    wake_.notify_all();
    return id;
  }

  uint32_t KillEvent(uint32_t id) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (events_.erase(id) == 0) return kMmSysErrInvalParam;
    // A callback of this event may be running right now: wait for it, unless it is the
    // callback itself that stops its event.
    if (std::this_thread::get_id() != thread_.get_id()) {
      idle_.wait(lock, [&] { return runningId_ != id; });
    }
    return kTimerNoError;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Event {
    Clock::duration step;
    Clock::time_point next;
    MMTimerCallback callback;
    uintptr_t user;
  };

  void Run() {
    UseOwnSignalStack();  // a stack overflow in a callback still runs the fatal handler
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
      if (events_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto due = events_.begin();
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (it->second.next < due->second.next) due = it;
      }
      const Clock::time_point deadline = due->second.next;
      if (Clock::now() < deadline) {
        // Woken early by a change of the event set: look again.
        wake_.wait_until(lock, deadline);
        continue;
      }
      const uint32_t id = due->first;
      Event& event = due->second;
      event.next += event.step;
      const auto now = Clock::now();
      if (now > event.next) event.next = now + event.step;
      const MMTimerCallback callback = event.callback;
      const uintptr_t user = event.user;
      runningId_ = id;
      lock.unlock();
      callback(user);
      lock.lock();
      runningId_ = 0;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;  // the event set changed, or quit
  std::condition_variable idle_;  // a callback returned
  std::map<uint32_t, Event> events_;
  uint32_t lastId_ = 0;
  uint32_t runningId_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

std::atomic<MMTimerDevice*> g_device{nullptr};

}  // namespace

MMTimerDevice& SystemMMTimerDevice() {
  static SystemDevice device;
  return device;
}

MMTimerDevice& CurrentMMTimerDevice() {
  MMTimerDevice* device = g_device.load();
  return device ? *device : SystemMMTimerDevice();
}

void SetMMTimerDevice(MMTimerDevice* device) {
  g_device.store(device);
}

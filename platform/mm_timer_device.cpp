#include "platform/mm_timer_device.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Periods the service accepts, in ms.
constexpr uint32_t kPeriodMin = 1;
constexpr uint32_t kPeriodMax = 1000000;

class PeriodicEvent {
 public:
  PeriodicEvent(uint32_t period, MMTimerCallback callback, uintptr_t user)
      : period_(period), callback_(callback), user_(user), thread_([this] { Run(); }) {}
  ~PeriodicEvent() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  void Run() {
    using Clock = std::chrono::steady_clock;
    const auto step = std::chrono::milliseconds(period_);
    auto next = Clock::now() + step;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (wake_.wait_until(lock, next, [this] { return stop_; })) return;
      callback_(user_);
      next += step;
      const auto now = Clock::now();
      if (now > next) next = now + step;  // fell behind: skip, never fire in a burst
    }
  }

  const uint32_t period_;
  const MMTimerCallback callback_;
  const uintptr_t user_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;  // last: starts after the other members exist
};

class SystemDevice final : public MMTimerDevice {
 public:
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
    uint32_t id = ++lastId_;
    if (id == 0) id = ++lastId_;
    events_[id] = std::make_unique<PeriodicEvent>(delay, callback, user);
    return id;
  }
  uint32_t KillEvent(uint32_t id) override {
    std::unique_ptr<PeriodicEvent> event;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = events_.find(id);
      if (it == events_.end()) return kMmSysErrInvalParam;
      event = std::move(it->second);
      events_.erase(it);
    }
    event.reset();  // joins the thread outside the lock
    return kTimerNoError;
  }

 private:
  std::mutex mutex_;
  uint32_t lastId_ = 0;
  std::map<uint32_t, std::unique_ptr<PeriodicEvent>> events_;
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

#pragma once
// Stand-in for the system's multimedia timer service: device capabilities, a resolution
// period, and periodic events whose callback runs on a thread of the service.  The answers
// are the service's result codes, so TMMTimer can map them to its exceptions; tests install a
// device of their own to fire ticks by hand and to script failures.
#include <cstdint>

constexpr uint32_t kTimerNoError = 0;
constexpr uint32_t kMmSysErrInvalParam = 11;  // MMSYSERR_INVALPARAM
constexpr uint32_t kTimerNoCanDo = 97;        // TIMERR_NOCANDO

struct TimeCaps {
  uint32_t PeriodMin;  // ms
  uint32_t PeriodMax;  // ms
};

// Runs on the service's thread; `user` is what SetEvent was given.
using MMTimerCallback = void (*)(uintptr_t user);

class MMTimerDevice {
 public:
  virtual ~MMTimerDevice() = default;
  virtual bool GetDevCaps(TimeCaps& caps) = 0;  // false on failure
  virtual uint32_t BeginPeriod(uint32_t period) = 0;
  virtual uint32_t EndPeriod(uint32_t period) = 0;
  // A periodic event every `delay` ms; its identifier, or 0 when none could be made.
  virtual uint32_t SetEvent(uint32_t delay, uint32_t resolution, MMTimerCallback callback,
                            uintptr_t user) = 0;
  // Stops the event; when this returns its callback no longer runs.
  virtual uint32_t KillEvent(uint32_t id) = 0;
};

// The real service: one thread for all events, ticking at absolute deadlines of a steady clock so
// the period does not drift; a tick that is more than a period late is skipped, not bunched.
MMTimerDevice& SystemMMTimerDevice();
// The device new timers use; SetMMTimerDevice(nullptr) returns to the system device.
MMTimerDevice& CurrentMMTimerDevice();
void SetMMTimerDevice(MMTimerDevice* device);

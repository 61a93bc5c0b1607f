#pragma once
// Keeps window messages flowing while a network call waits on the GUI thread.
#include <cstdint>
#include <functional>

// Processes pending events and calls `done` until it returns true or `timeoutMs` milliseconds
// of the program's tick (Clock::MillisecondTick) have passed.  True when `done` returned true.
bool PumpEventsUntil(int32_t timeoutMs, const std::function<bool()>& done);

#pragma once
// The one wait of the GUI thread: window messages keep flowing while it waits, so link, timer
// and host events run inside it.  Every pause and every wait for a signal is built on it.
#include <cstdint>
#include <functional>

// Passes until `done` returns true or `timeoutMs` milliseconds of the program's tick
// (Clock::MillisecondTick) have passed since the start.  Each pass reads the tick once,
// processes all pending events, then asks `done` with the milliseconds passed at that read;
// the timeout is judged on the same read, so a wait makes at least one pass and `done` sees
// the pass that ends it.  Between passes it naps for about a millisecond, so an idle wait
// does not hold a processor and still ends within about a millisecond of its time.
// True when `done` returned true.
bool PumpEventsUntil(int64_t timeoutMs, const std::function<bool(int64_t elapsedMs)>& done);

// The PumpEventsUntil calls in progress on the GUI thread: 0 when no wait runs.  Work that
// would start a wait of its own (a connection attempt) is put off while one runs.
int WaitsInProgress();

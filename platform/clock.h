#pragma once
// The one place the program reads the time of day, the millisecond tick and random numbers,
// so tests can set each of them.
#include <QDateTime>
#include <cstdint>
#include <functional>

namespace Clock {

// Local date and time.
QDateTime Now();
// Now() for texts that show whole seconds (the log's stamps): the system's local time is
// read once per second of the system clock and that reading is returned until the clock's
// second changes, since every reading of the local time looks at the zone file.  A source
// set by a test is asked every time.
QDateTime NowToTheSecond();
// Monotonic milliseconds since an arbitrary start; 64-bit, so it never wraps in practice.
int64_t MillisecondTick();
// Uniform integer in [0, range); 0 when range <= 0.
int Random(int range);

// Test seams: pass an empty function to return to the system source.
void SetNowSource(std::function<QDateTime()> source);
void SetTickSource(std::function<int64_t()> source);
void SetRandomSource(std::function<int(int)> source);

}  // namespace Clock

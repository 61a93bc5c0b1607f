#pragma once
// A red line that a peer can make the display write at will (a stranger's datagrams, frames
// cut off in transit) goes to the log once a minute at most, with the count of what it stood
// for since the line before: a flood costs a few lines, not a log roll every second.
#include <cstdint>

inline constexpr int64_t kFloodLogIntervalMs = 60000;

struct FloodLog {
  int64_t loggedAt;  // tick (ms) of the last line
  uint64_t since;    // events counted since that line, this one included
};

// A record whose first event is logged at once.
inline FloodLog NewFloodLog(int64_t now) {
  return FloodLog{now - kFloodLogIntervalMs, 0};
}

// Counts one event at `now` (Clock::MillisecondTick).  Returns the events the line written now
// stands for and starts the next minute, or 0 while the minute of the last line runs.
inline uint64_t CountForLog(FloodLog& log, int64_t now) {
  ++log.since;
  if (now - log.loggedAt < kFloodLogIntervalMs) return 0;
  const uint64_t count = log.since;
  log.loggedAt = now;
  log.since = 0;
  return count;
}

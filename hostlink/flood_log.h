#pragma once
// A red line that a peer can make the display write at will (a stranger's datagrams, frames
// cut off in transit) goes to the log once a minute at most, with the count of what it stood
// for since the line before: a flood costs a few lines, not a log roll every second.
#include <cstdint>

#include "platform/cp949.h"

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

// A line that each command of a burst would write (a host hiding and showing the screen in a
// loop): the first of an event-loop pass is written at once, the others of that pass are
// counted, and when the pass ends one line says the last of them with their count.  A host
// that sends one such command now and then has each of its lines written as it comes.
struct PassLog {
  bool passOpen = false;  // a line was written in this pass; its end is posted
  uint64_t since = 0;     // lines counted since then
  AnsiString last;        // the text of the last one counted, and its colour
  uint32_t colour = 0;
};

// Whether the line `text` is written now (the first of its pass); otherwise it is counted.
inline bool CountForPass(PassLog& log, const AnsiString& text, uint32_t colour) {
  if (!log.passOpen) {
    log.passOpen = true;
    return true;
  }
  ++log.since;
  log.last = text;
  log.colour = colour;
  return false;
}

// The pass is over: the lines counted in it (0 for none), whose last is log.last.
inline uint64_t EndPassForLog(PassLog& log) {
  log.passOpen = false;
  const uint64_t count = log.since;
  log.since = 0;
  return count;
}

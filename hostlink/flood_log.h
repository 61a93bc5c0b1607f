#pragma once
// A red line that a peer can make the display write at will (a stranger's datagrams, frames
// cut off in transit) goes to the log once a minute at most, with the count of what it stood
// for since the line before: a flood costs a few lines, not a log roll every second.
#include <cstddef>
#include <cstdint>
#include <map>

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

// Counts `events` (one by default) at `now` (Clock::MillisecondTick).  Returns the events the
// line written now stands for and starts the next minute, or 0 while the minute of the last
// line runs.
inline uint64_t CountForLog(FloodLog& log, int64_t now, uint64_t events = 1) {
  log.since += events;
  if (now - log.loggedAt < kFloodLogIntervalMs) return 0;
  const uint64_t count = log.since;
  log.loggedAt = now;
  log.since = 0;
  return count;
}

// The same, one line a minute per sender (a datagram's source address).  Sender addresses
// cost a flooder nothing, so the table is bounded: the senders it cannot take share one line
// a minute, whatever their number.
struct FloodLogPerSender {
  static constexpr size_t kMaxSenders = 256;
  std::map<AnsiString, FloodLog> senders;
  FloodLog others = NewFloodLog(0);  // the senders the full table cannot take
  int64_t prunedAt = 0;              // tick (ms) the table last let go of its quiet senders
};

// Counts one event of `sender` at `now`: the events the line written now stands for (0: no
// line now), and whether that line is the shared one of the senders the table cannot take.
struct SenderLogLine {
  uint64_t count = 0;
  bool shared = false;
};
inline SenderLogLine CountForLog(FloodLogPerSender& log, const AnsiString& sender, int64_t now,
                                 uint64_t events = 1) {
  auto it = log.senders.find(sender);
  if (it == log.senders.end() && log.senders.size() >= FloodLogPerSender::kMaxSenders &&
      now - log.prunedAt >= kFloodLogIntervalMs) {
    // Senders quiet since their last line have nothing left to report: their places go to
    // new ones, at most once a minute so a flood of new senders costs no scan per event.
    log.prunedAt = now;
    std::erase_if(log.senders, [now](const auto& entry) {
      return entry.second.since == 0 && now - entry.second.loggedAt >= kFloodLogIntervalMs;
    });
  }
  if (it == log.senders.end() && log.senders.size() < FloodLogPerSender::kMaxSenders)
    it = log.senders.emplace(sender, NewFloodLog(now)).first;
  if (it == log.senders.end()) return {CountForLog(log.others, now, events), true};
  return {CountForLog(it->second, now, events), false};
}

// The events counted since the last line once that line's minute is over, for a line said
// now (by a timer, so the count of a burst is said whether or not its sender sends again),
// and the next minute starts; 0 while the minute runs or when nothing was counted.
inline uint64_t TakeDueCount(FloodLog& log, int64_t now) {
  if (log.since == 0 || now - log.loggedAt < kFloodLogIntervalMs) return 0;
  const uint64_t count = log.since;
  log.loggedAt = now;
  log.since = 0;
  return count;
}

// The same for every sender: `say(sender, count, shared)` for each count that is due (shared:
// the line of the senders the full table could not take).  Returns whether counts remain
// that are not due yet, so the caller knows to look again.
template <typename Say>
bool TakeDueCounts(FloodLogPerSender& log, int64_t now, const Say& say) {
  bool waiting = false;
  const auto take = [&](const AnsiString& sender, FloodLog& one, bool shared) {
    if (const uint64_t count = TakeDueCount(one, now)) say(sender, count, shared);
    waiting = waiting || one.since != 0;
  };
  for (auto& [sender, one] : log.senders) take(sender, one, false);
  take(AnsiString(), log.others, true);
  return waiting;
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

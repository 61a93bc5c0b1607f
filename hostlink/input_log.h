#pragma once
// The log lines of what hosts send that the display cannot take: bytes that are no frame,
// frames of an unknown command or a wrong length, frames whose CRC does not match, and the
// UDP link's dropped datagrams.  Each is said once per host and kind, then counted and said
// with its count once a minute while it lasts, by a timer, so a burst's count is said whether
// or not its sender sends again.  The other lines said once a minute at most (frames cut off
// in transit, hosts dropped, replies to hosts that left, refused stops, the board's stray
// frames and the requests of hosts that left) have their counts said by the same timer.
#include <cstdint>

class TFormMain;
struct FloodLog;

// Counts `events` for a line said at most once a minute (CountForLog): the events the line
// written now stands for, or 0, and then the count is the timer's to say once the line's
// minute is over, whether or not another event comes.
uint64_t CountForLogOrWatch(TFormMain& form, FloodLog& log, uint64_t events = 1);

// Says what the receiver refused of the read just handled (HostRxRefused), and empties it.
void SayRefusedHostInput(TFormMain& form);
// A count waits to be said: the timer looks every second until none does.
void WatchFloodCounts(TFormMain& form);
// The timer's look: says every count whose minute is over.
void SayDueFloodCounts(TFormMain& form);

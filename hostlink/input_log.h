#pragma once
// The log lines of what hosts send that the display cannot take: bytes that are no frame,
// frames of an unknown command or a wrong length, frames whose CRC does not match, and the
// UDP link's dropped datagrams.  Each is said once per host and kind, then counted and said
// with its count once a minute while it lasts, by a timer, so a burst's count is said whether
// or not its sender sends again.
class TFormMain;

// Says what the receiver refused of the read just handled (HostRxRefused), and empties it.
void SayRefusedHostInput(TFormMain& form);
// A count waits to be said: the timer looks every second until none does.
void WatchFloodCounts(TFormMain& form);
// The timer's look: says every count whose minute is over.
void SayDueFloodCounts(TFormMain& form);

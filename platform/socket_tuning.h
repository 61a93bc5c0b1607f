#pragma once
// TCP settings and writes for a link that carries small request/reply frames.
#include <QtGlobal>
#include <cstdint>

class QAbstractSocket;

// No Nagle delay on small writes, and an acknowledgement for the bytes just read sent at once
// instead of after the kernel's delayed-ACK timer (about 40 ms): a host that writes a window
// of frames and then waits for the display's token would otherwise wait for that timer on
// every window.  The kernel drops the quick-ACK mode again by itself (every reply the display
// sends puts it back into delayed ACKs), so a read that no reply answered renews it.  Does
// nothing on a socket that is not connected.
// The socket's own read buffer is bounded too (kFrameLinkReadBuffer): past it the bytes stay in
// the kernel, whose flow control holds the sender back, instead of growing the buffer while a
// handler waits.
inline constexpr qint64 kFrameLinkReadBuffer = 64 * 1024;
void TuneForFrames(QAbstractSocket& socket);
void AcknowledgeAtOnce(QAbstractSocket& socket);

// TCP keep-alive for a link whose peer may vanish without closing (a host PC that loses power
// or its cable sends no FIN, and the display, which only answers, never writes to find out):
// after kKeepAliveIdleS seconds without a byte either way the kernel sends a probe every
// kKeepAliveIntervalS seconds, and after kKeepAliveProbes unanswered ones it ends the
// connection, which the socket reports as a disconnect.  A dead peer is so dropped within
// idle + interval x probes = 110 s; a silent peer that is alive answers the probes from its
// kernel and is kept.
// Keep-alive probes only a connection with nothing in flight: while replies to a vanished peer
// wait for its acknowledgement the kernel retransmits them instead, for about 15 minutes, and
// the connection, its descriptor and its queued output stay all that time.  So the same call
// also sets a TCP user timeout of kUserTimeoutMs: bytes sent and still unacknowledged after it
// end the connection too, so a vanished peer is dropped within about two minutes whether or not
// replies to it are in flight.  It is the keep-alive's own bound, because with keep-alive on the
// kernel takes the user timeout as the probes' bound as well (the connection ends once that
// time has passed without a byte from the peer and a probe went unanswered): a shorter one
// would cut the probes short, a longer one let a dead peer outlive them.  A peer that keeps its
// receive window shut that long (reads nothing while replies wait) is ended as well.  Does
// nothing on a socket that is not connected.
inline constexpr int kKeepAliveIdleS = 60;
inline constexpr int kKeepAliveIntervalS = 10;
inline constexpr int kKeepAliveProbes = 5;
inline constexpr int kUserTimeoutMs =
    (kKeepAliveIdleS + kKeepAliveIntervalS * kKeepAliveProbes) * 1000;
void KeepAliveForVanishingPeers(QAbstractSocket& socket);

// Writes `count` bytes to a connected TCP socket: straight to the kernel while nothing of an
// earlier write waits in the socket's own queue, and what the kernel does not take (or all of
// it, on an error, which the socket then reports as it always did) behind that queue.  Returns
// the bytes taken, or -1 when the socket took none; a peer that reset the connection takes
// none, and the socket is left to read what the peer sent before the reset up to its end.  A write through the queue switches the
// socket's write notifier on and off again, and each switch wakes the event loop: two wake-ups
// and the event loop's bookkeeping for every small reply.
qint64 WriteFrames(QAbstractSocket& socket, const char* data, qint64 count);

// Bytes that have arrived at a connected TCP socket after its own buffer was emptied, read
// without waiting and without the event loop: up to `size` of them into `buffer`.  0 when
// none have arrived, when the socket's own buffer still holds bytes (they come first), and at
// the end of the stream or on an error, which the socket's own next read reports as always.
qint64 ReadArrived(QAbstractSocket& socket, char* buffer, qint64 size);

// Bytes that wait to be read at a connected socket: in its own buffer and in the kernel's
// receive queue (FIONREAD), without reading them.  0 when it is not connected.
qint64 BytesWaiting(const QAbstractSocket& socket);

// A mark of the writes made so far, and whether a write after `mark` went to `socket` (the
// reply that carries the acknowledgement of the bytes it answers).
uint64_t WriteMark();
bool WroteSince(const QAbstractSocket& socket, uint64_t mark);

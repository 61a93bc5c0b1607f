#pragma once
// TCP settings for a link that carries small request/reply frames.
class QAbstractSocket;

// No Nagle delay on small writes, and an acknowledgement for the bytes just read sent at once
// instead of after the kernel's delayed-ACK timer (about 40 ms): a host that writes a window
// of frames and then waits for the display's token would otherwise wait for that timer on
// every window.  The kernel drops the quick-ACK mode again by itself, so it is renewed after
// each read.  Does nothing on a socket that is not connected.
void TuneForFrames(QAbstractSocket& socket);
void AcknowledgeAtOnce(QAbstractSocket& socket);

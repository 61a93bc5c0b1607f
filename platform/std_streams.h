#pragma once
// The standard streams of a program that runs for years under a launcher or a service manager.
// Standard output and error are written only through the writer below: the reader of a pipe
// may end (`zebl-display 2>&1 | logger`, the logger restarted), a socket or a terminal may stop
// taking bytes, and none of that may end the program or hold up its event loop.  The log file
// carries everything the streams carry, so a stream that fails is given up and the log goes on.
#include <string>
#include <string_view>

// Makes the process's standard streams safe to use.  Call first thing in main, before anything
// opens a descriptor:
// - descriptors 0-2 that the launcher left closed are opened on /dev/null, so the first
//   descriptors the program opens (the signal socket, a host's socket, the log file) never
//   become its standard streams and take stray lines;
// - a write to a pipe or socket whose reader is gone fails with EPIPE instead of raising
//   SIGPIPE, which would end the program unsaved;
// - standard output and error, when they are a pipe or a terminal, are opened anew in
//   non-blocking mode: a description of the program's own, so the shell or service manager
//   that shares the original keeps it as it was.
void SecureStandardStreams();

enum class StdStream { Output, Error };

// Writes all of `text` to the stream, or gives the stream up: a write that would block (the
// stream is full: nobody reads it), fails (its reader ended: EPIPE) or takes nothing ends the
// stream's use for the rest of the run, and nothing is written to it again.  Never blocks,
// never raises a signal.  Safe from any thread.
void WriteStdStream(StdStream stream, std::string_view text);

inline void WriteStandardError(std::string_view text) {
  WriteStdStream(StdStream::Error, text);
}
inline void WriteStandardOutput(std::string_view text) {
  WriteStdStream(StdStream::Output, text);
}

// Whether a stream was given up and that has not been told yet: a cheap test for the log
// writer, which asks at every entry.
bool StdStreamNoticeWaiting();
// Once after each stream given up: a line that says which and why ("standard error given up
// (broken pipe): its lines go on in the log only"); empty otherwise.
std::string TakeStdStreamNotice();

// The writer's step on any descriptor: writes all of `text` to `fd` without blocking and
// without a signal; 0 when all of it went, else why it stopped: EAGAIN when the descriptor
// would block (a full pipe, socket or terminal), EPIPE when its reader has gone, EIO when a
// write took nothing, or the write's own error.  Part of `text` may have gone before.
int WriteWithoutBlocking(int fd, std::string_view text);

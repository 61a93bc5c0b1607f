#pragma once
// The standard streams of a program that runs for years under a launcher or a service manager.
// The reader of a pipe may end (`zebl-display 2>&1 | logger`, the logger restarted), a socket
// (a journal) or a terminal (XOFF) may stop taking bytes for a while, and none of that may end
// the program or hold up its event loop, whoever writes: our own lines, or a library that
// writes to descriptor 2 itself (fontconfig's errors, Qt's and GStreamer's warnings).
//
// So descriptors 1 and 2, when they could block (a pipe, a socket, a terminal), are each a pipe
// of the program's own, non-blocking on the write side; a relay thread per stream moves its
// bytes into the real stream, and waits on that stream as long as it takes.  A stall then holds
// up only the relay.  Lines that find the pipe full are dropped and counted, and once the stream
// takes bytes again one line says how many were lost.  A stream is given up only when it has
// ended (its reader gone: EPIPE; EIO) or fails; the log file carries everything the streams
// carry, and goes on.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// Makes the process's standard streams safe to use.  Call first thing, before anything opens a
// descriptor or starts a thread:
// - descriptors 0-2 that the launcher left closed are opened on /dev/null, so the first
//   descriptors the program opens (the signal socket, a host's socket, the log file) never
//   become its standard streams and take stray lines;
// - a write to a pipe or socket whose reader is gone fails with EPIPE instead of raising
//   SIGPIPE, which would end the program unsaved;
// - standard output and error get their relays (above); the launcher's streams are kept, for
//   the relays and for the programs the display starts (StdStreamForChildren);
// - in the sanitizer build, the sanitizers' reports go straight to the real standard error,
//   as they are written just before the process dies and no relay could pass them on.
// At exit, what the relays hold is passed on for a short while (FlushStdStreams).
void SecureStandardStreams();

enum class StdStream { Output, Error };

// Writes `text` (one line, or a few) to the stream without blocking: see StandardStream::Write.
// Safe from any thread.
void WriteStdStream(StdStream stream, std::string_view text);

inline void WriteStandardError(std::string_view text) {
  WriteStdStream(StdStream::Error, text);
}
inline void WriteStandardOutput(std::string_view text) {
  WriteStdStream(StdStream::Output, text);
}

// Waits until the relays have passed on what they hold, while they make progress: at most
// `boundMs` in all, and no longer than 50 ms without a byte taken by a stalled stream.  Called
// at exit (also by the ends that skip exit's handlers, before _exit).
void FlushStdStreams(int boundMs = 500);

// The descriptor of the launcher's own stream behind `stream`, for a program the display starts
// (as its descriptor 1 or 2): blocking, and never the relay's pipe.  1 or 2 themselves when the
// stream has no relay.
int StdStreamForChildren(StdStream stream);

// Whether a stream was given up and that has not been told yet: a cheap test for the log
// writer, which asks at every entry.
bool StdStreamNoticeWaiting();
// Once after each stream given up: a line that says which and why ("standard error given up
// (its reader has ended): its lines go on in the log only"); empty otherwise.
std::string TakeStdStreamNotice();

// The writer's step on any descriptor: writes all of `text` to `fd` without blocking and
// without a signal; 0 when all of it went, else why it stopped: EAGAIN when the descriptor
// would block (a full pipe, socket or terminal), EPIPE when its reader has gone, EIO when a
// write took nothing, or the write's own error.  Part of `text` may have gone before: `sent`,
// when given, is set to the bytes that went.
int WriteWithoutBlocking(int fd, std::string_view text, size_t* sent = nullptr);

// One standard stream as the program writes it.  The program has two (WriteStdStream); tests
// make their own on sockets and pipes of theirs.
class StandardStream {
 public:
  // Lines go to descriptor `fd` (not owned); `name` is the stream in words ("standard error").
  StandardStream(int fd, const char* name);
  // Ends the relay, if any, and waits for its thread: the real stream must take what is left,
  // or have ended.  The program never ends its own writers (their threads may wait on a
  // stalled stream until the process ends).
  ~StandardStream();
  StandardStream(const StandardStream&) = delete;
  StandardStream& operator=(const StandardStream&) = delete;

  // Puts a relay in front of the stream: `fd` becomes the write end of a pipe of its own
  // (non-blocking), and a thread moves the pipe's bytes into the stream that `fd` was, kept
  // under another number and made blocking.  The thread takes no signals.  False, with nothing
  // changed, when the pipe, the copy or the thread cannot be made: lines are then written to
  // the stream directly, still without blocking.
  bool StartRelay();

  // Writes all of `text`, or drops it: a stream (or relay pipe) that would block takes nothing
  // and the line is counted as lost; the first line that goes after lines were lost is
  // preceded by one that says how many ("zebl-display: standard error took nothing for a
  // while: 12 lines lost").  A stream written directly that fails otherwise (EPIPE, EIO) is
  // given up: nothing is written to it again, and a notice waits for the log.  Never blocks,
  // never raises a signal.  Safe from any thread.  Whether all of `text` went.
  bool Write(std::string_view text);

  // See FlushStdStreams; true when everything was passed on (or there is no relay).
  bool Flush(int stallMs, int boundMs);

  // The launcher's stream (see StdStreamForChildren).
  int ForChildren() const { return relayed_ ? real_ : fd_; }
  bool GivenUp() const { return givenUp_.load(); }
  bool NoticeWaiting() const { return noticeWaiting_.load(std::memory_order_relaxed); }
  std::string TakeNotice();

 private:
  void GiveUp(int error);
  void GiveUpLocked(int error);  // with `mutex_` held
  void Relay();

  const int fd_;
  const std::string name_;
  std::mutex mutex_;  // the lost-line count, the notice, and the writers' order
  uint64_t lost_ = 0;
  bool cut_ = false;  // a line was cut off part way: the next one starts on a line of its own
  std::string notice_;
  std::atomic<bool> givenUp_{false};
  std::atomic<bool> noticeWaiting_{false};
  // The relay.
  bool relayed_ = false;
  int real_ = -1;                        // the stream as the launcher gave it (blocking), owned
  int relayRead_ = -1;                   // the pipe's read end, owned
  std::atomic<bool> relayHolds_{false};  // bytes taken from the pipe and not yet passed on
  std::atomic<uint64_t> relayMoved_{0};  // bytes passed on (or dropped once given up)
  std::thread relay_;
};

#pragma once
// The standard streams of a program that runs for years under a launcher or a service manager.
// The reader of a pipe may end (`zebl-display 2>&1 | logger`, the logger restarted), a socket
// (a journal) or a terminal (XOFF) may stop taking bytes for a while, and none of that may end
// the program or hold up its event loop, whoever writes: our own lines, or a library that
// writes to descriptor 2 itself (fontconfig's errors, Qt's and GStreamer's warnings).
//
// So descriptors 1 and 2, when they could block (a pipe, a socket, a terminal), are each a pipe
// of the program's own, non-blocking on the write side; a relay thread per stream reads its
// bytes as they come into a hold of its own and passes them on to the real stream in whole
// lines, waiting on that stream as long as it takes.  A stall then holds up only the relay.
// Lines that find no room (the hold full, or, should the relay fall behind, the pipe) are
// dropped and counted, whoever wrote them, and once the stream takes bytes again one line says
// how many were lost, where they were lost.  A stream is given up only when it has ended (its
// reader gone: EPIPE; EIO) or fails.
//
// Each write to the real stream is at most PIPE_BUF bytes and ends at a line's end (a line
// longer than PIPE_BUF is necessarily split): another writer of the same pipe (the other
// stream under `2>&1`, a program the display started) never cuts a line in two.  A terminal
// or a socket may take only part of a write: when both streams reach the same one (the same
// terminal, pipe or socket, whatever description), the relay whose line went out in part
// keeps the stream's turn until the line's rest has gone, and the other relay waits for it.
//
// An orderly end (EndStdStreamsInOrder) passes on what the relays hold for as long as the exit's
// bound allows, whatever the reader's pace; what cannot go in that time is counted, and the
// count ("... 12 lines lost at exit") is the stream's last line, written when the stream has
// room for it.
//
// The flags of the launcher's descriptions are never changed: where the relay needs a stream
// that does not block, it opens one of its own (a pipe's or a terminal's), or asks a socket
// not to wait.
//
// An abrupt end (a fatal signal, whether raised inside or sent; abort, and so qFatal,
// std::terminate, a failed assert, glibc's own "double free"; the sanitizers' reports) first
// passes on what the relays hold and what waits in their pipes, for at most a few hundred ms,
// with async-signal-safe calls only, and then ends as it would have: the same signal with its
// default action (status and core dump unchanged), or the handler that was there before.  The
// fatal signals' handlers and what decides between a fatal and an orderly end are the process's
// (process_end.h), which calls on the relays here; nothing here calls back.  Every thread the
// program makes has a signal stack of its own (signal_stack.h), so a stack overflow in any of them
// runs the handler too.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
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
// - in the sanitizer build, the sanitizers' reports go to descriptor 2 like any line (the
//   relay's pipe, which never blocks).
// At exit, what the relays hold is passed on, within a bound (EndStdStreamsInOrder).  The
// fatal ends that pass on what the relays hold are installed after this, by the process's end
// (SecureStandardStreamsAndEnds, process_end.h).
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

// Ends both streams in order (StandardStream::BeginOrderlyEnd), together, within `boundMs` in
// all: returns when both have passed on what they hold or said what they could not, at the
// latest a little after the bound.  It cannot be undone: from then on a line goes on only while
// the stream takes it, and once a stream has had no room at the end's last part, the count of
// what it could not take is its last line (what is written after that goes nowhere).
// Called at exit (also by the ends that skip exit's handlers, before _exit).
void EndStdStreamsInOrder(int boundMs = 500);

// What a fatal end does first (above): passes on what the relays hold and what waits in their
// pipes, for at most `boundMs` in all.  Async-signal-safe; once per process (a second call,
// from another thread that meets its own end meanwhile, waits out the first one's bound).
void PassOnStdStreamsBeforeFatalEnd(int boundMs);

// The descriptor of the launcher's own stream behind `stream`, for a program the display starts
// (as its descriptor 1 or 2): the launcher's description as it was handed over (its flags
// untouched), never the relay's pipe.  1 or 2 themselves when the stream has no relay.
int StdStreamForChildren(StdStream stream);

// Whether a stream was given up and that has not been told yet: a cheap test for the log
// writer, which asks at every entry.
bool StdStreamNoticeWaiting();
// Once after each stream given up: a line that says which and why ("standard error given up
// (its reader has ended): ..."); empty otherwise.
std::string TakeStdStreamNotice();
// A descriptor that turns readable when a notice waits, for the event loop: a stream given up
// by a relay or a library's line is then said at once, not with the next log entry.  Read it
// empty (it is non-blocking) before TakeStdStreamNotice.  -1 when the system gave none.
int StdStreamNoticeDescriptor();

// The writer's step on any descriptor: writes all of `text` to `fd` without blocking and
// without a signal; 0 when all of it went, else why it stopped: EAGAIN when the descriptor
// would block (a full pipe, socket or terminal), EPIPE when its reader has gone, EIO when a
// write took nothing, or the write's own error.  Part of `text` may have gone before: `sent`,
// when given, is set to the bytes that went.
int WriteWithoutBlocking(int fd, std::string_view text, size_t* sent = nullptr);

// The next write of a relay from the `size` bytes held at `data`: at most PIPE_BUF bytes, up to
// the end of the last whole line among them; a line longer than PIPE_BUF goes in PIPE_BUF
// pieces.  A line not ended yet (shorter than PIPE_BUF) goes only when `partialToo` (it waited
// long enough, or the stream is being passed on for the last time); otherwise 0.
// Async-signal-safe.
size_t RelayChunk(const char* data, size_t size, bool partialToo);

// The turn on one real stream that both relays write to (see the top).
class StreamTurn;

// One standard stream as the program writes it.  The program has two (WriteStdStream); tests
// make their own on sockets and pipes of theirs.
class StandardStream {
 public:
  // The relay's hold: what a stalled stream keeps before lines are dropped, beside its pipe's
  // own 64 KiB, bytes.
  static constexpr size_t kHoldBytes = 128 * 1024;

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
  // under another number.  The thread takes no signals.  False, with nothing changed, when the
  // pipe, the copy or the thread cannot be made: lines are then written to the stream
  // directly, still without blocking.
  bool StartRelay();

  // Writes all of `text`, or drops it: a stream (or relay pipe) that would block takes nothing
  // and the line is counted as lost; where lines were lost, one line says how many
  // ("zebl-display: standard error took nothing for a while: 12 lines lost").  Written
  // directly, the stream says it before the first line that goes after them.  A relay takes
  // the number from its pipe's writer (the lines that follow join it until then) and says it
  // where they were lost, as soon as the stream has room, whether or not another line comes;
  // it drops and counts the lines it has no room for itself the same way.  A stream written
  // directly that fails otherwise (EPIPE, EIO) is given up: nothing is written to it again,
  // and a notice waits for the log.  Never blocks, never raises a signal.  Safe from any
  // thread.  Whether all of `text` went (into the relay's pipe, for a relay).
  bool Write(std::string_view text);

  // The orderly end (the process ends soon after `deadlineNs`, CLOCK_MONOTONIC): the relay
  // passes on what it holds, lines not ended too, while the stream takes it, whatever its
  // pace, until the last part of the time left (three tenths of it, at most 150 ms).
  // If the stream then has no room, what is still held, in the pipe or counted as lost becomes
  // one line, "zebl-display: <name>: N lines lost at exit", written as soon as there is room,
  // until the deadline (on its own line if the stream stands inside a line).  A pipe that has
  // no room for it at the deadline (a reader that stopped) is grown by one step so that the
  // count goes as its last line; a socket or terminal that takes nothing gets nothing more.
  // What was written before the count's number was fixed has gone or is in the count; what is
  // written after it comes after the end and goes nowhere: the count is the stream's last line.
  void BeginOrderlyEnd(int64_t deadlineNs);
  // Waits for the end begun above: true when everything was passed on or the count went;
  // false when the count could not go (or there was no time).  A stream with no relay says
  // its own count of lost lines, if it takes it.
  bool AwaitOrderlyEnd();

  // See PassOnStdStreamsBeforeFatalEnd: passes on what the relay holds and what waits in its
  // pipe until `deadlineNs` (CLOCK_MONOTONIC), the relay thread stopped for good.
  // Async-signal-safe.
  void PassOnBeforeFatalEnd(int64_t deadlineNs);

  // The launcher's stream (see StdStreamForChildren).
  int ForChildren() const { return relayed_ ? real_ : fd_; }
  bool GivenUp() const { return givenUp_.load(); }
  bool NoticeWaiting() const { return noticeWaiting_.load(std::memory_order_relaxed); }
  std::string TakeNotice();
  // `fd` (not owned) takes a byte whenever a notice starts waiting; -1 for none.
  void SetNoticeWake(int fd) { noticeWake_ = fd; }

 private:
  // Who works on the relay's hold and pipe: nobody (the relay thread waits), the relay
  // thread, or the fatal end, which then keeps them for good.
  enum Worker : int { kNobody, kRelayThread, kFatalEnd };
  // The orderly end as the relay goes through it, in this order: passing on what it holds;
  // counting (the count line held in place of the lines, the pipe's lines counted as they
  // come); the count going out (its number fixed: the pipe waits behind it); said (the count
  // went, or the stream was given up meanwhile: the stream's last line, what comes after is
  // the end's and goes nowhere).  Moved on only by StepOrderlyEnd.
  enum class EndStage { kPassing, kCounting, kCountGoing, kSaid };
  struct OrderlyEnd {
    std::atomic<int64_t> deadlineNs{0};   // CLOCK_MONOTONIC; 0 while no end has begun
    std::atomic<int64_t> countFromNs{0};  // when the count may take the place of the lines
    // Written by the relay thread only; read by the thread that awaits the end.
    std::atomic<EndStage> stage{EndStage::kPassing};
    // The end's time ran out with its count not gone (the stream full, or its turn kept by
    // the other relay): the relay takes no more of the end's steps, though what it holds
    // still goes should room come.  False when all was passed on or the count went.
    std::atomic<bool> countOutOfTime{false};
    // The relay thread's own.
    uint64_t lost = 0;      // the lines the count says
    bool lineOpen = false;  // the last byte counted did not end its line
    bool grew = false;      // the stream (a pipe) was grown for the count
  };
  // Where the line at the hold's end stands: the line that the next bytes from the pipe
  // continue.  The one place that says it; touched only by whoever works on the hold.
  enum class HeldLine {
    kEnded,         // the hold ends at a line's end, or holds nothing
    kOpen,          // the hold ends inside a line, and holds its start
    kOpenStartOut,  // the hold ends inside a line whose start has gone to the stream
    kDropping,      // a line that had no room is dropped up to its end; the hold ends before it
    kCutDropping,   // the hold ends in a line's head (its start gone out) whose rest is dropped
    kCut,           // the hold ends in a line's head whose rest was lost; it holds its start
    kCutStartOut,   // the hold ends in a line's head whose rest was lost, its start gone out
  };
  // A count line in the hold, by the stream position just past it, and the lines it counts.
  struct HeldCount {
    uint64_t end;
    uint64_t lines;
  };
  struct PassOnResult {
    bool waitForRoom = false;   // the stream took nothing
    bool waitForTurn = false;   // the other relay has the stream's turn
    bool partialWaits = false;  // a line not ended yet waits for its end
    bool wentSome = false;      // some bytes went to the stream
  };

  // The writers' side.  With `mutex_` held: says how many lines were lost, if any, on a
  // stream written directly; false when the stream did not take it (still full, or given up
  // now), the count kept.
  bool SayLostLocked();
  void GiveUp(int error);
  void GiveUpLocked(int error);  // with `mutex_` held

  // The relay thread, and what it does while it works on the hold and the pipe (StartWork).
  void Relay();
  bool StartWork();  // false when the fatal end has taken them for good
  void PauseWork();  // before it waits
  // Reading: the pipe's bytes into the hold, the lines it has no room for dropped and
  // counted; false once every write end is gone.
  bool ReadPipe();
  // The count of the lines the writers lost, placed after what they put in the pipe before;
  // `open` and the result as ReadPipe's.
  bool TakeWritersLost(bool open);
  void CompactHold();    // what is held moved to the hold's start
  void EmptyHold();      // nothing held any more
  void HoldLostCount();  // the count of the lines dropped, at the hold's end, when it may go
  void StartDrop();      // the line at hand (and the one the hold ends in) has no room
  // The line at the hold's end (see HeldLine).
  bool HeldLineOpen() const;        // the hold ends inside a line, cut or not
  bool HeldLineDropping() const;    // the rest of a line is being dropped
  bool CountMayFollowHold() const;  // a count line placed now would not land inside a line
  void DroppedLineEnded();          // the end of the line being dropped has come
  void CutHeldLine();               // the line the hold ends in gets no more bytes
  // Passing on: what the stream takes now, in whole lines, the stream's turn taken.
  PassOnResult PassOnHeld(int64_t endNs, bool open);
  ssize_t WriteOut(const char* data, size_t size);
  // The count line of `lost` lines, at the end of an orderly end when `atExit`.
  // Async-signal-safe.
  size_t LostCountLine(char* to, size_t room, uint64_t lost, bool atExit = false) const;
  // The orderly end's steps.
  bool EndStepsOver() const;      // the count was said, or its time ran out
  int64_t NextEndStepNs() const;  // when StepOrderlyEnd has something to do next
  // After a pass-on during an orderly end: the count going out or said as the pass-on went;
  // with the stream full (or its turn taken), counts instead of passing on once it is time
  // and grows a full pipe for the count at the deadline.  Whether the relay should look again.
  bool StepOrderlyEnd(const PassOnResult& passed);
  void StartCountAtEnd();  // what is held becomes the count of the lines lost
  // The lines starting in `size` bytes, into the end's count.
  void CountLinesAtEnd(const char* data, size_t size);
  void HoldCountAtEnd();    // the count line, in the hold, while none of it has gone
  bool CountPipeAtEnd();    // the pipe's lines counted, not held; false at its end
  bool DiscardPipe();       // after the count: false at its end
  bool MakeRoomForCount();  // grows a full pipe by one step; whether it grew

  const int fd_;
  const std::string name_;
  // The writers' side: the lines lost, the notice, and the writers' order.  The relay takes it
  // to place the writers' count.
  std::mutex mutex_;
  std::atomic<uint64_t> lost_{0};  // lines the pipe (or direct stream) took nothing of
  bool cut_ = false;  // a line was cut off part way: the next one starts on a line of its own
  std::string notice_;
  std::atomic<bool> givenUp_{false};
  std::atomic<bool> noticeWaiting_{false};
  int noticeWake_ = -1;
  // The relay.
  bool relayed_ = false;
  int real_ = -1;  // the stream as the launcher gave it, owned
  int out_ = -1;   // where the relay writes: real_, or a description of its own (owned)
  bool outSocket_ = false;
  bool outOwn_ = false;  // out_ is the relay's own non-blocking description
  int relayRead_ = -1;   // the pipe's read end (non-blocking), owned
  int wake_ = -1;        // an eventfd the relay waits on beside its pipe, owned
  std::atomic<int> worker_{kNobody};
  std::atomic<bool> relayBusy_{false};  // bytes held, or counts not said
  // The hold, [holdStart_, holdEnd_) not passed on yet: touched only by whoever works on it.
  std::unique_ptr<char[]> hold_;
  size_t holdStart_ = 0, holdEnd_ = 0;
  uint64_t holdBase_ = 0;             // the stream position of the hold's first byte
  std::deque<HeldCount> heldCounts_;  // the count lines held, in order
  uint64_t dropped_ = 0;              // lines the hold had no room for, not said yet
  HeldLine line_ = HeldLine::kEnded;  // where the line at the hold's end stands
  int64_t partialSinceNs_ = 0;        // when the line not ended yet at the hold's end came
  char scratch_[4096];                // bytes read from the pipe
  bool outMidLine_ = false;  // the last byte this relay wrote to the stream did not end a line
  // The turn on a stream shared with the other relay, if any: taken for each write, kept while
  // this relay's line went out in part.
  std::shared_ptr<StreamTurn> turn_;
  OrderlyEnd end_;
  std::thread relay_;
};

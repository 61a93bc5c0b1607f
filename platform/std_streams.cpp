#include "platform/std_streams.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/signal_stack.h"

namespace {

// How long a line not ended yet waits in a relay for its end before it goes as it is (a
// library that writes a line in pieces ends it within microseconds; a prompt never does), ns.
constexpr int64_t kPartialLineWaitNs = 100'000'000;
// The last part of an orderly end's time, kept for the count of the lines that cannot go, ns:
// at most this, and at most three tenths of the time.  A slow reader frees room a page at a
// time (every 80 ms at 51 KB/s), so the count finds room in it.
constexpr int64_t kCountReserveNs = 150'000'000;
// How long past an orderly end's deadline a relay waits for the other relay's line to end
// before its own count, ns.
constexpr int64_t kTurnGraceNs = 20'000'000;

int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Sleeps `ms` without a signal-unsafe call.
void SleepMs(int ms) {
  ::poll(nullptr, 0, ms);
}

// Wakes the relay that waits on the eventfd `eventFd` (none when negative).
void Wake(int eventFd) {
  if (eventFd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof one);
}

// Nothing to do: the write that met a gone reader gets EPIPE.  A handler rather than SIG_IGN,
// so the programs the display starts get the default back at exec.
void IgnoreBrokenPipe(int) {}

// The reason of a failed write in words, for the one line that says the stream was given up.
std::string FailureText(int error) {
  if (error == EPIPE) return "its reader has ended";
  if (error == EIO) return "input/output error, as from a terminal that has closed";
  return std::strerror(error);
}

bool IsSocket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Writes what it can of `text` at once; the count written, or -1 with errno set.  A stream
// that is not ready takes nothing (EAGAIN) whether or not its descriptor is non-blocking: at
// most PIPE_BUF bytes go after each poll, which a pipe that polls writable takes whole.
ssize_t WriteSome(int fd, std::string_view text) {
  if (IsSocket(fd)) return ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  pollfd ready{fd, POLLOUT, 0};
  const int polled = ::poll(&ready, 1, 0);
  if (polled < 0) return -1;
  if (polled == 0 || !(ready.revents & POLLOUT)) {
    // A closed reader shows as POLLERR: the write below says EPIPE.
    if (!(ready.revents & (POLLERR | POLLHUP))) {
      errno = EAGAIN;
      return -1;
    }
  }
  return ::write(fd, text.data(), std::min<size_t>(text.size(), PIPE_BUF));
}

// Whether `fd` could make a writer wait: a pipe, a socket, a terminal or another device.  A
// file never does, nor does /dev/null (where a launcher that closed the stream left it).
bool CouldBlock(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) return false;
  if (!S_ISCHR(st.st_mode)) return true;
  struct stat null {};
  return ::stat("/dev/null", &null) != 0 || null.st_rdev != st.st_rdev;
}

}  // namespace

// What identifies the stream behind a descriptor, whatever the description: a terminal's
// device, or the inode of a pipe or socket (or any other file).
struct StreamIdentity {
  bool device = false;
  uint64_t a = 0, b = 0;
  bool operator==(const StreamIdentity&) const = default;
};

namespace {

// The controlling terminal's device, which /dev/tty stands for; 0 when unknown (/proc hidden).
dev_t ControllingTerminal() {
  // Read with plain calls: the relays start before main.
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  const std::string line(text, static_cast<size_t>(n));
  const size_t name = line.rfind(')');
  if (name == std::string::npos) return 0;
  // After the name: state, ppid, pgrp, session, tty_nr (minor in bits 31-20 and 7-0, major in
  // bits 15-8).
  char state = 0;
  long parent = 0, group = 0, session = 0;
  unsigned long tty = 0;
  if (std::sscanf(line.c_str() + name + 1, " %c %ld %ld %ld %lu", &state, &parent, &group, &session,
                  &tty) != 5 ||
      tty == 0)
    return 0;
  return makedev((tty >> 8) & 0xfff, (tty & 0xff) | ((tty >> 12) & 0xfff00));
}

bool IdentifyStream(int fd, StreamIdentity* id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (S_ISCHR(st.st_mode)) {
    dev_t device = st.st_rdev;
    if (device == makedev(5, 0)) device = ControllingTerminal();
    if (device == 0) return false;
    *id = {true, static_cast<uint64_t>(device), 0};
    return true;
  }
  *id = {false, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

}  // namespace

// The turn on one real stream that both relays write to (`>log 2>&1`, one terminal): whose
// write is under way, or whose line stands on the stream in part.  The relay that finds the
// turn taken waits on its eventfd, which the owner wakes when it lets go.
class StreamTurn {
 public:
  explicit StreamTurn(const StreamIdentity& id) : id_(id) {}
  const StreamIdentity& Id() const { return id_; }

  // Takes the turn for `relay`, or keeps it; false when the other relay has it, and `wake` is
  // then woken when it lets go.
  bool Take(const void* relay, int wake) {
    const void* expected = nullptr;
    if (owner_.compare_exchange_strong(expected, relay) || expected == relay) return true;
    {
      std::lock_guard lock(waiterMutex_);
      waiterWake_ = wake;
    }
    // The owner may have let go before it could see this one wait.
    expected = nullptr;
    return owner_.compare_exchange_strong(expected, relay);
  }

  // Lets go of the turn if `relay` has it, and wakes the relay that waits for it.
  void Release(const void* relay) {
    const void* expected = relay;
    if (!owner_.compare_exchange_strong(expected, nullptr)) return;
    std::lock_guard lock(waiterMutex_);
    Wake(std::exchange(waiterWake_, -1));
  }

  // `wake` is about to be closed: it is woken no more.
  void Forget(int wake) {
    std::lock_guard lock(waiterMutex_);
    if (waiterWake_ == wake) waiterWake_ = -1;
  }

 private:
  const StreamIdentity id_;
  std::atomic<const void*> owner_{nullptr};
  std::mutex waiterMutex_;
  int waiterWake_ = -1;  // the waiting relay's eventfd
};

namespace {

// The turn of the stream `id`, shared by every relay that writes to it.
std::shared_ptr<StreamTurn> TurnOf(const StreamIdentity& id) {
  // Never destroyed: relays outlive exit's handlers.
  static auto* const turns = new std::vector<std::weak_ptr<StreamTurn>>;
  static auto* const turnsMutex = new std::mutex;
  std::lock_guard lock(*turnsMutex);
  std::shared_ptr<StreamTurn> found;
  for (auto it = turns->begin(); it != turns->end();) {
    std::shared_ptr<StreamTurn> turn = it->lock();
    if (!turn) {
      it = turns->erase(it);
      continue;
    }
    if (turn->Id() == id) found = turn;
    ++it;
  }
  if (!found) {
    found = std::make_shared<StreamTurn>(id);
    turns->push_back(found);
  }
  return found;
}

// The two streams, for the fatal end, which may not run a static's guarded construction: set
// once each writer is made, never cleared.
std::atomic<StandardStream*> fatalWriters[2] = {nullptr, nullptr};

// Both streams, made on first use; never destroyed (their relays may wait on a stalled stream
// until the process ends).
StandardStream& WriterOf(StdStream stream) {
  static StandardStream* const output = [] {
    auto* writer = new StandardStream(STDOUT_FILENO, "standard output");
    fatalWriters[0] = writer;
    return writer;
  }();
  static StandardStream* const error = [] {
    auto* writer = new StandardStream(STDERR_FILENO, "standard error");
    fatalWriters[1] = writer;
    return writer;
  }();
  return stream == StdStream::Output ? *output : *error;
}

void EndStreamsAtExit() {
  EndStdStreamsInOrder();
}

// Turns readable when a stream's notice waits (StdStreamNoticeDescriptor).
int noticeEvents = -1;

// The fatal end's state: 0 not begun, 1 passing on, 2 done.
std::atomic<int> fatalPassOn{0};

}  // namespace

int WriteWithoutBlocking(int fd, std::string_view text, size_t* sent) {
  size_t went = 0;
  int result = 0;
  while (went < text.size()) {
    const ssize_t n = WriteSome(fd, text.substr(went));
    if (n > 0) {
      went += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      result = EIO;
      break;
    }
    if (errno != EINTR) {
      result = errno;  // EWOULDBLOCK is EAGAIN on Linux
      break;
    }
  }
  if (sent) *sent = went;
  return result;
}

size_t RelayChunk(const char* data, size_t size, bool partialToo) {
  const size_t window = size < PIPE_BUF ? size : PIPE_BUF;
  for (size_t end = window; end > 0; --end)
    if (data[end - 1] == '\n') return end;
  if (size >= PIPE_BUF) return PIPE_BUF;
  return partialToo ? size : 0;
}

StandardStream::StandardStream(int fd, const char* name) : fd_(fd), name_(name) {}

StandardStream::~StandardStream() {
  if (!relayed_) return;
  // The last write end goes: the relay reads the pipe's end, passes on the rest, and its
  // thread ends.
  ::close(fd_);
  relay_.join();
  if (turn_) {
    turn_->Release(this);
    turn_->Forget(wake_);
  }
  if (wake_ >= 0) ::close(wake_);
  ::close(relayRead_);
  if (outOwn_) ::close(out_);
  ::close(real_);
}

bool StandardStream::StartRelay() {
  if (relayed_) return true;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  const int real = ::fcntl(fd_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (real < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  // The relay writes without waiting in the write, so that it reads its pipe meanwhile and a
  // fatal end is never held up by it.  The launcher's description keeps its flags (the
  // launcher may share it and rely on them): a socket is asked per call, a pipe or a terminal
  // is opened again as a description of the relay's own; anything else is polled before each
  // write of at most PIPE_BUF bytes.
  struct stat st {};
  ::fstat(real, &st);
  out_ = real;
  outSocket_ = S_ISSOCK(st.st_mode);
  outOwn_ = false;
  if (S_ISFIFO(st.st_mode) || ::isatty(real)) {
    const std::string path = "/proc/self/fd/" + std::to_string(real);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own >= 0) {
      out_ = own;
      outOwn_ = true;
    }
  }
  real_ = real;
  relayRead_ = ends[0];
  // Both streams may reach one terminal, pipe or socket (`>log 2>&1`, a terminal): they then
  // share its turn, so that a line one relay wrote in part is finished before the other writes.
  StreamIdentity identity;
  if (IdentifyStream(real, &identity)) turn_ = TurnOf(identity);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  hold_.reset(new (std::nothrow) char[kHoldBytes]);
  if (hold_) {
    try {
      relay_ = std::thread([this] { Relay(); });
    } catch (const std::system_error&) {
    }
  }
  if (!relay_.joinable()) {
    ::close(ends[0]);
    ::close(ends[1]);
    if (outOwn_) ::close(out_);
    ::close(real);
    if (wake_ >= 0) ::close(wake_);
    turn_.reset();
    real_ = relayRead_ = out_ = wake_ = -1;
    outOwn_ = false;
    hold_.reset();
    return false;
  }
  // From here on whatever is written to `fd_`, by anyone, goes through the pipe.  The write
  // end is the relay's own description, non-blocking: a library's write to a full pipe fails
  // at once instead of holding up its thread.
  ::dup2(ends[1], fd_);
  ::close(ends[1]);
  relayed_ = true;
  return true;
}

bool StandardStream::StartWork() {
  int expected = kNobody;
  if (!worker_.compare_exchange_strong(expected, kRelayThread)) return false;
  relayBusy_ = true;
  return true;
}

void StandardStream::PauseWork() {
  relayBusy_ = holdEnd_ > holdStart_ || dropped_ > 0;
  worker_.store(kNobody);
}

size_t StandardStream::LostCountLine(char* to, size_t room, uint64_t lost, bool atExit) const {
  // Built by hand: the fatal end may not allocate.
  size_t at = 0;
  const auto put = [&](const char* text, size_t size) {
    for (size_t i = 0; i < size && at < room; ++i) to[at++] = text[i];
  };
  static constexpr char kStart[] = "zebl-display: ";
  static constexpr char kMiddle[] = " took nothing for a while: ";
  static constexpr char kMiddleAtExit[] = ": ";
  put(kStart, sizeof kStart - 1);
  put(name_.data(), name_.size());
  if (atExit)
    put(kMiddleAtExit, sizeof kMiddleAtExit - 1);
  else
    put(kMiddle, sizeof kMiddle - 1);
  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + lost % 10);
    lost /= 10;
  } while (lost > 0);
  const bool one = count == 1 && digits[0] == '1';
  while (count > 0) put(&digits[--count], 1);
  static constexpr char kLine[] = " line lost";
  static constexpr char kLines[] = " lines lost";
  static constexpr char kAtExit[] = " at exit";
  if (one)
    put(kLine, sizeof kLine - 1);
  else
    put(kLines, sizeof kLines - 1);
  if (atExit) put(kAtExit, sizeof kAtExit - 1);
  put("\n", 1);
  return at;
}

// ---- The writers' side ----

bool StandardStream::Write(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (givenUp_) return false;
  if (text.empty()) return true;
  if (relayed_) {
    // While lines the pipe had no room for wait for the relay to take their count, a line
    // that follows them joins them: the count stands where they were lost, before it.
    if (lost_ == 0) {
      size_t sent = 0;
      if (WriteWithoutBlocking(fd_, text, &sent) == 0) return true;
      cut_ = sent > 0;
    }
    ++lost_;
    Wake(wake_);
    return false;
  }
  if (!SayLostLocked()) {
    // Still full: this line too is lost, and the count goes on.
    if (!givenUp_) ++lost_;
    return false;
  }
  size_t sent = 0;
  const int error = WriteWithoutBlocking(fd_, text, &sent);
  if (error == 0) return true;
  if (error != EAGAIN) {
    GiveUpLocked(error);
    return false;
  }
  ++lost_;
  cut_ = sent > 0;
  return false;
}

bool StandardStream::SayLostLocked() {
  if (lost_ == 0) return true;
  char said[256];
  size_t size = 0;
  if (cut_) said[size++] = '\n';
  size += LostCountLine(said + size, sizeof said - size, lost_);
  size_t sent = 0;
  const int error = WriteWithoutBlocking(fd_, std::string_view(said, size), &sent);
  if (error == 0) {
    lost_ = 0;
    cut_ = false;
    return true;
  }
  if (error != EAGAIN) GiveUpLocked(error);
  cut_ = cut_ || sent > 0;
  return false;
}

void StandardStream::GiveUp(int error) {
  std::lock_guard lock(mutex_);
  GiveUpLocked(error);
}

void StandardStream::GiveUpLocked(int error) {
  if (givenUp_) return;
  // The notice first: whoever sees the stream given up (unlocked, from another thread) also
  // sees its notice waiting.  The display's log entries go on in the log; what only this
  // stream carried (Qt's lines, libraries') is lost from now on.
  notice_ = name_ + " given up (" + FailureText(error) +
            "): nothing more goes to it; the log goes on, Qt's and libraries' lines are lost";
  noticeWaiting_ = true;
  givenUp_ = true;
  if (noticeWake_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(noticeWake_, &one, sizeof one);
  }
}

// ---- The relay: reading the pipe into the hold ----

bool StandardStream::ReadPipe() {
  for (;;) {
    const ssize_t n = ::read(relayRead_, scratch_, sizeof scratch_);
    if (n == 0) return false;  // every write end has gone: only when a test's writer ends
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN;
    }
    if (givenUp_) continue;
    const char* from = scratch_;
    size_t left = static_cast<size_t>(n);
    const int64_t now = NowNs();
    while (left > 0) {
      if (HeldLineDropping()) {
        const auto* end = static_cast<const char*>(std::memchr(from, '\n', left));
        const size_t upTo = end ? static_cast<size_t>(end + 1 - from) : left;
        from += upTo;
        left -= upTo;
        if (end) DroppedLineEnded();
        continue;
      }
      // At a line's start the count of the lines dropped before it comes first, where they
      // were lost; with no room for the count, this line is lost as well.
      HoldLostCount();
      CompactHold();
      const size_t room = kHoldBytes - holdEnd_;
      if (room == 0 || (dropped_ > 0 && CountMayFollowHold())) {
        StartDrop();
        continue;
      }
      size_t taken = left < room ? left : room;
      if (dropped_ > 0) {
        // The rest of the line the hold ends in, and then the count.
        const auto* end = static_cast<const char*>(std::memchr(from, '\n', taken));
        if (end) taken = static_cast<size_t>(end + 1 - from);
      }
      const bool linesEnd = std::memchr(from, '\n', taken) != nullptr;
      if (line_ == HeldLine::kEnded || linesEnd) partialSinceNs_ = now;
      std::memcpy(hold_.get() + holdEnd_, from, taken);
      holdEnd_ += taken;
      // The line the hold ends in now: ended, begun among these bytes (its start held), or
      // the one they continue.
      if (from[taken - 1] == '\n')
        line_ = HeldLine::kEnded;
      else if (line_ == HeldLine::kEnded || linesEnd)
        line_ = HeldLine::kOpen;
      from += taken;
      left -= taken;
    }
  }
}

bool StandardStream::TakeWritersLost(bool open) {
  std::lock_guard lock(mutex_);
  // What the writers put in the pipe came before the lines they lost (none writes while a
  // count waits): read first, the count then stands right after it.
  if (open) open = ReadPipe();
  const uint64_t lost = lost_.exchange(0);
  if (lost == 0 || givenUp_) return open;
  if (cut_) {
    // The last line they put in went in part: it ends there.
    cut_ = false;
    CutHeldLine();
  }
  dropped_ += lost;
  HoldLostCount();
  return open;
}

void StandardStream::CompactHold() {
  if (holdStart_ == 0) return;
  std::memmove(hold_.get(), hold_.get() + holdStart_, holdEnd_ - holdStart_);
  holdBase_ += holdStart_;
  holdEnd_ -= holdStart_;
  holdStart_ = 0;
}

void StandardStream::EmptyHold() {
  holdBase_ += holdEnd_;
  holdStart_ = holdEnd_ = 0;
  heldCounts_.clear();
}

void StandardStream::HoldLostCount() {
  // Only where a line ends (or after the head of a line that was cut), so that the count
  // never lands inside a line.
  if (dropped_ == 0 || !CountMayFollowHold()) return;
  char line[256];
  size_t size = 0;
  if (line_ != HeldLine::kEnded) line[size++] = '\n';  // after a cut line's head
  size += LostCountLine(line + size, sizeof line - size, dropped_);
  CompactHold();
  if (kHoldBytes - holdEnd_ < size) return;
  std::memcpy(hold_.get() + holdEnd_, line, size);
  holdEnd_ += size;
  heldCounts_.push_back({holdBase_ + holdEnd_, dropped_});
  dropped_ = 0;
  line_ = HeldLine::kEnded;
}

void StandardStream::StartDrop() {
  ++dropped_;
  if (line_ != HeldLine::kEnded) {
    // The line not ended at the hold's end goes with its rest, unless its head has gone
    // already: then it is cut, and the count says so on a line of its own.
    const bool startHeld = line_ == HeldLine::kOpen || line_ == HeldLine::kCut;
    size_t end = holdEnd_;
    while (end > holdStart_ && hold_[end - 1] != '\n') --end;
    if (end == holdStart_ && (holdStart_ == holdEnd_ || !startHeld)) {
      line_ = HeldLine::kCutDropping;
      return;
    }
    holdEnd_ = end;
  }
  line_ = HeldLine::kDropping;
}

bool StandardStream::HeldLineOpen() const {
  return line_ != HeldLine::kEnded && line_ != HeldLine::kDropping;
}

bool StandardStream::HeldLineDropping() const {
  return line_ == HeldLine::kDropping || line_ == HeldLine::kCutDropping;
}

bool StandardStream::CountMayFollowHold() const {
  return line_ == HeldLine::kEnded || line_ == HeldLine::kCut || line_ == HeldLine::kCutStartOut;
}

void StandardStream::DroppedLineEnded() {
  if (line_ == HeldLine::kDropping)
    line_ = HeldLine::kEnded;
  else if (line_ == HeldLine::kCutDropping)
    line_ = HeldLine::kCutStartOut;
}

void StandardStream::CutHeldLine() {
  switch (line_) {
    case HeldLine::kDropping:
      line_ = HeldLine::kEnded;  // what is held ends where the dropped line began
      break;
    case HeldLine::kOpen:
      line_ = HeldLine::kCut;
      break;
    case HeldLine::kOpenStartOut:
    case HeldLine::kCutDropping:
      line_ = HeldLine::kCutStartOut;
      break;
    case HeldLine::kEnded:
    case HeldLine::kCut:
    case HeldLine::kCutStartOut:
      break;
  }
}

// ---- The relay: passing on what it holds ----

ssize_t StandardStream::WriteOut(const char* data, size_t size) {
  if (outSocket_) return ::send(out_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (!outOwn_) {
    // The launcher's description, which may block: only when it polls writable, which a pipe
    // does while it has room for PIPE_BUF bytes.
    pollfd ready{out_, POLLOUT, 0};
    const int polled = ::poll(&ready, 1, 0);
    if (polled < 0) return -1;
    if (polled == 0 || !(ready.revents & (POLLOUT | POLLERR | POLLHUP))) {
      errno = EAGAIN;
      return -1;
    }
  }
  return ::write(out_, data, size);
}

StandardStream::PassOnResult StandardStream::PassOnHeld(int64_t endNs, bool open) {
  PassOnResult result;
  const EndStage stage = end_.stage.load(std::memory_order_relaxed);
  const bool counting = stage == EndStage::kCounting || stage == EndStage::kCountGoing;
  for (;;) {
    if (givenUp_) {
      EmptyHold();
      dropped_ = 0;
      line_ = HeldLine::kEnded;
      break;
    }
    const size_t held = holdEnd_ - holdStart_;
    if (held == 0) break;
    // At an end, a line not ended goes as it is.
    const bool partialToo = !open || endNs != 0 || NowNs() - partialSinceNs_ >= kPartialLineWaitNs;
    const size_t chunk = counting ? held : RelayChunk(hold_.get() + holdStart_, held, partialToo);
    if (chunk == 0) {
      result.partialWaits = true;
      break;
    }
    if (turn_ && !turn_->Take(this, wake_)) {
      result.waitForTurn = true;
      break;
    }
    const ssize_t n = WriteOut(hold_.get() + holdStart_, chunk);
    if (n > 0) {
      holdStart_ += static_cast<size_t>(n);
      outMidLine_ = hold_[holdStart_ - 1] != '\n';
      while (!heldCounts_.empty() && heldCounts_.front().end <= holdBase_ + holdStart_)
        heldCounts_.pop_front();
      result.wentSome = true;
      if (counting) continue;
      // A piece of a line went: the line the hold ends in may have begun on the stream.
      if (outMidLine_ && !std::memchr(hold_.get() + holdStart_, '\n', holdEnd_ - holdStart_)) {
        if (line_ == HeldLine::kOpen)
          line_ = HeldLine::kOpenStartOut;
        else if (line_ == HeldLine::kCut)
          line_ = HeldLine::kCutStartOut;
      }
      // Room again: the count of the lines lost meanwhile goes at the hold's end.
      if (dropped_ > 0) HoldLostCount();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      result.waitForRoom = true;
      break;
    }
    GiveUp(n == 0 ? EIO : errno);
  }
  // The stream's turn is kept only while a line of this relay's stands on it in part and
  // its rest is held: a line whose rest has not come (a prompt) may be cut.
  if (turn_ && (givenUp_ || !outMidLine_ || holdEnd_ == holdStart_)) turn_->Release(this);
  if (holdStart_ == holdEnd_) EmptyHold();
  return result;
}

void StandardStream::Relay() {
  // The thread takes no signals: termination signals are the GUI thread's, and a broken pipe
  // is an error code.  Blocked here rather than around its creation, so the creating thread's
  // mask never changes, not even for a moment (a launcher that watches it would take a
  // signal held back then as one the program handles).  Before this line, a signal does what
  // it does to a program that has not started: the relays start before main.
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
  // A fault is not held back: a stack overflow here still runs the fatal handler.
  UseOwnSignalStack();
  bool open = true;
  for (;;) {
    if (!StartWork()) {
      // The fatal end has the hold and the pipe: this thread waits for the process's end.
      for (;;) SleepMs(-1);
    }
    const int64_t endNs = end_.deadlineNs.load();
    switch (end_.stage.load(std::memory_order_relaxed)) {
      case EndStage::kPassing:
        if (open) open = ReadPipe();
        // The count of the lines the pipe had no room for, placed as soon as the relay is
        // back (the writer wakes it) and said whether or not another line comes.
        if (lost_ > 0) open = TakeWritersLost(open);
        break;
      case EndStage::kCounting:
        if (open) open = CountPipeAtEnd();
        break;
      case EndStage::kCountGoing:
        break;  // its number is fixed: the pipe waits behind it
      case EndStage::kSaid:
        if (open) open = DiscardPipe();
        break;
    }
    const PassOnResult passed = PassOnHeld(endNs, open);
    const bool waitForRoom = passed.waitForRoom, waitForTurn = passed.waitForTurn;
    if (endNs != 0 && StepOrderlyEnd(passed)) {
      PauseWork();
      continue;
    }
    if (!open && !waitForRoom && !waitForTurn && (holdEnd_ == 0 || givenUp_)) {
      if (dropped_ > 0 && !givenUp_) {
        // No more bytes come: the line the hold ends in ends here, and the count follows.
        CutHeldLine();
        HoldLostCount();
        PauseWork();
        continue;
      }
      if (turn_) turn_->Release(this);
      PauseWork();
      return;
    }
    // Wait for bytes in the pipe, room in the stream, the other relay's turn to end, the end
    // of a line's wait, or an orderly end's next step.  A descriptor not waited on is left out:
    // a pipe whose writers or reader are gone would report that at every call.
    const bool pipeWaitsBehindCount =
        end_.stage.load(std::memory_order_relaxed) == EndStage::kCountGoing;
    pollfd waits[3] = {{open && !pipeWaitsBehindCount ? relayRead_ : -1, POLLIN, 0},
                       {waitForRoom ? out_ : -1, POLLOUT, 0},
                       {wake_, POLLIN, 0}};
    int64_t timeoutNs = -1;
    const auto until = [&timeoutNs](int64_t leftNs) {
      leftNs = std::max<int64_t>(leftNs, 0);
      if (timeoutNs < 0 || leftNs < timeoutNs) timeoutNs = leftNs;
    };
    if (passed.partialWaits && !waitForRoom) until(partialSinceNs_ + kPartialLineWaitNs - NowNs());
    if (endNs != 0 && !EndStepsOver() && (waitForRoom || waitForTurn))
      until(NextEndStepNs() - NowNs());
    // Without an eventfd, the other relay's turn and an orderly end are looked for often.
    if (wake_ < 0 && (waitForRoom || waitForTurn)) until(10'000'000);
    const int timeoutMs = timeoutNs < 0 ? -1 : static_cast<int>(timeoutNs / 1'000'000) + 1;
    PauseWork();
    ::poll(waits, 3, timeoutMs);
    if (waits[2].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
    }
  }
}

// ---- The relay: the orderly end ----

void StandardStream::BeginOrderlyEnd(int64_t deadlineNs) {
  if (!relayed_) return;
  const int64_t left = std::max<int64_t>(deadlineNs - NowNs(), 0);
  end_.countFromNs = deadlineNs - std::min(kCountReserveNs, left * 3 / 10);
  end_.countOutOfTime = false;
  end_.deadlineNs = deadlineNs;
  Wake(wake_);
}

bool StandardStream::AwaitOrderlyEnd() {
  if (!relayed_) {
    // A stream written directly says its count now, if it takes it.
    std::lock_guard lock(mutex_);
    return givenUp_ || SayLostLocked();
  }
  // A little past the deadline: the relays may wait for each other's line to end.
  const int64_t limitNs = end_.deadlineNs.load() + kTurnGraceNs + 10'000'000;
  for (;;) {
    if (end_.stage == EndStage::kSaid) return true;
    int unread = 0;
    if (::ioctl(relayRead_, FIONREAD, &unread) != 0) return false;
    if (unread == 0 && !relayBusy_ && lost_ == 0) return true;
    if (end_.countOutOfTime || NowNs() >= limitNs) return false;
    SleepMs(1);
  }
}

bool StandardStream::EndStepsOver() const {
  return end_.stage.load(std::memory_order_relaxed) == EndStage::kSaid || end_.countOutOfTime;
}

int64_t StandardStream::NextEndStepNs() const {
  if (end_.stage.load(std::memory_order_relaxed) == EndStage::kPassing)
    return end_.countFromNs.load();
  const int64_t endNs = end_.deadlineNs.load();
  return NowNs() < endNs ? endNs : endNs + kTurnGraceNs;
}

bool StandardStream::StepOrderlyEnd(const PassOnResult& passed) {
  // The one place the end's stage moves, and only onward.
  const EndStage stage = end_.stage.load(std::memory_order_relaxed);
  if (stage == EndStage::kCounting || stage == EndStage::kCountGoing) {
    // All of the count went (or the stream was given up): it is the stream's last line.  Part
    // of it went: its number is fixed.
    if (holdStart_ == holdEnd_)
      end_.stage = EndStage::kSaid;
    else if (passed.wentSome && stage == EndStage::kCounting)
      end_.stage = EndStage::kCountGoing;
  }
  if (EndStepsOver() || !(passed.waitForRoom || passed.waitForTurn)) return false;
  const int64_t now = NowNs();
  if (stage == EndStage::kPassing) {
    if (now < end_.countFromNs.load()) return false;
    StartCountAtEnd();
    end_.stage = EndStage::kCounting;
    return true;
  }
  const int64_t endNs = end_.deadlineNs.load();
  if (now < endNs) return false;
  if (passed.waitForRoom && !end_.grew) {
    end_.grew = true;
    if (MakeRoomForCount()) return true;
  }
  // The count cannot go: what the relay holds stays, in case room comes before the end.
  if (passed.waitForRoom || now >= endNs + kTurnGraceNs) end_.countOutOfTime = true;
  return false;
}

void StandardStream::StartCountAtEnd() {
  // What the hold has not passed on (the rest of a line that went out in part and a line not
  // ended among it too), each count line held standing for the lines it counts, and the
  // lines dropped before; then what the writers could not put in the pipe.  The rest of a
  // line being dropped is counted already.
  end_.lost = dropped_;
  end_.lineOpen = false;
  CountLinesAtEnd(hold_.get() + holdStart_, holdEnd_ - holdStart_);
  for (const HeldCount& count : heldCounts_) end_.lost += count.lines - 1;
  if (HeldLineDropping()) end_.lineOpen = true;
  dropped_ = 0;
  line_ = HeldLine::kEnded;
  {
    std::lock_guard lock(mutex_);
    end_.lost += lost_.exchange(0);
    cut_ = false;
  }
  HoldCountAtEnd();
}

void StandardStream::CountLinesAtEnd(const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (!end_.lineOpen) ++end_.lost;
    end_.lineOpen = data[i] != '\n';
  }
}

void StandardStream::HoldCountAtEnd() {
  EmptyHold();
  // On a line of its own: after a line of this relay's that went out in part.
  if (outMidLine_) hold_[holdEnd_++] = '\n';
  holdEnd_ += LostCountLine(hold_.get() + holdEnd_, 256, end_.lost, true);
}

bool StandardStream::CountPipeAtEnd() {
  bool open = true;
  for (;;) {
    const ssize_t n = ::read(relayRead_, scratch_, sizeof scratch_);
    if (n == 0) {
      open = false;
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      open = errno == EAGAIN;
      break;
    }
    if (!givenUp_) CountLinesAtEnd(scratch_, static_cast<size_t>(n));
  }
  {
    std::lock_guard lock(mutex_);
    end_.lost += lost_.exchange(0);
    cut_ = false;
  }
  HoldCountAtEnd();
  return open;
}

bool StandardStream::DiscardPipe() {
  lost_ = 0;
  for (;;) {
    const ssize_t n = ::read(relayRead_, scratch_, sizeof scratch_);
    if (n == 0) return false;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN;
  }
}

bool StandardStream::MakeRoomForCount() {
  // A pipe's size is the pipe's, not a flag of anyone's description; one step (twice the
  // size) is ample for a line, and within what the system lets a user have.
  struct stat st {};
  if (::fstat(out_, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  const int size = ::fcntl(out_, F_GETPIPE_SZ);
  return size > 0 && ::fcntl(out_, F_SETPIPE_SZ, size * 2) > size;
}

// ---- The fatal end ----

void StandardStream::PassOnBeforeFatalEnd(int64_t deadlineNs) {
  if (!relayed_) return;
  // The hold and the pipe are the relay thread's while it works on them (a write of at most
  // PIPE_BUF bytes that does not wait, a read): taken as soon as it pauses, and kept.
  int expected = kNobody;
  while (!worker_.compare_exchange_strong(expected, kFatalEnd)) {
    if (expected == kFatalEnd || NowNs() >= deadlineNs) return;
    expected = kNobody;
    SleepMs(1);
  }
  // Writes all of `size` bytes, waiting for room until the deadline.
  // Looks at the deadline on every pass: writers that keep the pipe full never let it run dry.
  const auto pass = [&](const char* data, size_t size) {
    while (size > 0) {
      if (NowNs() >= deadlineNs) return false;
      const ssize_t n = WriteOut(data, size);
      if (n > 0) {
        data += n;
        size -= static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno != EAGAIN) return false;
      const int64_t left = deadlineNs - NowNs();
      if (left <= 0) return false;
      pollfd room{out_, POLLOUT, 0};
      ::poll(&room, 1, static_cast<int>(left / 1'000'000) + 1);
    }
    return true;
  };
  const auto passCount = [&](uint64_t lost, bool cut) {
    char line[256];
    size_t size = 0;
    if (cut) line[size++] = '\n';
    size += LostCountLine(line + size, sizeof line - size, lost);
    return pass(line, size);
  };
  // Whether the stream is inside a line: the last byte passed on did not end one.
  bool open = holdEnd_ == holdStart_ && HeldLineOpen();
  for (;;) {
    if (givenUp_) return;
    // What the relay holds, the line not ended yet too.
    while (holdEnd_ > holdStart_) {
      const size_t chunk = RelayChunk(hold_.get() + holdStart_, holdEnd_ - holdStart_, true);
      if (!pass(hold_.get() + holdStart_, chunk)) return;
      holdStart_ += chunk;
      open = hold_[holdStart_ - 1] != '\n';
    }
    holdStart_ = holdEnd_ = 0;
    if (NowNs() >= deadlineNs) return;
    // Then what waits in the pipe.
    ssize_t n;
    while ((n = ::read(relayRead_, hold_.get(), kHoldBytes)) < 0 && errno == EINTR) {
    }
    if (n <= 0) break;
    size_t from = 0;
    if (HeldLineDropping()) {
      while (from < static_cast<size_t>(n) && hold_[from] != '\n') ++from;
      if (from < static_cast<size_t>(n)) {
        ++from;
        DroppedLineEnded();
      }
    }
    holdStart_ = from;
    holdEnd_ = static_cast<size_t>(n);
  }
  // The counts last, on a line of their own: there is no time to place them better.
  if (dropped_ > 0 && !passCount(dropped_, open)) return;
  if (dropped_ > 0) open = false;
  if (lost_ > 0) passCount(lost_, open);
}

std::string StandardStream::TakeNotice() {
  std::lock_guard lock(mutex_);
  noticeWaiting_ = false;
  return std::exchange(notice_, {});
}

void SecureStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, as every lower one is open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  struct sigaction action {};
  action.sa_handler = IgnoreBrokenPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGPIPE, &action, nullptr);
  if (noticeEvents < 0) noticeEvents = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  for (StdStream stream : {StdStream::Output, StdStream::Error}) {
    StandardStream& writer = WriterOf(stream);
    writer.SetNoticeWake(noticeEvents);
    if (CouldBlock(stream == StdStream::Output ? STDOUT_FILENO : STDERR_FILENO))
      writer.StartRelay();
  }
  std::atexit(EndStreamsAtExit);
}

void WriteStdStream(StdStream stream, std::string_view text) {
  WriterOf(stream).Write(text);
}

void EndStdStreamsInOrder(int boundMs) {
  // Both at once, within one bound: they may share one reader.
  const int64_t deadline = NowNs() + static_cast<int64_t>(boundMs) * 1'000'000;
  WriterOf(StdStream::Output).BeginOrderlyEnd(deadline);
  WriterOf(StdStream::Error).BeginOrderlyEnd(deadline);
  WriterOf(StdStream::Output).AwaitOrderlyEnd();
  WriterOf(StdStream::Error).AwaitOrderlyEnd();
}

void PassOnStdStreamsBeforeFatalEnd(int boundMs) {
  // Nothing else runs on this thread meanwhile, as in the fatal signal's handler (a
  // sanitizer's death calls this outside one); a fault of the pass-on itself, held back, ends
  // the process at once.
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  const int64_t deadline = NowNs() + static_cast<int64_t>(boundMs) * 1'000'000;
  int expected = 0;
  if (!fatalPassOn.compare_exchange_strong(expected, 1)) {
    // Another thread passes on (or has): its end comes within its bound.
    while (fatalPassOn.load() != 2 && NowNs() < deadline) SleepMs(1);
    return;
  }
  for (std::atomic<StandardStream*>& writer : fatalWriters)
    if (StandardStream* w = writer.load()) w->PassOnBeforeFatalEnd(deadline);
  fatalPassOn = 2;
}

int StdStreamForChildren(StdStream stream) {
  return WriterOf(stream).ForChildren();
}

bool StdStreamNoticeWaiting() {
  return WriterOf(StdStream::Output).NoticeWaiting() || WriterOf(StdStream::Error).NoticeWaiting();
}

std::string TakeStdStreamNotice() {
  for (StdStream stream : {StdStream::Output, StdStream::Error}) {
    StandardStream& writer = WriterOf(stream);
    if (writer.NoticeWaiting()) return writer.TakeNotice();
  }
  return {};
}

int StdStreamNoticeDescriptor() {
  return noticeEvents;
}

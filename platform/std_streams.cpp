#include "platform/std_streams.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEBL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEBL_SANITIZED 1
#endif
#ifdef ZEBL_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Nothing to do: the write that met a gone reader gets EPIPE.  A handler rather than SIG_IGN,
// so the programs the display starts get the default back at exec.
void IgnoreBrokenPipe(int) {}

// The reason of a failed write in words, for the one line that says the stream was given up.
std::string FailureText(int error) {
  if (error == EPIPE) return "its reader has ended";
  if (error == EIO) return "it took nothing";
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

// Writes all of `text` to `fd`, waiting as long as the stream takes to take it: the relay's
// step.  0 when all went, else the write's error.
int WriteBlocking(int fd, const char* data, size_t size) {
  const bool socket = IsSocket(fd);
  while (size > 0) {
    const ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return errno;
    // Someone made the stream non-blocking again: wait for room instead.
    pollfd ready{fd, POLLOUT, 0};
    ::poll(&ready, 1, -1);
  }
  return 0;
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

// Both streams, made on first use; never destroyed (their relays may wait on a stalled stream
// until the process ends).
StandardStream& WriterOf(StdStream stream) {
  static StandardStream* const output = new StandardStream(STDOUT_FILENO, "standard output");
  static StandardStream* const error = new StandardStream(STDERR_FILENO, "standard error");
  return stream == StdStream::Output ? *output : *error;
}

void FlushAtExit() {
  FlushStdStreams();
}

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

StandardStream::StandardStream(int fd, const char* name) : fd_(fd), name_(name) {}

StandardStream::~StandardStream() {
  if (!relayed_) return;
  // The last write end goes: the relay reads the pipe's end, and its thread ends.
  ::close(fd_);
  relay_.join();
  ::close(relayRead_);
  ::close(real_);
}

bool StandardStream::StartRelay() {
  if (relayed_) return true;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  const int real = ::fcntl(fd_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (real < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  // The relay and the programs the display starts wait on the stream: it is blocking for them.
  // (It is the launcher's own description, so this is how a launcher expects to hand it out.)
  const int flags = ::fcntl(real, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(real, F_SETFL, flags & ~O_NONBLOCK);
  ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  real_ = real;
  relayRead_ = ends[0];
  try {
    relay_ = std::thread([this] { Relay(); });
  } catch (const std::system_error&) {
  }
  if (!relay_.joinable()) {
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(real);
    real_ = relayRead_ = -1;
    return false;
  }
  // From here on whatever is written to `fd_`, by anyone, goes through the pipe.
  ::dup2(ends[1], fd_);
  ::close(ends[1]);
  relayed_ = true;
  return true;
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
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    pollfd readable{relayRead_, POLLIN, 0};
    if (::poll(&readable, 1, -1) < 0) continue;  // EINTR
    // Set before the read: a flush that sees the pipe empty also sees the bytes held here.
    relayHolds_ = true;
    const ssize_t n = ::read(relayRead_, buffer.data(), buffer.size());
    if (n <= 0) {
      relayHolds_ = false;
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      break;  // every write end has gone: only when a test's writer ends
    }
    if (!givenUp_) {
      const int error = WriteBlocking(real_, buffer.data(), static_cast<size_t>(n));
      if (error != 0) GiveUp(error);
    }
    relayMoved_ += static_cast<uint64_t>(n);
    relayHolds_ = false;
  }
}

void StandardStream::GiveUp(int error) {
  std::lock_guard lock(mutex_);
  GiveUpLocked(error);
}

void StandardStream::GiveUpLocked(int error) {
  if (givenUp_) return;
  // The notice first: whoever sees the stream given up (unlocked, from another thread) also
  // sees its notice waiting.
  notice_ = name_ + " given up (" + FailureText(error) + "): its lines go on in the log only";
  noticeWaiting_ = true;
  givenUp_ = true;
}

bool StandardStream::Write(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (givenUp_) return false;
  if (text.empty()) return true;
  // Sends `bytes`; false, with the line counted as lost (or the stream given up), when not
  // all of it went.
  const auto put = [this](std::string_view bytes) {
    size_t sent = 0;
    const int error = WriteWithoutBlocking(fd_, bytes, &sent);
    if (error == 0) return true;
    // A relay's pipe never ends while the relay reads it: only a stream written directly ends.
    if (error != EAGAIN && !relayed_) {
      GiveUpLocked(error);
      return false;
    }
    ++lost_;
    cut_ = cut_ || sent > 0;
    return false;
  };
  if (lost_ > 0) {
    const std::string said = std::string(cut_ ? "\n" : "") + "zebl-display: " + name_ +
                             " took nothing for a while: " + std::to_string(lost_) +
                             (lost_ == 1 ? " line" : " lines") + " lost\n";
    const uint64_t lost = lost_;
    const bool cut = cut_;
    lost_ = 0;
    cut_ = false;
    if (!put(said)) {
      // Still full: this line too is lost, and the count goes on.
      lost_ += lost;
      cut_ = cut_ || cut;
      return false;
    }
  }
  return put(text);
}

bool StandardStream::Flush(int stallMs, int boundMs) {
  if (!relayed_) return true;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto progressAt = start;
  uint64_t moved = relayMoved_;
  for (;;) {
    int unread = 0;
    if (::ioctl(relayRead_, FIONREAD, &unread) != 0) return false;
    if (unread == 0 && !relayHolds_) return true;
    const auto now = Clock::now();
    if (relayMoved_ != moved) {
      moved = relayMoved_;
      progressAt = now;
    }
    if (now - progressAt > std::chrono::milliseconds(stallMs) ||
        now - start > std::chrono::milliseconds(boundMs))
      return false;
    ::usleep(1000);
  }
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
  for (StdStream stream : {StdStream::Output, StdStream::Error}) {
    StandardStream& writer = WriterOf(stream);
    if (CouldBlock(stream == StdStream::Output ? STDOUT_FILENO : STDERR_FILENO))
      writer.StartRelay();
  }
#ifdef ZEBL_SANITIZED
  __sanitizer_set_report_fd(
      reinterpret_cast<void*>(static_cast<uintptr_t>(StdStreamForChildren(StdStream::Error))));
#endif
  std::atexit(FlushAtExit);
}

void WriteStdStream(StdStream stream, std::string_view text) {
  WriterOf(stream).Write(text);
}

void FlushStdStreams(int boundMs) {
  constexpr int kStallMs = 50;
  WriterOf(StdStream::Output).Flush(kStallMs, boundMs);
  WriterOf(StdStream::Error).Flush(kStallMs, boundMs);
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

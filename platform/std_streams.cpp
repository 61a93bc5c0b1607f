#include "platform/std_streams.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct StreamState {
  int fd;
  const char* name;
  bool givenUp = false;
  std::string notice;  // the line about its end, until taken
};

std::mutex stdStreamMutex;
StreamState stdStreams[] = {{STDOUT_FILENO, "standard output", false, {}},
                            {STDERR_FILENO, "standard error", false, {}}};
std::atomic<bool> stdStreamNoticeWaiting{false};

StreamState& StateOf(StdStream stream) {
  return stdStreams[stream == StdStream::Output ? 0 : 1];
}

// Nothing to do: the write that met a gone reader gets EPIPE.  A handler rather than SIG_IGN,
// so the programs the display starts get the default back at exec.
void IgnoreBrokenPipe(int) {}

// Descriptor `fd` as a description of the program's own, in non-blocking mode, when it is a
// pipe or a terminal (a file never blocks; a socket is written with MSG_DONTWAIT, and cannot be
// opened anew).  A pipe whose reader has gone cannot be opened: it stays as it is and its first
// write fails.
void MakeNonBlocking(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own < 0) return;
  ::dup2(own, fd);  // the standard descriptor itself stays open across exec, as it was
  ::close(own);
}

// The reason of a failed write in words, for the one line that says the stream was given up.
std::string FailureText(int error) {
  if (error == EAGAIN) return "it is full: nobody reads it";
  if (error == EPIPE) return "its reader has ended";
  if (error == EIO) return "it took nothing";
  return std::strerror(error);
}

// Writes what it can of `text` at once; the count written, or -1 with errno set.  A stream
// that is not ready takes nothing (EAGAIN) even where the descriptor could not be made
// non-blocking: at most PIPE_BUF bytes go after each poll, which a pipe that polls writable
// takes whole.
ssize_t WriteSome(int fd, std::string_view text) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode))
    return ::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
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

}  // namespace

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
  MakeNonBlocking(STDOUT_FILENO);
  MakeNonBlocking(STDERR_FILENO);
}

int WriteWithoutBlocking(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = WriteSome(fd, text);
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return EIO;
    if (errno != EINTR) return errno;  // EWOULDBLOCK is EAGAIN on Linux
  }
  return 0;
}

void WriteStdStream(StdStream stream, std::string_view text) {
  std::lock_guard lock(stdStreamMutex);
  StreamState& state = StateOf(stream);
  if (state.givenUp) return;
  const int error = WriteWithoutBlocking(state.fd, text);
  if (error == 0) return;
  state.givenUp = true;
  state.notice = std::string(state.name) + " given up (" + FailureText(error) +
                 "): its lines go on in the log only";
  stdStreamNoticeWaiting = true;
}

bool StdStreamNoticeWaiting() {
  return stdStreamNoticeWaiting.load(std::memory_order_relaxed);
}

std::string TakeStdStreamNotice() {
  if (!StdStreamNoticeWaiting()) return {};
  std::lock_guard lock(stdStreamMutex);
  std::string notice;
  for (StreamState& state : stdStreams) {
    if (state.notice.empty()) continue;
    notice = std::move(state.notice);
    state.notice.clear();
    break;
  }
  bool more = false;
  for (const StreamState& state : stdStreams) more = more || !state.notice.empty();
  stdStreamNoticeWaiting = more;
  return notice;
}

// The writer of the standard streams on each kind of descriptor a launcher may hand out: it
// writes everything where the reader takes it, and stops at once, without blocking and without
// a signal, where the reader is gone or takes nothing more.
#include "platform/std_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

namespace {

// Two ends: the writer's and the reader's (-1 once closed).
struct Ends {
  int write = -1;
  int read = -1;
  void Close() {
    for (int* fd : {&write, &read}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
};

// Fills the pipe or socket behind `fd` until it takes no more, through a non-blocking
// description of its own for a pipe (the writer's end stays blocking) and MSG_DONTWAIT for a
// socket.
bool Fill(int fd, bool socket) {
  const std::string chunk(4096, 'x');
  if (socket) {
    while (::send(fd, chunk.data(), chunk.size(), MSG_DONTWAIT) > 0) {
    }
    return errno == EAGAIN;
  }
  const int own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK);
  if (own < 0) return false;
  while (::write(own, chunk.data(), chunk.size()) > 0) {
  }
  const bool full = errno == EAGAIN;
  ::close(own);
  return full;
}

struct WriterCase {
  const char* name;
  enum class Kind { Pipe, Socket, DevNull } kind;
  enum class Reader { Reads, Full, Gone } reader;
  size_t bytes;  // the text's length
  int result;    // what the writer returns
};

void PrintTo(const WriterCase& c, std::ostream* os) {
  *os << c.name;
}

using Kind = WriterCase::Kind;
using Reader = WriterCase::Reader;

const WriterCase kWriterCases[] = {
    {"PipeTakesALine", Kind::Pipe, Reader::Reads, 80, 0},
    {"PipeTakesTextLongerThanAnAtomicWrite", Kind::Pipe, Reader::Reads, 3 * PIPE_BUF + 17, 0},
    {"FullPipeIsNotWaitedFor", Kind::Pipe, Reader::Full, 80, EAGAIN},
    {"PipeWhoseReaderEnded", Kind::Pipe, Reader::Gone, 80, EPIPE},
    {"SocketTakesALine", Kind::Socket, Reader::Reads, 80, 0},
    {"FullSocketIsNotWaitedFor", Kind::Socket, Reader::Full, 80, EAGAIN},
    {"SocketWhosePeerClosed", Kind::Socket, Reader::Gone, 80, EPIPE},
    {"DevNullTakesEverything", Kind::DevNull, Reader::Reads, 100000, 0},
};

class StdStreamWriter : public ::testing::TestWithParam<WriterCase> {
 protected:
  void SetUp() override {
    // A write to a pipe or socket without a reader raises SIGPIPE at the writing thread unless
    // asked not to: held back here and taken below, so this process lives and sees it.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved_), 0);
  }
  void TearDown() override {
    ends_.Close();
    TakePendingPipeSignal();
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  // Whether a SIGPIPE was pending; takes it.
  static bool TakePendingPipeSignal() {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    const timespec now{0, 0};
    return ::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE;
  }

  Ends ends_;
  sigset_t saved_{};
};

TEST_P(StdStreamWriter, WritesAllOrStopsAtOnce) {
  const WriterCase& c = GetParam();
  int fds[2];
  if (c.kind == Kind::Pipe) {
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ends_ = {fds[1], fds[0]};
  } else if (c.kind == Kind::Socket) {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ends_ = {fds[0], fds[1]};
  } else {
    ends_.write = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(ends_.write, 0);
  }
  if (c.reader == Reader::Full) {
    ASSERT_TRUE(Fill(ends_.write, c.kind == Kind::Socket));
  }
  if (c.reader == Reader::Gone) {
    ::close(ends_.read);
    ends_.read = -1;
  }
  std::string text(c.bytes, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);

  EXPECT_EQ(WriteWithoutBlocking(ends_.write, text), c.result);
  // A pipe's gone reader raises SIGPIPE whatever the call (the program makes it harmless once,
  // in SecureStandardStreams); a socket's is asked not to.
  if (c.kind == Kind::Socket) {
    EXPECT_FALSE(TakePendingPipeSignal()) << "a socket raised SIGPIPE";
  }
  if (c.result == 0 && ends_.read >= 0) {
    // Everything arrived, in order.
    std::string got(text.size(), '\0');
    size_t at = 0;
    while (at < got.size()) {
      const ssize_t n = ::read(ends_.read, got.data() + at, got.size() - at);
      ASSERT_GT(n, 0);
      at += static_cast<size_t>(n);
    }
    EXPECT_EQ(got, text);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StdStreamWriter, ::testing::ValuesIn(kWriterCases),
                         [](const ::testing::TestParamInfo<WriterCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

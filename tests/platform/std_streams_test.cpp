// The writer of the standard streams on each kind of descriptor a launcher may hand out: it
// writes everything where the reader takes it, and stops at once, without blocking and without
// a signal, where the reader is gone or takes nothing more.  A stream that stops taking bytes
// for a while loses lines, counted, and is used again when it reads again; one whose reader is
// gone is given up, once.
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
#include <memory>
#include <string>
#include <thread>

#include "poll_until.h"

namespace {

// The limit of a wait on the writer's relay thread, ms; it only keeps a broken build from
// hanging the run.
constexpr int kRelayWaitMs = 30000;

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

// A write to a pipe or socket without a reader raises SIGPIPE at the writing thread unless
// asked not to (the program makes it harmless once, in SecureStandardStreams): held back for
// each case and taken after it, so this process lives and sees it.
class PipeSignalHeld : public ::testing::Test {
 protected:
  void SetUp() override {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved_), 0);
  }
  void TearDown() override {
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

 private:
  sigset_t saved_{};
};

class StdStreamWriter : public PipeSignalHeld, public ::testing::WithParamInterface<WriterCase> {
 protected:
  void TearDown() override {
    ends_.Close();
    PipeSignalHeld::TearDown();
  }

  Ends ends_;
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

// A stream as a launcher hands it out, read by the test: a pipe or a unix stream socket.
enum class StreamKind { Pipe, Socket };

Ends MakeStream(StreamKind kind) {
  int fds[2] = {-1, -1};
  if (kind == StreamKind::Pipe) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    return {fds[1], fds[0]};
  }
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  return {fds[0], fds[1]};
}

// Line `i` of a burst: numbered, 100 bytes with its newline.
std::string BurstLine(int i) {
  std::string line = "line " + std::to_string(100000 + i).substr(1) + " ";
  line.resize(99, '.');
  return line + "\n";
}

struct StopCase {
  const char* name;
  StreamKind kind;
  bool relay;  // as the program's streams: a pipe of its own in front, and a thread
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

const StopCase kStopCases[] = {
    {"RelayedPipe", StreamKind::Pipe, true},
    {"RelayedSocket", StreamKind::Socket, true},
    {"DirectPipe", StreamKind::Pipe, false},
    {"DirectSocket", StreamKind::Socket, false},
};

class StdStreamStops : public ::testing::TestWithParam<StopCase> {};

// The stream's reader stops (it is full), a burst of lines comes, then the reader reads again.
TEST_P(StdStreamStops, LinesThatDoNotFitAreCountedAndTheStreamIsUsedAgain) {
  const StopCase& c = GetParam();
  constexpr int kLines = 4000;  // 400 kB: more than the stream and a relay hold
  Ends ends = MakeStream(c.kind);
  ASSERT_GE(ends.write, 0);
  ASSERT_TRUE(Fill(ends.write, c.kind == StreamKind::Socket));
  const int writerFd = ends.write;
  auto writer = std::make_unique<StandardStream>(writerFd, "test stream");
  if (c.relay) {
    ASSERT_TRUE(writer->StartRelay());
    ends.write = -1;  // the number is now the relay's pipe, which the writer closes
  }

  // Nothing of this waits on the stopped reader.
  int went = 0;
  for (int i = 0; i < kLines; ++i) went += writer->Write(BurstLine(i));
  EXPECT_LT(went, kLines);
  if (c.relay) {
    // A library's own write to the descriptor is refused at once, never waited for.
    const std::string library(PIPE_BUF, 'L');
    EXPECT_EQ(::write(writerFd, library.data(), library.size()), -1);
    EXPECT_EQ(errno, EAGAIN);
  }

  // The reader reads again, to the end.
  std::string got;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(ends.read, buffer, sizeof buffer)) > 0) got.append(buffer, n);
  });
  int tries = 0;
  // Every try that finds the stream still full is a line lost, which the check below counts.
  EXPECT_TRUE(test_wait::PollUntil(
      kRelayWaitMs,
      [&] {
        ++tries;
        return writer->Write("after the stop\n");
      },
      5));
  EXPECT_FALSE(writer->GivenUp());
  writer.reset();  // a relay passes on what it holds and closes the stream
  if (ends.write >= 0) ::close(std::exchange(ends.write, -1));
  reader.join();

  // What the stream held before the stop, then the lines that fit, in order and whole, with a
  // line wherever lines were lost that says how many (the relay may take a first share of the
  // burst before it meets the stop, so a gap may come early), and the line after the stop
  // last, after one for the burst's lost lines and the tries that found the stream full.
  const size_t first = got.find_first_not_of('x');
  ASSERT_NE(first, std::string::npos);
  const std::string notice = "zebl-display: test stream took nothing for a while: ";
  int next = 0;       // the burst line expected next, were none lost
  int delivered = 0;  // burst lines that arrived
  int said = 0;       // lost lines said since the last line that arrived
  size_t at = first;
  while (at < got.size()) {
    const size_t end = got.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a line cut off at the end";
    const std::string line = got.substr(at, end + 1 - at);
    at = end + 1;
    if (line.rfind(notice, 0) == 0) {
      said += std::stoi(line.substr(notice.size()));
      EXPECT_NE(line.find(" lost\n"), std::string::npos) << line;
      continue;
    }
    if (line == "after the stop\n") {
      EXPECT_EQ(at, got.size()) << "lines after the last";
      EXPECT_EQ(said, kLines - next + tries - 1) << "the last gap";
      next = -1;
      break;
    }
    const int number = std::stoi(line.substr(5));
    ASSERT_EQ(line, BurstLine(number));
    EXPECT_EQ(said, number - next) << "the gap before line " << number;
    said = 0;
    next = number + 1;
    ++delivered;
  }
  EXPECT_EQ(next, -1) << "the line after the stop did not come";
  EXPECT_EQ(delivered, went);
  if (c.relay) {
    EXPECT_GT(went, 0) << "the relay's pipe held nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StdStreamStops, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.name);
                         });

class StdStreamEnds : public PipeSignalHeld, public ::testing::WithParamInterface<StopCase> {};

// The reader is gone: the stream is given up at the first line that meets that, said once, and
// never written again.
TEST_P(StdStreamEnds, AStreamWhoseReaderIsGoneIsGivenUpOnce) {
  const StopCase& c = GetParam();
  Ends ends = MakeStream(c.kind);
  ASSERT_GE(ends.write, 0);
  auto writer = std::make_unique<StandardStream>(ends.write, "test stream");
  if (c.relay) {
    ASSERT_TRUE(writer->StartRelay());
    ends.write = -1;
  }
  ::close(std::exchange(ends.read, -1));
  EXPECT_FALSE(writer->NoticeWaiting());
  writer->Write("a line nobody reads\n");
  ASSERT_TRUE(test_wait::PollUntil(
      kRelayWaitMs, [&] { return writer->GivenUp(); }, 5));
  EXPECT_TRUE(writer->NoticeWaiting());
  EXPECT_EQ(writer->TakeNotice(),
            "test stream given up (its reader has ended): its lines go on in the log only");
  EXPECT_FALSE(writer->NoticeWaiting());
  EXPECT_FALSE(writer->Write("another line\n"));
  EXPECT_EQ(writer->TakeNotice(), "");
  writer.reset();
  ends.Close();
}

INSTANTIATE_TEST_SUITE_P(Rows, StdStreamEnds, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

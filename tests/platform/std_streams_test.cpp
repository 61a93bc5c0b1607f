// The writer of the standard streams on each kind of descriptor a launcher may hand out: it
// writes everything where the reader takes it, and stops at once, without blocking and without
// a signal, where the reader is gone or takes nothing more.  A stream that stops taking bytes
// for a while loses lines, counted, and is used again when it reads again; one whose reader is
// gone is given up, once.
#include "platform/std_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "poll_until.h"

namespace {

// The limit of a wait on the writer's relay thread, ms; it only keeps a broken build from
// hanging the run.
constexpr int kRelayWaitMs = 30000;

// The CLOCK_MONOTONIC time `ms` from now, as an orderly end's deadline, ns.
int64_t DeadlineIn(int ms) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec + int64_t{ms} * 1'000'000;
}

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
  // Written directly, the lines meet the full stream; a relay's pipe may take them all, and
  // the relay then drops what its hold has no room for.
  if (!c.relay) {
    EXPECT_LT(went, kLines);
  }
  if (c.relay) {
    // A library's own write to the descriptor is never waited for: the pipe's write end does
    // not block (the relay empties the pipe into its hold, dropping and counting what the
    // hold has no room for, so the write may also go).
    EXPECT_NE(::fcntl(writerFd, F_GETFL) & O_NONBLOCK, 0);
  }

  // The reader reads again, to the end.
  std::string got;
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(ends.read, buffer, sizeof buffer)) > 0) got.append(buffer, n);
  });
  // What was held is passed on and what was lost is said, with no line written meanwhile: the
  // program's own end, with all the time it needs (the reader keeps up, so nothing is counted
  // at exit and the stream goes on as before).
  // A stream written directly says its count when it takes it.
  writer->BeginOrderlyEnd(DeadlineIn(kRelayWaitMs));
  EXPECT_TRUE(test_wait::PollUntil(
      kRelayWaitMs, [&] { return writer->AwaitOrderlyEnd(); }, 5));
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
  if (c.relay) {
    // A line the pipe took may still find no room in the relay's hold: dropped there, and
    // counted among the lines said lost above.
    EXPECT_LE(delivered, went);
    EXPECT_GT(went, 0) << "the relay's pipe held nothing";
  } else {
    EXPECT_EQ(delivered, went);
  }
  EXPECT_LT(delivered, kLines) << "no line was lost: the stop did not stop anything";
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
            "test stream given up (its reader has ended): nothing more goes to it; the log goes "
            "on, Qt's and libraries' lines are lost");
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

// A notice that a stream was given up wakes whoever says it (the display's log) at once: on a
// library's line too, which no writer of ours sees fail.
TEST_P(StdStreamEnds, TheNoticeWakesTheLogWithoutAnotherLine) {
  const StopCase& c = GetParam();
  Ends ends = MakeStream(c.kind);
  ASSERT_GE(ends.write, 0);
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ASSERT_GE(wake, 0);
  const int writerFd = ends.write;
  auto writer = std::make_unique<StandardStream>(writerFd, "test stream");
  writer->SetNoticeWake(wake);
  if (c.relay) {
    ASSERT_TRUE(writer->StartRelay());
    ends.write = -1;
  }
  ::close(std::exchange(ends.read, -1));
  if (c.relay) {
    // A library's own line, past the writer: only the relay meets the ended stream.
    const std::string line = "a library's line\n";
    ASSERT_EQ(::write(writerFd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  } else {
    writer->Write("a line nobody reads\n");
  }
  pollfd woken{wake, POLLIN, 0};
  EXPECT_TRUE(test_wait::PollUntil(
      kRelayWaitMs, [&] { return ::poll(&woken, 1, 0) == 1; }, 5));
  EXPECT_TRUE(writer->NoticeWaiting());
  EXPECT_NE(writer->TakeNotice().find("test stream given up (its reader has ended)"),
            std::string::npos);
  writer.reset();
  ends.Close();
  ::close(wake);
}

// The next write of a relay: whole lines up to PIPE_BUF bytes, a longer line in PIPE_BUF
// pieces, a line not ended only when asked.
struct ChunkCase {
  const char* name;
  std::vector<size_t> lines;  // the held lines' lengths, newline included
  bool lastEnded;             // whether the last one ends with a newline
  bool partialToo;
  size_t chunk;
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
  *os << c.name;
}

const ChunkCase kChunkCases[] = {
    {"OneLine", {80}, true, false, 80},
    {"LinesThatFitGoTogether", {80, 100, 200}, true, false, 380},
    {"UpToTheLastLineThatFits", {2000, 2000, 2000}, true, false, 4000},
    {"ALineOfExactlyPipeBuf", {PIPE_BUF, 10}, true, false, PIPE_BUF},
    {"ALongerLineGoesInPieces", {PIPE_BUF + 500}, true, false, PIPE_BUF},
    {"ALineNotEndedWaits", {80, 30}, false, false, 80},
    {"OnlyALineNotEndedWaits", {30}, false, false, 0},
    {"ALineNotEndedGoesWhenAsked", {30}, false, true, 30},
    {"ALineNotEndedLongerThanPipeBufGoesInPieces", {PIPE_BUF + 1}, false, false, PIPE_BUF},
};

class RelayChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(RelayChunks, WholeLinesOfAtMostPipeBuf) {
  const ChunkCase& c = GetParam();
  std::string held;
  for (size_t i = 0; i < c.lines.size(); ++i) {
    held.append(c.lines[i] - 1, static_cast<char>('a' + i));
    if (i + 1 < c.lines.size() || c.lastEnded)
      held += '\n';
    else
      held += static_cast<char>('a' + i);
  }
  EXPECT_EQ(RelayChunk(held.data(), held.size(), c.partialToo), c.chunk);
}

INSTANTIATE_TEST_SUITE_P(Rows, RelayChunks, ::testing::ValuesIn(kChunkCases),
                         [](const ::testing::TestParamInfo<ChunkCase>& info) {
                           return std::string(info.param.name);
                         });

// Reads `fd` to its end into `got` (guarded by `mutex`), `chunk` bytes at a time, resting
// `restUs` between reads when `restUs` > 0: a slow reader.
void ReadToTheEnd(int fd, std::string& got, std::mutex& mutex, size_t chunk, int restUs) {
  std::vector<char> buffer(chunk);
  ssize_t n;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    {
      std::lock_guard lock(mutex);
      got.append(buffer.data(), static_cast<size_t>(n));
    }
    if (restUs > 0) ::usleep(static_cast<useconds_t>(restUs));
  }
}

// The burst's lines, with what each stream says it lost: whether they add up to `lines`, every
// line whole and in order, each gap counted where it is.  `why` says what does not hold.
bool BurstAddsUp(const std::string& got, const std::string& notice, int lines, std::string* why) {
  int next = 0, said = 0;
  size_t at = got.find_first_not_of('x');
  while (at != std::string::npos && at < got.size()) {
    const size_t end = got.find('\n', at);
    if (end == std::string::npos) break;  // a line still coming
    const std::string line = got.substr(at, end + 1 - at);
    at = end + 1;
    if (line.rfind(notice, 0) == 0) {
      said += std::stoi(line.substr(notice.size()));
      continue;
    }
    const int number = line.size() > 5 ? std::atoi(line.c_str() + 5) : -1;
    if (line != BurstLine(number)) {
      *why = "not a line of the burst: " + line;
      return false;
    }
    if (said != number - next) {
      *why = "the gap before line " + std::to_string(number) + " is said as " +
             std::to_string(said) + " lines";
      return false;
    }
    said = 0;
    next = number + 1;
  }
  *why = std::to_string(next) + " lines and then " + std::to_string(said) + " said lost";
  return next + said == lines && said > 0;
}

struct SilenceCase {
  const char* name;
  StreamKind kind;
  bool library;  // the burst written to the descriptor past the writer, as a library does
};

void PrintTo(const SilenceCase& c, std::ostream* os) {
  *os << c.name;
}

const SilenceCase kSilenceCases[] = {
    {"DisplayLinesThroughAPipe", StreamKind::Pipe, false},
    {"DisplayLinesThroughASocket", StreamKind::Socket, false},
    {"LibraryLinesThroughAPipe", StreamKind::Pipe, true},
    {"LibraryLinesThroughASocket", StreamKind::Socket, true},
};

class StdStreamStallThenSilence : public ::testing::TestWithParam<SilenceCase> {};

// A relayed stream stops, a burst comes, the stream reads again, and nothing more is written:
// the count of the lines lost comes all the same, whoever wrote them.
TEST_P(StdStreamStallThenSilence, TheCountIsSaidWithoutAnotherLine) {
  const SilenceCase& c = GetParam();
  constexpr int kLeastLines = 4000;  // 400 kB: more than the stream, the pipe and the hold keep
  Ends ends = MakeStream(c.kind);
  ASSERT_GE(ends.write, 0);
  ASSERT_TRUE(Fill(ends.write, c.kind == StreamKind::Socket));
  const int writerFd = ends.write;
  auto writer = std::make_unique<StandardStream>(writerFd, "test stream");
  ASSERT_TRUE(writer->StartRelay());
  ends.write = -1;
  // The burst ends in lost lines, whatever the threads' pace, so that it is a count that must
  // come last: its last line was lost by the writer (the relay's pipe full), or its pipe took
  // more than the hold keeps, so that the relay, which holds in order what its pipe took while
  // the stream takes nothing, drops the last line it reads.  A relay held up long enough finds
  // only a pipe's worth of lines among lines lost by the writer, and holds them all.
  int lines = 0;
  size_t taken = 0;  // bytes of the lines the relay's pipe took
  bool lastLost = false;
  while (lines < kLeastLines || (!lastLost && taken <= StandardStream::kHoldBytes)) {
    const std::string line = BurstLine(lines++);
    if (!c.library) {
      lastLost = !writer->Write(line);
      if (!lastLost) taken += line.size();
      continue;
    }
    taken += line.size();
    // A library that waits when the pipe is full: every line reaches the relay, which drops
    // and counts what it has no room for.
    for (;;) {
      if (::write(writerFd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) break;
      ASSERT_EQ(errno, EAGAIN);
      pollfd room{writerFd, POLLOUT, 0};
      ::poll(&room, 1, 1000);
    }
  }
  // The stream reads again only once the relay has read its pipe: the lines it takes in then
  // are held or dropped while the stream still takes nothing.
  EXPECT_TRUE(test_wait::PollUntil(kRelayWaitMs, [&] {
    int unread = 0;
    return ::ioctl(writerFd, FIONREAD, &unread) == 0 && unread == 0;
  })) << "the relay did not read its pipe";
  std::mutex mutex;
  std::string got;
  std::thread reader([&] { ReadToTheEnd(ends.read, got, mutex, 65536, 0); });
  std::string why;
  EXPECT_TRUE(test_wait::PollUntil(
      kRelayWaitMs,
      [&] {
        std::lock_guard lock(mutex);
        return BurstAddsUp(got, "zebl-display: test stream took nothing for a while: ", lines,
                           &why);
      },
      5))
      << why;
  writer.reset();
  ends.Close();
  reader.join();
}

INSTANTIATE_TEST_SUITE_P(Rows, StdStreamStallThenSilence, ::testing::ValuesIn(kSilenceCases),
                         [](const ::testing::TestParamInfo<SilenceCase>& info) {
                           return std::string(info.param.name);
                         });

// Line `i` of the lines an orderly end finds held: numbered, 80 bytes with its newline.
std::string HeldLine(int i) {
  std::string line = "held line " + std::to_string(100000 + i).substr(1) + " ";
  line.resize(79, '.');
  return line + "\n";
}

// What the reader got by an orderly end: every line whole and in order, each gap counted where
// it is, and then either every line, or the count of the rest at exit as the last line.
// `counted` says whether the count came; `why` what does not hold.  With `lines` negative, as
// many lines as were written before the end.
bool EndAddsUp(const std::string& got, int lines, bool* counted, std::string* why) {
  const std::string gapNotice = "zebl-display: test stream took nothing for a while: ";
  const std::string endNotice = "zebl-display: test stream: ";
  int next = 0, said = 0;
  *counted = false;
  size_t at = 0;
  while (at < got.size()) {
    const size_t end = got.find('\n', at);
    if (end == std::string::npos) {
      *why = "a line cut off at the end: " + got.substr(at, 80);
      return false;
    }
    const std::string line = got.substr(at, end + 1 - at);
    at = end + 1;
    if (*counted) {
      *why = "a line after the count at exit: " + line;
      return false;
    }
    if (line.rfind(gapNotice, 0) == 0) {
      said += std::stoi(line.substr(gapNotice.size()));
      continue;
    }
    if (line.rfind(endNotice, 0) == 0) {
      const int lost = std::stoi(line.substr(endNotice.size()));
      const std::string tail = lost == 1 ? " line lost at exit\n" : " lines lost at exit\n";
      if (line != endNotice + std::to_string(lost) + tail) {
        *why = "not the count at exit: " + line;
        return false;
      }
      said += lost;
      *counted = true;
      continue;
    }
    const int number = line.size() > 10 ? std::atoi(line.c_str() + 10) : -1;
    if (line != HeldLine(number)) {
      *why = "not a whole line: " + line;
      return false;
    }
    if (said != number - next) {
      *why = "the gap before line " + std::to_string(number) + " is said as " +
             std::to_string(said) + " lines";
      return false;
    }
    said = 0;
    next = number + 1;
  }
  *why = std::to_string(next) + " lines arrived and " + std::to_string(said) +
         " were said lost after them, of " + std::to_string(lines);
  return lines < 0 || next + said == lines;
}

struct OrderlyEndCase {
  const char* name;
  StreamKind kind;
  enum class Reader { KeepsUp, Slow, Stopped } reader;
};

void PrintTo(const OrderlyEndCase& c, std::ostream* os) {
  *os << c.name;
}

const OrderlyEndCase kOrderlyEndCases[] = {
    {"PipeReadFastGetsEveryLine", StreamKind::Pipe, OrderlyEndCase::Reader::KeepsUp},
    {"PipeReadSlowly", StreamKind::Pipe, OrderlyEndCase::Reader::Slow},
    {"PipeNotRead", StreamKind::Pipe, OrderlyEndCase::Reader::Stopped},
    {"SocketReadSlowly", StreamKind::Socket, OrderlyEndCase::Reader::Slow},
};

class StdStreamOrderlyEnd : public ::testing::TestWithParam<OrderlyEndCase> {};

// 2,000 lines of 80 bytes wait in the relay when the orderly end comes (they all fit in the
// stream, the relay's pipe and its hold): the reader gets every line, or the lines it had time for
// and the count of the rest as the stream's last line.  A slow reader takes 4 KiB every 80 ms (51
// KB/s); a stopped one reads only once the end is over, as the next program reading the pipe would.
TEST_P(StdStreamOrderlyEnd, EveryLineOrACountOfTheRest) {
  using Reader = OrderlyEndCase::Reader;
  const OrderlyEndCase& c = GetParam();
  constexpr int kLines = 2000;
  constexpr int kExitBoundMs = 500;  // as EndStdStreamsInOrder at exit
  Ends ends = MakeStream(c.kind);
  ASSERT_GE(ends.write, 0);
  if (c.kind == StreamKind::Socket) {
    // A socket's default buffer takes all of it at once; a journal's may be smaller.
    const int size = 16384;
    ASSERT_EQ(::setsockopt(ends.write, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
  }
  const int writerFd = ends.write;
  auto writer = std::make_unique<StandardStream>(writerFd, "test stream");
  ASSERT_TRUE(writer->StartRelay());
  ends.write = -1;

  std::mutex mutex;
  std::string got;
  std::atomic<bool> ended{false};
  const auto read = [&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(ends.read, buffer, sizeof buffer)) > 0) {
      {
        std::lock_guard lock(mutex);
        got.append(buffer, static_cast<size_t>(n));
      }
      if (c.reader == Reader::Slow && !ended) ::usleep(80000);
    }
  };
  std::thread reader;
  if (c.reader != Reader::Stopped) reader = std::thread(read);
  // Every line reaches the relay (a writer that waits for room in its pipe): none is lost
  // before the end, however the threads are scheduled.
  for (int i = 0; i < kLines; ++i) {
    const std::string line = HeldLine(i);
    while (::write(writerFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ASSERT_EQ(errno, EAGAIN);
      pollfd room{writerFd, POLLOUT, 0};
      ::poll(&room, 1, 1000);
    }
  }

  writer->BeginOrderlyEnd(DeadlineIn(kExitBoundMs));
  // Everything went, or the count did: the relay holds nothing that a process ending now
  // would lose uncounted.
  EXPECT_TRUE(writer->AwaitOrderlyEnd());
  ended = true;
  if (c.reader == Reader::Stopped) reader = std::thread(read);
  writer.reset();
  reader.join();
  ends.Close();

  bool counted = false;
  std::string why;
  EXPECT_TRUE(EndAddsUp(got, kLines, &counted, &why)) << why;
  if (c.reader == Reader::KeepsUp) {
    EXPECT_FALSE(counted) << why;
  } else {
    // The reader cannot take 160 kB in the time: lines are lost, and said so last.
    EXPECT_TRUE(counted) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StdStreamOrderlyEnd, ::testing::ValuesIn(kOrderlyEndCases),
                         [](const ::testing::TestParamInfo<OrderlyEndCase>& info) {
                           return std::string(info.param.name);
                         });

// The program writes throughout its end, as its threads do while it exits, and the reader has
// stopped: what was written before the count's number was fixed arrived or is in the count, the
// count is the stream's last line, and nothing written after it goes.
TEST(StdStreamOrderlyEndWhileWriting, TheCountIsTheLastLineAndCountsEveryLineBeforeIt) {
  // Longer than the 500 ms of EndStdStreamsInOrder at exit: with a writer spinning on every
  // core of a loaded machine the relay's thread may not run for seconds, and what is checked (the
  // count last, counting every line before it) does not depend on the bound's length.
  constexpr int kExitBoundMs = 30000;
  Ends ends = MakeStream(StreamKind::Pipe);
  ASSERT_GE(ends.write, 0);
  auto writer = std::make_unique<StandardStream>(ends.write, "test stream");
  ASSERT_TRUE(writer->StartRelay());
  const int writerFd = ends.write;
  ends.write = -1;
  // What the stream, the relay's pipe and its hold keep, bytes: once the relay's pipe has taken
  // more than that, the relay has dropped lines with its hold full, and as the stream never
  // takes more than its size (smaller than the hold), the hold keeps lines that cannot go.
  // Lines the writer loses while the relay is held up are said where they were lost; only
  // lines that reached the relay make the count at exit certain.
  const int streamBytes = ::fcntl(ends.read, F_GETPIPE_SZ);
  const int pipeBytes = ::fcntl(writerFd, F_GETPIPE_SZ);
  ASSERT_GT(streamBytes, 0);
  ASSERT_GT(pipeBytes, 0);
  ASSERT_LT(static_cast<size_t>(streamBytes), StandardStream::kHoldBytes);
  const size_t keptBytes = static_cast<size_t>(streamBytes) + static_cast<size_t>(pipeBytes) +
                           StandardStream::kHoldBytes;
  std::atomic<bool> ended{false};
  std::atomic<size_t> taken{0};  // bytes of the lines the relay's pipe took
  std::thread writing([&] {
    for (int i = 0; !ended; ++i) {
      const std::string line = HeldLine(i);
      if (writer->Write(line)) taken += line.size();
    }
  });
  if (!test_wait::PollUntil(
          kRelayWaitMs, [&] { return taken > keptBytes; }, 1)) {
    ended = true;
    writing.join();
    FAIL() << "the relay's pipe took " << taken.load() << " bytes, not more than " << keptBytes;
  }
  writer->BeginOrderlyEnd(DeadlineIn(kExitBoundMs));
  EXPECT_TRUE(writer->AwaitOrderlyEnd()) << "the count did not go";
  ended = true;
  writing.join();
  // As the next program reading the pipe would.
  std::string got;
  ::fcntl(ends.read, F_SETFL, ::fcntl(ends.read, F_GETFL) | O_NONBLOCK);
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(ends.read, buffer, sizeof buffer)) > 0) got.append(buffer, n);
  bool counted = false;
  std::string why;
  EXPECT_TRUE(EndAddsUp(got, -1, &counted, &why)) << why;
  EXPECT_TRUE(counted) << "no count at exit: " << why;
  writer.reset();
  ends.Close();
}

// Line `i` of writer `tag`: its tag, its number and a length of its own between 20 and 3,000
// bytes, so that several lines share a PIPE_BUF and some nearly fill one.
std::string SharedLine(char tag, int i) {
  const size_t size = 20 + static_cast<size_t>(i * 7919 % 2981);
  std::string line = std::string(1, tag) + " " + std::to_string(i) + " ";
  line.resize(size - 1, tag);
  return line + "\n";
}

// `2>&1` into one pipe that a launcher made non-blocking, read slowly, shared by both streams'
// relays, a library writing to descriptor 2 itself and a program the display started (writing
// straight to the launcher's description): no line is cut by another writer's, and the
// launcher's description keeps its flags.
TEST(StdStreamsShareAPipe, NoLineIsCutByAnotherWriter) {
  constexpr int kLinesEach = 500;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const int launcherFlags = ::fcntl(fds[1], F_GETFL) | O_NONBLOCK;
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, launcherFlags), 0);
  const int outFd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 0);
  const int errFd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(outFd, 0);
  ASSERT_GE(errFd, 0);
  auto out = std::make_unique<StandardStream>(outFd, "standard output");
  auto err = std::make_unique<StandardStream>(errFd, "standard error");
  ASSERT_TRUE(out->StartRelay());
  ASSERT_TRUE(err->StartRelay());
  EXPECT_EQ(::fcntl(fds[1], F_GETFL), launcherFlags) << "the launcher's flags changed";

  std::mutex mutex;
  std::string got;
  std::thread reader([&] { ReadToTheEnd(fds[0], got, mutex, 512, 50); });
  std::vector<std::thread> writers;
  writers.emplace_back([&] {
    for (int i = 0; i < kLinesEach; ++i) out->Write(SharedLine('O', i));
  });
  writers.emplace_back([&] {
    for (int i = 0; i < kLinesEach; ++i) err->Write(SharedLine('E', i));
  });
  writers.emplace_back([&] {
    // A library: one write per line to descriptor 2; a line the pipe has no room for is lost.
    for (int i = 0; i < kLinesEach; ++i) {
      const std::string line = SharedLine('L', i);
      [[maybe_unused]] const ssize_t n = ::write(errFd, line.data(), line.size());
    }
  });
  writers.emplace_back([&] {
    // The started program: whole lines of at most PIPE_BUF, waiting for room.
    for (int i = 0; i < kLinesEach; ++i) {
      const std::string line = SharedLine('W', i);
      while (::write(fds[1], line.data(), line.size()) < 0 && errno == EAGAIN) {
        pollfd room{fds[1], POLLOUT, 0};
        ::poll(&room, 1, 1000);
      }
    }
  });
  for (std::thread& w : writers) w.join();
  // Everything is passed on, as at the program's end (EndStdStreamsInOrder), the reader keeping up.
  out->BeginOrderlyEnd(DeadlineIn(kRelayWaitMs));
  err->BeginOrderlyEnd(DeadlineIn(kRelayWaitMs));
  EXPECT_TRUE(out->AwaitOrderlyEnd());
  EXPECT_TRUE(err->AwaitOrderlyEnd());
  EXPECT_EQ(::fcntl(fds[1], F_GETFL), launcherFlags) << "the launcher's flags changed";
  out.reset();
  err.reset();
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);

  int whole = 0;
  size_t at = 0;
  while (at < got.size()) {
    const size_t end = got.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a line cut off at the end";
    const std::string line = got.substr(at, end + 1 - at);
    at = end + 1;
    if (line.rfind("zebl-display: standard ", 0) == 0 &&
        line.find(" took nothing for a while: ") != std::string::npos)
      continue;
    const int number = line.size() > 2 ? std::atoi(line.c_str() + 2) : -1;
    ASSERT_TRUE(number >= 0 && number < kLinesEach && line == SharedLine(line[0], number))
        << "a line cut by another writer's: " << line.substr(0, 80);
    ++whole;
  }
  EXPECT_GE(whole, kLinesEach) << "the started program's lines alone are that many";
}

// Standard output and error on one terminal or one socket, which (unlike a pipe) take part of a
// write when they are nearly full, read slowly: a line that went out in part is finished
// before the other stream's relay writes, so every line arrives whole.
struct SharedStreamCase {
  const char* name;
  enum class Kind { Terminal, SocketWithASmallBuffer } kind;
  // A socket takes part of a write less often than a terminal: more lines, and a reader that
  // leaves it full longer.
  int linesEach;
  size_t readBytes;  // the reader's bite
  int restUs;        // and its rest after each
};

void PrintTo(const SharedStreamCase& c, std::ostream* os) {
  *os << c.name;
}

const SharedStreamCase kSharedStreamCases[] = {
    {"Terminal", SharedStreamCase::Kind::Terminal, 300, 256, 100},
    {"SocketWithASmallBuffer", SharedStreamCase::Kind::SocketWithASmallBuffer, 1000, 1024, 1000},
};

class StdStreamsShareOneStream : public ::testing::TestWithParam<SharedStreamCase> {};

TEST_P(StdStreamsShareOneStream, NoLineIsCutByTheOtherStream) {
  const SharedStreamCase& c = GetParam();
  const int kLinesEach = c.linesEach;
  int reading = -1, writing = -1;
  if (c.kind == SharedStreamCase::Kind::Terminal) {
    ASSERT_EQ(::openpty(&reading, &writing, nullptr, nullptr, nullptr), 0);
    // Raw: the terminal passes bytes as they are (no "\r" added before "\n").
    termios raw{};
    ASSERT_EQ(::tcgetattr(writing, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(writing, TCSANOW, &raw), 0);
    ::fcntl(reading, F_SETFD, FD_CLOEXEC);
    ::fcntl(writing, F_SETFD, FD_CLOEXEC);
  } else {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    writing = fds[0];
    reading = fds[1];
    const int small = 4096;
    ASSERT_EQ(::setsockopt(writing, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  }
  // Two numbers of one description, as a launcher hands out `>out 2>&1`.
  const int outFd = ::fcntl(writing, F_DUPFD_CLOEXEC, 0);
  const int errFd = ::fcntl(writing, F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(outFd, 0);
  ASSERT_GE(errFd, 0);
  auto out = std::make_unique<StandardStream>(outFd, "standard output");
  auto err = std::make_unique<StandardStream>(errFd, "standard error");
  ASSERT_TRUE(out->StartRelay());
  ASSERT_TRUE(err->StartRelay());

  std::mutex mutex;
  std::string got;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    // Slowly, a little at a time, until both streams' last lines came or the test gives up.
    std::vector<char> buffer(c.readBytes);
    while (!stop) {
      pollfd readable{reading, POLLIN, 0};
      if (::poll(&readable, 1, 100) != 1) continue;
      const ssize_t n = ::read(reading, buffer.data(), buffer.size());
      if (n <= 0) break;
      std::lock_guard lock(mutex);
      got.append(buffer.data(), static_cast<size_t>(n));
      ::usleep(static_cast<useconds_t>(c.restUs));
    }
  });
  // Writers that wait for room in their relay's pipe, as a library's blocking write would:
  // the relays always have lines in hand while the stream takes part of their writes.
  const auto writeAll = [&](int fd, char tag) {
    for (int i = 0; i < kLinesEach; ++i) {
      const std::string line = SharedLine(tag, i);
      while (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        if (errno != EAGAIN) return;
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, 1000);
      }
    }
  };
  std::thread outWriter([&] { writeAll(outFd, 'O'); });
  std::thread errWriter([&] { writeAll(errFd, 'E'); });
  outWriter.join();
  errWriter.join();
  // What the relays hold goes (or is counted), then each stream's last line, which then has
  // room, comes.
  // Everything is passed on, as at the program's end (EndStdStreamsInOrder), the reader keeping up.
  out->BeginOrderlyEnd(DeadlineIn(kRelayWaitMs));
  err->BeginOrderlyEnd(DeadlineIn(kRelayWaitMs));
  EXPECT_TRUE(out->AwaitOrderlyEnd());
  EXPECT_TRUE(err->AwaitOrderlyEnd());
  const auto lastOf = [&](char tag) { return SharedLine(tag, kLinesEach); };
  EXPECT_TRUE(out->Write(lastOf('O')));
  EXPECT_TRUE(err->Write(lastOf('E')));
  EXPECT_TRUE(test_wait::PollUntil(
      kRelayWaitMs,
      [&] {
        std::lock_guard lock(mutex);
        return got.find(lastOf('O')) != std::string::npos &&
               got.find(lastOf('E')) != std::string::npos;
      },
      5));
  stop = true;
  reader.join();
  out.reset();
  err.reset();
  ::close(writing);
  ::close(reading);

  int whole[2] = {0, 0};
  size_t at = 0;
  while (at < got.size()) {
    const size_t end = got.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a line cut off at the end";
    const std::string line = got.substr(at, end + 1 - at);
    at = end + 1;
    if (line.rfind("zebl-display: standard ", 0) == 0 &&
        line.find(" took nothing for a while: ") != std::string::npos)
      continue;
    const int number = line.size() > 2 ? std::atoi(line.c_str() + 2) : -1;
    ASSERT_TRUE(number >= 0 && number <= kLinesEach && line == SharedLine(line[0], number))
        << "a line cut by the other stream's: " << line.substr(0, 80);
    ++whole[line[0] == 'O' ? 0 : 1];
  }
  EXPECT_GT(whole[0], 1);
  EXPECT_GT(whole[1], 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, StdStreamsShareOneStream, ::testing::ValuesIn(kSharedStreamCases),
                         [](const ::testing::TestParamInfo<SharedStreamCase>& info) {
                           return std::string(info.param.name);
                         });

// Whatever the launcher's description is, blocking or not, a relay leaves its flags as they
// were and passes lines on through it.
struct FlagsCase {
  const char* name;
  StreamKind kind;
  bool nonBlocking;
};

void PrintTo(const FlagsCase& c, std::ostream* os) {
  *os << c.name;
}

const FlagsCase kFlagsCases[] = {
    {"BlockingPipe", StreamKind::Pipe, false},
    {"NonBlockingPipe", StreamKind::Pipe, true},
    {"BlockingSocket", StreamKind::Socket, false},
    {"NonBlockingSocket", StreamKind::Socket, true},
};

class StdStreamLauncherFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(StdStreamLauncherFlags, AreLeftAsTheyWere) {
  const FlagsCase& c = GetParam();
  Ends ends = MakeStream(c.kind);
  ASSERT_GE(ends.write, 0);
  int flags = ::fcntl(ends.write, F_GETFL);
  if (c.nonBlocking) flags |= O_NONBLOCK;
  ASSERT_EQ(::fcntl(ends.write, F_SETFL, flags), 0);
  const int launcher = ::fcntl(ends.write, F_DUPFD_CLOEXEC, 0);  // the launcher's own number
  auto writer = std::make_unique<StandardStream>(ends.write, "test stream");
  ASSERT_TRUE(writer->StartRelay());
  ends.write = -1;
  EXPECT_EQ(::fcntl(launcher, F_GETFL), flags);
  EXPECT_EQ(::fcntl(writer->ForChildren(), F_GETFL), flags) << "what a started program gets";
  EXPECT_TRUE(writer->Write("one line\n"));
  writer.reset();
  ::close(launcher);
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(ends.read, buffer, sizeof buffer)) > 0) got.append(buffer, n);
  EXPECT_EQ(got, "one line\n");
  ends.Close();
}

INSTANTIATE_TEST_SUITE_P(Rows, StdStreamLauncherFlags, ::testing::ValuesIn(kFlagsCases),
                         [](const ::testing::TestParamInfo<FlagsCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

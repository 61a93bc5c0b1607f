// The last words before an abrupt end reach the stream: a process whose standard streams are
// set up as the display's (tools/stream-ends) writes its lines and then dies in each of the
// ways a program dies abruptly; whatever its relay held or its pipe still had reaches the
// stream the process was given, a pipe or a unix socket, and the process ends as it would
// without relays: the same signal (or, in the sanitizer build, the sanitizer's own end), as a
// run with standard error a regular file, which has no relay, shows.  The stream's reader has
// stopped before the child starts and reads again only once the child is in its fatal end, so
// the lines can come only through the fatal end's pass-on; and with a reader that never reads
// again, the child still ends, as it would have, without waiting for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <string>
#include <vector>

#include "platform/child_end.h"
#include "platform/stalled_stream.h"
#include "poll_until.h"

namespace {

using child_end::kChildWaitMs;
using child_end::kSanitized;
using child_end::StatusText;

constexpr int kPreambleLines = 200;  // as tools/stream-ends writes them

struct EndCase {
  const char* name;
  const char* way;  // tools/stream-ends's argument
  int signal;       // how it ends without a sanitizer
  int fromOutside;  // the signal the test sends once the child is ready; 0: none
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

const EndCase kEndCases[] = {
    {"LibraryLineThenAbort", "library-abort", SIGABRT, 0},
    {"LineThenSegmentationFault", "line-segv", SIGSEGV, 0},
    {"QtFatal", "qfatal", SIGABRT, 0},
    {"QtWarningThenAbort", "warning-abort", SIGABRT, 0},
    {"GlibcDoubleFree", "double-free", SIGABRT, 0},
    {"FailedAssert", "assert", SIGABRT, 0},
    {"StdTerminate", "terminate", SIGABRT, 0},
    {"StackOverflowInAThread", "thread-overflow", SIGSEGV, 0},
    {"SigabrtFromOutside", "sigabrt-from-outside", SIGABRT, SIGABRT},
    {"SigsegvFromOutside", "sigsegv-from-outside", SIGSEGV, SIGSEGV},
};

enum class StreamKind { Pipe, Socket, File };

// What the stream's reader does: reads all along; has stopped (the stream full) before the
// child starts and reads again once the child is in its fatal end (or has ended); or has
// stopped for good, and reads only what the stream holds once the child has ended.
enum class Reader { Reads, PausedAcrossTheEnd, Stopped };

// What a run of the child left: its wait status and what its standard error took.
struct ChildRun {
  int status = -1;
  std::string said;
  bool resumed = false;  // the reader's moment to read again came (Reader not Reads)
};

// Runs tools/stream-ends `way` with standard error a stream of `kind` (standard output
// /dev/null), sends `signal` once it says it is ready (when not 0), and reads its standard
// error to the end as `reader` says.
ChildRun RunChild(const char* way, StreamKind kind, int signal, const QString& folder,
                  Reader reader = Reader::PausedAcrossTheEnd) {
  ChildRun run;
  const std::string tool = ZEBL_BINARY_DIR "/stream-ends";
  const std::string log = (folder + "/fatal.log").toStdString();
  const std::string file = (folder + "/stderr.txt").toStdString();
  int ends[2] = {-1, -1};  // [0] the test reads, [1] the child's standard error
  if (kind == StreamKind::Pipe && ::pipe2(ends, O_CLOEXEC) != 0) return run;
  if (kind == StreamKind::Socket && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return run;
  if (kind == StreamKind::File) {
    ends[1] = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (ends[1] < 0) return run;
  }
  if (kind != StreamKind::File && reader != Reader::Reads &&
      !stalled_stream::FillUntilFull(ends[1]))
    return run;
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return run;
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const char* argv[] = {tool.c_str(), way, log.c_str(), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::dup2(ready[1], 3);
    const rlimit noCore{0, 0};  // the ends dump no core here; their signal is what counts
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &fallback, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(devNull);
  ::close(ends[1]);
  ::close(ready[1]);
  if (child < 0) return run;
  // The child's line on descriptor 3: "ready" (it waits for the signal) or "crashing TID"
  // (the thread that meets its end).
  std::string said;
  for (char byte = 0; byte != '\n';) {
    pollfd readable{ready[0], POLLIN, 0};
    if (::poll(&readable, 1, kChildWaitMs) != 1 || ::read(ready[0], &byte, 1) != 1) break;
    said += byte;
  }
  ::close(ready[0]);
  pid_t crashing = child;
  if (said.rfind("crashing ", 0) == 0) crashing = static_cast<pid_t>(std::stol(said.substr(9)));
  if (signal != 0 && said == "ready\n") ::kill(child, signal);
  if (reader != Reader::Reads) {
    // The reader takes up again once only the fatal end's pass-on can deliver (or, stopped
    // for good, once nothing can).
    run.resumed = test_wait::PollUntil(
        kChildWaitMs,
        [&] {
          if (reader == Reader::PausedAcrossTheEnd)
            return stalled_stream::EndedOrInFatalEnd(child, crashing);
          siginfo_t ended{};
          return ::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) ==
                     0 &&
                 ended.si_pid == child;
        },
        1);
  }
  if (kind != StreamKind::File) {
    char buffer[65536];
    for (;;) {
      pollfd readable{ends[0], POLLIN, 0};
      if (::poll(&readable, 1, kChildWaitMs) != 1) break;
      const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      run.said.append(buffer, static_cast<size_t>(n));
    }
    ::close(ends[0]);
  }
  while (::waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
  }
  if (kind == StreamKind::File) {
    QFile taken(QString::fromStdString(file));
    if (taken.open(QIODevice::ReadOnly)) run.said = taken.readAll().toStdString();
  }
  return run;
}

// Whether `said` holds `line` as a line of its own.
bool HoldsLine(const std::string& said, const std::string& line) {
  for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1))
    if (at == 0 || said[at - 1] == '\n') return true;
  return false;
}

class FatalEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(FatalEnd, PassesOnTheLastLinesThenEndsAsBefore) {
  const EndCase& c = GetParam();
  ASSERT_TRUE(QFile::exists(QStringLiteral(ZEBL_BINARY_DIR "/stream-ends")))
      << "tools/stream-ends is not built";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const ChildRun reference =
      RunChild(c.way, StreamKind::File, c.fromOutside, folder.path(), Reader::Reads);
  ASSERT_TRUE(WIFSIGNALED(reference.status) || WIFEXITED(reference.status)) << reference.status;
  if (!kSanitized) {
    ASSERT_TRUE(WIFSIGNALED(reference.status)) << StatusText(reference.status);
    EXPECT_EQ(WTERMSIG(reference.status), c.signal) << StatusText(reference.status);
  }
  const std::string last = std::string("stream-ends: last words before ") + c.way + "\n";
  EXPECT_TRUE(HoldsLine(reference.said, last)) << reference.said;

  for (StreamKind kind : {StreamKind::Pipe, StreamKind::Socket}) {
    SCOPED_TRACE(kind == StreamKind::Pipe ? "standard error a pipe" : "standard error a socket");
    QFile::remove(folder.filePath("fatal.log"));
    // A signal sent from outside is sometimes handled where the test does not see it (the
    // waiting thread's mask stays as it was): those ways read all along, as before.
    const ChildRun run = RunChild(c.way, kind, c.fromOutside, folder.path(),
                                  c.fromOutside ? Reader::Reads : Reader::PausedAcrossTheEnd);
    EXPECT_EQ(StatusText(run.status), StatusText(reference.status)) << "not the end as before";
    EXPECT_TRUE(HoldsLine(run.said, last)) << "the last line did not come:\n" << run.said;
    for (int i = 0; i < kPreambleLines; ++i) {
      const std::string line = "stream-ends: line " + std::to_string(i) + " of the preamble\n";
      ASSERT_TRUE(HoldsLine(run.said, line)) << "line " << i << " did not come whole";
    }
    if (std::string(c.way) == "qfatal") {
      QFile log(folder.filePath("fatal.log"));
      ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "the fatal message did not reach the log";
      EXPECT_EQ(log.readAll().toStdString(),
                "Fatal error: stream-ends: last words before qfatal\n");
    }
  }
}

// A reader that has stopped for good (a full pipe nobody reads) never holds the end up: the
// child ends as it would have, its last lines given the pass-on's bound at most, the
// sanitizers' reports included.
TEST_P(FatalEnd, EndsAsBeforeWhileTheReaderHasStopped) {
  const EndCase& c = GetParam();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const ChildRun reference =
      RunChild(c.way, StreamKind::File, c.fromOutside, folder.path(), Reader::Reads);
  const ChildRun run =
      RunChild(c.way, StreamKind::Pipe, c.fromOutside, folder.path(), Reader::Stopped);
  EXPECT_TRUE(run.resumed) << "the child waited for its stopped reader";
  EXPECT_EQ(StatusText(run.status), StatusText(reference.status)) << "not the end as before";
}

INSTANTIATE_TEST_SUITE_P(Ways, FatalEnd, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

// The orderly end while other threads write: tools/exit-race ends as the display does (the
// same streams, Qt message handler, termination signal and EndProcessInOrder) while four
// threads write at full speed, two of them through Qt's warnings.  A termination signal must
// end it with status 0 every time, whatever those threads write meanwhile; a crash of another
// thread during that end must end it with the crash's signal, never with a success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child_end.h"
#include "platform/stalled_stream.h"
#include "poll_until.h"

namespace {

using child_end::kChildWaitMs;
using child_end::kSanitized;
using child_end::StatusText;

// One tools/exit-race run: its standard output and error are pipes of the test's.
struct Race {
  pid_t pid = -1;
  int out = -1, err = -1;  // the test's reading ends
  int ready = -1;          // says "ready" once every writer has written
  int release = -1;        // a byte here lets a held crash's end go on (its descriptor 4)
  int status = -1;
  size_t taken = 0;  // bytes read from both streams

  ~Race() {
    for (int fd : {out, err, ready, release})
      if (fd >= 0) ::close(fd);
    if (pid > 0 && status == -1) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Starts it; with `stalled`, both streams are full before it starts and never read.
  bool Start(const std::vector<std::string>& args, bool stalled) {
    const std::string tool = ZEBL_BINARY_DIR "/exit-race";
    int o[2], e[2], r[2], h[2];
    if (::pipe2(o, O_CLOEXEC) != 0 || ::pipe2(e, O_CLOEXEC) != 0 || ::pipe2(r, O_CLOEXEC) != 0 ||
        ::pipe2(h, O_CLOEXEC) != 0)
      return false;
    if (stalled && (!stalled_stream::FillUntilFull(o[1]) || !stalled_stream::FillUntilFull(e[1])))
      return false;
    std::vector<const char*> argv{tool.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      const int devNull = ::open("/dev/null", O_RDONLY);
      ::dup2(devNull, STDIN_FILENO);
      ::dup2(o[1], STDOUT_FILENO);
      ::dup2(e[1], STDERR_FILENO);
      ::dup2(r[1], 3);
      ::dup2(h[0], 4);
      const rlimit noCore{0, 0};  // its signal is what counts, not a core file
      ::setrlimit(RLIMIT_CORE, &noCore);
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      for (int s = 1; s < NSIG; ++s) ::sigaction(s, &fallback, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execv(argv[0], const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    ::close(o[1]);
    ::close(e[1]);
    ::close(r[1]);
    ::close(h[0]);
    release = h[1];
    out = o[0];
    err = e[0];
    for (int fd : {out, err}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ready = r[0];
    return pid > 0;
  }

  // What it said on descriptor 3 after "ready": "destroyed" when exit's destructors ran.
  std::string SaidAfterReady() {
    std::string said;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(ready, buffer, sizeof buffer)) > 0)
      said.append(buffer, static_cast<size_t>(n));
    return said;
  }

  // Whether it said it is ready (every writer has written).
  bool Ready() {
    std::string said;
    char byte = 0;
    while (byte != '\n') {
      pollfd readable{ready, POLLIN, 0};
      if (::poll(&readable, 1, kChildWaitMs) != 1 || ::read(ready, &byte, 1) != 1) return false;
      said += byte;
    }
    return said == "ready\n";
  }

  // Whether it ended, its streams read to their end meanwhile when `read`.
  bool Ended(bool read) {
    const bool ended = test_wait::PollUntil(
        kChildWaitMs,
        [&] {
          if (read) Drain();
          return ::waitpid(pid, &status, WNOHANG) == pid;
        },
        1);
    if (read) Drain();
    return ended;
  }

  // Reads what both streams hold now (their reading ends do not block).
  void Drain() {
    char buffer[65536];
    for (int fd : {out, err}) {
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) taken += static_cast<size_t>(n);
    }
  }
};

// Runs at once, so the runs take about as long as one: each waits out its streams' flush
// while its writers go on.
constexpr int kRuns = 50;
constexpr int kAtOnce = 10;

TEST(OrderlyEnd, ATerminationSignalWhileFourThreadsWriteEndsWithStatusZeroEveryTime) {
  ASSERT_TRUE(QFile::exists(QStringLiteral(ZEBL_BINARY_DIR "/exit-race")))
      << "tools/exit-race is not built";
  int succeeded = 0;
  std::vector<std::string> failures;
  for (int batch = 0; batch < kRuns / kAtOnce; ++batch) {
    std::vector<Race> races(kAtOnce);
    for (Race& race : races) ASSERT_TRUE(race.Start({}, false));
    for (Race& race : races) {
      ASSERT_TRUE(race.Ready()) << "the writers never wrote";
      ASSERT_EQ(::kill(race.pid, SIGTERM), 0);
    }
    for (Race& race : races) {
      ASSERT_TRUE(race.Ended(true)) << "a run did not end";
      EXPECT_GT(race.taken, 0u) << "nothing was written";
      EXPECT_EQ(race.SaidAfterReady(), "") << "static destructors ran under the writers";
      if (WIFEXITED(race.status) && WEXITSTATUS(race.status) == 0)
        ++succeeded;
      else
        failures.push_back(StatusText(race.status));
    }
  }
  EXPECT_EQ(succeeded, kRuns) << "ended otherwise: " << ::testing::PrintToString(failures);
}

// The streams have stopped taking bytes; a thread crashes 20 ms after the termination signal,
// as the orderly end flushes them (the tool begins its end only once the crash's has begun,
// so a crash thread that runs late never falls after the exit): the crash's end (its pass-on
// and its signal) wins.
TEST(OrderlyEnd, ACrashDuringTheEndWithTheStreamsStalledEndsWithTheCrashsSignal) {
  ASSERT_TRUE(QFile::exists(QStringLiteral(ZEBL_BINARY_DIR "/exit-race")))
      << "tools/exit-race is not built";
  constexpr int kCrashRuns = 3;
  for (int i = 0; i < kCrashRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i + 1));
    Race race;
    ASSERT_TRUE(race.Start({"20"}, true));
    ASSERT_TRUE(race.Ready()) << "the writers never wrote";
    ASSERT_EQ(::kill(race.pid, SIGTERM), 0);
    ASSERT_TRUE(race.Ended(false)) << "it waited for its stalled streams";
    if (kSanitized) {
      // The sanitizer reports the fault and ends with its own status or abort.
      EXPECT_FALSE(WIFEXITED(race.status) && WEXITSTATUS(race.status) == 0)
          << "the crash ended as a success";
    } else {
      EXPECT_TRUE(WIFSIGNALED(race.status) && WTERMSIG(race.status) == SIGSEGV)
          << "not the crash's signal: " << StatusText(race.status);
    }
  }
}

// The crash's end outlasts the flush: a thread crashes as the orderly end begins, and its end,
// once it has passed on what it could, is held (as a sanitizer's long report holds it) until
// the orderly end has reached its last step, where its thread holds back every signal.  The
// orderly end must wait there for the crash, which then ends the process with its signal.  The
// tool begins its orderly end once the crash's end is held, whether or not the fatal handler
// claimed the end: a handler that did not ends the process with status 0 right after the flush,
// which this test sees in the status, well before its limit.
TEST(OrderlyEnd, ACrashWhoseEndOutlastsTheFlushEndsWithTheCrashsSignal) {
  ASSERT_TRUE(QFile::exists(QStringLiteral(ZEBL_BINARY_DIR "/exit-race")))
      << "tools/exit-race is not built";
  Race race;
  ASSERT_TRUE(race.Start({"0", "held"}, true));
  ASSERT_TRUE(race.Ready()) << "the writers never wrote";
  ASSERT_EQ(::kill(race.pid, SIGTERM), 0);
  // The main thread is the process's first: its id is the process's.
  ASSERT_TRUE(test_wait::PollUntil(
      kChildWaitMs, [&] { return stalled_stream::EndedOrInFatalEnd(race.pid, race.pid); }, 1))
      << "the orderly end never reached its last step";
  ASSERT_EQ(::waitpid(race.pid, &race.status, WNOHANG), 0)
      << "the orderly end did not wait for the crash's end: " << StatusText(race.status);
  ASSERT_EQ(::write(race.release, "x", 1), 1);
  ASSERT_TRUE(race.Ended(false)) << "the crash's end never ended the process";
  EXPECT_TRUE(WIFSIGNALED(race.status) && WTERMSIG(race.status) == SIGSEGV)
      << "not the crash's signal: " << StatusText(race.status);
}

}  // namespace

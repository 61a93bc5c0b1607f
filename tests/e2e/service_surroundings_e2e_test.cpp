// The real program in the surroundings a launcher or a service manager gives it: standard
// error a pipe whose reader ends (`zebl-display 2>&1 | logger`, the logger gone), a pipe that
// nobody reads and that is full, a journal's socket that stopped reading while a library writes
// to descriptor 2 itself, a stream stopped for a while and then read again, descriptors 0-2
// closed; and what a program it starts (the watchdog) is given.  build/zebl-display runs from a
// copy in a temporary folder (offscreen) with the TCP server link; a host that resets its
// connection makes it write a line to standard error.  Each row must keep serving, write its
// lines to the log, and end in order with status 0 on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <utility>

#include "e2e_support.h"

namespace {

using namespace e2e;

struct SurroundingCase {
  const char* name;
  enum class Streams {
    StderrReaderEnds,  // stderr a pipe; its reader takes the start's lines, then ends
    StderrFull,        // stderr a pipe nobody reads, full before the start
    StderrFullSocket,  // stderr a unix stream socket nobody reads, full before the start
    StderrStalls,      // stderr a pipe full before the start, read from 3 s after it
    ClosedByLauncher,  // descriptors 0, 1 and 2 closed when the program starts
  } streams;
  const char* logSays;  // a line the log must hold once, or null
  // Whether a library writes a line of its own to descriptor 2 at the start: fontconfig's
  // error about a configuration file that is not there.
  bool libraryLine = false;
};

void PrintTo(const SurroundingCase& c, std::ostream* os) {
  *os << c.name;
}

const SurroundingCase kSurroundingCases[] = {
    {"StderrAPipeWhoseReaderEnded", SurroundingCase::Streams::StderrReaderEnds,
     "standard error given up (its reader has ended): nothing more goes to it; the log goes on, "
     "Qt's and libraries' lines are lost"},
    // Full is not ended: whoever reads it may come back, and nothing is given up.
    {"StderrAFullPipeNobodyReads", SurroundingCase::Streams::StderrFull, nullptr},
    {"StderrAFullSocketWhileALibraryWritesToIt", SurroundingCase::Streams::StderrFullSocket,
     nullptr, true},
    {"StderrStoppedForThreeSecondsThenReadAgain", SurroundingCase::Streams::StderrStalls, nullptr,
     true},
    {"DescriptorsZeroToTwoClosed", SurroundingCase::Streams::ClosedByLauncher, nullptr},
};

// How long the stopped row's reader takes nothing, ms.
constexpr int kStallMs = 3000;

// Fills the pipe whose write end is `writeEnd` until it takes no more, through a description of
// its own in non-blocking mode (the program's end stays blocking, as a launcher leaves it).
bool FillPipe(int writeEnd) {
  const std::string path = "/proc/self/fd/" + std::to_string(writeEnd);
  const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return false;
  const std::string chunk(4096, 'x');
  while (::write(own, chunk.data(), chunk.size()) > 0) {
  }
  const bool full = errno == EAGAIN;
  ::close(own);
  return full;
}

// Fills the socket whose end is `end` until it takes no more.
bool FillSocket(int end) {
  const std::string chunk(4096, 'x');
  while (::send(end, chunk.data(), chunk.size(), MSG_DONTWAIT) > 0) {
  }
  return errno == EAGAIN;
}

// Reads what the pipe or socket end `fd` holds into `said`, waiting for it up to `waitMs`.
void ReadSome(int fd, QByteArray& said, int waitMs = 50) {
  pollfd ready{fd, POLLIN, 0};
  char buffer[65536];
  if (::poll(&ready, 1, waitMs) <= 0) return;
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) said.append(buffer, static_cast<int>(n));
}

// What descriptor `fd` of process `pid` points at.
QString DescriptorTarget(qint64 pid, int fd) {
  return QFileInfo(QString("/proc/%1/fd/%2").arg(pid).arg(fd)).symLinkTarget();
}

// A host that is answered and then resets its connection: the display says the drop on
// standard error and in the log.
bool HostResets(int port) {
  QTcpSocket host;
  host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  if (!host.waitForConnected(5000) || host.write(kLinkTestBytes) != kLinkTestBytes.size())
    return false;
  QByteArray got;
  if (!PollUntil(kStartMs, [&] {
        host.waitForReadyRead(50);
        got += host.readAll();
        return got.contains(kLinkTestReplyBytes);
      }))
    return false;
  const linger abortive{1, 0};
  ::setsockopt(static_cast<int>(host.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
               sizeof abortive);
  host.abort();
  return true;
}

class ServiceSurroundings : public ::testing::TestWithParam<SurroundingCase> {};

TEST_P(ServiceSurroundings, ServesLogsAndEndsInOrder) {
  const SurroundingCase& c = GetParam();
  using Streams = SurroundingCase::Streams;
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
  QTemporaryDir dir, runtime;
  const int port = FreePort();
  const QString error = MakeProgramFolder(bin, dir.path(), port, 8, 4);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();

  // Standard error's pipe or socket, for the rows that have one: [0] the test's end, [1] the
  // program's.
  int pipeEnds[2] = {-1, -1};
  if (c.streams == Streams::StderrFullSocket) {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeEnds), 0);
    ASSERT_TRUE(FillSocket(pipeEnds[1]));
  } else if (c.streams != Streams::ClosedByLauncher) {
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    if (c.streams == Streams::StderrFull || c.streams == Streams::StderrStalls) {
      ASSERT_TRUE(FillPipe(pipeEnds[1]));
    }
  }
  QProcessEnvironment env = OffscreenEnvironment(runtime.path());
  if (c.libraryLine) env.insert("FONTCONFIG_FILE", runtime.filePath("no-such-fonts.conf"));
  QElapsedTimer sinceStart;
  sinceStart.start();
  Child program;
  program->setProcessEnvironment(env);
  program->setWorkingDirectory(dir.path());
  program->setStandardOutputFile(QProcess::nullDevice());
  program->setStandardErrorFile(QProcess::nullDevice());
  const int stderrEnd = pipeEnds[1];
  const bool closeAll = c.streams == Streams::ClosedByLauncher;
  program->setChildProcessModifier([stderrEnd, closeAll] {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (stderrEnd >= 0) ::dup2(stderrEnd, STDERR_FILENO);
    if (closeAll) {
      for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) ::close(fd);
    }
  });
  program->start(dir.path() + "/zebl-display", {});
  ASSERT_TRUE(program->waitForStarted());
  if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
  const auto ended = [&] {
    return program->state() == QProcess::NotRunning || program->waitForFinished(10);
  };
  ASSERT_TRUE(Answers(port, ended)) << "it does not serve";

  if (c.streams == Streams::StderrReaderEnds) {
    // The reader takes the start's lines, as a logger does, and then ends.
    QByteArray said;
    EXPECT_TRUE(PollUntil(kStartMs, [&] {
      ReadSome(pipeEnds[0], said);
      return said.contains("Open [OK]");
    })) << said.toStdString();
  }
  // The stopped reader reads again: what the start said while it was stopped comes, the
  // library's line among it.
  QByteArray said;
  if (c.streams == Streams::StderrStalls) {
    // The stop itself: nothing is read for the first 3 s of the run.
    while (sinceStart.elapsed() < kStallMs) QThread::msleep(50);
    EXPECT_TRUE(PollUntil(kStartMs, [&] {
      ReadSome(pipeEnds[0], said);
      return said.contains("Open [OK]") && said.contains("Fontconfig");
    })) << said.toStdString();
  }
  // The reader ends; the full pipe's and socket's readers stay, and never read.
  if (c.streams == Streams::StderrReaderEnds) ::close(std::exchange(pipeEnds[0], -1));
  if (closeAll) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      EXPECT_EQ(DescriptorTarget(program->processId(), fd).toStdString(), "/dev/null")
          << "descriptor " << fd;
    }
  }

  // A host resets: the line of its drop goes to standard error and to the log.
  ASSERT_TRUE(HostResets(port));
  EXPECT_TRUE(PollUntil(kStartMs, [&] {
    return LogText(dir.path()).contains("dropped: connection reset by the peer") || ended();
  })) << LogText(dir.path()).right(2000).toStdString();
  EXPECT_TRUE(Answers(port, ended)) << "it no longer serves after writing its drop line";
  if (c.streams == Streams::StderrStalls) {
    // A line made after the stream was read again reaches it.
    EXPECT_TRUE(PollUntil(kStartMs, [&] {
      ReadSome(pipeEnds[0], said);
      return said.contains("dropped: connection reset by the peer");
    })) << said.toStdString();
  }

  program->terminate();
  ASSERT_TRUE(PollUntil(kStartMs, ended)) << "it did not end on SIGTERM";
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << "it was killed by a signal";
  EXPECT_EQ(program->exitCode(), 0);
  const QString missing = ExitSaved(dir.path());
  EXPECT_TRUE(missing.isEmpty()) << missing.toStdString();
  const QByteArray log = LogText(dir.path());
  EXPECT_EQ(log.count("dropped: connection reset by the peer"), 1) << log.toStdString();
  if (pipeEnds[0] >= 0) ::close(pipeEnds[0]);
  if (c.logSays) {
    EXPECT_EQ(log.count(c.logSays), 1) << log.toStdString();
  } else {
    EXPECT_FALSE(log.contains("given up")) << log.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceSurroundings, ::testing::ValuesIn(kSurroundingCases),
                         [](const ::testing::TestParamInfo<SurroundingCase>& info) {
                           return std::string(info.param.name);
                         });

// A stand-in watchdog: notes the flags and target of its standard error and its descriptor
// limits (soft, hard) in `watchdog.txt` of the folder it is given, then says a line on its
// standard error.
const char kNotingWatchdog[] =
    "#!/bin/sh\n"
    "{\n"
    "  grep '^flags' /proc/self/fdinfo/2\n"
    "  readlink /proc/self/fd/2\n"
    "  ulimit -S -n\n"
    "  ulimit -H -n\n"
    "} > \"$1/watchdog.part\"\n"
    "mv \"$1/watchdog.part\" \"$1/watchdog.txt\"\n"
    "echo 'watchdog on standard error' >&2\n";

// The display runs with a raised descriptor limit and its standard streams behind relays of
// its own; the watchdog it starts must get neither: the launcher's standard error, as the
// launcher handed it over (its description's flags are the launcher's, which may share it and
// rely on them: neither the display nor the start of the watchdog changes them), and the limit
// the display was started with (a program that uses select() breaks with descriptors above
// 1,023).
TEST(StartedPrograms, TheWatchdogGetsTheStreamsAndTheLimitTheDisplayWasStartedWith) {
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
  QTemporaryDir dir, runtime;
  const int port = FreePort();
  const QString error = MakeProgramFolder(bin, dir.path(), port, 8, 4);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  ASSERT_TRUE(WriteFile(dir.filePath("Restart.exe"), kNotingWatchdog));
  QFile::setPermissions(dir.filePath("Restart.exe"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  const rlim_t hard = std::min<rlim_t>(own.rlim_max, 4096);
  const rlim_t soft = hard / 2;
  ASSERT_GE(soft, 64u) << "the test's own hard limit is too low";

  // Standard error a pipe the launcher made non-blocking.
  int pipeEnds[2] = {-1, -1};
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, ::fcntl(pipeEnds[1], F_GETFL) | O_NONBLOCK), 0);
  struct stat pipeInfo {};
  ASSERT_EQ(::fstat(pipeEnds[0], &pipeInfo), 0);
  Child program;
  program->setProcessEnvironment(OffscreenEnvironment(runtime.path()));
  program->setWorkingDirectory(dir.path());
  program->setStandardOutputFile(QProcess::nullDevice());
  program->setStandardErrorFile(QProcess::nullDevice());
  const int stderrEnd = pipeEnds[1];
  program->setChildProcessModifier([stderrEnd, soft, hard] {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(stderrEnd, STDERR_FILENO);
    const rlimit limit{soft, hard};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  });
  program->start(dir.path() + "/zebl-display", {});
  ASSERT_TRUE(program->waitForStarted());
  const auto ended = [&] {
    return program->state() == QProcess::NotRunning || program->waitForFinished(10);
  };
  ASSERT_TRUE(Answers(port, ended)) << "it does not serve";
  EXPECT_NE(::fcntl(pipeEnds[1], F_GETFL) & O_NONBLOCK, 0)
      << "the display changed the launcher's description";
  rlimit raised{};
  ASSERT_EQ(::prlimit(static_cast<pid_t>(program->processId()), RLIMIT_NOFILE, nullptr, &raised),
            0);
  EXPECT_EQ(raised.rlim_cur, hard) << "the display did not raise its own limit";

  const QString noted = dir.filePath("watchdog.txt");
  ASSERT_TRUE(PollUntil(kStartMs, [&] { return QFile::exists(noted); }))
      << "the watchdog was not started";
  const QStringList lines = ReadText(noted).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << ReadText(noted).toStdString();
  bool octal = false;
  const int flags = lines[0].section('\t', 1).trimmed().toInt(&octal, 8);
  ASSERT_TRUE(octal) << lines[0].toStdString();
  EXPECT_NE(flags & O_NONBLOCK, 0) << "not the launcher's flags: " << lines[0].toStdString();
  EXPECT_NE(::fcntl(pipeEnds[1], F_GETFL) & O_NONBLOCK, 0)
      << "the start of the watchdog changed the launcher's description";
  ::close(pipeEnds[1]);
  EXPECT_EQ(lines[1], QString("pipe:[%1]").arg(pipeInfo.st_ino))
      << "not the launcher's standard error";
  EXPECT_EQ(lines[2], QString::number(soft)) << "soft limit";
  EXPECT_EQ(lines[3], QString::number(hard)) << "hard limit";
  QByteArray said;
  EXPECT_TRUE(PollUntil(kStartMs, [&] {
    ReadSome(pipeEnds[0], said);
    return said.contains("watchdog on standard error");
  })) << said.toStdString();

  program->terminate();
  ASSERT_TRUE(PollUntil(kStartMs, ended)) << "it did not end on SIGTERM";
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << "it was killed by a signal";
  EXPECT_EQ(program->exitCode(), 0);
  ::close(pipeEnds[0]);
}

}  // namespace

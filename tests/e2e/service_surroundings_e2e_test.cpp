// The real program in the surroundings a launcher or a service manager gives it: standard
// error a pipe whose reader ends (`zebl-display 2>&1 | logger`, the logger gone), a pipe that
// nobody reads and that is full, descriptors 0-2 closed.  build/zebl-display runs from a copy in
// a temporary folder (offscreen) with the TCP server link; a host that resets its connection
// makes it write a line to standard error.  Each row must keep serving, write its lines to
// the log, and end in order with status 0 on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpSocket>
#include <QTemporaryDir>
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
    ClosedByLauncher,  // descriptors 0, 1 and 2 closed when the program starts
  } streams;
  const char* logSays;  // a line the log must hold once, or null
};

void PrintTo(const SurroundingCase& c, std::ostream* os) {
  *os << c.name;
}

const SurroundingCase kSurroundingCases[] = {
    {"StderrAPipeWhoseReaderEnded", SurroundingCase::Streams::StderrReaderEnds,
     "standard error given up (its reader has ended): its lines go on in the log only"},
    {"StderrAFullPipeNobodyReads", SurroundingCase::Streams::StderrFull,
     "standard error given up (it is full: nobody reads it): its lines go on in the log only"},
    {"DescriptorsZeroToTwoClosed", SurroundingCase::Streams::ClosedByLauncher, nullptr},
};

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

  // Standard error's pipe, for the rows that have one.
  int pipeEnds[2] = {-1, -1};
  if (c.streams != Streams::ClosedByLauncher) {
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    if (c.streams == Streams::StderrFull) {
      ASSERT_TRUE(FillPipe(pipeEnds[1]));
    }
  }
  Child program;
  program->setProcessEnvironment(OffscreenEnvironment(runtime.path()));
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
      pollfd ready{pipeEnds[0], POLLIN, 0};
      char buffer[4096];
      if (::poll(&ready, 1, 50) > 0) {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) said.append(buffer, static_cast<int>(n));
      }
      return said.contains("Open [OK]");
    })) << said.toStdString();
  }
  // The reader ends; the full pipe's reader stays, and never reads.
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

}  // namespace

// A serial adapter pulled out, on the real program: build/zebl-display runs from a copy in a
// temporary folder (offscreen) with its host line or its board port on one end of a socat
// pseudo-terminal pair, and the socat is ended.  The gone line must be closed with one red
// line instead of keeping the GUI thread busy with failed reads; the host line comes back
// when a new pair appears under the same name.  One row per serial port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <memory>
#include <ostream>
#include <string>

#include "e2e_support.h"
#include "hostlink/link_test_frame.h"
#include "missing_tool.h"

namespace {

using namespace e2e;

enum class Port { HostLine, BoardPort };

void PrintTo(Port port, std::ostream* out) {
  *out << (port == Port::HostLine ? "HostSerialLine" : "BoardPort");
}

std::string PortName(const ::testing::TestParamInfo<Port>& info) {
  return ::testing::PrintToString(info.param);
}

// A socat pseudo-terminal pair: the display's end and the far end under fixed names.
class SocatPair {
 public:
  SocatPair(const QString& displayEnd, const QString& farEnd) : display_(displayEnd), far_(farEnd) {
    socat_->start(QStandardPaths::findExecutable("socat"),
                  {"pty,raw,echo=0,link=" + displayEnd, "pty,raw,echo=0,link=" + farEnd});
    ready_ = socat_->waitForStarted() && PollUntil(kStartMs, [&] {
               return QFile::exists(displayEnd) && QFile::exists(farEnd);
             });
  }
  ~SocatPair() { CloseFar(); }
  bool ready() const { return ready_; }
  // The adapter pulled: socat ends and both ends go away.  The names go first: a killed socat
  // leaves them behind, naming pseudo-terminal numbers that other programs soon get again,
  // which the display would then open as its adapter back.
  void Pull() {
    CloseFar();
    QFile::remove(display_);
    QFile::remove(far_);
    socat_->kill();
    socat_->waitForFinished(kToolMs);
  }
  // Writes `bytes` at the far end and collects what comes back until `count` bytes came.
  QByteArray Ask(const QByteArray& bytes, int count) {
    if (fd_ < 0) fd_ = ::open(QFile::encodeName(far_), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0 || ::write(fd_, bytes.constData(), bytes.size()) != bytes.size()) return {};
    QByteArray got;
    PollUntil(kToolMs, [&] {
      char buffer[256];
      for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
      return got.size() >= count;
    });
    return got;
  }

 private:
  void CloseFar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  QString display_, far_;
  Child socat_;
  int fd_ = -1;
  bool ready_ = false;
};

class SerialGone : public ::testing::TestWithParam<Port> {};

TEST_P(SerialGone, APulledAdapterIsClosedWithoutBusyReadsAndTheHostLineComesBack) {
  if (QStandardPaths::findExecutable("socat").isEmpty())
    ZEBL_SKIP_FOR_MISSING_TOOL("socat is missing: run scripts/install-deps.sh");
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
  QTemporaryDir dir, runtime, ports;
  const QString displayEnd = ports.filePath("display"), farEnd = ports.filePath("far");
  auto pair = std::make_unique<SocatPair>(displayEnd, farEnd);
  ASSERT_TRUE(pair->ready()) << "socat made no pair";

  const bool hostLine = GetParam() == Port::HostLine;
  const QString settings = hostLine ? QString("ComKind=0\r\nPortUse1=%1\r\n").arg(displayEnd)
                                    : QString("PortOpen=1\r\nPortUse2=%1\r\n").arg(displayEnd);
  const QString error = MakeProgramFolder(bin, dir.path(), FreePort(), 8, 4, settings);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  Child program;
  ASSERT_TRUE(StartProgram(program, dir.path(), OffscreenEnvironment(runtime.path())));
  const auto log = [&] { return LogText(dir.path()); };
  // The lines that say the port opened: its name, the baud rate, ", 8, 1, N - OPEN [OK]".
  const auto opened = [&] {
    int count = 0;
    for (const QByteArray& line : log().split('\n'))
      count += line.contains(displayEnd.toLocal8Bit() + " ") && line.contains("OPEN [OK]");
    return count;
  };
  ASSERT_TRUE(PollUntil(kStartMs, [&] { return opened() == 1; })) << log().toStdString();
  if (hostLine) {
    EXPECT_EQ(pair->Ask(kLinkTestBytes, kLinkTestReplyBytes.size()).toHex(),
              kLinkTestReplyBytes.toHex());
  }

  // Processor time over 3 s, before and after the pull.
  const qint64 pid = program->processId();
  const auto cpuOver3s = [&] {
    const long long before = CpuTicks(pid);
    QThread::msleep(3000);
    return CpuTicks(pid) - before;
  };
  const long long idle = cpuOver3s();
  pair->Pull();
  const long long pulled = cpuOver3s();
  ASSERT_EQ(program->state(), QProcess::Running);
  // A quarter of a processor at 100 ticks a second: far above an idle display, far below one
  // that reads a dead descriptor without end.
  EXPECT_LE(pulled, idle + 75) << "idle " << idle << " ticks, after the pull " << pulled;
  const QByteArray gone = (displayEnd + ": device gone").toLocal8Bit();
  ASSERT_TRUE(PollUntil(kStartMs, [&] { return log().contains(gone); })) << log().toStdString();
  EXPECT_EQ(log().count(gone), 1);

  if (hostLine) {
    // The adapter plugged back in: the same name again.
    QFile::remove(displayEnd);
    QFile::remove(farEnd);
    pair = std::make_unique<SocatPair>(displayEnd, farEnd);
    ASSERT_TRUE(pair->ready());
    ASSERT_TRUE(PollUntil(kStartMs, [&] { return opened() == 2; })) << log().toStdString();
    EXPECT_EQ(pair->Ask(kLinkTestBytes, kLinkTestReplyBytes.size()).toHex(),
              kLinkTestReplyBytes.toHex());
  }
  program->terminate();
  ASSERT_TRUE(program->waitForFinished(kToolMs));
  EXPECT_EQ(program->exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(EverySerialPort, SerialGone,
                         ::testing::Values(Port::HostLine, Port::BoardPort), PortName);

}  // namespace

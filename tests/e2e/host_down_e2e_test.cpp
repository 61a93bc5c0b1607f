// The TCP client link to a host that is down, on the real program: build/zebl-display runs
// from a copy in a temporary folder (offscreen) with ComKind 1 and nothing listening on the
// host's port.  Its attempts must come one at a time, each after the last one ended, so the
// start-up completes, the GUI thread's stack stays as deep as it was, SIGTERM ends the program
// with status 0, and a host that comes up is connected to at the next attempt.  The failure is
// said once (the lines of the later tries come a minute apart).
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <limits>
#include <memory>

#include "e2e_support.h"
#include "hostlink/link_test_frame.h"

namespace {

using namespace e2e;

// A wait for the connection longer than the reconnect interval (1 s): a tick inside the wait
// would start the next attempt there.
constexpr int kWaitingTimeMs = 2000;

// The stack pointer of the main thread of `pid` where it sits in a system call (the napping
// of a wait, the loop's poll); 0 when it runs or the file cannot be read.
quint64 MainStackPointer(qint64 pid) {
  QFile file(QString("/proc/%1/syscall").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
  // "nr arg1 .. arg6 sp pc" inside a call; "-1 sp pc" when blocked outside one.
  const QByteArray sp = fields.size() == 9 ? fields[7] : fields.size() == 3 ? fields[1] : "";
  return sp.startsWith("0x") ? sp.mid(2).toULongLong(nullptr, 16) : 0;
}

class HostDown : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
    ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
    const QString settings =
        QString("ComKind=1\r\nIPAddress=127.0.0.1\r\nDDNS=0\r\nCommWaitingTime=%1\r\n")
            .arg(kWaitingTimeMs);
    const QString error = MakeProgramFolder(bin, dir_.path(), port_, 8, 4, settings);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(StartProgram(program_, dir_.path(), OffscreenEnvironment(runtime_.path())));
  }

  // The lines that said an attempt ended without a connection.
  int FailureLines() const {
    return static_cast<int>(
        LogText(dir_.path()).count(QString("PORT:%1 Open [FAIL]").arg(port_).toLatin1()));
  }

  // Polls until the failure was said (the program running all along).
  bool FailureSaid() {
    return PollUntil(
               kStartMs,
               [&] { return program_->state() != QProcess::Running || FailureLines() >= 1; }) &&
           program_->state() == QProcess::Running;
  }

  // Whether a host that comes up on the port now is connected to and answered.
  ::testing::AssertionResult HostComingUpIsAnswered() {
    QTcpServer host;
    if (!host.listen(QHostAddress::LocalHost, static_cast<quint16>(port_)))
      return ::testing::AssertionFailure() << "the port could not be listened on";
    if (!host.waitForNewConnection(kStartMs))
      return ::testing::AssertionFailure() << "the display never connected";
    std::unique_ptr<QTcpSocket> peer(host.nextPendingConnection());
    peer->write(kLinkTestBytes);
    QByteArray got;
    PollUntil(kToolMs, [&] {
      peer->waitForReadyRead(50);
      got += peer->readAll();
      return got.size() >= kLinkTestReplyBytes.size();
    });
    if (got != kLinkTestReplyBytes)
      return ::testing::AssertionFailure() << "answered " << got.toHex().toStdString();
    return ::testing::AssertionSuccess();
  }

  void ExpectEndsOnSigterm() {
    program_->terminate();
    ASSERT_TRUE(program_->waitForFinished(kToolMs)) << "the program did not end";
    EXPECT_EQ(program_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_->exitCode(), 0);
  }

  QTemporaryDir dir_, runtime_;
  const int port_ = FreePort();  // nothing listens there until a test says so
  Child program_;
};

TEST_F(HostDown, StartUpCompletesTheStackStaysFlatAndSigtermEndsTheProgram) {
  // The first attempt ended: it did not run inside the start's wait for ever.
  ASSERT_TRUE(FailureSaid()) << "the attempt never ended; the log:\n"
                             << LogText(dir_.path()).toStdString();

  // The deepest the GUI thread's stack went, early and late in the same length of time: a
  // reconnection nested in the last one's wait goes about a kilobyte deeper every second.
  constexpr int kWindowMs = 6000, kGapMs = 4000;
  const auto deepest = [&](int ms) {
    quint64 lowest = std::numeric_limits<quint64>::max();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      if (const quint64 sp = MainStackPointer(program_->processId())) lowest = std::min(lowest, sp);
      QThread::msleep(10);
    }
    return lowest;
  };
  const quint64 early = deepest(kWindowMs);
  QThread::msleep(kGapMs);
  const quint64 late = deepest(kWindowMs);
  ASSERT_NE(early, std::numeric_limits<quint64>::max()) << "no stack pointer could be read";
  ASSERT_NE(late, std::numeric_limits<quint64>::max());
  ASSERT_EQ(program_->state(), QProcess::Running);
  EXPECT_LE(early - std::min(early, late), 4096u)
      << "the stack went " << (early - late) << " bytes deeper";
  // About five tries failed meanwhile, and the failure was said once.
  EXPECT_EQ(FailureLines(), 1) << LogText(dir_.path()).toStdString();
  EXPECT_TRUE(HostComingUpIsAnswered()) << "the attempts stopped";

  ExpectEndsOnSigterm();
}

TEST_F(HostDown, AHostThatComesUpIsConnectedAndAnswered) {
  ASSERT_TRUE(FailureSaid());
  EXPECT_TRUE(HostComingUpIsAnswered());
  ExpectEndsOnSigterm();
}

}  // namespace

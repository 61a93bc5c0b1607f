// SIGTERM while a host command waits for the board, on the real program: build/zebl-display
// runs from a copy in a temporary folder (offscreen), its board port on a pseudo-terminal
// whose board answers everything but the board-parameters frame, so the host's 0x49 command
// is caught in its wait for the board when the signal comes.  The program must end as a
// service manager expects: exit status 0.  One row per host link kind.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "link_ends.h"

namespace {

using namespace e2e;

class TerminateInWait : public ::testing::TestWithParam<Link> {};

TEST_P(TerminateInWait, SigtermWhileACommandWaitsForTheBoardEndsTheProgramWithStatusZero) {
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SilentBoard board(pty);
  const std::unique_ptr<Host> host = MakeHost(GetParam());

  QTemporaryDir dir, runtime;
  const auto* server = dynamic_cast<const ServerLinkHost*>(host.get());
  const QString settings =
      host->Settings() + QString("PortOpen=1\r\nPortUse2=%1\r\nCommWaitingTime=%2\r\n")
                             .arg(pty.SlavePath())
                             .arg(kBoardWaitMs);
  const QString error =
      MakeProgramFolder(bin, dir.path(), server ? server->port : FreePort(), 8, 4, settings);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();

  Child program;
  ASSERT_TRUE(StartProgram(program, dir.path(), OffscreenEnvironment(runtime.path())));
  ASSERT_TRUE(host->Connect()) << "the display's host link never came up";
  ASSERT_TRUE(host->Send(kParametersCommand));
  ASSERT_TRUE(PollUntil(kToolMs, [&] { return board.Serve(); }))
      << "the parameters never reached the board";

  program->terminate();
  // The board keeps answering its other frames while the program closes; the signal, not the
  // wait's end, ends the program.
  const auto ended = [&] {
    board.Serve();
    return program->waitForFinished(50);
  };
  ASSERT_TRUE(PollUntil(kToolMs, ended))
      << "the program did not end within " << kToolMs / 1000 << " s of SIGTERM, in a wait of "
      << kBoardWaitMs / 1000 << " s";
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 0);
}

// A host that sends the board-parameters command every 30 ms while the board port is closed:
// each command pauses 100 ms, so one handler is always running.  SIGTERM must still end the
// program while the host keeps sending, with the settings saved and the exit line written.
constexpr int kSendEveryMs = 30;
// How long the program may take to end while the host keeps sending: ample for a loaded
// machine, and far below "never".
constexpr int kEndWhileSendingMs = 15000;

TEST_P(TerminateInWait, SigtermWhileTheHostKeepsSendingEndsTheProgramInOrder) {
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
  const std::unique_ptr<Host> host = MakeHost(GetParam());
  QTemporaryDir dir, runtime;
  const auto* server = dynamic_cast<const ServerLinkHost*>(host.get());
  const int port = server ? server->port : FreePort();
  const QString error = MakeProgramFolder(bin, dir.path(), port, 8, 4, host->Settings());
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();

  Child program;
  ASSERT_TRUE(StartProgram(program, dir.path(), OffscreenEnvironment(runtime.path())));
  ASSERT_TRUE(host->Connect()) << "the display's host link never came up";
  const auto sendFor = [&](int ms) {
    QElapsedTimer sending;
    sending.start();
    while (sending.elapsed() < ms && !program->waitForFinished(kSendEveryMs)) {
      host->Send(kParametersCommand);
    }
  };
  sendFor(1000);
  ASSERT_EQ(program->state(), QProcess::Running) << "the display ended under the commands";
  program->terminate();
  sendFor(kEndWhileSendingMs);
  ASSERT_EQ(program->state(), QProcess::NotRunning)
      << "still running " << kEndWhileSendingMs << " ms after SIGTERM";
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 0);
  EXPECT_EQ(ExitSaved(dir.path()), QString());
}

INSTANTIATE_TEST_SUITE_P(EveryHostLink, TerminateInWait,
                         ::testing::Values(Link::Server, Link::Client, Link::Udp),
                         [](const auto& info) { return LinkName(info); });

}  // namespace

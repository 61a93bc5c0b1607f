// Starts of the real program whose host link cannot open at once, and a second start on a
// screen: build/zebl-display runs from a copy in a temporary folder.  A TCP server port that
// another program holds is tried again until it listens; a client link whose host is off says
// so once and tries on every second; with port 0 the server names the port it listens on; under
// X the second start's box, once answered, ends it with the status of another display running.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <string>

#include "core/command_line.h"
#include "e2e_support.h"
#include "hostlink/link_test_frame.h"
#include "missing_tool.h"

// A named namespace: the unity build puts this file beside others with helpers of the same
// names in their anonymous ones.
namespace link_starts {

using namespace e2e;

enum class Scene {
  ServerPortHeld,     // another program listens on the server port when the display starts
  ServerPortZero,     // ServerPort=0: the system picks the port
  ClientHostOff,      // the client link's host listens only after a while
  SecondStartUnderX,  // a display runs in the folder; the second start is on an X server
};

struct LinkStartCase {
  const char* name;
  Scene scene;
  int blockedMs;       // how long the port stays held, or the host off, after the start
  int status;          // the start's exit status; 0: it serves, and SIGTERM ends it so
  const char* failed;  // its failure line, "%1" for the port; null: none
  int mostFailed;      // at most this many failure lines in the log and on standard error
};

void PrintTo(const LinkStartCase& c, std::ostream* os) {
  *os << c.name;
}

const LinkStartCase kLinkStartCases[] = {
    {"ServerPortHeldForThreeSeconds", Scene::ServerPortHeld, 3000, 0, "Server PORT:%1 Open [FAIL]",
     1},
    {"ServerPortZeroNamesThePortItListensOn", Scene::ServerPortZero, 0, 0, nullptr, 0},
    {"ClientLinkToNothingForThirtySeconds", Scene::ClientHostOff, 30000, 0,
     "IP:127.0.0.1, PORT:%1 Open [FAIL]", 2},
    {"SecondStartUnderXEndsWithOneAfterItsBox", Scene::SecondStartUnderX, 0, kExitAlreadyRunning,
     "Now, Program is running!", 1},
};

int Occurrences(const std::string& text, const std::string& line) {
  int count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

class LinkStart : public ::testing::TestWithParam<LinkStartCase> {};

TEST_P(LinkStart, OpensItsLinkOnceItCanAndSaysSoWithoutRepeating) {
  const LinkStartCase& c = GetParam();
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
  QTemporaryDir dir, runtime, firstRuntime;

  // The other side: the program holding the server port, or the client link's host.
  QTcpServer other;
  int port = 0;
  QString extra;
  switch (c.scene) {
    case Scene::ServerPortHeld:
      ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
      port = other.serverPort();
      break;
    case Scene::ServerPortZero:
      break;
    case Scene::ClientHostOff:
      port = FreePort();
      extra = "ComKind=1\r\nIPAddress=127.0.0.1\r\n";
      break;
    case Scene::SecondStartUnderX:
      port = FreePort();
      break;
  }
  const QString error = MakeProgramFolder(bin, dir.path(), port, 8, 4, extra);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();

  QProcessEnvironment env = OffscreenEnvironment(runtime.path());
  Child xvfb, first;
  if (c.scene == Scene::SecondStartUnderX) {
    if (const QString missing = XdoToolMissing(); !missing.isEmpty())
      ZEBL_SKIP_FOR_MISSING_TOOL(missing.toStdString());
    QString xError;
    const QString display = StartXvfb(xvfb, &xError);
    if (display.isEmpty() && xError.contains("missing"))
      ZEBL_SKIP_FOR_MISSING_TOOL(xError.toStdString());
    ASSERT_FALSE(display.isEmpty()) << xError.toStdString();
    env = XEnvironment(display, runtime.path());
    // The display already running in the folder, with a runtime folder of its own: the
    // folder's lock refuses the second start.
    first->setProcessEnvironment(OffscreenEnvironment(firstRuntime.path()));
    first->setWorkingDirectory(dir.path());
    first->start(dir.path() + "/zebl-display", {});
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(Answers(port, [&] { return first->state() == QProcess::NotRunning; }))
        << "the first display does not serve";
  }

  Child program;
  program->setProcessEnvironment(env);
  program->setWorkingDirectory(dir.path());
  program->start(dir.path() + "/zebl-display", {});
  ASSERT_TRUE(program->waitForStarted());
  std::string said;  // its standard error so far
  const auto ended = [&] {
    const bool gone = program->state() == QProcess::NotRunning || program->waitForFinished(10);
    said += program->readAllStandardError().toStdString();
    return gone;
  };
  const std::string failed =
      c.failed ? QString(c.failed).replace("%1", QString::number(port)).toStdString()
               : std::string("Open [FAIL]");

  switch (c.scene) {
    case Scene::ServerPortHeld:
    case Scene::ClientHostOff: {
      // The start said the link failed; the port stays held, or the host off, for the
      // row's time from then on (the program keeps running meanwhile).
      ASSERT_TRUE(PollUntil(kStartMs, [&] { return ended() || Occurrences(said, failed) > 0; }))
          << said;
      ASSERT_FALSE(ended()) << said;
      QElapsedTimer blocked;
      blocked.start();
      ASSERT_TRUE(PollUntil(c.blockedMs + kStartMs,
                            [&] { return ended() || blocked.elapsed() >= c.blockedMs; }));
      ASSERT_FALSE(ended()) << "it ended while its link could not open: " << said;
      if (c.scene == Scene::ServerPortHeld) {
        other.close();
        EXPECT_TRUE(Answers(port, ended)) << "it never listened: " << said;
        const std::string opened = "Server PORT:" + std::to_string(port) + " Open [OK]";
        EXPECT_TRUE(PollUntil(kStartMs, [&] {
          return ended() || said.find(opened) != std::string::npos;
        })) << said;
        EXPECT_NE(said.find(opened), std::string::npos) << said;
      } else {
        // Tried every second: it connects soon after the host is there.
        ASSERT_TRUE(other.listen(QHostAddress::LocalHost, static_cast<quint16>(port)));
        ASSERT_TRUE(PollUntil(kStartMs, [&] {
          other.waitForNewConnection(50);
          return ended() || other.hasPendingConnections();
        })) << said;
        QTcpSocket* host = other.nextPendingConnection();
        ASSERT_NE(host, nullptr) << "it ended: " << said;
        EXPECT_TRUE(LinkTestAnswered(*host));
      }
      break;
    }
    case Scene::ServerPortZero: {
      const QRegularExpression line("Server PORT:(\\d+) Open \\[OK\\]");
      QRegularExpressionMatch match;
      ASSERT_TRUE(PollUntil(kStartMs, [&] {
        match = line.match(QString::fromStdString(said));
        return ended() || match.hasMatch();
      })) << said;
      ASSERT_TRUE(match.hasMatch()) << said;
      const int listening = match.captured(1).toInt();
      EXPECT_GT(listening, 0) << said;
      EXPECT_TRUE(Answers(listening, ended)) << said;
      break;
    }
    case Scene::SecondStartUnderX: {
      // The box shows, and the start waits for its answer.
      QString box;
      ASSERT_TRUE(PollUntil(kStartMs, [&] {
        const QStringList windows = VisibleWindows(env, {"--name", "^Information$"});
        box = windows.isEmpty() ? QString() : windows.first().trimmed();
        return ended() || !box.isEmpty();
      })) << said;
      ASSERT_FALSE(box.isEmpty()) << "it ended without its box: " << said;
      ASSERT_FALSE(ended());
      ASSERT_EQ(XdoTool(env, {"windowfocus", "--sync", box}), 0);
      ASSERT_EQ(XdoTool(env, {"key", "Return"}), 0);
      break;
    }
  }

  if (c.status == 0) program->terminate();
  ASSERT_TRUE(PollUntil(kStartMs, ended)) << "it did not end: " << said;
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << "it was killed (an abort?)";
  EXPECT_EQ(program->exitCode(), c.status) << said;

  // The failure said, and not again and again.
  const std::string log = LogText(dir.path()).toStdString();
  EXPECT_LE(Occurrences(said, failed), c.mostFailed) << said;
  if (c.scene != Scene::SecondStartUnderX) {
    EXPECT_LE(Occurrences(log, failed), c.mostFailed) << log;
  }
  if (c.failed) {
    EXPECT_GE(Occurrences(said, failed), 1) << said;
  }

  if (c.scene == Scene::SecondStartUnderX) {
    // The display that ran serves on and ends in order.
    EXPECT_TRUE(Answers(port, [&] { return first->state() == QProcess::NotRunning; }));
    first->terminate();
    ASSERT_TRUE(PollUntil(kStartMs, [&] { return first->waitForFinished(50); }));
    EXPECT_EQ(first->exitCode(), 0);
  } else {
    const QString missing = ExitSaved(dir.path());
    EXPECT_TRUE(missing.isEmpty()) << missing.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkStart, ::testing::ValuesIn(kLinkStartCases),
                         [](const ::testing::TestParamInfo<LinkStartCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace link_starts

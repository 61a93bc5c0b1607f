// Starts of the real program whose host link cannot open at once, or keeps being closed, and
// a second start on a screen: build/zebl-display runs from a copy in a temporary folder.  A TCP
// server port that another program holds is tried again until it listens, and one the user may
// not bind says so; a client link whose host is off says so once and tries on every 2 s; one
// whose host accepts and closes each connection says its reconnections once a minute at most;
// with port 0 the server names the port it listens on; under X the second start's box, once
// answered, ends it with the status of another display running.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QStandardPaths>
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
  ServerPortHeld,        // another program listens on the server port when the display starts
  ServerPortNotAllowed,  // the server port is below the unprivileged start, the user not root
  ServerPortZero,        // ServerPort=0: the system picks the port
  ClientHostOff,         // the client link's host listens only after a while
  ClientHostClosesEach,  // the client link's host accepts each connection and closes it
  SecondStartUnderX,     // a display runs in the folder; the second start is on an X server
};

struct LinkStartCase {
  const char* name;
  Scene scene;
  int blockedMs;     // how long the port stays held, the host off or closing, after the start
  int status;        // the start's exit status; 0: it serves, and SIGTERM ends it so
  const char* line;  // the line that must not repeat (its start), "%1" for the port; null:
                     // any failure
  int mostLines;     // at most this many such lines in the log and on standard error
};

void PrintTo(const LinkStartCase& c, std::ostream* os) {
  *os << c.name;
}

// A port below net.ipv4.ip_unprivileged_port_start (1024 unless an administrator lowered it).
constexpr int kPrivilegedPort = 80;
// The unprivileged user the display runs as where the test runs as root.
constexpr int kNobody = 65534;

const LinkStartCase kLinkStartCases[] = {
    {"ServerPortHeldForThreeSeconds", Scene::ServerPortHeld, 3000, 0,
     "Server PORT:%1 Open [FAIL] (in use", 1},
    {"ServerPortTheUserMayNotBind", Scene::ServerPortNotAllowed, 5000, 0,
     "Server PORT:%1 Open [FAIL] (permission denied", 1},
    {"ServerPortZeroNamesThePortItListensOn", Scene::ServerPortZero, 0, 0, nullptr, 0},
    {"ClientLinkToNothingForThirtySeconds", Scene::ClientHostOff, 30000, 0,
     "IP:127.0.0.1, PORT:%1 Open [FAIL]", 2},
    {"ClientLinkToAHostClosingEachConnectionForThirtySeconds", Scene::ClientHostClosesEach, 30000,
     0, "IP:127.0.0.1, PORT:%1 Open [OK]", 2},
    {"SecondStartUnderXEndsWithOneAfterItsBox", Scene::SecondStartUnderX, 0, kExitAlreadyRunning,
     "Now, Program is running!", 1},
};

// The lowest port a user without CAP_NET_BIND_SERVICE may bind here; -1 when unknown.
int UnprivilegedPortStart() {
  QFile file("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  if (!file.open(QIODevice::ReadOnly)) return -1;
  bool ok = false;
  const int start = file.readAll().trimmed().toInt(&ok);
  return ok ? start : -1;
}

// Makes `path` the unprivileged user's, so the display run as that user writes there.
bool GiveToNobody(const QString& path) {
  return ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0;
}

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
    case Scene::ServerPortNotAllowed:
      port = kPrivilegedPort;
      break;
    case Scene::ServerPortZero:
      break;
    case Scene::ClientHostOff:
      port = FreePort();
      extra = "ComKind=1\r\nIPAddress=127.0.0.1\r\n";
      break;
    case Scene::ClientHostClosesEach:
      ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
      port = other.serverPort();
      extra = "ComKind=1\r\nIPAddress=127.0.0.1\r\n";
      break;
    case Scene::SecondStartUnderX:
      port = FreePort();
      break;
  }
  const QString error = MakeProgramFolder(bin, dir.path(), port, 8, 4, extra);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();

  // The program, and the arguments it starts with.  A port the user may not bind: a root test
  // runs the display as the unprivileged user (setpriv, which drops root's capabilities with
  // its user ids), in a network namespace of its own where the administrator lowered the
  // unprivileged start on this machine (a new namespace starts at 1024).
  QString command = dir.path() + "/zebl-display";
  QStringList arguments;
  if (c.scene == Scene::ServerPortNotAllowed && ::geteuid() == 0) {
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (setpriv.isEmpty() || unshare.isEmpty())
      ZEBL_SKIP_FOR_MISSING_TOOL("setpriv and unshare (util-linux) are needed to drop root");
    for (const QString& path : {dir.path(), dir.path() + "/zebl-display.ini", runtime.path()})
      ASSERT_TRUE(GiveToNobody(path)) << path.toStdString();
    arguments = {"--reuid=" + QString::number(kNobody), "--regid=" + QString::number(kNobody),
                 "--clear-groups", "--", command};
    command = setpriv;
    if (UnprivilegedPortStart() <= kPrivilegedPort) {
      arguments.prepend(command);
      arguments.prepend("--net");
      command = unshare;
    }
  }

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
  program->start(command, arguments);
  ASSERT_TRUE(program->waitForStarted());
  std::string said;  // its standard error so far
  const auto ended = [&] {
    const bool gone = program->state() == QProcess::NotRunning || program->waitForFinished(10);
    said += program->readAllStandardError().toStdString();
    return gone;
  };
  const std::string repeated =
      c.line ? QString(c.line).replace("%1", QString::number(port)).toStdString()
             : std::string("Open [FAIL]");

  switch (c.scene) {
    case Scene::ServerPortHeld:
    case Scene::ServerPortNotAllowed:
    case Scene::ClientHostOff: {
      // The start said the link failed; the port stays held, or the host off, for the
      // row's time from then on (the program keeps running meanwhile).
      ASSERT_TRUE(PollUntil(kStartMs, [&] { return ended() || Occurrences(said, repeated) > 0; }))
          << said;
      ASSERT_FALSE(ended()) << said;
      QElapsedTimer blocked;
      blocked.start();
      ASSERT_TRUE(PollUntil(c.blockedMs + kStartMs,
                            [&] { return ended() || blocked.elapsed() >= c.blockedMs; }));
      ASSERT_FALSE(ended()) << "it ended while its link could not open: " << said;
      if (c.scene == Scene::ServerPortNotAllowed) {
        // Still not allowed: it serves on without a line per try, and ends in order.
      } else if (c.scene == Scene::ServerPortHeld) {
        other.close();
        EXPECT_TRUE(Answers(port, ended)) << "it never listened: " << said;
        const std::string opened = "Server PORT:" + std::to_string(port) + " Open [OK]";
        EXPECT_TRUE(PollUntil(kStartMs, [&] {
          return ended() || said.find(opened) != std::string::npos;
        })) << said;
        EXPECT_NE(said.find(opened), std::string::npos) << said;
      } else {
        // Tried every 2 s: it connects soon after the host is there.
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
    case Scene::ClientHostClosesEach: {
      // Its open said; then each connection it makes is closed by the host at once, for the
      // row's time, and it connects again each time.
      ASSERT_TRUE(PollUntil(kStartMs, [&] { return ended() || Occurrences(said, repeated) > 0; }))
          << said;
      QElapsedTimer closing;
      closing.start();
      int closed = 0;
      ASSERT_TRUE(PollUntil(c.blockedMs + kStartMs, [&] {
        if (other.waitForNewConnection(50)) {
          while (QTcpSocket* host = other.nextPendingConnection()) {
            host->close();
            delete host;
            ++closed;
          }
        }
        return ended() || closing.elapsed() >= c.blockedMs;
      }));
      ASSERT_FALSE(ended()) << "it ended while its host closed it: " << said;
      // About one connection every second or two (a host that closes is not tried sooner).
      EXPECT_GE(closed, c.blockedMs / 3000) << said;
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

  // The line said, and not again and again.
  const std::string log = LogText(dir.path()).toStdString();
  EXPECT_LE(Occurrences(said, repeated), c.mostLines) << said;
  if (c.scene != Scene::SecondStartUnderX) {
    EXPECT_LE(Occurrences(log, repeated), c.mostLines) << log;
  }
  if (c.line) {
    EXPECT_GE(Occurrences(said, repeated), 1) << said;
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

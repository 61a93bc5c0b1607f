// The real program started as an operator or a service manager starts it: the environment and
// the arguments of each row, build/zebl-display run from a copy in a temporary folder with the
// TCP server link.  Each row says how the start must end (its exit status and a line of
// standard error), or that it serves a host and ends with status 0 on SIGTERM; in every case it
// leaves no lock behind and standard error carries no line Qt writes by habit.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/command_line.h"
#include "e2e_support.h"
#include "hostlink/link_test_frame.h"

namespace {

using namespace e2e;

// Values of the environment that each run fills in.
constexpr char kNoXServer[] = "@no-x-server";   // an X display name that no server answers
constexpr char kTempFolder[] = "@temp-folder";  // a temporary folder of the row's own
// A folder inside that one, of mode 0755: a runtime folder others may read.
constexpr char kOpenTempFolder[] = "@temp-folder/open";

constexpr int kServes = -1;

struct StartCase {
  const char* name;
  // Changes to the offscreen environment of the tests (QT_QPA_PLATFORM=offscreen and a
  // runtime folder of the run's own): removed where the value is null.
  std::vector<std::pair<const char*, const char*>> environment;
  QStringList args;
  // What ran in the program folder before: nothing; another display that still runs, with a
  // runtime folder of its own (a service manager's display, and one started from an ssh
  // session); or a display with the same runtime folder that was killed (SIGKILL), its locks
  // left behind.
  enum class Before { Nothing, AnotherRuns, OneWasKilled } before;
  int status;        // kServes: it serves a host, and SIGTERM ends it with 0
  const char* says;  // a text its standard error holds, or null
  std::vector<const char*> neverSays;
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

// What Qt writes by habit, which tells an operator nothing.
const std::vector<const char*> kQtChatter = {
    "This plugin does not support",          "XDG_RUNTIME_DIR not set",
    "Reinstalling the application",          "could not connect to display",
    "Could not load the Qt platform plugin", "wrong permissions on runtime directory"};

const StartCase kStartCases[] = {
    {"SecondDisplayInTheFolderWithAnotherRuntimeFolder",
     {},
     {},
     StartCase::Before::AnotherRuns,
     kExitAlreadyRunning,
     "Now, Program is running!",
     kQtChatter},
    {"DisplayNamingNoXServer",
     {{"DISPLAY", kNoXServer}, {"QT_QPA_PLATFORM", nullptr}},
     {},
     StartCase::Before::Nothing,
     kExitNoScreen,
     "zebl-display: cannot open the screen, the X display :",
     kQtChatter},
    {"XPlatformWithoutDisplay",
     {{"DISPLAY", nullptr}, {"QT_QPA_PLATFORM", "xcb"}},
     {},
     StartCase::Before::Nothing,
     kExitNoScreen,
     "zebl-display: cannot open the screen, no X display (DISPLAY unset)",
     kQtChatter},
    {"PlatformWithEqualsOverADisplayNamingNoXServer",
     {{"DISPLAY", kNoXServer}, {"QT_QPA_PLATFORM", nullptr}},
     {"-platform=offscreen"},
     StartCase::Before::Nothing,
     kServes,
     nullptr,
     kQtChatter},
    {"DoubleDashPlatformWithEqualsAndNoScreenNamed",
     {{"DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}, {"WAYLAND_DISPLAY", nullptr}},
     {"--platform=offscreen"},
     StartCase::Before::Nothing,
     kServes,
     nullptr,
     {"no screen named", "This plugin does not support"}},
    {"PlatformWithEqualsAndNoValue",
     {},
     {"-platform="},
     StartCase::Before::Nothing,
     kExitUsage,
     "zebl-display: -platform= needs a value",
     kQtChatter},
    {"OffscreenWithoutRuntimeFolderIsQuiet",
     {{"XDG_RUNTIME_DIR", nullptr}, {"TMPDIR", kTempFolder}},
     {},
     StartCase::Before::Nothing,
     kServes,
     nullptr,
     kQtChatter},
    {"RuntimeFolderOthersMayReadIsQuiet",
     {{"XDG_RUNTIME_DIR", kOpenTempFolder}, {"TMPDIR", kTempFolder}},
     {},
     StartCase::Before::Nothing,
     kServes,
     nullptr,
     kQtChatter},
    {"AfterADisplayWasKilledInTheFolder",
     {},
     {},
     StartCase::Before::OneWasKilled,
     kServes,
     nullptr,
     kQtChatter},
    {"LoggingRulesShowQtsQuietWarnings",
     {{"XDG_RUNTIME_DIR", nullptr},
      {"TMPDIR", kTempFolder},
      {"QT_LOGGING_RULES", "zebl.qt.quiet.warning=true"}},
     {},
     StartCase::Before::Nothing,
     kServes,
     "This plugin does not support raise()",
     {}},
};

// An X display name no server answers: neither its socket nor its lock file exists.
QString DisplayWithNoServer() {
  for (int n = 4093;; --n) {
    if (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)) &&
        !QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
      return QString(":%1").arg(n);
  }
}

// Lock files left in `folder` and its subfolders.
QStringList LocksIn(const QString& folder) {
  QStringList locks;
  for (const QFileInfo& f : QDir(folder).entryInfoList({"*.lock"}, QDir::Files))
    locks << f.fileName();
  for (const QFileInfo& d : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
    for (const QString& inner : LocksIn(d.filePath())) locks << d.fileName() + "/" + inner;
  return locks;
}

class OperatorStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(OperatorStart, EndsWithItsStatusAndLineOrServes) {
  const StartCase& c = GetParam();
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
  QTemporaryDir dir, runtime, temp, firstRuntime;
  const int port = FreePort();
  const QString error = MakeProgramFolder(bin, dir.path(), port, 8, 4);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();

  // The display already running in the folder, when the row has one.
  Child first;
  std::optional<std::string> settingsWhileFirstRuns;
  if (c.before != StartCase::Before::Nothing) {
    first->setProcessEnvironment(OffscreenEnvironment(
        c.before == StartCase::Before::AnotherRuns ? firstRuntime.path() : runtime.path()));
    first->setWorkingDirectory(dir.path());
    first->start(dir.path() + "/zebl-display", {});
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(Answers(port, [&] { return first->state() == QProcess::NotRunning; }))
        << "the first display does not serve: " << first->readAllStandardError().toStdString();
    settingsWhileFirstRuns = ReadText(dir.path() + "/zebl-display.ini").toStdString();
  }
  if (c.before == StartCase::Before::OneWasKilled) {
    first->kill();
    ASSERT_TRUE(first->waitForFinished(kStartMs));
    ASSERT_FALSE(LocksIn(dir.path()).isEmpty()) << "the killed display left no lock to test";
  }

  QProcessEnvironment env = OffscreenEnvironment(runtime.path());
  for (const auto& [name, value] : c.environment) {
    if (!value)
      env.remove(name);
    else if (value == kNoXServer)
      env.insert(name, DisplayWithNoServer());
    else if (value == kTempFolder)
      env.insert(name, temp.path());
    else if (value == kOpenTempFolder) {
      const QString open = temp.filePath("open");
      ASSERT_TRUE(QDir().mkdir(open));
      ASSERT_TRUE(QFile::setPermissions(
          open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
      env.insert(name, open);
    } else
      env.insert(name, value);
  }
  Child program;
  program->setProcessEnvironment(env);
  program->setWorkingDirectory(dir.path());
  program->start(dir.path() + "/zebl-display", c.args);
  ASSERT_TRUE(program->waitForStarted());
  const auto ended = [&] {
    return program->state() == QProcess::NotRunning || program->waitForFinished(10);
  };

  if (c.status == kServes) {
    EXPECT_TRUE(Answers(port, ended))
        << "it does not serve: " << program->readAllStandardError().toStdString();
    program->terminate();
  }
  ASSERT_TRUE(PollUntil(kStartMs, ended)) << "it did not end";
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << "it was killed (an abort?)";
  EXPECT_EQ(program->exitCode(), c.status == kServes ? 0 : c.status);
  const std::string said = program->readAllStandardError().toStdString();
  if (c.says) {
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
  for (const char* chatter : c.neverSays) {
    EXPECT_EQ(said.find(chatter), std::string::npos) << said;
  }
  if (c.status != kServes && c.status != kExitUsage) {
    // Its own one line, no more.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }

  if (c.before == StartCase::Before::AnotherRuns) {
    // The first display serves on, its settings untouched, and ends in order.
    EXPECT_TRUE(Answers(port, [&] { return first->state() == QProcess::NotRunning; }));
    EXPECT_EQ(ReadText(dir.path() + "/zebl-display.ini").toStdString(), *settingsWhileFirstRuns);
    first->terminate();
    ASSERT_TRUE(PollUntil(kStartMs, [&] { return first->waitForFinished(50); }));
    EXPECT_EQ(first->exitCode(), 0);
    const QString missing = ExitSaved(dir.path());
    EXPECT_TRUE(missing.isEmpty()) << missing.toStdString();
  } else if (c.status == kServes) {
    const QString missing = ExitSaved(dir.path());
    EXPECT_TRUE(missing.isEmpty()) << missing.toStdString();
  } else {
    // Nothing was started: nothing listens on the port, no folder was made.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)));
    EXPECT_FALSE(QDir(dir.path() + "/Log").exists());
  }
  // Nothing is left behind.
  for (const QString& folder : {dir.path(), runtime.path(), temp.path(), firstRuntime.path()}) {
    EXPECT_TRUE(LocksIn(folder).isEmpty())
        << folder.toStdString() << ": " << LocksIn(folder).join(", ").toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, OperatorStart, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                           return std::string(info.param.name);
                         });

// A host the real program drops on a reset is said on standard error (a service manager's
// journal) and in the log, with its address; one that closes in order is not.
TEST(OperatorSeesADroppedHost, OnStandardErrorAndInTheLog) {
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  QTemporaryDir dir, runtime;
  const int port = FreePort();
  const QString error = MakeProgramFolder(bin, dir.path(), port, 8, 4);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  Child program;
  program->setProcessEnvironment(OffscreenEnvironment(runtime.path()));
  program->setWorkingDirectory(dir.path());
  program->start(dir.path() + "/zebl-display", {});
  ASSERT_TRUE(program->waitForStarted());
  const auto ended = [&] {
    return program->state() == QProcess::NotRunning || program->waitForFinished(10);
  };
  ASSERT_TRUE(Answers(port, ended)) << program->readAllStandardError().toStdString();
  std::string resetHost;
  for (bool reset : {false, true}) {
    QTcpSocket host;
    host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    ASSERT_TRUE(host.waitForConnected(5000));
    // Taken by the display, not only waiting in the kernel: it answered.
    ASSERT_EQ(host.write(kLinkTestBytes), kLinkTestBytes.size());
    QByteArray got;
    ASSERT_TRUE(PollUntil(kStartMs, [&] {
      host.waitForReadyRead(50);
      got += host.readAll();
      return got.contains(kLinkTestReplyBytes);
    }));
    if (reset) {
      resetHost = "127.0.0.1:" + std::to_string(host.localPort());
      const linger abortive{1, 0};
      ::setsockopt(static_cast<int>(host.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                   sizeof abortive);
      host.abort();
    } else {
      host.disconnectFromHost();
    }
  }
  const std::string line =
      "TCP server link: host " + resetHost + " dropped: connection reset by the peer";
  std::string said;
  EXPECT_TRUE(PollUntil(kStartMs, [&] {
    said += program->readAllStandardError().toStdString();
    return said.find(line) != std::string::npos || ended();
  })) << said;
  program->terminate();
  ASSERT_TRUE(PollUntil(kStartMs, ended));
  said += program->readAllStandardError().toStdString();
  EXPECT_EQ(program->exitCode(), 0);
  EXPECT_NE(said.find("zebl-display: " + line + "\n"), std::string::npos) << said;
  EXPECT_EQ(said.find(" dropped"), said.rfind(" dropped")) << "more than one drop said: " << said;
  const QByteArray log = LogText(dir.path());
  EXPECT_TRUE(log.contains(QByteArray::fromStdString(line))) << log.toStdString();
  EXPECT_EQ(log.count(" dropped"), 1) << log.toStdString();
}

}  // namespace

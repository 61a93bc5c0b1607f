// The real program, started from a copy in a fresh folder and observed from outside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <ostream>

#include "hostlink/link_test_support.h"
#include "missing_tool.h"
#include "program_folder.h"

namespace {

// Polls until `done` holds; the limit only keeps a broken build from hanging the run.
template <typename F>
bool WaitFor(F done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 15000) QThread::msleep(20);
  return done();
}

// Starts the program of `folder` and waits until it reads its language, which is after it has
// set up its signal handling.
void Start(const ProgramFolder& folder, QProcess& process) {
  ASSERT_TRUE(folder.placed());
  process.setProcessEnvironment(folder.environment());
  process.setWorkingDirectory("/");
  process.start(folder.program(), {});
  ASSERT_TRUE(process.waitForStarted());
  ASSERT_TRUE(WaitFor([&] { return QFile::exists(folder.file("Sys/Lang/zq_english.ini")); }));
}

void Signal(QProcess& process, int signal) {
  ::kill(static_cast<pid_t>(process.processId()), signal);
}

void ExpectCleanExit(QProcess& process) {
  ASSERT_TRUE(process.waitForFinished(15000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
}

// All log text the program wrote to its daily log files.
std::string LogFiles(const ProgramFolder& folder) {
  std::string all;
  for (const QString& name : QDir(folder.file("Log")).entryList({"*.log"}, QDir::Files)) {
    all += folder.read("Log/" + name);
  }
  return all;
}

// English texts, log files, and a port of the test's own for the host link (by default the
// TCP server), so that programs of tests running at the same time never meet on one port.
// ComKind is left to its default: the test sees it written back.
std::string Settings(int serverPort) {
  return "[Main]\r\nLang=english\r\nLogAutoSave=1\r\nServerPort=" + std::to_string(serverPort) +
         "\r\n";
}

}  // namespace

TEST(Program, StartsInItsFolderAndClosesInOrderOnTerminationSignals) {
  for (int signal : {SIGTERM, SIGINT}) {
    ProgramFolder folder;
    const int port = FreeTcpPort();
    folder.write("zebl-display.ini", Settings(port));
    for (const char* f : {"Sys/EnvData0.dat", "Sys/EnvData2.dat", "Sys/keep.dat"})
      folder.write(f, "x");
    QProcess process;
    Start(folder, process);
    ASSERT_TRUE(WaitFor([&] {
      return !QFile::exists(folder.file("Sys/EnvData0.dat")) &&
             !QFile::exists(folder.file("Sys/EnvData2.dat"));
    }));
    EXPECT_TRUE(QFile::exists(folder.file("Sys/keep.dat")));
    for (const char* sub :
         {"Data/Image", "Data/Playlist", "Data/Video", "Sys/Font", "Sys/Backup", "Log"}) {
      EXPECT_TRUE(QDir(folder.file(sub)).exists()) << sub;
    }

    Signal(process, signal);
    ExpectCleanExit(process);
    // The settings were written back on the way out.
    EXPECT_NE(folder.read("zebl-display.ini").find("ComKind=2"), std::string::npos) << signal;
    // The log file holds the link's opening, then the start line, then the exit line.
    const std::string log = LogFiles(folder);
    const size_t open = log.find("]\t Server PORT:" + std::to_string(port) + " Open [OK]\r\n");
    const size_t start = log.find("]\t ZEBL Display Start Program\r\n");
    const size_t exit = log.find("]\t ZEBL Display Exit Program\r\n");
    EXPECT_NE(open, std::string::npos) << log;
    EXPECT_NE(start, std::string::npos) << log;
    EXPECT_NE(exit, std::string::npos) << log;
    EXPECT_LT(open, start);
    EXPECT_LT(start, exit);
  }
}

// Where no screen can show its message box (offscreen here), the refusing instance says why
// on standard error and ends at once with status 1, touching nothing of the running one.
TEST(Program, SecondInstanceWithNoScreenEndsAtOnceAndTheFirstRunsOn) {
  ProgramFolder folder;
  folder.write("zebl-display.ini", Settings(FreeTcpPort()));
  QProcess first;
  Start(folder, first);
  const std::string settings = folder.read("zebl-display.ini");

  QProcess second;
  second.setProcessEnvironment(folder.environment());
  second.start(folder.program(), {});
  // A generous deadline for a loaded machine; the program ends right after its line.
  const bool ended = second.waitForFinished(10000);
  if (!ended) {
    second.kill();
    second.waitForFinished(5000);
  }
  ASSERT_TRUE(ended) << "the second start waits";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_TRUE(second.readAllStandardError().contains("Now, Program is running!\n"));
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_EQ(folder.read("zebl-display.ini"), settings);

  Signal(first, SIGTERM);
  ExpectCleanExit(first);
}

// The start says on standard error whether its links opened.
TEST(Program, StartSaysItsLinksOnStandardError) {
  ProgramFolder folder;
  const int port = FreeTcpPort();
  folder.write("zebl-display.ini",
               Settings(port) + "PortUse2=/dev/zebl-no-such-port\r\nPortOpen=1\r\n");
  QProcess process;
  Start(folder, process);
  QByteArray said;
  const QByteArray server = "Server PORT:" + QByteArray::number(port) + " Open [OK]";
  const QByteArray board = "/dev/zebl-no-such-port";
  EXPECT_TRUE(WaitFor([&] {
    process.waitForReadyRead(20);
    said += process.readAllStandardError();
    return said.contains(server) && said.contains(board);
  })) << said.toStdString();
  EXPECT_TRUE(said.contains("[FAIL]")) << said.toStdString();
  Signal(process, SIGTERM);
  ExpectCleanExit(process);
}

struct ArgumentsCase {
  const char* name;
  QStringList args;
  int code;
  const char* says;  // on standard output for help, standard error otherwise
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgramArguments : public ::testing::TestWithParam<ArgumentsCase> {};

// Help and refusals start nothing: no folder made, no settings written, no link opened.
TEST_P(ProgramArguments, AnswerWithoutStarting) {
  ProgramFolder folder;
  const int port = FreeTcpPort();
  folder.write("zebl-display.ini", Settings(port));
  QProcess process;
  QProcessEnvironment env = folder.environment();
  env.remove("QT_QPA_PLATFORM");  // and no display: help needs none
  env.remove("DISPLAY");
  process.setProcessEnvironment(env);
  process.start(folder.program(), GetParam().args);
  ASSERT_TRUE(process.waitForFinished(15000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), GetParam().code);
  const QByteArray out = process.readAllStandardOutput(), err = process.readAllStandardError();
  const QByteArray& text = GetParam().code == 0 ? out : err;
  EXPECT_TRUE(text.contains(GetParam().says)) << out.toStdString() << err.toStdString();
  if (GetParam().code != 0) {
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
  }
  for (const char* made : {"Log", "Sys", "Data"}) EXPECT_FALSE(QDir(folder.file(made)).exists());
  EXPECT_EQ(folder.read("zebl-display.ini"), Settings(port));
  // Nothing listened on the port: it is still free to take.
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)));
}

const ArgumentsCase kArgumentsCases[] = {
    {"Help", {"--help"}, 0, "zebl-display.ini"},
    {"ShortHelp", {"-h"}, 0, "scripts/run-display.sh"},
    {"HelpListsEveryExitStatus",
     {"--help"},
     0,
     "Exit status: 0 ended, 1 another display of this user or in this folder runs,\n"
     "  2 wrong arguments, 3 the screen cannot be opened, 4 the screen was lost,\n"
     "  5 the program folder's name is not UTF-8 (it is named on standard error).\n"},
    {"UnknownOption", {"--bogus"}, 2, "zebl-display: unknown option --bogus"},
    {"Argument", {"extra"}, 2, "zebl-display: unexpected argument extra"},
    {"QtOptionWithoutValue", {"-platform"}, 2, "zebl-display: -platform needs a value"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgramArguments, ::testing::ValuesIn(kArgumentsCases),
                         [](const ::testing::TestParamInfo<ArgumentsCase>& info) {
                           return std::string(info.param.name);
                         });

// Under a virtual X server (white root window) the screen shows the black panel at the window's
// place and nothing else of the program.
TEST(Program, ScreenShowsOnlyTheBlackPanel) {
  const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
  if (xvfbRun.isEmpty()) ZEBL_SKIP_FOR_MISSING_TOOL("xvfb-run is not installed");
  ProgramFolder folder;
  folder.write("zebl-display.ini", Settings(FreeTcpPort()));
  folder.write("run.sh",
               "cd \"$(dirname \"$0\")\"\n"
               "\"$GRAB\" before.png || exit 3\n"
               "QT_QPA_PLATFORM=xcb ./zebl-display & pid=$!\n"
               "\"$GRAB\" after.png 64 40\n"
               "kill -TERM $pid; wait $pid; echo $? > status\n");
  QProcessEnvironment env = folder.environment();
  env.remove("QT_QPA_PLATFORM");
  env.insert("GRAB", QStringLiteral(ZEBL_BINARY_DIR "/screen-grab"));
  QProcess run;
  run.setProcessEnvironment(env);
  run.start(xvfbRun, {"-a", "-s", "-screen 0 320x240x24 -wr", "sh", folder.file("run.sh")});
  ASSERT_TRUE(run.waitForFinished(60000));
  ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  EXPECT_EQ(folder.read("status"), "0\n");

  const QImage before(folder.file("before.png"));
  const QImage after(folder.file("after.png"));
  ASSERT_FALSE(before.isNull());
  // A white root window, so a panel that was never drawn cannot pass for black.
  ASSERT_EQ(before.pixel(64, 40) & 0xFFFFFF, 0xFFFFFFu);
  ASSERT_EQ(after.size(), before.size());
  // The panel of 8 x 5 modules: 130 x 82 pixels at (-1, -1), so 129 x 81 of it on screen.
  const QRect panel(0, 0, 129, 81);
  int wrong = 0;
  for (int y = 0; y < after.height(); ++y) {
    for (int x = 0; x < after.width(); ++x) {
      const QRgb want = panel.contains(x, y) ? qRgb(0, 0, 0) : before.pixel(x, y);
      if ((after.pixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

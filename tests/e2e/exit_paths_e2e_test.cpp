// The ways out of the real program that come from outside it or from its menu: an ending
// signal at any moment from the first instant on, the X server going away, a window manager's
// close, and the popup menu's Exit while a video plays.  build/zebl-display runs from a copy in
// a temporary folder, offscreen or on an Xvfb server of the suite's own; xdotool and wmctrl act
// as a person and a window manager's panel would.  Every way out must end the program with its
// settings saved and its exit line written, and all but the lost X server with status 0 (that
// one with the status of a lost screen).
#include <gtest/gtest.h>

#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "core/command_line.h"
#include "core/schedule_item.h"
#include "link_ends.h"
#include "missing_tool.h"

namespace {

using namespace e2e;

constexpr int kModulesWide = 8, kModulesHigh = 4;
const QRgb kColours[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
const char kMain[] = "^ZEBL Display \\[Ver";
const char kMovie[] = "^FormMovie$";

// Whether process `pid` holds `signal` back or catches it: from then on the program itself
// decides what the signal does.
bool TakesSignal(qint64 pid, int signal) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  const quint64 bit = quint64{1} << (signal - 1);
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigBlk:") && !line.startsWith("SigCgt:")) continue;
    if (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit) return true;
  }
  return false;
}

// A host command answered over the server link on `port`, once the link listens.
bool HostAnswers(int port, const QProcessEnvironment& env) {
  const bool listening = PollUntil(kStartMs, [&] {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return probe.waitForConnected(500);
  });
  return listening &&
         RunTool(QStringLiteral(ZEBL_BINARY_DIR) + "/host-sim",
                 {"--tcp", QString("127.0.0.1:%1").arg(port), "--wait", "20000", "list"}, env) == 0;
}

// The first visible window on the display of `env` whose title matches, or empty.
QString WindowOf(const QProcessEnvironment& env, const char* title) {
  const QStringList windows = VisibleWindows(env, {"--name", title});
  return windows.isEmpty() ? QString() : windows.first().trimmed();
}

// The place and size of X window `window` on the display of `env`; false when unknown.
bool WindowGeometry(const QProcessEnvironment& env, const QString& window, QRect* at) {
  QByteArray shell;
  if (XdoTool(env, {"getwindowgeometry", "--shell", window}, &shell) != 0) return false;
  QMap<QString, int> values;
  for (const QString& line : QString::fromLatin1(shell).split('\n', Qt::SkipEmptyParts))
    values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
  *at = QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
  return true;
}

// Whether the main window `window` shows one of the pages: the colour at its middle in a
// screenshot (written to `shot`).
bool APageShows(const QProcessEnvironment& env, const QString& window, const QString& shot) {
  QRect at;
  if (!WindowGeometry(env, window, &at)) return false;
  QFile::remove(shot);
  if (RunTool(QStringLiteral(ZEBL_BINARY_DIR) + "/screen-grab", {shot}, env) != 0) return false;
  const QImage screen(shot);
  if (!screen.rect().contains(at.center())) return false;
  const QRgb middle = screen.pixel(at.center()) & 0xFFFFFF;
  for (QRgb c : kColours)
    if (middle == (c & 0xFFFFFF)) return true;
  return false;
}

// What the log of the program in `folder` holds after its last exit line; the whole log when
// it has none.
QString LoggedAfterExit(const QString& folder) {
  const QString log = QString::fromLatin1(LogText(folder));
  const qsizetype exitLine = log.lastIndexOf("Exit Program");
  if (exitLine < 0) return log;
  const qsizetype lineEnd = log.indexOf('\n', exitLine);
  return lineEnd < 0 ? QString() : log.mid(lineEnd + 1).trimmed();
}

// Waits for the program's end (the board, when given, keeps being served meanwhile) and
// judges it: ended by itself, with `code`, its settings saved and its exit line written as
// the last line of its log: whatever a handler did on its way out came before the close.
void ExpectEndedInOrder(Child& program, const QString& folder, int code = 0,
                        SilentBoard* board = nullptr, int withinMs = kStartMs) {
  ASSERT_TRUE(PollUntil(withinMs, [&] {
    if (board) board->Serve();
    return program->waitForFinished(50);
  })) << "the program did not end";
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << "the program was killed";
  EXPECT_EQ(program->exitCode(), code);
  EXPECT_EQ(ExitSaved(folder), QString());
  EXPECT_EQ(LoggedAfterExit(folder).toStdString(), "") << "logged after the exit line";
}

// ---- ending signals -------------------------------------------------------------------------

struct SignalCase {
  int signal;
  const char* name;
  int afterMs;  // after the program first takes the signal; -1: while pages play
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name << (c.afterMs < 0 ? " in playback" : " at ") << c.afterMs << " ms";
}

std::vector<SignalCase> SignalCases() {
  std::vector<SignalCase> cases;
  for (const auto& [signal, name] :
       {std::pair{SIGTERM, "Sigterm"}, std::pair{SIGINT, "Sigint"}, std::pair{SIGHUP, "Sighup"}}) {
    for (int ms : {0, 20, 50, 100, -1}) cases.push_back({signal, name, ms});
  }
  return cases;
}

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

// Offscreen: the start is the same on every platform, and no X server is needed.  The moments
// count from the first instant the program takes the signal, polled as closely as the machine
// allows; the rows before playback fall into the application's and the window's making.
TEST_P(EndingSignal, EndsTheProgramWithStatusZeroSavedAndLogged) {
  const SignalCase& c = GetParam();
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  QTemporaryDir dir, runtime;
  const int port = FreePort();
  QString error = MakeProgramFolder(bin, dir.path(), port, kModulesWide, kModulesHigh);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  error = WriteChangingPages(dir.path(), kModulesWide, kModulesHigh, kColours);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const QProcessEnvironment env = OffscreenEnvironment(runtime.path());
  Child program;
  ASSERT_TRUE(StartProgram(program, dir.path(), env));
  const qint64 pid = program->processId();
  if (c.afterMs >= 0) {
    QElapsedTimer waited;
    waited.start();
    while (!TakesSignal(pid, c.signal)) {
      ASSERT_EQ(program->state(), QProcess::Running) << "the program ended at its start";
      ASSERT_LT(waited.elapsed(), kStartMs) << "the program never took " << c.name;
      QThread::usleep(200);
    }
    QThread::msleep(static_cast<unsigned long>(c.afterMs));
  } else {
    ASSERT_TRUE(HostAnswers(port, env)) << "the program never answered a host command";
    // Past BootTimer's first decision: the pages are changing.
    QThread::msleep(1000);
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), c.signal), 0);
  ExpectEndedInOrder(program, dir.path());
}

INSTANTIATE_TEST_SUITE_P(AtStartAndInPlayback, EndingSignal, ::testing::ValuesIn(SignalCases()),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           const SignalCase& c = info.param;
                           return std::string(c.name) +
                                  (c.afterMs < 0 ? std::string("InPlayback")
                                                 : "At" + std::to_string(c.afterMs) + "ms");
                         });

// ---- the X server goes away -----------------------------------------------------------------

// The platform ends the program from inside its loop when the X connection breaks (with
// exit(1), the status of another display running): the program ends with the status of a lost
// screen and one line of its own instead of Qt's, its settings and exit line in their files,
// and its locks gone.
TEST(XServerGone, TheProgramSavesItsSettingsAndEndsWithTheLostScreensStatus) {
  const QString missing = XdoToolMissing();
  if (!missing.isEmpty()) ZEBL_SKIP_FOR_MISSING_TOOL(missing.toStdString());
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  Child xvfb;
  QString error;
  const QString display = StartXvfb(xvfb, &error);
  ASSERT_FALSE(display.isEmpty()) << error.toStdString();
  QTemporaryDir dir, runtime;
  const int port = FreePort();
  error = MakeProgramFolder(bin, dir.path(), port, kModulesWide, kModulesHigh);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  error = WriteChangingPages(dir.path(), kModulesWide, kModulesHigh, kColours);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const QProcessEnvironment env = XEnvironment(display, runtime.path());
  Child program;
  program->setProcessEnvironment(env);
  program->setWorkingDirectory(dir.path());
  program->start(dir.path() + "/zebl-display", {});
  ASSERT_TRUE(program->waitForStarted());
  ASSERT_TRUE(HostAnswers(port, env)) << "the program never answered a host command";
  ASSERT_TRUE(PollUntil(kStartMs, [&] { return !WindowOf(env, kMain).isEmpty(); }))
      << "the main window never showed";
  ::kill(static_cast<pid_t>(xvfb->processId()), SIGKILL);
  ExpectEndedInOrder(program, dir.path(), kExitScreenLost);
  const QString said = QString::fromLocal8Bit(program->readAllStandardError());
  EXPECT_TRUE(said.contains("zebl-display: lost the screen, the X display " + display))
      << said.toStdString();
  EXPECT_FALSE(said.contains("The X11 connection broke")) << said.toStdString();
  for (const QString& folder : {dir.path(), runtime.path()}) {
    EXPECT_TRUE(QDir(folder).entryList({"*.lock"}, QDir::Files).isEmpty())
        << "a lock was left in " << folder.toStdString();
  }
}

// ---- a window manager's close ---------------------------------------------------------------

struct WmCase {
  const char* name;
  // A host command that waits for the board when the close comes, and the line it would log
  // once the board's wait is over; none: the close comes while the pages change.
  QByteArray command;
  uint8_t boardCode = 0;  // the board frame the command waits for, left unanswered
  const char* commandLog = nullptr;
  // A dialog open when the close comes: the key that opens it from the display, its title.
  const char* dialogKey = nullptr;
  const char* dialogTitle = nullptr;
  // In the log window: a log life typed and kept by OK, then another typed and left there.
  bool logLifeTyped = false;
};

void PrintTo(const WmCase& c, std::ostream* os) {
  *os << c.name;
}

// One X server with openbox for the suite; each row runs the program on it.
class WindowManagerClose : public ::testing::TestWithParam<WmCase> {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new Child;
    openbox_ = new Child;
    QString error;
    display_ = StartXvfb(*xvfb_, &error, "1024x768x24");
    if (display_.isEmpty()) {
      setupError_ = error;
      return;
    }
    QTemporaryDir runtime;
    setupError_ = StartOpenbox(*openbox_, XEnvironment(display_, runtime.path()),
                               runtime.filePath("openbox-ready"));
  }
  static void TearDownTestSuite() {
    delete openbox_;
    delete xvfb_;
  }
  void SetUp() override {
    if (setupError_.contains("missing")) ZEBL_SKIP_FOR_MISSING_TOOL(setupError_.toStdString());
    ASSERT_TRUE(setupError_.isEmpty()) << setupError_.toStdString();
    const QString missing = XdoToolMissing();
    ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();
  }

  static inline Child* xvfb_ = nullptr;
  static inline Child* openbox_ = nullptr;
  static inline QString display_, setupError_;
};

// Places in the log window's stored layout, from its client area's origin.
constexpr int kLogLifeX = 79 + 15, kLogLifeY = 390 + 10;
constexpr int kLogOkX = 357 + 45, kLogOkY = 377 + 13;

// Opens the dialog of `c` from the main window and waits until it shows; its window, or empty.
QString OpenDialog(const WmCase& c, const QProcessEnvironment& env, Child& program) {
  const QString main = WindowOf(env, kMain);
  if (main.isEmpty() || XdoTool(env, {"windowfocus", "--sync", main}) != 0 ||
      XdoTool(env, {"key", c.dialogKey}) != 0)
    return QString();
  QString dialog;
  PollUntil(kStartMs, [&] {
    dialog = WindowOf(env, c.dialogTitle);
    return !dialog.isEmpty() || program->state() != QProcess::Running;
  });
  return dialog;
}

// Types `days` over the log life in the log window `dialog`.
bool TypeLogLife(const QProcessEnvironment& env, const QString& dialog, const QString& days) {
  return XdoTool(env, {"mousemove", "--window", dialog, QString::number(kLogLifeX),
                       QString::number(kLogLifeY), "click", "1"}) == 0 &&
         XdoTool(env, {"key", "--delay", "40", "ctrl+a"}) == 0 &&
         XdoTool(env, {"type", "--delay", "40", days}) == 0;
}

// The close ends the program in order whatever waits: a command waiting for the board has no
// handler on the stack, so the program closes at once, and what the command had left to do
// goes with it: its line never comes, before or after the exit line.  A dialog open (which
// blocks the main window) is closed as by Cancel, and its changes go with it.
TEST_P(WindowManagerClose, EndsTheProgramAsF6Does) {
  const WmCase& c = GetParam();
  const bool inBoardWait = !c.command.isEmpty();
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  SilentBoard board(pty, c.boardCode);
  QTemporaryDir dir, runtime;
  ServerLinkHost host;
  const QString settings = inBoardWait
                               ? QString("PortOpen=1\r\nPortUse2=%1\r\nCommWaitingTime=%2\r\n")
                                     .arg(pty.SlavePath())
                                     .arg(kBoardWaitMs)
                               : QString();
  QString error =
      MakeProgramFolder(bin, dir.path(), host.port, kModulesWide, kModulesHigh, settings);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  error = WriteChangingPages(dir.path(), kModulesWide, kModulesHigh, kColours);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const QProcessEnvironment env = XEnvironment(display_, runtime.path());
  Child program;
  ASSERT_TRUE(StartProgram(program, dir.path(), env));
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    board.Serve();
    return !WindowOf(env, kMain).isEmpty() || program->state() != QProcess::Running;
  })) << "the main window never showed";
  ASSERT_TRUE(host.Connect()) << "the display's host link never came up";
  if (inBoardWait) {
    ASSERT_TRUE(host.Send(c.command));
    ASSERT_TRUE(PollUntil(kToolMs, [&] { return board.Serve(); }))
        << "the command never reached the board";
  } else if (!c.dialogKey) {
    // Past BootTimer's first decision, however late a loaded machine makes it: a page shows.
    ASSERT_TRUE(PollUntil(kPlayMs, [&] {
      board.Serve();
      return APageShows(env, WindowOf(env, kMain), dir.filePath("shot.png")) ||
             program->state() != QProcess::Running;
    })) << "no page showed";
    ASSERT_EQ(program->state(), QProcess::Running) << "the program ended before the close";
  }
  if (c.dialogKey) {
    QString dialog = OpenDialog(c, env, program);
    ASSERT_FALSE(dialog.isEmpty()) << c.dialogTitle << " never showed";
    if (c.logLifeTyped) {
      ASSERT_TRUE(TypeLogLife(env, dialog, "99"));
      ASSERT_EQ(XdoTool(env, {"mousemove", "--window", dialog, QString::number(kLogOkX),
                              QString::number(kLogOkY), "click", "1"}),
                0);
      ASSERT_TRUE(PollUntil(kStartMs, [&] { return WindowOf(env, c.dialogTitle).isEmpty(); }));
      dialog = OpenDialog(c, env, program);
      ASSERT_FALSE(dialog.isEmpty()) << c.dialogTitle << " never showed again";
      ASSERT_TRUE(TypeLogLife(env, dialog, "77"));
    }
  }
  // As a panel's close button: the window manager asks the window to close.
  ASSERT_EQ(RunTool("wmctrl", {"-c", "ZEBL Display [Ver"}, env), 0);
  ExpectEndedInOrder(program, dir.path(), 0, &board);
  if (c.commandLog) {
    EXPECT_FALSE(LogText(dir.path()).contains(c.commandLog))
        << "the waiting command was finished although the program was closing";
  }
  if (c.logLifeTyped) {
    const QString settings = ReadText(dir.filePath("zebl-display.ini"));
    EXPECT_TRUE(settings.contains("\r\nLogLife=99\r\n")) << "OK did not keep the log life";
    EXPECT_FALSE(settings.contains("LogLife=77")) << "the open window's change was kept";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Openbox, WindowManagerClose,
    ::testing::Values(
        WmCase{"WhilePagesChange", {}, 0, nullptr},
        WmCase{"WhileACommandWaitsForTheBoard", kReadCdsCommand, kBoardReadCds, "Read CDS Value"},
        WmCase{"WhileTheSettingsDialogIsOpen", {}, 0, nullptr, "F3", "^ZEBL Display V"},
        WmCase{"WhileTheBoardDialogIsOpen", {}, 0, nullptr, "F4", "^ZEBL780 Setup$"},
        WmCase{"WhileTheLogWindowIsOpenItsChangeDropped",
               {},
               0,
               nullptr,
               "F5",
               "^Communication Log$",
               true}),
    [](const ::testing::TestParamInfo<WmCase>& info) { return std::string(info.param.name); });

// ---- the menu's Exit while a video plays --------------------------------------------------

constexpr int kMenuExitMs = 15000;

struct MenuCase {
  const char* name;
  bool byMouse;  // Exit clicked; otherwise chosen with the keys
};

void PrintTo(const MenuCase& c, std::ostream* os) {
  *os << c.name;
}

// One X server (no window manager) and one two-second video for the suite; each row runs the
// program on them, with the video looping, and ends it by the menu's Exit.
class MenuExitWhileAVideoPlays : public ::testing::TestWithParam<MenuCase> {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new Child;
    video_ = new QTemporaryDir;
    QString error;
    display_ = StartXvfb(*xvfb_, &error, "1024x768x24");
    if (display_.isEmpty()) {
      setupError_ = error;
      return;
    }
    const QString gst = QStandardPaths::findExecutable("gst-launch-1.0");
    if (gst.isEmpty()) {
      setupError_ = "gst-launch-1.0 is missing: run scripts/install-deps.sh";
      return;
    }
    QByteArray output;
    if (RunTool(gst,
                QProcess::splitCommand(
                    "-q videotestsrc pattern=ball num-buffers=30 ! "
                    "video/x-raw,width=128,height=64,framerate=15/1 ! vp8enc ! webmmux ! "
                    "filesink location=" +
                    video_->filePath("clip.webm")),
                QProcessEnvironment::systemEnvironment(), &output) != 0)
      setupError_ = "the video was not made: " + output;
  }
  static void TearDownTestSuite() {
    delete video_;
    delete xvfb_;
  }

  static inline Child* xvfb_ = nullptr;
  static inline QTemporaryDir* video_ = nullptr;
  static inline QString display_, setupError_;
};

// The popup menu's window: the program's visible window that opened at the pointer and is
// neither the main window nor the video's, with its geometry.  The video's own unnamed
// window and the display's are there as well: only the place tells the menu apart.
bool FindMenu(const QProcessEnvironment& env, qint64 pid, QPoint pointer, QRect* at) {
  QByteArray out;
  if (XdoTool(env, {"search", "--onlyvisible", "--pid", QString::number(pid)}, &out) != 0)
    return false;
  for (const QString& window : QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts)) {
    QByteArray name;
    XdoTool(env, {"getwindowname", window}, &name);
    if (name.startsWith("ZEBL Display") || name.startsWith("FormMovie")) continue;
    if (!WindowGeometry(env, window, at)) continue;
    if (at->height() > 40 && (at->topLeft() - pointer).manhattanLength() <= 4) return true;
  }
  return false;
}

// Whether the menu at `menu` is stacked above the video window and the main window: the
// server lists the root's children top-most first.
bool MenuOnTop(const QProcessEnvironment& env, const QRect& menu) {
  QByteArray out;
  if (RunTool("xwininfo", {"-root", "-children"}, env, &out) != 0) return false;
  const QString place =
      QString("%1x%2+%3+%4").arg(menu.width()).arg(menu.height()).arg(menu.x()).arg(menu.y());
  for (const QString& line : QString::fromLatin1(out).split('\n')) {
    if (line.contains("\"FormMovie\"") || line.contains("\"ZEBL Display")) return false;
    if (line.contains(" " + place + " ")) return true;
  }
  return false;
}

TEST_P(MenuExitWhileAVideoPlays, EndsTheProgramWithStatusZeroAndTheSettingsSaved) {
  const QString missing = XdoToolMissing();
  if (!missing.isEmpty()) ZEBL_SKIP_FOR_MISSING_TOOL(missing.toStdString());
  const QString xev = QStandardPaths::findExecutable("xev");
  if (xev.isEmpty()) ZEBL_SKIP_FOR_MISSING_TOOL("xev is missing: run scripts/install-deps.sh");
  ASSERT_TRUE(setupError_.isEmpty()) << setupError_.toStdString();
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  QTemporaryDir dir, runtime;
  const int port = FreePort();
  QString error = MakeProgramFolder(bin, dir.path(), port, kModulesWide, kModulesHigh);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  ASSERT_TRUE(QDir().mkpath(dir.filePath("Data/Video")));
  ASSERT_TRUE(QFile::copy(video_->filePath("clip.webm"), dir.filePath("Data/Video/clip.webm")));
  _STItem row{};
  std::strncpy(row.ContentName, "clip.webm", sizeof row.ContentName - 1);
  row.FileType = 4;
  ASSERT_TRUE(WriteFile(dir.filePath("Data/Playlist/Korvo.pla"),
                        QByteArray(reinterpret_cast<const char*>(&row), sizeof row)));
  QProcessEnvironment env = XEnvironment(display_, runtime.path());
  env.insert("QT_MEDIA_BACKEND", "gstreamer");
  Child program;
  ASSERT_TRUE(StartProgram(program, dir.path(), env));
  ASSERT_TRUE(HostAnswers(port, env)) << "the program never answered a host command";
  QString movie;
  ASSERT_TRUE(PollUntil(kPlayMs, [&] {
    movie = WindowOf(env, kMovie);
    return !movie.isEmpty() || program->state() != QProcess::Running;
  })) << "the video never showed";
  ASSERT_FALSE(movie.isEmpty()) << "the program ended before the menu";
  // A right click on the video opens the menu at the pointer.  (The server takes the move and
  // the click in order; a wait for the move would hang when the pointer is there already.)
  ASSERT_EQ(XdoTool(env, {"mousemove", "--window", movie, "40", "30", "click", "3"}), 0);
  QByteArray location;
  ASSERT_EQ(XdoTool(env, {"getmouselocation", "--shell"}, &location), 0);
  QMap<QString, int> values;
  for (const QString& line : QString::fromLatin1(location).split('\n', Qt::SkipEmptyParts))
    values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
  const QPoint pointer(values["X"], values["Y"]);
  QRect menu;
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    return FindMenu(env, program->processId(), pointer, &menu);
  })) << "the menu never showed";
  // A person takes longer than what is left of a two-second loop: the video window shows
  // afresh for the next loop while the menu is open, and the menu must stay.
  Child mapped;
  mapped->setProcessEnvironment(env);
  mapped->start(xev, {"-id", movie, "-event", "structure"});
  ASSERT_TRUE(mapped->waitForStarted());
  QByteArray events;
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    mapped->waitForReadyRead(50);
    events += mapped->readAll();
    return events.contains("MapNotify") || program->state() != QProcess::Running;
  })) << "the video never started its next loop";
  ASSERT_TRUE(FindMenu(env, program->processId(), pointer, &menu))
      << "the menu closed when the video started its next loop";
  // The windows raised for the new loop leave the menu in sight (they raise it again).
  ASSERT_TRUE(PollUntil(kStartMs, [&] { return MenuOnTop(env, menu); }))
      << "the menu stays hidden under the video or the main window";
  if (GetParam().byMouse) {
    // Exit is the last item, at the menu's bottom.
    ASSERT_EQ(XdoTool(env, {"mousemove", "--sync", QString::number(menu.x() + 30),
                            QString::number(menu.bottom() - 8), "click", "1"}),
              0);
  } else {
    // Up from no item is the last item: Exit.
    ASSERT_EQ(XdoTool(env, {"key", "--delay", "40", "Up", "Return"}), 0);
  }
  // Exit ends the program within about 2 s; 15 s leaves a loaded machine room, while a lost
  // request or a stuck loop still fails.
  ExpectEndedInOrder(program, dir.path(), 0, nullptr, kMenuExitMs);
}

const auto kMenuCaseName = [](const ::testing::TestParamInfo<MenuCase>& info) {
  return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(MouseRuns, MenuExitWhileAVideoPlays,
                         ::testing::Values(MenuCase{"ByMouse1", true}, MenuCase{"ByMouse2", true}),
                         kMenuCaseName);

INSTANTIATE_TEST_SUITE_P(KeyRuns, MenuExitWhileAVideoPlays,
                         ::testing::Values(MenuCase{"ByKeys1", false}, MenuCase{"ByKeys2", false}),
                         kMenuCaseName);

}  // namespace

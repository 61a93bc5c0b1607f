// A session that starts the window manager and the display at once: the display's window is
// shown while openbox holds the X display but has not finished starting.  openbox is held in
// that gap for as long as the test likes by giving it a named pipe as its settings file, which
// it reads after it answers as the window manager (`wmctrl -m`) and before its start is done.
// A map request that comes then stays in openbox's queue until some other X event reaches it;
// the display must ask again and come to the screen, borderless and on top, with one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QThread>

#include "e2e_support.h"
#include "missing_tool.h"

namespace {

using namespace e2e;

constexpr int kModulesWide = 8, kModulesHigh = 4;
const QRgb kColours[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
const char kMain[] = "^ZEBL Display \\[Ver";
const char kAskedAgain[] =
    "The window manager has not shown the window yet: asking it again every second until it does";
// The least settings file openbox takes: every setting at its default.
const char kOpenboxSettings[] = "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"/>\n";

// The ids of the display's main windows on the display of `env`, shown or not.
QStringList MainWindows(const QProcessEnvironment& env) {
  QByteArray out;
  if (XdoTool(env, {"search", "--name", kMain}, &out) != 0) return {};
  return QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts);
}

// The value of the property `name` of X window `id`, as xprop prints it; empty when unset.
QString Property(const QProcessEnvironment& env, const QString& id, const char* name) {
  QByteArray out;
  if (RunTool("xprop", {"-id", id, name}, env, &out) != 0) return QString();
  const QString line = QString::fromLatin1(out).trimmed();
  return line.contains("not found") || line.contains("no such atom") ? QString() : line;
}

// Writes openbox's settings into the named pipe `fifo` it waits on; false when nobody reads
// the pipe (openbox is not waiting on it) or the write fails.
bool ReleaseOpenbox(const QString& fifo) {
  const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t size = static_cast<ssize_t>(sizeof kOpenboxSettings - 1);
  const bool written = ::write(fd, kOpenboxSettings, sizeof kOpenboxSettings - 1) == size;
  ::close(fd);
  return written;
}

TEST(LateWindowManager, TheWindowShowsOnceTheManagerHasStarted) {
  const QString missing = XdoToolMissing();
  if (!missing.isEmpty()) ZEBL_SKIP_FOR_MISSING_TOOL(missing.toStdString());
  for (const char* tool : {"openbox", "wmctrl", "xprop"}) {
    if (QStandardPaths::findExecutable(tool).isEmpty())
      ZEBL_SKIP_FOR_MISSING_TOOL(tool << " is missing: run scripts/install-deps.sh");
  }
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  Child xvfb;
  QString error;
  const QString display = StartXvfb(xvfb, &error, "1024x768x24");
  ASSERT_FALSE(display.isEmpty()) << error.toStdString();
  QTemporaryDir dir, runtime, held;
  const QProcessEnvironment env = XEnvironment(display, runtime.path());

  // openbox takes the display, answers as its manager, then waits on its settings.
  const QString fifo = held.filePath("rc.xml"), ready = held.filePath("ready");
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  Child openbox;
  openbox->setProcessEnvironment(env);
  openbox->start(QStandardPaths::findExecutable("openbox"),
                 {"--config-file", fifo, "--startup", "touch '" + ready + "'"});
  ASSERT_TRUE(openbox->waitForStarted());
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    return RunTool("wmctrl", {"-m"}, env) == 0 || openbox->state() == QProcess::NotRunning;
  }));
  ASSERT_EQ(openbox->state(), QProcess::Running) << openbox->readAllStandardError().toStdString();
  ASSERT_FALSE(QFile::exists(ready)) << "openbox finished starting without its settings";

  error = MakeProgramFolder(bin, dir.path(), FreePort(), kModulesWide, kModulesHigh);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  error = WriteChangingPages(dir.path(), kModulesWide, kModulesHigh, kColours);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  Child program;
  ASSERT_TRUE(StartProgram(program, dir.path(), env));
  // The window exists and was asked to be shown: its stay-on-top state is set just before
  // the map request, in the same call.
  QString window;
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    const QStringList windows = MainWindows(env);
    window = windows.isEmpty() ? QString() : windows.first().trimmed();
    return (!window.isEmpty() && Property(env, window, "_NET_WM_STATE").contains("ABOVE")) ||
           program->state() != QProcess::Running;
  })) << "the display's window was never asked to be shown";
  ASSERT_EQ(program->state(), QProcess::Running) << "the display ended at its start";
  // The manager's start stays held a second more, as a slow session's would.
  QThread::msleep(1000);
  ASSERT_TRUE(ReleaseOpenbox(fifo)) << "openbox was not waiting on its settings";
  ASSERT_TRUE(PollUntil(
      kStartMs, [&] { return QFile::exists(ready) || openbox->state() == QProcess::NotRunning; }));
  ASSERT_TRUE(QFile::exists(ready))
      << "openbox did not finish starting: " << openbox->readAllStandardError().toStdString();

  ASSERT_TRUE(PollUntil(kStartMs,
                        [&] {
                          return !VisibleWindows(env, {"--name", kMain}).isEmpty() ||
                                 program->state() != QProcess::Running;
                        }) &&
              program->state() == QProcess::Running)
      << "the main window never showed";
  // Shown as it was asked for: on top, and without the manager's frame.
  EXPECT_TRUE(Property(env, window, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"))
      << Property(env, window, "_NET_WM_STATE").toStdString();
  EXPECT_TRUE(PollUntil(kStartMs, [&] {
    return Property(env, window, "_NET_FRAME_EXTENTS").endsWith("= 0, 0, 0, 0");
  })) << Property(env, window, "_NET_FRAME_EXTENTS").toStdString();
  // Said once, however often the display asked.
  EXPECT_EQ(LogText(dir.path()).count(kAskedAgain), 1) << LogText(dir.path()).toStdString();
}

}  // namespace

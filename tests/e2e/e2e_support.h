#pragma once
// Helpers of the end-to-end tests: the real program and the tools run as child processes,
// on an X server of their own, with polling waits under generous deadlines.
#include <sys/prctl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <cstring>
#include <string>

#include "core/schedule_item.h"
#include "free_port.h"
#include "hostlink/link_test_frame.h"
#include "poll_until.h"
#include "program_folder.h"
#include "tools/page-writer/page_encoder.h"

namespace e2e {

// Deadlines; generous for a loaded machine and the sanitizer build.
constexpr int kStartMs = 60000;
constexpr int kToolMs = 120000;
constexpr int kPlayMs = 120000;

inline int FreePort() {
  return FreeTcpPort();
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

using test_wait::PollUntil;

// A child process that is ended (terminate, then kill) when the test leaves, and that
// receives SIGTERM when the test binary dies first (an abort of the sanitizer build), so no
// X server or display outlives the run and holds its output open.
class Child {
 public:
  Child() {
    p_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  }
  ~Child() {
    if (p_.state() != QProcess::NotRunning) {
      p_.terminate();
      if (!p_.waitForFinished(10000)) p_.kill();
      p_.waitForFinished(5000);
    }
  }
  QProcess& operator*() { return p_; }
  QProcess* operator->() { return &p_; }

 private:
  QProcess p_;
};

// Runs a tool to its end; its exit code, or -1 when it did not finish.
inline int RunTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                   QByteArray* output = nullptr) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(kToolMs)) {
    p.kill();
    p.waitForFinished(5000);
    return -1;
  }
  if (output) *output = p.readAll();
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Copies the built program from `bin` into `folder` and writes its settings there: the TCP
// server link on `port`, English, and a full-colour panel of `wide` x `high` modules at the
// top left of the screen.  `extra` settings lines ("Key=value\r\n" of [Main]) come first, so
// they win over these (the first of a key counts).  Empty when done, else what failed.
inline QString MakeProgramFolder(const QString& bin, const QString& folder, int port, int wide,
                                 int high, const QString& extra = QString()) {
  if (!PlaceProgram(bin, folder)) return "the program was not copied";
  const QByteArray settings =
      QString(
          "[Main]\r\n%4Lang=english\r\nComKind=2\r\nServerPort=%1\r\nModuleWidth=%2\r\n"
          "ModuleHeight=%3\r\nProgramType=24\r\nPreviewXPos=0\r\nPreviewYPos=0\r\n")
          .arg(port)
          .arg(wide)
          .arg(high)
          .arg(extra)
          .toLatin1();
  if (!WriteFile(folder + "/zebl-display.ini", settings)) return "the settings were not written";
  return QString();
}

// Writes three pages of `wide` x `high` modules in the colours `colours` into the program
// folder `folder`, and a schedule of them under the schedule name the settings default to, so
// playback starts by itself: the first and last change at once (hold 0: 10 ms), the second
// after half a second.  Empty when done, else what failed.
inline QString WriteChangingPages(const QString& folder, int wide, int high,
                                  const QRgb (&colours)[3]) {
  page_writer::PageSpec spec;
  spec.WidthModules = wide;
  spec.HeightModules = high;
  QByteArray schedule;
  for (int i = 0; i < 3; ++i) {
    QImage page(wide * 16, high * 16, QImage::Format_RGB32);
    page.fill(colours[i]);
    const std::string name = "page" + std::to_string(i) + ".dat";
    QString error;
    if (!WriteFile(folder + "/Data/Image/" + QString::fromStdString(name),
                   page_writer::MakePageFile(page, spec, &error)))
      return "page " + QString::number(i) + " not written: " + error;
    _STItem row{};
    std::strncpy(row.ContentName, name.c_str(), sizeof row.ContentName - 1);
    row.FileType = 0;
    row.StayTime = i == 1 ? 1 : 0;
    schedule.append(reinterpret_cast<const char*>(&row), sizeof row);
  }
  if (!WriteFile(folder + "/Data/Playlist/Korvo.pla", schedule)) return "schedule not written";
  return QString();
}

// The environment of the program and the tools on X display `display` (":N"): the xcb
// platform, no X authority file, and `runtime` as the runtime folder (the program's
// single-instance lock lives there).
inline QProcessEnvironment XEnvironment(const QString& display, const QString& runtime) {
  return ProgramEnvironment(runtime, display);
}

// The environment of a program that needs no screen: the offscreen platform, and `runtime`
// as the runtime folder (the program's single-instance lock lives there).
inline QProcessEnvironment OffscreenEnvironment(const QString& runtime) {
  return ProgramEnvironment(runtime);
}

inline QString ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Whether the program in `folder` closed in order: its settings saved (the folder's file,
// written by MakeProgramFolder with a few keys only, now holds them all, and still the line
// `kept`) and its exit line in the day's log file.  Empty when so, else what is missing.
inline QString ExitSaved(const QString& folder, const QString& kept = "ModuleWidth=8") {
  const QString settings = ReadText(folder + "/zebl-display.ini");
  QString missing;
  if (!settings.contains("\r\nLogLife=")) missing += "the settings were not saved; ";
  if (!settings.contains("\r\n" + kept + "\r\n")) missing += "the settings lost " + kept + "; ";
  QString logs;
  for (const QFileInfo& log : QDir(folder + "/Log").entryInfoList({"*.log"}, QDir::Files))
    logs += ReadText(log.filePath());
  if (!logs.contains("Exit Program")) missing += "no exit line in the log: " + logs.right(300);
  return missing;
}

// Starts the program copied into `folder`, there, its output on the test's own (`mode`
// ForwardedOutputChannel: its standard error where the test set it, e.g. a file).
inline bool StartProgram(Child& program, const QString& folder, const QProcessEnvironment& env,
                         QProcess::ProcessChannelMode mode = QProcess::ForwardedChannels) {
  program->setProcessEnvironment(env);
  program->setWorkingDirectory(folder);
  program->setProcessChannelMode(mode);
  program->start(folder + "/zebl-display", {});
  return program->waitForStarted();
}

// Starts Xvfb on a free display number of its own, with one screen of `screen` (width x
// height x depth); the display name (":N"), or empty with `error` set.
inline QString StartXvfb(Child& xvfb, QString* error,
                         const QString& screen = QStringLiteral("320x240x24")) {
  const QString path = QStandardPaths::findExecutable("Xvfb");
  if (path.isEmpty()) {
    *error = "Xvfb is missing: run scripts/install-deps.sh";
    return QString();
  }
  xvfb->start(path, {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
  if (!xvfb->waitForStarted()) {
    *error = "Xvfb did not start";
    return QString();
  }
  QByteArray number;
  PollUntil(kStartMs, [&] {
    xvfb->waitForReadyRead(50);
    number += xvfb->readAllStandardOutput();
    return number.contains('\n') || xvfb->state() == QProcess::NotRunning;
  });
  if (!number.contains('\n')) {
    *error = "Xvfb did not report its display: " + xvfb->readAllStandardError();
    return QString();
  }
  return ":" + QString::fromLatin1(number.trimmed());
}

// Starts openbox on the X display of `env` and waits until it has finished starting.  It
// answers `wmctrl -m` as soon as it holds the display, which is before its start is done, and
// a window mapped in that gap may stay unmapped: the command given to --startup, which runs
// once the start is done, writes the file `ready`.  `options` come first (a settings file).
// Empty when it has finished starting, else what failed.
inline QString StartOpenbox(Child& openbox, const QProcessEnvironment& env, const QString& ready,
                            const QStringList& options = {}) {
  const QString path = QStandardPaths::findExecutable("openbox");
  if (path.isEmpty() || QStandardPaths::findExecutable("wmctrl").isEmpty())
    return "openbox or wmctrl is missing: run scripts/install-deps.sh";
  QFile::remove(ready);
  openbox->setProcessEnvironment(env);
  // openbox splits the command as a shell would, without running one.
  openbox->start(path, options + QStringList{"--startup", "touch '" + ready + "'"});
  if (!openbox->waitForStarted()) return "openbox did not start";
  if (!PollUntil(kStartMs,
                 [&] {
                   return (QFile::exists(ready) && RunTool("wmctrl", {"-m"}, env) == 0) ||
                          openbox->state() == QProcess::NotRunning;
                 }) ||
      openbox->state() == QProcess::NotRunning)
    return "openbox did not finish starting: " + openbox->readAllStandardError();
  return QString();
}

// Runs xdotool with `args` against the X display of `env` (real key and mouse events, delivered
// by the X server as a person's would be); its exit code, or -1 when it is missing or hung.
// `XdoToolMissing` is the reason to skip a test with, or empty.
inline QString XdoToolMissing() {
  return QStandardPaths::findExecutable("xdotool").isEmpty()
             ? QStringLiteral("xdotool is missing: run scripts/install-deps.sh")
             : QString();
}

inline int XdoTool(const QProcessEnvironment& env, const QStringList& args,
                   QByteArray* output = nullptr) {
  const QString path = QStandardPaths::findExecutable("xdotool");
  if (path.isEmpty()) return -1;
  return RunTool(path, args, env, output);
}

// The ids of the visible windows that xdotool finds on the display of `env` with `filter`
// (e.g. {"--name", regex}), first found first; empty when none matches.  xdotool dies with an
// X error when a window it walks is destroyed meanwhile (another window opening or closing)
// and lists nothing although the windows looked for are there: such a search is made again,
// so a window never reads as gone because another one went.
inline QStringList VisibleWindows(const QProcessEnvironment& env, const QStringList& filter) {
  constexpr int kSearches = 10;
  for (int i = 0; i < kSearches; ++i) {
    QByteArray out;
    if (XdoTool(env, QStringList{"search", "--onlyvisible"} + filter, &out) == 0)
      return QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts);
    if (!out.contains("X Error")) return {};  // no window matches
  }
  return {};
}

// Everything the program in `folder` has logged so far (its log files, in name order).
inline QByteArray LogText(const QString& folder) {
  QByteArray text;
  for (const QFileInfo& log :
       QDir(folder + "/Log").entryInfoList({"*.log"}, QDir::Files, QDir::Name)) {
    QFile f(log.filePath());
    if (f.open(QIODevice::ReadOnly)) text += f.readAll();
  }
  return text;
}

// The processor time process `pid` has used so far, user and system, in clock ticks; -1
// when it cannot be read.
inline long long CpuTicks(qint64 pid) {
  QFile stat(QString("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray line = stat.readAll();
  // The fields after the command name, which is in parentheses and may hold blanks.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  return fields[11].toLongLong() + fields[12].toLongLong();  // utime, stime
}

// Whether `socket` (connected to the program) gets its link test answered.
inline bool LinkTestAnswered(QTcpSocket& socket) {
  if (socket.write(kLinkTestBytes) != kLinkTestBytes.size() || !socket.waitForBytesWritten(5000))
    return false;
  QByteArray got;
  PollUntil(kStartMs, [&] {
    socket.waitForReadyRead(50);
    got += socket.readAll();
    return got.contains(kLinkTestReplyBytes) || socket.state() != QAbstractSocket::ConnectedState;
  });
  return got.contains(kLinkTestReplyBytes);
}

// Whether the program answers a link test on `port` (false once `ended` says it ended).
template <typename Ended>
bool Answers(int port, Ended ended) {
  QTcpSocket host;
  const bool connected = PollUntil(kStartMs, [&] {
    if (ended()) return true;
    host.abort();
    host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return host.waitForConnected(500);
  });
  return connected && !ended() && LinkTestAnswered(host);
}

}  // namespace e2e

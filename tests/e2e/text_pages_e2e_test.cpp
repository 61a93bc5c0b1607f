// The whole road from host to screen, on the real program: build/zebl-display runs from a
// copy in a temporary folder on its own Xvfb server with the TCP server link; the host
// simulator uploads two text pages, a corrupt one and a play list naming the three (made
// with page-writer and playlist-writer), and starts the display.  The schedule file is checked on
// disk, screenshots of the X screen (tools/screen-grab) must show page 1, page 2 and page 1 again,
// and the corrupt page's line must be in the day's log file.
//
// Nothing here depends on timing luck: every wait polls with a generous deadline, and each
// page is held for 3 s so that a slow screenshot still sees it.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/schedule_item.h"

namespace {

constexpr int kModulesWide = 8, kModulesHigh = 4;
const QRgb kPage1 = qRgb(255, 0, 0), kPage2 = qRgb(0, 255, 0);
// Deadlines; generous for a loaded machine and the sanitizer build.
constexpr int kStartMs = 60000;
constexpr int kToolMs = 120000;
constexpr int kPlayMs = 120000;

QImage Solid(QRgb colour) {
  QImage img(kModulesWide * 16, kModulesHigh * 16, QImage::Format_RGB32);
  img.fill(colour);
  return img;
}

int FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

template <typename F>
bool PollUntil(int limitMs, F done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs) return false;
    QThread::msleep(50);
  }
  return true;
}

// 1 or 2 when the display panel shows that page whole, 0 otherwise (black, mid-effect).
// The samples stay a few pixels inside the panel's edges.
int PageOnScreen(const QImage& screen) {
  if (screen.width() < kModulesWide * 16 || screen.height() < kModulesHigh * 16) return 0;
  const QRgb first = screen.pixel(8, 8) & 0xFFFFFF;
  for (int y = 8; y < kModulesHigh * 16 - 4; y += 8)
    for (int x = 8; x < kModulesWide * 16 - 4; x += 8)
      if ((screen.pixel(x, y) & 0xFFFFFF) != first) return 0;
  if (first == (kPage1 & 0xFFFFFF)) return 1;
  if (first == (kPage2 & 0xFFFFFF)) return 2;
  return 0;
}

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
int RunTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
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

TEST(TextPagesEndToEnd, HostUploadsPagesAndAPlayListAndTheScreenShowsThemInTurn) {
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  for (const char* tool :
       {"zebl-display", "host-sim", "screen-grab", "page-writer", "playlist-writer"})
    ASSERT_TRUE(QFile::exists(bin + "/" + tool)) << tool << " is not built";
  const QString xvfbPath = QStandardPaths::findExecutable("Xvfb");
  ASSERT_FALSE(xvfbPath.isEmpty()) << "Xvfb is missing: run scripts/install-deps.sh";

  // An X server of our own; it picks a free display number and tells it on stdout.
  Child xvfb;
  xvfb->start(xvfbPath,
              {"-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset"});
  ASSERT_TRUE(xvfb->waitForStarted());
  QByteArray number;
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    xvfb->waitForReadyRead(50);
    number += xvfb->readAllStandardOutput();
    return number.contains('\n') || xvfb->state() == QProcess::NotRunning;
  })) << "Xvfb did not report its display";
  ASSERT_TRUE(number.contains('\n')) << xvfb->readAllStandardError().toStdString();
  const QString display = ":" + QString::fromLatin1(number.trimmed());

  // The program folder: a copy of the program, its settings, a runtime folder of its own
  // (the single-instance lock lives there).
  QTemporaryDir dir, runtime;
  ASSERT_TRUE(QFile::copy(bin + "/zebl-display", dir.filePath("zebl-display")));
  QFile::setPermissions(dir.filePath("zebl-display"),
                        QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
  const int port = FreePort();
  ASSERT_GT(port, 0);
  ASSERT_TRUE(
      WriteFile(dir.filePath("zebl-display.ini"),
                QString("[Main]\r\nLang=english\r\nComKind=2\r\nServerPort=%1\r\nModuleWidth=%2\r\n"
                        "ModuleHeight=%3\r\nProgramType=24\r\nPreviewXPos=0\r\nPreviewYPos=0\r\n")
                    .arg(port)
                    .arg(kModulesWide)
                    .arg(kModulesHigh)
                    .toLatin1()));

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.remove("XAUTHORITY");

  // Content made as the README says: page files from pictures with page-writer, a play list
  // with playlist-writer.  Page 1 comes in with the Shift (effect code 6), the others show
  // plainly (code 1); every page leaves plainly and is held 3 s (hold-time code 6).  The
  // corrupt page is cut inside its headers.
  ASSERT_TRUE(QDir(dir.path()).mkpath("up"));
  ASSERT_TRUE(Solid(kPage1).save(dir.filePath("up/red.png")));
  ASSERT_TRUE(Solid(kPage2).save(dir.filePath("up/green.png")));
  const std::vector<std::pair<QString, QStringList>> makers = {
      {"page-writer", {dir.filePath("up/red.png"), dir.filePath("up/page1.dat")}},
      {"page-writer", {dir.filePath("up/green.png"), dir.filePath("up/page2.dat")}},
      {"playlist-writer",
       {dir.filePath("up/main_000.pla"), "page1.dat:6:1:40:6", "bad.dat:1:1:0:6",
        "page2.dat:1:1:0:6"}}};
  for (const auto& [tool, args] : makers) {
    QByteArray output;
    ASSERT_EQ(RunTool(bin + "/" + tool, args, env, &output), 0) << output.toStdString();
  }
  QFile page2(dir.filePath("up/page2.dat"));
  ASSERT_TRUE(page2.open(QIODevice::ReadOnly));
  ASSERT_TRUE(WriteFile(dir.filePath("up/bad.dat"), page2.read(200)));

  Child program;
  program->setProcessEnvironment(env);
  program->setWorkingDirectory(dir.path());
  program->setProcessChannelMode(QProcess::ForwardedChannels);
  program->start(dir.filePath("zebl-display"), {});
  ASSERT_TRUE(program->waitForStarted());
  // The server link is up once a connection is taken.
  ASSERT_TRUE(PollUntil(kStartMs,
                        [&] {
                          QTcpSocket probe;
                          probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
                          return probe.waitForConnected(500);
                        }))
      << "the display never listened on port " << port;

  auto hostSim = [&](const QStringList& args) {
    QByteArray output;
    const int code =
        RunTool(bin + "/host-sim",
                QStringList{"--tcp", QString("127.0.0.1:%1").arg(port), "--wait", "20000"} + args,
                env, &output);
    return std::make_pair(code, output.toStdString());
  };
  for (const char* name : {"page1.dat", "page2.dat", "bad.dat", "main_000.pla"}) {
    const QString kind = QString(name).endsWith(".pla") ? "upload-playlist" : "upload-image";
    const auto [code, output] = hostSim({kind, dir.filePath(QString("up/") + name)});
    ASSERT_EQ(code, 0) << name << ": " << output;
  }
  const auto [startCode, startOutput] = hostSim({"start-display"});
  ASSERT_EQ(startCode, 0) << startOutput;

  // The play list was converted in place into a schedule file of three rows.
  QFile schedule(dir.filePath("Data/Playlist/main_000.pla"));
  ASSERT_TRUE(schedule.open(QIODevice::ReadOnly));
  const QByteArray rows = schedule.readAll();
  ASSERT_EQ(rows.size(), 3 * static_cast<int>(sizeof(_STItem)));
  const char* names[3] = {"page1.dat", "bad.dat", "page2.dat"};
  for (int i = 0; i < 3; ++i) {
    _STItem row;
    std::memcpy(&row, rows.constData() + i * sizeof(_STItem), sizeof row);
    EXPECT_EQ(row.FileType, 0) << i;
    EXPECT_STREQ(row.ContentName, names[i]);
    EXPECT_EQ(row.MainEnterEffect.EffectType, i == 0 ? 2 : 0) << i;  // Shift, or plain
    EXPECT_EQ(int32_t{row.StayTime}, 6) << i;
  }

  // Screens of whole pages in the order they appear; the corrupt page shows nothing.
  std::vector<int> seen;
  int grabs = 0, failedGrabs = 0;
  QElapsedTimer clock;
  clock.start();
  const QString shot = dir.filePath("shot.png");
  while (seen.size() < 3 && clock.elapsed() < kPlayMs && program->state() == QProcess::Running) {
    QFile::remove(shot);
    ++grabs;
    if (RunTool(bin + "/screen-grab", {shot}, env) != 0) {
      ++failedGrabs;
      QThread::msleep(200);
      continue;
    }
    const int page = PageOnScreen(QImage(shot));
    if (page != 0 && (seen.empty() || seen.back() != page)) seen.push_back(page);
  }
  EXPECT_EQ(program->state(), QProcess::Running) << "the display ended while playing";
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 1}))
      << grabs << " screenshots, " << failedGrabs << " failed, " << clock.elapsed() << " ms";

  // The corrupt page was skipped with its log line, in the day's log file.
  auto logText = [&] {
    QByteArray all;
    for (const QFileInfo& log : QDir(dir.filePath("Log")).entryInfoList({"*.log"}, QDir::Files)) {
      QFile f(log.filePath());
      if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    return all;
  };
  EXPECT_TRUE(PollUntil(kStartMs, [&] {
    return logText().contains("\t bad.dat Can't read file.\r\n");
  })) << logText().toStdString();
}

}  // namespace

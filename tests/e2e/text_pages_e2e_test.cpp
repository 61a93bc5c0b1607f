// The whole road from host to screen, on the real program: build/zebl-display runs from a
// copy in a temporary folder on its own Xvfb server with the TCP server link; the host
// simulator uploads two text pages, a corrupt one and a play list naming the three (made
// with page-writer and playlist-writer), and starts the display.  The schedule file is checked on
// disk, screenshots of the X screen (tools/screen-grab) must show the two good pages in turn, the
// cycle coming round again, and the corrupt page's line must be in the day's log file.
//
// Nothing here depends on timing luck: every wait polls with a generous deadline, and each
// page is held for 3 s so that a slow screenshot still sees it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/schedule_item.h"
#include "e2e_support.h"

namespace {

constexpr int kModulesWide = 8, kModulesHigh = 4;
const QRgb kPage1 = qRgb(255, 0, 0), kPage2 = qRgb(0, 255, 0);
using namespace e2e;
using ::testing::AnyOf;
using ::testing::ElementsAre;

QImage Solid(QRgb colour) {
  QImage img(kModulesWide * 16, kModulesHigh * 16, QImage::Format_RGB32);
  img.fill(colour);
  return img;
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

TEST(TextPagesEndToEnd, HostUploadsPagesAndAPlayListAndTheScreenShowsThemInTurn) {
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  for (const char* tool :
       {"zebl-display", "host-sim", "screen-grab", "page-writer", "playlist-writer"})
    ASSERT_TRUE(QFile::exists(bin + "/" + tool)) << tool << " is not built";
  // An X server of our own, on a free display number.
  Child xvfb;
  QString error;
  const QString display = StartXvfb(xvfb, &error);
  ASSERT_FALSE(display.isEmpty()) << error.toStdString();

  // The program folder: a copy of the program, its settings, a runtime folder of its own
  // (the single-instance lock lives there).
  QTemporaryDir dir, runtime;
  const int port = FreePort();
  ASSERT_GT(port, 0);
  error = MakeProgramFolder(bin, dir.path(), port, kModulesWide, kModulesHigh);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const QProcessEnvironment env = XEnvironment(display, runtime.path());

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
  ASSERT_TRUE(StartProgram(program, dir.path(), env));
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

  // Screens of whole pages in the order they appear; the corrupt page shows nothing.  On a
  // loaded machine the first screenshot may come after the first page's hold, so the cycle
  // is judged from wherever the screenshots begin: three changes of page, each good page in
  // turn, and the one that began comes round again.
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
  EXPECT_THAT(seen, AnyOf(ElementsAre(1, 2, 1), ElementsAre(2, 1, 2)))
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

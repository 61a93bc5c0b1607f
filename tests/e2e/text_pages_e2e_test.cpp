// The whole road from host to screen, on the real program: build/zebl-display runs in a
// temporary folder under Xvfb with the TCP server link; the host simulator uploads two text
// pages, a corrupt one and a play list of the three, and starts the display; screenshots of
// the running renderer show page 1, page 2, page 1, and the corrupt page leaves its red log
// line in the day's log file.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <string>
#include <vector>

#include "tools/page-writer/page_encoder.h"

namespace {

// What the road needs besides this branch's own pieces; each missing one is named in the
// skip message.
std::vector<std::string> MissingPieces() {
  std::vector<std::string> missing;
#if !__has_include("playback/form_preview.h")
  missing.push_back("the renderer TFormPreview with its loader table (issue 8)");
#endif
#if !__has_include("effects/effect_frame.h")
  missing.push_back("the display tick and effects (issue 9)");
#endif
#if !__has_include("hostlink/frame_codec.h")
  missing.push_back("the frame codec and host receiver (issue 4)");
#endif
#if !__has_include("platform/server_socket.h")
  missing.push_back("the TCP server link (issue 5)");
#endif
#if !__has_include("hostlink/upload_names.h")
  missing.push_back("play-list import and uploads (issue 7)");
#endif
  if (!QFile::exists(ZEBL_BINARY_DIR "/host-sim"))
    missing.push_back("the host simulator tools/host-sim with file uploads (issues 4 and 7)");
  if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
      QStandardPaths::findExecutable("import").isEmpty())
    missing.push_back("Xvfb and ImageMagick's import for screenshots");
  return missing;
}

constexpr int kModulesWide = 8, kModulesHigh = 4;
const QRgb kPage1 = qRgb(255, 0, 0), kPage2 = qRgb(0, 255, 0);

QImage Solid(QRgb colour) {
  QImage img(kModulesWide * 16, kModulesHigh * 16, QImage::Format_RGB32);
  img.fill(colour);
  return img;
}

// One entry of a compact play list: list type 4 (text page), effects and hold time codes.
struct PlaylistEntry {
  std::u16string name;
  uint8_t enter, exit, speed, duration;
};

QByteArray BuildPlaylist(const std::vector<PlaylistEntry>& entries) {
  const int stride = 95;
  QByteArray file(19 + stride * static_cast<int>(entries.size()), '\0');
  file[8] = static_cast<char>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const int b = static_cast<int>(i) * stride;
    const PlaylistEntry& e = entries[i];
    file[b + 19] = 4;  // pre-rendered text page
    file[b + 22] = static_cast<char>(e.enter);
    file[b + 24] = static_cast<char>(e.exit);
    file[b + 25] = static_cast<char>(e.speed);
    file[b + 28] = static_cast<char>(e.duration);
    for (size_t k = 0; k < e.name.size() && k < 35; ++k) {
      file[b + 48 + 2 * static_cast<int>(k)] = static_cast<char>(e.name[k] & 0xFF);
      file[b + 49 + 2 * static_cast<int>(k)] = static_cast<char>(e.name[k] >> 8);
    }
  }
  return file;
}

int FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// 1 or 2 when the screen shows that page whole, 0 otherwise (black, or mid-effect).
int PageOnScreen(const QImage& screen) {
  const QRgb left = screen.pixel(16, 32) & 0xFFFFFF, right = screen.pixel(112, 32) & 0xFFFFFF;
  if (left != right) return 0;
  if (left == (kPage1 & 0xFFFFFF)) return 1;
  if (left == (kPage2 & 0xFFFFFF)) return 2;
  return 0;
}

class Process {
 public:
  ~Process() {
    if (p_.state() != QProcess::NotRunning) {
      p_.terminate();
      if (!p_.waitForFinished(3000)) p_.kill();
      p_.waitForFinished(3000);
    }
  }
  QProcess& operator*() { return p_; }
  QProcess* operator->() { return &p_; }

 private:
  QProcess p_;
};

int HostSim(int port, const QStringList& args) {
  QStringList all = {"--tcp", QString("127.0.0.1:%1").arg(port)};
  all += args;
  return QProcess::execute(ZEBL_BINARY_DIR "/host-sim", all);
}

TEST(TextPagesEndToEnd, HostUploadsTwoPagesAndTheScreenShowsThemInTurn) {
  const std::vector<std::string> missing = MissingPieces();
  if (!missing.empty()) {
    std::string text = "needs on this branch:";
    for (const std::string& m : missing) text += "\n  - " + m;
    GTEST_SKIP() << text;
  }

  QTemporaryDir dir;
  const int port = FreePort();
  ASSERT_TRUE(QFile::copy(ZEBL_BINARY_DIR "/zebl-display", dir.filePath("zebl-display")));
  QFile::setPermissions(dir.filePath("zebl-display"),
                        QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
  WriteFile(dir.filePath("zebl-display.ini"),
            QString("[Main]\r\nComKind=2\r\nServerPort=%1\r\nModuleWidth=%2\r\nModuleHeight=%3\r\n"
                    "ProgramType=24\r\nPreviewXPos=0\r\nPreviewYPos=0\r\nLogAutoSave=1\r\n")
                .arg(port)
                .arg(kModulesWide)
                .arg(kModulesHigh)
                .toLatin1());

  // Content made with the page writer's encoder; the corrupt page has no pixel data and a
  // header that names a page wider than the screen.
  page_writer::PageSpec spec;
  spec.WidthModules = kModulesWide;
  spec.HeightModules = kModulesHigh;
  WriteFile(dir.filePath("up/page1.dat"), page_writer::MakePageFile(Solid(kPage1), spec));
  WriteFile(dir.filePath("up/page2.dat"), page_writer::MakePageFile(Solid(kPage2), spec));
  QByteArray bad = page_writer::MakePageFile(Solid(kPage2), spec).left(300);
  bad[32 + 13] = kModulesWide + 1;
  WriteFile(dir.filePath("up/bad.dat"), bad);
  // Shift left in (code 6) for page 1, plain show (code 1) for the others; 2 s hold (code 4).
  WriteFile(dir.filePath("up/main_000.pla"), BuildPlaylist({{u"page1.txt", 6, 1, 40, 4},
                                                            {u"bad.txt", 1, 1, 0, 4},
                                                            {u"page2.txt", 1, 1, 0, 4}}));

  Process xvfb;
  const QString display = QString(":%1").arg(90 + port % 100);
  xvfb->start("Xvfb", {display, "-screen", "0", "320x240x24", "-nolisten", "tcp"});
  ASSERT_TRUE(xvfb->waitForStarted());
  QThread::msleep(500);

  Process program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  program->setProcessEnvironment(env);
  program->setWorkingDirectory(dir.path());
  program->start(dir.filePath("zebl-display"), {});
  ASSERT_TRUE(program->waitForStarted());
  QThread::msleep(1500);  // boot timer and the server socket

  for (const char* name : {"page1.dat", "page2.dat", "bad.dat"})
    ASSERT_EQ(HostSim(port, {"upload-image", dir.filePath(QString("up/") + name)}), 0) << name;
  ASSERT_EQ(HostSim(port, {"upload-playlist", dir.filePath("up/main_000.pla")}), 0);
  ASSERT_EQ(HostSim(port, {"start-display"}), 0);

  // The play list was converted in place into a schedule file of three 288-byte rows.
  EXPECT_EQ(QFileInfo(dir.filePath("Data/Playlist/main_000.pla")).size(), 3 * 288);

  // Screens of whole pages, in the order they appear; the corrupt page shows nothing.
  std::vector<int> seen;
  QElapsedTimer clock;
  clock.start();
  while (seen.size() < 3 && clock.elapsed() < 30000) {
    const QString shot = dir.filePath("shot.png");
    QProcess::execute("import", {"-display", display, "-window", "root", shot});
    const int page = PageOnScreen(QImage(shot));
    if (page != 0 && (seen.empty() || seen.back() != page)) seen.push_back(page);
    QThread::msleep(100);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 1}));

  // The corrupt page was skipped with its red log line.
  bool logged = false;
  for (const QFileInfo& log : QDir(dir.filePath("Log")).entryInfoList({"*.log"})) {
    QFile f(log.filePath());
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains("bad.dat Can't read file."))
      logged = true;
  }
  EXPECT_TRUE(logged);
}

}  // namespace

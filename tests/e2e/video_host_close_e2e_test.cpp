// The real program playing videos while the host that started them leaves: a start-display
// from a connection that closes at once or 300 ms later, with a video that plays, one cut
// short and one of random bytes, must leave the program running and answering.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstring>

#include "core/schedule_item.h"
#include "e2e_support.h"
#include "hostlink/frame_codec.h"
#include "hostlink/link_test_support.h"
#include "playback/picture_files.h"

namespace {

using namespace e2e;

// Builds one schedule row as the raw bytes of a zeroed _STItem; since the row starts zeroed and
// strncpy copies at most one byte less than ContentName holds, the name always ends in a zero
// byte. Rows joined end to end make a schedule file.
QByteArray Row(const char* name, uint8_t fileType, int32_t stay) {
  _STItem row{};
  std::strncpy(row.ContentName, name, sizeof row.ContentName - 1);
  row.FileType = fileType;
  row.StayTime = stay;
  return QByteArray(reinterpret_cast<const char*>(&row), sizeof row);
}

// Which of the three video contents a case writes over the clip.
enum class Video { Plays, CutShort, RandomBytes };

// One test case; `name` is both what PrintTo shows and the generated test's name.
struct HostCloseCase {
  const char* name;
  Video video;
  int closeAfterMs;  // after the start command was written; 0 closes at once
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const HostCloseCase& c, std::ostream* os) {
  *os << c.name;
}

class VideoHostClose : public ::testing::TestWithParam<HostCloseCase> {};

TEST_P(VideoHostClose, TheProgramKeepsRunningAndAnswering) {
  const HostCloseCase& c = GetParam();
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
  // The clip is made with GStreamer's command-line tool, so the test fails, not skips, where it is
  // missing.
  const QString gst = QStandardPaths::findExecutable("gst-launch-1.0");
  ASSERT_FALSE(gst.isEmpty()) << "gst-launch-1.0 is missing: run scripts/install-deps.sh";
  QTemporaryDir dir, runtime;
  const int port = FreePort();
  const QString error = MakeProgramFolder(bin, dir.path(), port, 8, 4);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();

  // A two-second video of a moving ball, as it is or cut in half, or random bytes.
  const QString video = dir.filePath("Data/Video/clip.mp4");
  QDir().mkpath(dir.filePath("Data/Video"));
  QByteArray output;
  // 30 buffers at 15 frames a second make the two-second clip, at 128 by 64, the same size as the
  // 8 by 4 panel given to MakeProgramFolder.
  ASSERT_EQ(RunTool(gst,
                    QProcess::splitCommand("-q videotestsrc pattern=ball num-buffers=30 ! "
                                           "video/x-raw,width=128,height=64,framerate=15/1 ! "
                                           "x264enc ! mp4mux ! filesink location=" +
                                           video),
                    QProcessEnvironment::systemEnvironment(), &output),
            0)
      << output.toStdString();
  QFile file(video);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  // CutShort keeps the first half: a 40000-byte file keeps 20000. RandomBytes keeps the length but
  // overwrites every byte; the fixed seed gives the same bytes on every run.
  if (c.video == Video::CutShort) bytes = bytes.left(bytes.size() / 2);
  if (c.video == Video::RandomBytes) {
    QRandomGenerator random(34);
    for (char& b : bytes) b = static_cast<char>(random.bounded(256));
  }
  // The whole file was read first; emptying it and seeking to the start makes the write replace it
  // rather than append.
  file.resize(0);
  file.seek(0);
  ASSERT_EQ(file.write(bytes), bytes.size());
  file.close();
  QImage yellow(128, 64, QImage::Format_RGB32);
  yellow.fill(qRgb(255, 255, 0));
  ASSERT_TRUE(WriteFile(dir.filePath("Data/Image/yellow.bmp"), picture_files::Bmp(yellow, 24)));
  // Two rows: the video with stay 0, then a picture with stay 2, so playback goes on from the
  // video to the picture.
  ASSERT_TRUE(WriteFile(dir.filePath("Data/Playlist/Korvo.pla"),
                        Row("clip.mp4", 4, 0) + Row("yellow.bmp", 3, 2)));

  // Offscreen, with the GStreamer media backend and a runtime folder of its own, as the other
  // end-to-end tests give each program.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QT_MEDIA_BACKEND", "gstreamer");
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  Child program;
  ASSERT_TRUE(StartProgram(program, dir.path(), env));
  // Each try aborts the last one's socket first. A program that has ended stops the polling at
  // once, and the state check then makes the result false, so a dead program fails fast instead of
  // after kStartMs.
  auto connect = [&](QTcpSocket& host) {
    return PollUntil(kStartMs,
                     [&] {
                       if (program->state() != QProcess::Running) return true;
                       host.abort();
                       host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
                       return host.waitForConnected(1000);
                     }) &&
           host.state() == QAbstractSocket::ConnectedState;
  };

  // Three hosts in turn start the display and leave.
  const uint8_t start[1] = {1};
  // The start-display frame, built once and sent by each of the three hosts.
  const QByteArray startFrame = BuildLinkFrame(1, 0x45, start, 1, false, false);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    QTcpSocket host;
    ASSERT_TRUE(connect(host)) << "the program does not accept connections";
    host.write(startFrame);
    ASSERT_TRUE(host.waitForBytesWritten(5000));
    // A closeAfterMs of 0 closes as soon as the frame is written; 300 keeps the link open that
    // long.
    if (c.closeAfterMs > 0) QThread::msleep(static_cast<unsigned long>(c.closeAfterMs));
    host.close();
    // Gives the program time to act on both the start and the close before it is checked.
    QThread::msleep(700);
    ASSERT_EQ(program->state(), QProcess::Running)
        << "the program died, exit status " << program->exitStatus() << " code "
        << program->exitCode();
  }
  // A later host is answered.
  QTcpSocket later;
  ASSERT_TRUE(connect(later));
  later.write(QByteArray::fromStdString(kLinkTest));
  QByteArray reply;
  // Reads until the reply is as long as the expected one or the program has ended; both sides are
  // compared in hex so that a mismatch prints readably.
  PollUntil(kStartMs, [&] {
    later.waitForReadyRead(100);
    reply += later.readAll();
    return reply.size() >= static_cast<qsizetype>(kLinkTestReply.size()) ||
           program->state() != QProcess::Running;
  });
  EXPECT_EQ(reply.toHex().toStdString(),
            QByteArray::fromStdString(kLinkTestReply).toHex().toStdString());
  EXPECT_EQ(program->state(), QProcess::Running);
  later.close();
  // SIGTERM: the program must end normally, with status 0.
  program->terminate();
  ASSERT_TRUE(program->waitForFinished(kStartMs));
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 0);
}

// Three videos, each with the host closing at once or after 300 ms: six cases, named by their
// `name`.
INSTANTIATE_TEST_SUITE_P(
    Hosts, VideoHostClose,
    ::testing::Values(HostCloseCase{"plays_closed_at_once", Video::Plays, 0},
                      HostCloseCase{"plays_closed_after_300ms", Video::Plays, 300},
                      HostCloseCase{"cut_short_closed_at_once", Video::CutShort, 0},
                      HostCloseCase{"cut_short_closed_after_300ms", Video::CutShort, 300},
                      HostCloseCase{"random_bytes_closed_at_once", Video::RandomBytes, 0},
                      HostCloseCase{"random_bytes_closed_after_300ms", Video::RandomBytes, 300}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

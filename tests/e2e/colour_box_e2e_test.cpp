// The colour-type box on the real program: build/zebl-display runs from a copy in a temporary
// folder on its own Xvfb server with a schedule of a 3-colour module image on a full-colour
// screen and a picture that plays, so every showing of the module image opens the box that
// closes itself after the item's hold, and each pass logs its line again.  Playback restarts while
// boxes are open (at start and by the host's start command, twice); the host's link tests must be
// answered while the boxes show and after they closed.
#include <gtest/gtest.h>

#include <QImage>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstring>

#include "core/schedule_item.h"
#include "e2e_support.h"
#include "hostlink/link_test_frame.h"
#include "playback/picture_files.h"

namespace {

using namespace e2e;

// Hold of the item in half seconds: 15 s, longer than an answer may take.
constexpr uint8_t kHoldHalfSeconds = 30;
// Answers come at once; this only bounds a broken run well below the hold.
constexpr int kAnswerMs = 10000;
const QByteArray kStartDisplay = QByteArray::fromHex("100201000245011003");
const QByteArray kStartDisplayReply = QByteArray::fromHex("100201000245031003");
const QByteArray kBoxLine = "three.img Image files only for 3Color LED sign are included,";

QByteArray Row(const char* name, uint8_t holdHalfSeconds = kHoldHalfSeconds) {
  _STItem row{};
  std::strncpy(row.ContentName, name, sizeof row.ContentName - 1);
  row.FileType = 3;  // a picture
  row.StayTime = holdHalfSeconds;
  return QByteArray(reinterpret_cast<const char*>(&row), sizeof row);
}

TEST(ColourBoxEndToEnd, TheHostIsAnsweredWhileAndAfterColourTypeBoxesShow) {
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
  Child xvfb;
  QString error;
  const QString display = StartXvfb(xvfb, &error);
  ASSERT_FALSE(display.isEmpty()) << error.toStdString();

  QTemporaryDir dir, runtime;
  const int port = FreePort();
  error = MakeProgramFolder(bin, dir.path(), port, 8, 4);  // a full-colour screen
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  ASSERT_TRUE(WriteFile(dir.filePath("Data/Image/three.img"),
                        picture_files::ModuleImageFile(16, 16, 2, QByteArray(64, '\x01'))));
  // The picture that plays keeps the passes from counting as passes that show nothing, whose
  // lines are said only once.
  QImage red(128, 64, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(WriteFile(dir.filePath("Data/Image/shown.bmp"), picture_files::Bmp(red, 24)));
  ASSERT_TRUE(
      WriteFile(dir.filePath("Data/Playlist/Korvo.pla"), Row("three.img") + Row("shown.bmp", 1)));

  Child program;
  ASSERT_TRUE(StartProgram(program, dir.path(), XEnvironment(display, runtime.path())));
  const auto boxes = [&] { return static_cast<int>(LogText(dir.path()).count(kBoxLine)); };
  ASSERT_TRUE(
      PollUntil(kStartMs, [&] { return boxes() >= 1 || program->state() != QProcess::Running; }));
  ASSERT_EQ(program->state(), QProcess::Running);

  QTcpSocket host;
  ASSERT_TRUE(PollUntil(kStartMs, [&] {
    host.abort();
    host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return host.waitForConnected(500);
  })) << "the display's server link never came up";
  const auto ask = [&](const QByteArray& frame, const QByteArray& reply) {
    host.write(frame);
    QByteArray got;
    PollUntil(kAnswerMs, [&] {
      host.waitForReadyRead(50);
      got += host.readAll();
      return got.size() >= reply.size();
    });
    return got.toHex();
  };

  // Playback restarted by the host while boxes are open, twice: each start opens a box over
  // the others, and the host is answered all the while.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const int before = boxes();
    EXPECT_EQ(ask(kStartDisplay, kStartDisplayReply), kStartDisplayReply.toHex());
    EXPECT_EQ(ask(kLinkTestBytes, kLinkTestReplyBytes), kLinkTestReplyBytes.toHex());
    EXPECT_TRUE(PollUntil(kAnswerMs, [&] { return boxes() > before; })) << "no box opened";
    EXPECT_EQ(ask(kLinkTestBytes, kLinkTestReplyBytes), kLinkTestReplyBytes.toHex());
  }

  // The newest box closes after the hold and ends the item; the picture plays, and the next
  // showing of the module image opens the next box; the host is still answered.
  const int shown = boxes();
  ASSERT_TRUE(PollUntil(kPlayMs, [&] { return boxes() > shown; })) << "the box never closed";
  EXPECT_EQ(ask(kLinkTestBytes, kLinkTestReplyBytes), kLinkTestReplyBytes.toHex());
  EXPECT_EQ(program->state(), QProcess::Running);
}

}  // namespace

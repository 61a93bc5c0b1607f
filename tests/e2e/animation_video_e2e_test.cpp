// An animation, a video and a picture in turn on the real program under Xvfb: screenshots
// (tools/screen-grab) must show the animation's frames in order, then moving pictures of the
// video over the panel, then the picture once the video has ended.
#include <gtest/gtest.h>

#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/schedule_item.h"
#include "e2e_support.h"
#include "playback/picture_files.h"

namespace {

using namespace e2e;

constexpr int kModulesWide = 8, kModulesHigh = 4;
const QRgb kFrames[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
const QRgb kPicture = qRgb(255, 255, 0);

QByteArray Row(const char* name, uint8_t fileType, int32_t stay, int32_t speed = 0) {
  _STItem row{};
  std::strncpy(row.ContentName, name, sizeof row.ContentName - 1);
  row.FileType = fileType;
  row.StayTime = stay;
  row.ItemSpeed = speed;
  return QByteArray(reinterpret_cast<const char*>(&row), sizeof row);
}

QImage Solid(QRgb colour) {
  QImage img(kModulesWide * 16, kModulesHigh * 16, QImage::Format_RGB32);
  img.fill(colour);
  return img;
}

// The panel (inset a few pixels from its edges): -1 unknown or black, 0..2 an animation
// frame, 3 the picture, 4 a picture of the video (lit and unlit pixels mixed).
int Classify(const QImage& screen, QImage* panel) {
  if (screen.width() < kModulesWide * 16 || screen.height() < kModulesHigh * 16) return -1;
  *panel = screen.copy(4, 4, kModulesWide * 16 - 8, kModulesHigh * 16 - 8);
  const QRgb first = panel->pixel(0, 0) & 0xFFFFFF;
  bool uniform = true;
  int lit = 0;
  for (int y = 0; y < panel->height(); y += 2)
    for (int x = 0; x < panel->width(); x += 2) {
      const QRgb p = panel->pixel(x, y) & 0xFFFFFF;
      uniform = uniform && p == first;
      lit += qGray(p) > 60;
    }
  if (uniform) {
    for (int k = 0; k < 3; ++k)
      if (first == (kFrames[k] & 0xFFFFFF)) return k;
    if (first == (kPicture & 0xFFFFFF)) return 3;
    return -1;
  }
  return lit > 0 ? 4 : -1;
}

// The longest run of animation frames seen in rising order within one showing.
int AnimationFramesInOrder(const std::vector<int>& seen) {
  int best = 0, run = 0, last = -1;
  for (int s : seen) {
    if (s > 2) {
      run = 0;
      last = -1;
      continue;
    }
    run = s > last ? run + 1 : 1;
    last = s;
    best = std::max(best, run);
  }
  return best;
}

TEST(AnimationVideoEndToEnd, AnimationThenVideoThenPictureOnTheRealProgram) {
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  for (const char* tool : {"zebl-display", "screen-grab"})
    ASSERT_TRUE(QFile::exists(bin + "/" + tool)) << tool << " is not built";
  const QString gst = QStandardPaths::findExecutable("gst-launch-1.0");
  ASSERT_FALSE(gst.isEmpty()) << "gst-launch-1.0 is missing: run scripts/install-deps.sh";
  Child xvfb;
  QString error;
  const QString display = StartXvfb(xvfb, &error);
  ASSERT_FALSE(display.isEmpty()) << error.toStdString();

  QTemporaryDir dir, runtime;
  error = MakeProgramFolder(bin, dir.path(), FreePort(), kModulesWide, kModulesHigh);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  // Three solid frames, each shown 2.5 s (item speed 250 x 10 ms), and a six-second video of
  // a moving ball: a screenshot of the sanitizer build on a loaded machine can take well over
  // a second, and the video must be caught at least twice.
  QByteArray frames;
  for (QRgb c : kFrames) frames += picture_files::ModuleData(Solid(c), 24, 128, 64);
  ASSERT_TRUE(WriteFile(dir.filePath("Data/Video/solid.frm"),
                        picture_files::AnimationFileBytes(3, 128, 64, 24, 1, frames)));
  QDir().mkpath(dir.filePath("Data/Video"));
  QByteArray output;
  ASSERT_EQ(RunTool(gst,
                    QProcess::splitCommand(
                        "-q videotestsrc pattern=ball num-buffers=90 ! "
                        "video/x-raw,width=128,height=64,framerate=15/1 ! vp8enc ! webmmux ! "
                        "filesink location=" +
                        dir.filePath("Data/Video/ball.webm")),
                    QProcessEnvironment::systemEnvironment(), &output),
            0)
      << output.toStdString();
  ASSERT_TRUE(
      WriteFile(dir.filePath("Data/Image/yellow.bmp"), picture_files::Bmp(Solid(kPicture), 24)));
  ASSERT_TRUE(
      WriteFile(dir.filePath("Data/Playlist/Korvo.pla"),
                Row("solid.frm", 4, 0, 250) + Row("ball.webm", 4, 0) + Row("yellow.bmp", 3, 6)));

  QProcessEnvironment env = XEnvironment(display, runtime.path());
  env.insert("QT_MEDIA_BACKEND", "gstreamer");
  Child program;
  ASSERT_TRUE(StartProgram(program, dir.path(), env));

  // What the panel showed, in order, until the picture follows the video.
  std::vector<int> seen;
  std::vector<QImage> videoPictures;
  int moving = 0;  // screenshots of the video that differ from the one before
  const QString shot = dir.filePath("shot.png");
  auto pictureAfterVideo = [&] {
    bool video = false;
    for (int s : seen) {
      video = video || s == 4;
      if (video && s == 3) return true;
    }
    return false;
  };
  PollUntil(kPlayMs, [&] {
    if (program->state() != QProcess::Running) return true;
    QFile::remove(shot);
    if (RunTool(bin + "/screen-grab", {shot}, env) != 0) return false;
    QImage panel;
    const int what = Classify(QImage(shot), &panel);
    if (what == 4 && videoPictures.size() < 50) {
      if (!videoPictures.empty() && panel != videoPictures.back()) ++moving;
      videoPictures.push_back(panel);
    }
    if (what >= 0 && (seen.empty() || seen.back() != what)) seen.push_back(what);
    // A loaded machine may catch the video once only in a round: the schedule plays again
    // from the start, and the next round's video gives it another look.
    return pictureAfterVideo() && AnimationFramesInOrder(seen) >= 2 && moving >= 1;
  });
  EXPECT_EQ(program->state(), QProcess::Running) << "the display ended while playing";
  std::string order;
  for (int s : seen) order += std::to_string(s) + " ";
  EXPECT_TRUE(pictureAfterVideo()) << "seen: " << order;
  // The animation's frames came in their order (some may fall between two screenshots; the
  // schedule plays again from the start when it ends).
  EXPECT_GE(AnimationFramesInOrder(seen), 2) << "seen: " << order;
  EXPECT_GE(moving, 1) << videoPictures.size() << " screenshots of the video";
}

}  // namespace

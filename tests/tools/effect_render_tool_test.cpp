// The effect-render tool writes one PNG per step, the frames the renderer draws.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QImage CodedPage(int w, int h) {
  QImage page(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) page.setPixel(x, y, qRgb(x * 4, y * 16, 200));
  return page;
}

TEST(EffectRenderTool, WritesEveryStepOfALeftEntry) {
  QTemporaryDir dir;
  const QImage page = CodedPage(32, 8);
  ASSERT_TRUE(page.save(dir.filePath("page.png")));
  QProcess tool;
  tool.start(ZEBL_BINARY_DIR "/effect-render", {"--page", dir.filePath("page.png"), "--effect", "2",
                                                "--dir", "5", "--out", dir.filePath("frames")});
  ASSERT_TRUE(tool.waitForFinished(30000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const QStringList frames = QDir(dir.filePath("frames")).entryList({"*.png"}, QDir::Files);
  ASSERT_EQ(frames.size(), 32);  // steps 1 to 32
  EXPECT_EQ(frames.front(), "frame_0001.png");
  const QImage step10 =
      QImage(dir.filePath("frames/frame_0010.png")).convertToFormat(QImage::Format_RGB32);
  for (int x = 0; x < 32; ++x)
    EXPECT_EQ(step10.pixel(x, 3), x >= 22 ? page.pixel(x - 22, 3) : qRgb(0, 0, 0)) << x;
  EXPECT_EQ(QImage(dir.filePath("frames/frame_0032.png")).convertToFormat(QImage::Format_RGB32),
            page);
}

// An output folder that holds an earlier run's frames holds this run's only: a shorter run
// leaves no frame of the longer one behind.  Other files stay.
TEST(EffectRenderTool, ClearsTheFramesOfAnEarlierRunFromItsFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(CodedPage(32, 8).save(dir.filePath("page.png")));
  ASSERT_TRUE(QDir().mkpath(dir.filePath("frames")));
  for (const char* name : {"frames/frame_0040.png", "frames/notes.txt"}) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QProcess tool;
  tool.start(ZEBL_BINARY_DIR "/effect-render", {"--page", dir.filePath("page.png"), "--effect", "2",
                                                "--dir", "5", "--out", dir.filePath("frames")});
  ASSERT_TRUE(tool.waitForFinished(30000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const QStringList frames = QDir(dir.filePath("frames")).entryList({"frame_*.png"}, QDir::Files);
  EXPECT_EQ(frames.size(), 32);
  EXPECT_EQ(frames.back(), "frame_0032.png");
  EXPECT_TRUE(QFile::exists(dir.filePath("frames/notes.txt")));
}

// A 50-step ZoomIn entry as one strip: each frame one grey row below the last; the last
// frame squeezes the page into 31 of the 32 columns (the share 0.64 is a little less in
// single precision, so 50 shares truncate to 31) and leaves the last column black.
TEST(EffectRenderTool, WritesAStripOfAllFrames) {
  QTemporaryDir dir;
  const QImage page = CodedPage(32, 8);
  ASSERT_TRUE(page.save(dir.filePath("page.png")));
  QProcess tool;
  tool.start(ZEBL_BINARY_DIR "/effect-render",
             {"--page", dir.filePath("page.png"), "--effect", "7", "--dir", "6", "--out",
              dir.filePath("frames"), "--strip", dir.filePath("strip.png")});
  ASSERT_TRUE(tool.waitForFinished(30000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const QImage strip = QImage(dir.filePath("strip.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(strip.size(), QSize(32, 50 * 9));
  EXPECT_EQ(strip.pixel(0, 8), qRgb(128, 128, 128));
  const QImage last =
      QImage(dir.filePath("frames/frame_0050.png")).convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(strip.copy(0, 49 * 9, 32, 8), last);
  const QImage first =
      QImage(dir.filePath("frames/frame_0001.png")).convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(strip.copy(0, 0, 32, 8), first);
  EXPECT_EQ(first.pixel(1, 3), qRgb(0, 0, 0));  // step 1: the page is not a column wide yet
  EXPECT_EQ(last.pixel(31, 3), qRgb(0, 0, 0));
  EXPECT_NE(last.pixel(30, 3), qRgb(0, 0, 0));
}

TEST(EffectRenderTool, WritesAStripOfABlinkBackground) {
  QTemporaryDir dir;
  QImage page(32, 8, QImage::Format_RGB32);
  page.fill(qRgb(0, 0, 0));
  page.setPixel(3, 3, qRgb(255, 255, 255));
  ASSERT_TRUE(page.save(dir.filePath("page.png")));
  QProcess tool;
  tool.start(ZEBL_BINARY_DIR "/effect-render",
             {"--page", dir.filePath("page.png"), "--effect", "9", "--dir", "26", "--out",
              dir.filePath("frames"), "--strip", dir.filePath("strip.png"), "--strip-every", "5"});
  ASSERT_TRUE(tool.waitForFinished(30000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  // Steps 1 to 81; the strip holds steps 1, 6, 11, ... 81, one 9-row slot each.
  EXPECT_EQ(QDir(dir.filePath("frames")).entryList({"*.png"}, QDir::Files).size(), 81);
  const QImage strip = QImage(dir.filePath("strip.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(strip.size(), QSize(32, 17 * 9));
  for (int k = 0; k < 17; ++k) {
    const int step = 1 + 5 * k;
    const bool flash = step % 10 >= 5;
    EXPECT_EQ(strip.pixel(0, k * 9), flash ? qRgb(255, 0, 0) : qRgb(0, 0, 0)) << step;
    EXPECT_EQ(strip.pixel(3, k * 9 + 3), flash ? qRgb(0, 255, 255) : qRgb(255, 255, 255)) << step;
  }
}

TEST(EffectRenderTool, RefusesAMissingPage) {
  QTemporaryDir dir;
  QProcess tool;
  tool.start(ZEBL_BINARY_DIR "/effect-render",
             {"--page", dir.filePath("none.png"), "--out", dir.filePath("frames")});
  ASSERT_TRUE(tool.waitForFinished(30000));
  EXPECT_NE(tool.exitCode(), 0);
  EXPECT_FALSE(QDir(dir.filePath("frames")).exists());
}

}  // namespace

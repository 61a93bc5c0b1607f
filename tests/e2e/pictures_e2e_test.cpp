// A picture under a background on the real program: build/zebl-display runs from a copy in a
// temporary folder on its own Xvfb server, with a schedule file of one picture item whose
// background row names a page file.  Screenshots of the X screen (tools/screen-grab) must
// show the picture with the background's bar over it.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cstring>

#include "core/schedule_item.h"
#include "e2e_support.h"
#include "playback/picture_files.h"
#include "tools/page-writer/page_encoder.h"

namespace {

using namespace e2e;

constexpr int kModulesWide = 8, kModulesHigh = 4;
const QRgb kLeft = qRgb(255, 0, 0), kRight = qRgb(0, 255, 0), kBar = qRgb(255, 255, 255);

QByteArray Row(const char* name, uint8_t fileType, int32_t background) {
  _STItem row{};
  std::strncpy(row.ContentName, name, sizeof row.ContentName - 1);
  row.FileType = fileType;
  row.StayTime = 6;  // 3 s
  row.BGIndex = background;
  return QByteArray(reinterpret_cast<const char*>(&row), sizeof row);
}

// True when the panel shows the picture (red left, green right) with the white bar of the
// background over columns 48 to 63; samples stay clear of edges by a few pixels.
bool PictureUnderBar(const QImage& screen) {
  if (screen.width() < kModulesWide * 16 || screen.height() < kModulesHigh * 16) return false;
  for (int y = 8; y < kModulesHigh * 16 - 8; y += 8) {
    for (int x : {10, 30, 40})
      if ((screen.pixel(x, y) & 0xFFFFFF) != (kLeft & 0xFFFFFF)) return false;
    for (int x : {52, 56, 60})
      if ((screen.pixel(x, y) & 0xFFFFFF) != (kBar & 0xFFFFFF)) return false;
    for (int x : {70, 90, 118})
      if ((screen.pixel(x, y) & 0xFFFFFF) != (kRight & 0xFFFFFF)) return false;
  }
  return true;
}

TEST(PicturesEndToEnd, PictureShowsUnderItsBackgroundOnTheRealProgram) {
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  for (const char* tool : {"zebl-display", "screen-grab"})
    ASSERT_TRUE(QFile::exists(bin + "/" + tool)) << tool << " is not built";
  Child xvfb;
  QString error;
  const QString display = StartXvfb(xvfb, &error);
  ASSERT_FALSE(display.isEmpty()) << error.toStdString();

  QTemporaryDir dir, runtime;
  error = MakeProgramFolder(bin, dir.path(), FreePort(), kModulesWide, kModulesHigh);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();

  // The picture: red left half, green right half.  The background: a white bar on black.
  QImage picture(128, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) picture.setPixel(x, y, x < 64 ? kLeft : kRight);
  QImage bar(128, 64, QImage::Format_RGB32);
  bar.fill(Qt::black);
  for (int y = 0; y < 64; ++y)
    for (int x = 48; x < 64; ++x) bar.setPixel(x, y, kBar);
  page_writer::PageSpec spec;
  spec.WidthModules = kModulesWide;
  spec.HeightModules = kModulesHigh;
  ASSERT_TRUE(WriteFile(dir.filePath("Data/Image/picture.bmp"), picture_files::Bmp(picture, 24)));
  ASSERT_TRUE(
      WriteFile(dir.filePath("Data/Image/bar.dat"), page_writer::MakePageFile(bar, spec, &error)));
  // The schedule and the background list, under the names the settings default to.
  ASSERT_TRUE(WriteFile(dir.filePath("Data/Playlist/Korvo.pla"), Row("picture.bmp", 3, 1)));
  ASSERT_TRUE(WriteFile(dir.filePath("Data/Playlist/BlockImg.bgp"), Row("bar.dat", 0, 0)));

  const QProcessEnvironment env = XEnvironment(display, runtime.path());
  Child program;
  ASSERT_TRUE(StartProgram(program, dir.path(), env));

  const QString shot = dir.filePath("shot.png");
  int grabs = 0;
  const bool seen = PollUntil(kPlayMs, [&] {
    if (program->state() != QProcess::Running) return true;
    QFile::remove(shot);
    ++grabs;
    return RunTool(bin + "/screen-grab", {shot}, env) == 0 && PictureUnderBar(QImage(shot));
  });
  EXPECT_EQ(program->state(), QProcess::Running) << "the display ended while playing";
  EXPECT_TRUE(seen && PictureUnderBar(QImage(shot))) << grabs << " screenshots";
}

}  // namespace

// Pictures of the three dialogs in Korean and English under Xvfb, kept in the build's
// artifacts folder for people to look at; the test checks that each shows its dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "e2e/e2e_support.h"

namespace {

struct Shot {
  const char* name;
  QSize size;
};
const Shot kShots[] = {{"settings", {832, 434}}, {"board-port", {294, 372}}, {"log", {466, 424}}};

// Colours in the picture, up to a few hundred: a blank grab has one.
int ColourCount(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height() && colours.size() < 300; y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

TEST(DialogScreenshots, EachDialogInKoreanAndEnglishUnderXvfb) {
  e2e::Child xvfb;
  QString error;
  const QString display = e2e::StartXvfb(xvfb, &error, "1024x768x24");
  ASSERT_FALSE(display.isEmpty()) << error.toStdString();
  QTemporaryDir runtime;
  const QProcessEnvironment env = e2e::XEnvironment(display, runtime.path());
  const QString out = QStringLiteral(ZEBL_BINARY_DIR "/artifacts");
  QProcess tool;
  tool.setProcessEnvironment(env);
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(QStringLiteral(ZEBL_BINARY_DIR "/dialog-shots"), {out});
  ASSERT_TRUE(tool.waitForFinished(120000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();

  for (const Shot& shot : kShots) {
    QImage pictures[2];
    int i = 0;
    for (const char* language : {"korean", "english"}) {
      SCOPED_TRACE(std::string(shot.name) + "-" + language);
      QImage& image = pictures[i++];
      ASSERT_TRUE(image.load(out + "/" + shot.name + "-" + language + ".png"));
      EXPECT_EQ(image.size(), shot.size);
      EXPECT_GT(ColourCount(image), 4);
    }
    // Korean and English captions make two different pictures.
    EXPECT_NE(pictures[0], pictures[1]) << shot.name;
  }
}

}  // namespace

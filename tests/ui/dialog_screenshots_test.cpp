// Pictures of the three dialogs in Korean and English under Xvfb, kept in the build's
// artifacts folder for people to look at; the test checks that each shows its dialog.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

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
  const QString xvfbPath = QStandardPaths::findExecutable("Xvfb");
  ASSERT_FALSE(xvfbPath.isEmpty()) << "Xvfb is missing: run scripts/install-deps.sh";
  QProcess xvfb;
  xvfb.start(xvfbPath,
             {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"});
  ASSERT_TRUE(xvfb.waitForStarted());
  QByteArray number;
  QElapsedTimer clock;
  clock.start();
  while (!number.contains('\n') && xvfb.state() == QProcess::Running && clock.elapsed() < 20000) {
    xvfb.waitForReadyRead(50);
    number += xvfb.readAllStandardOutput();
  }
  ASSERT_TRUE(number.contains('\n')) << "Xvfb did not report its display";

  QTemporaryDir runtime;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.remove("XAUTHORITY");
  const QString out = QStringLiteral(ZEBL_BINARY_DIR "/artifacts");
  QProcess tool;
  tool.setProcessEnvironment(env);
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(QStringLiteral(ZEBL_BINARY_DIR "/dialog-shots"), {out});
  const bool finished = tool.waitForFinished(120000);
  xvfb.kill();
  xvfb.waitForFinished();
  ASSERT_TRUE(finished);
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

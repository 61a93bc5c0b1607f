// The host simulator's uploads and stored-file commands against the display's own TCP server
// link: real loopback TCP both ways.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include "hostlink/host_sim_run.h"
#include "hostlink/loopback_host.h"
#include "temp_app_dir.h"

namespace {

class HostSimFiles : public ::testing::Test {
 protected:
  // Each test gets a fresh server link; the port it returns is what Sim dials, and zero means the
  // open failed.
  void SetUp() override { ASSERT_NE(port = OpenServerLink(*form), 0); }
  void TearDown() override { form->CloseHostLink(LinkServerSocket); }
  SimRun Sim(QStringList args) {
    args.prepend(QString("127.0.0.1:%1").arg(port));
    args.prepend("--tcp");
    return RunHostSim(args);
  }
  // Seeding by size makes the content repeatable; bytes at indexes divisible by three are zero, so
  // the payload always contains NUL bytes.
  QByteArray Source(const QString& name, int size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator gen(static_cast<quint32>(size));
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 3 ? gen.bounded(256) : 0);
    dir.write("up/" + name, bytes.toStdString());
    return bytes;
  }

  TempAppDir dir;
  // dir is declared before form, so it already exists when makeForm runs.
  std::unique_ptr<TFormMain> form = dir.makeForm();
  int port = 0;
};

TEST_F(HostSimFiles, UploadListReadDelete) {
  const QByteArray video = Source("clip.avi", 5000);
  const QByteArray glyph = Source("nfont_00.fnt", 3000);
  // Two passes: plain, then compression with an acknowledgement window of 2, with the form's Setup
  // set to match each pass.
  for (const QStringList& options : {QStringList{}, QStringList{"--comp", "--window", "2"}}) {
    form->Setup.ImageComp = options.contains("--comp") ? 1 : 0;
    form->Setup.AckWindow = options.contains("--window") ? 2 : 0;
    // Deleting the video first means the second pass's comparison cannot pass on a file left over
    // from the first pass.
    QFile::remove(dir.file("Data/Video/clip.avi"));
    EXPECT_EQ(Sim(options + QStringList{"upload-video", dir.file("up/clip.avi")}).code, 0);
    EXPECT_EQ(Sim(options + QStringList{"upload-glyph", dir.file("up/nfont_00.fnt")}).code, 0);
    EXPECT_EQ(QByteArray::fromStdString(dir.read("Data/Video/clip.avi")), video);
    EXPECT_EQ(QByteArray::fromStdString(dir.read("Sys/nfont_00.fnt")), glyph);
  }

  const SimRun list = Sim({"list"});
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.output, "count 2\n3000 nfont_00.fnt\n5000 clip.avi\n");

  EXPECT_EQ(Sim({"read", "clip.avi", dir.file("back.avi")}).code, 0);
  EXPECT_EQ(QByteArray::fromStdString(dir.read("back.avi")), video);

  // The reply is expected to carry 1, and the stored file must then be gone.
  const SimRun removed = Sim({"delete", "clip.avi"});
  EXPECT_EQ(removed.output, "delete answered 1\n");
  EXPECT_FALSE(QFile::exists(dir.file("Data/Video/clip.avi")));
}

}  // namespace

// A firmware upload whose blocks stop fitting on the disk: one red line says that its file was
// not stored and why, nothing more, and the playback it stopped comes back.  The display's
// program folder is on a small tmpfs of a child process (full_disk.h); a real loopback host.
#include <gtest/gtest.h>

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextEdit>
#include <memory>
#include <string>

#include "full_disk.h"
#include "hostlink/host_commands.h"
#include "hostlink/loopback_host.h"
#include "hostlink/upload_frames.h"
#include "temp_app_dir.h"

namespace firmware_full_disk {

constexpr int kWaitMs = 20000;  // a loaded machine answers well within this
constexpr int kBlocks = 64;     // far more than the room left in the partial file's last page

TEST(FirmwareOnAFullDiskChild, DISABLED_FailsInOneLine) {
  const QString mount = full_disk::MountedFolder();
  ASSERT_FALSE(mount.isEmpty());
  const QString app = mount + "/app";
  ASSERT_TRUE(QDir().mkpath(app + "/Sys"));
  auto form = std::make_unique<TFormMain>(app, QStringLiteral("zebl-display"));
  form->Language = FLanguage::BuiltIn(false);  // English log texts
  const auto said = [&](const char* text) {
    return static_cast<int>(form->RichEditLog->toPlainText().count(text));
  };
  ASSERT_TRUE(PlayAsSet(*form));
  ASSERT_EQ(form->DisplayRunning, 1);
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);
  QTcpSocket host;
  ASSERT_TRUE(ConnectHost(*form, host, port));
  QByteArray got;
  // Sends block `index`; true once it was answered, false once the failure line came.
  const auto block = [&](int index) {
    const qsizetype before = got.size();
    host.write(
        HostFrame(CmdFirmwareBlock, host::FirmwareBlock(kBlocks, index, QByteArray(1024, 'f'))));
    host.flush();
    bool answered = false;
    EXPECT_TRUE(PumpUntil(
        [&] {
          got += host.readAll();
          answered = got.size() > before;
          return answered || said("not stored") > 0;
        },
        kWaitMs))
        << "block " << index << " neither answered nor refused";
    return answered;
  };

  ASSERT_TRUE(block(0));
  ASSERT_TRUE(PlaybackSettled(*form));
  ASSERT_EQ(form->DisplayRunning, 0);  // held while the firmware arrives
  full_disk::FillUp(mount);
  int index = 1;
  while (index < kBlocks && block(index)) ++index;
  ASSERT_LT(index, kBlocks) << "every block fitted on the full disk";

  const std::string log = form->RichEditLog->toPlainText().toStdString();
  EXPECT_EQ(said("Upload Firmware.dat not stored"), 1) << log;
  EXPECT_EQ(said(QString::fromLocal8Bit(std::strerror(ENOSPC)).toUtf8().constData()), 1) << log;
  EXPECT_EQ(said("Firmware upload abandoned"), 0) << log;
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_EQ(form->DisplayRunning, 1) << "the playback it held did not come back";
  EXPECT_FALSE(QFile::exists(app + "/Sys/Firmware.dat.part"));
  host.abort();
  CloseForm(form);
}

TEST(FirmwareOnAFullDisk, FailsInOneRedLineAndGivesPlaybackBack) {
  QTemporaryDir place;
  ASSERT_TRUE(place.isValid());
  ASSERT_TRUE(QDir().mkpath(place.filePath("mnt")));
  const full_disk::ChildRun run = full_disk::RunOnOwnTmpfs(
      "FirmwareOnAFullDiskChild.DISABLED_FailsInOneLine", place.filePath("mnt"), 1 << 20);
  SKIP_OR_FAIL_WITHOUT_MOUNT(run);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

}  // namespace firmware_full_disk

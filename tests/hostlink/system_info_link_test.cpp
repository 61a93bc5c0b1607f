// The information request steers later uploads, over a real loopback link: the extended form
// sets the upload window of its connection (blocks are then answered by window tokens, not
// generic replies), and the classic form switches compressed uploads on.
#include <gtest/gtest.h>

#include <QTcpSocket>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/loopback_host.h"
#include "hostlink/upload_frames.h"
#include "link_test_support.h"
#include "platform/pty_pair.h"
#include "temp_app_dir.h"

namespace {

constexpr int kGenericReply = 9;  // 10 02 01 00 02 cmd 03 10 03

class SystemInfoOverALink : public ::testing::Test {
 protected:
  void SetUp() override {
    const int port = OpenServerLink(*form);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(ConnectHost(*form, host, port));
  }
  void TearDown() override { form->CloseAllLinks(); }

  // Sends and collects what comes back until `count` bytes came, then 100 ms more.
  QByteArray Exchange(const QByteArray& bytes, int count) {
    return AskHost(host, bytes, count, 100);  // nothing more may follow
  }

  TempAppDir app;
  std::unique_ptr<TFormMain> form = app.makeForm();
  QTcpSocket host;
};

TEST_F(SystemInfoOverALink, TheExtendedFormSetsTheWindowOfTheNextUpload) {
  const QByteArray extended = QByteArray::fromHex("F100000000") + QByteArray(1, 2);
  const QByteArray answer = Exchange(HostFrame(CmdSystemInfo, extended), kGenericReply + 14);
  ASSERT_GE(answer.size(), kGenericReply) << answer.toHex(' ').toStdString();
  const host::Reply info = host::ParseReply(answer.mid(kGenericReply));
  ASSERT_TRUE(info.valid);
  EXPECT_EQ(static_cast<uint8_t>(info.data[0]), 0xF1);
  EXPECT_EQ(static_cast<uint8_t>(info.data[5]), 2);
  // The window is this connection's own: a host connecting later starts at the setting's.
  EXPECT_EQ(form->AckWindowOf(form->ServerClientSocket.data()), 2);
  EXPECT_EQ(form->Setup.AckWindow, 0);

  const auto token = WindowToken(2);
  const QByteArray tokenBytes(reinterpret_cast<const char*>(token.data()), token.size());
  const QByteArray a(1024, 'a'), b(1024, 'b'), c(10, 'c');
  // Three blocks with a window of 2: nothing after the first, a token after the second and
  // after the last.
  EXPECT_EQ(Exchange(HostFrame(CmdVideoBlock93, host::VideoBlock(3, 0, "w.avi", a)), 0),
            QByteArray());
  EXPECT_EQ(Exchange(HostFrame(CmdVideoBlock93, host::VideoBlock(3, 1, "", b)), 4), tokenBytes);
  EXPECT_EQ(Exchange(HostFrame(CmdVideoBlock93, host::VideoBlock(3, 2, "", c)), 4), tokenBytes);
  EXPECT_EQ(app.read("Data/Video/w.avi"), (a + b + c).toStdString());
}

TEST_F(SystemInfoOverALink, TheClassicFormSwitchesCompressedUploadsOn) {
  // d0 not 0xF1: the classic form; d2 the colour type, d3 'C' compression on.
  const QByteArray classic = QByteArray::fromHex("000018") + "C";
  const QByteArray answer = Exchange(HostFrame(CmdSystemInfo, classic), kGenericReply + 72 + 8);
  const host::Reply info = host::ParseReply(answer.mid(kGenericReply));
  ASSERT_TRUE(info.valid) << answer.toHex(' ').toStdString();
  EXPECT_EQ(info.data.size(), 72);
  EXPECT_EQ(form->Setup.ImageComp, 1);

  QByteArray plain(1000, 'x');
  plain.replace(500, 100, QByteArray(100, 'y'));
  Exchange(HostFrame(CmdImageBlock,
                     host::ImageBlock(1, 0, "packed.bmp", host::CompressedPayload(plain))),
           kGenericReply);
  EXPECT_EQ(app.read("Data/Image/packed.bmp"), plain.toStdString());
}

}  // namespace

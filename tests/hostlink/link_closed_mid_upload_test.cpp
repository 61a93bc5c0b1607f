// A host link that is closed in the middle of an upload takes the upload with it, as a TCP
// connection that leaves does: the partial file is removed and the link's upload record is
// gone, so nothing holds the file open or its disk space until some later block 0.  Real
// parts: a pseudo-terminal for the host serial line, a loopback UDP socket for the UDP link.
#include <gtest/gtest.h>

#include <QDir>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <string>

#include "hostlink/host_commands.h"
#include "hostlink/loopback_host.h"
#include "hostlink/upload_frames.h"
#include "temp_app_dir.h"

namespace {

constexpr int kWaitMs = 20000;

struct LinkCase {
  const char* name;
  LinkKind kind;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkClosedMidUpload : public ::testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override {
    form->Language = FLanguage::BuiltIn(false);
    form->Setup.AckWindow = 0;  // every block answered
    form->Setup.ComKind = GetParam().kind;
    if (GetParam().kind == LinkComPort1) {
      ASSERT_TRUE(pty.ok());
      ASSERT_EQ(
          form->OpenHostLink(LinkComPort1, QStringToCp949(pty.SlavePath()), 9, 0, 0, "", 0, 0), 1);
      send = [this](const QByteArray& frame) { pty.Write(frame.toStdString()); };
      received = [this] { return QByteArray::fromStdString(pty.ReadAvailable()); };
    } else {
      ASSERT_TRUE(udpHost.bind(QHostAddress::LocalHost, 0));
      form->Setup.UDPIPAddress = "127.0.0.1";
      form->Setup.Main_DSP_PORT = FreeUdpPort();
      form->Setup.Main_SRC_PORT = udpHost.localPort();
      ASSERT_EQ(form->OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0), 1);
      send = [this](const QByteArray& frame) {
        udpHost.writeDatagram(frame, QHostAddress::LocalHost,
                              static_cast<quint16>(form->Setup.Main_DSP_PORT));
      };
      received = [this] {
        QByteArray got;
        while (udpHost.hasPendingDatagrams()) got += udpHost.receiveDatagram().data();
        return got;
      };
    }
  }
  void TearDown() override { CloseForm(form); }

  // Picture block `index` of a 10-block upload; true once its generic reply came.
  bool Block(int index) {
    const QByteArray reply = HostFrame(CmdImageBlock, QByteArray(1, '\x03'));
    send(HostFrame(CmdImageBlock,
                   host::ImageBlock(10, index, "cut.jpg", QByteArray(1024, char('0' + index)))));
    QByteArray got;
    return PumpUntil(
               [&] {
                 got += received();
                 return got.size() >= reply.size();
               },
               kWaitMs) &&
           got == reply;
  }
  QStringList PartialFiles() const {
    return QDir(dir.file("Data/Image")).entryList({"*.part"}, QDir::Files | QDir::Hidden);
  }

  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  PtyPair pty;
  QUdpSocket udpHost;
  std::function<void(const QByteArray&)> send;
  std::function<QByteArray()> received;
};

TEST_P(LinkClosedMidUpload, LeavesNoPartialFileAndNoUploadRecord) {
  for (int i = 0; i <= 2; ++i) ASSERT_TRUE(Block(i)) << "block " << i;
  ASSERT_EQ(PartialFiles(), QStringList{"cut.jpg.part"});
  ASSERT_EQ(form->Transfers.size(), 1u);

  EXPECT_TRUE(form->CloseHostLink(GetParam().kind));
  EXPECT_TRUE(
      PumpUntil([&] { return form->Transfers.empty() && form->GoneTransfers.empty(); }, 2000))
      << form->Transfers.size() << " upload records left, " << form->GoneTransfers.size()
      << " waiting to be let go";
  EXPECT_EQ(PartialFiles(), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(HostLinks, LinkClosedMidUpload,
                         ::testing::Values(LinkCase{"HostSerialLine", LinkComPort1},
                                           LinkCase{"Udp", LinkUdp}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

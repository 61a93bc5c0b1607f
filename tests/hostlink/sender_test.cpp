/*
 * Checks how the form frames and routes what it sends. A frame is DLE STX, address, flags, length,
 * command and data, then DLE ETX. SendFrame writes it to the chosen link and keeps its spaced hex
 * in SentFrameText. LinkWriteHook captures writes without a real link, and the later tests see the
 * bytes arrive over a loopback TCP server, UDP sockets and a pseudo-terminal.
 */
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include "hex_bytes.h"
#include "hostlink/frame_codec.h"
#include "platform/com_port.h"
#include "platform/pty_pair.h"
#include "temp_app_dir.h"

namespace {

// The one data byte of every frame here; it shows as the 03 just before DLE ETX.
const uint8_t kStatus = 0x03;

TEST(SendFrame, CrcRulesAndText) {
  TempAppDir dir;
  auto form = dir.makeForm();
  std::vector<std::pair<LinkKind, QByteArray>> writes;
  form->LinkWriteHook = [&](LinkKind k, const QByteArray& b) { writes.emplace_back(k, b); };

  form->SendFrame(7, 1, 0x61, &kStatus, 1);  // unknown link values mean the host serial line
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].first, LinkComPort1);
  // Length 02 counts the command byte and its one data byte.
  EXPECT_EQ(form->SentFrameText, " 10 02 01 00 02 61 03 10 03 ");

  form->SendFrame(LinkUdp, 1, 0x9F, &kStatus, 1);  // firmware replies always carry a CRC
  // Byte 3 of the written frame is the flags byte.
  EXPECT_EQ(static_cast<uint8_t>(writes[1].second[3]), FrameHasCrc);

  form->RxStuffed = 1;  // stuffed only for 0x47
  form->SendFrame(LinkUdp, 1, 0x61, &kStatus, 1);
  EXPECT_EQ(ToHex(writes[2].second), "10 02 01 00 02 61 03 10 03");

  const auto token = WindowToken(0x104);
  // SendRaw writes the four bytes as they are, with no DLE framing, and still records them in
  // SentFrameText.
  form->SendRaw(LinkServerSocket, token.data(), 4);
  EXPECT_EQ(ToHex(writes[3].second), "51 4E 54 04");
  EXPECT_EQ(form->SentFrameText, " 51 4E 54 04 ");
}

TEST(SendFrame, SendsNothingOnALinkThatIsNotThere) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->ComPort2 = new TComPort(form.get());
  form->ComPort2->Port = "/dev/null-no-such-port";
  // On each link, with nothing open or a ComPort2 that cannot open, the frame text is still
  // recorded but WriteHostLink reports that nothing went out.
  for (uint8_t link : {LinkComPort2, LinkServerSocket, LinkUdp, LinkClientSocket, LinkComPort1}) {
    form->SentFrameText.clear();
    form->SendFrame(link, 1, 0x41, &kStatus, 1);
    EXPECT_EQ(form->SentFrameText, " 10 02 01 00 02 41 03 10 03 ") << int(link);
    EXPECT_FALSE(form->WriteHostLink(link, &kStatus, 1)) << int(link);
  }
  EXPECT_FALSE(form->ComPort2->Connected());
}

TEST(SendFrame, WritesToTheAcceptedTcpClientAndToTheUdpPeer) {
  TempAppDir dir;
  auto form = dir.makeForm();

  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QTcpSocket host;
  host.connectToHost(QHostAddress::LocalHost, server.serverPort());
  ASSERT_TRUE(server.waitForNewConnection(5000));
  // The accepted side stands in for a host connected to the display's server link.
  form->ServerClientSocket = server.nextPendingConnection();
  ASSERT_TRUE(host.waitForConnected(5000));
  form->SendFrame(LinkServerSocket, 1, 0x6A, &kStatus, 1);
  QByteArray got;
  while (got.size() < 9 && host.waitForReadyRead(5000)) got += host.readAll();
  EXPECT_EQ(ToHex(got), "10 02 01 00 02 6A 03 10 03");

  QUdpSocket peer;
  ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
  QUdpSocket binding;
  ASSERT_TRUE(binding.bind(QHostAddress::LocalHost, 0));
  form->UdpBinding = &binding;
  form->UdpPeerAddress = "127.0.0.1";
  // The datagram goes to UdpPeerAddress on Main_SRC_PORT, here the peer's own port.
  form->Setup.Main_SRC_PORT = peer.localPort();
  form->SendFrame(LinkUdp, 2, 0x6A, &kStatus, 1);
  ASSERT_TRUE(peer.waitForReadyRead(5000));
  QByteArray datagram(static_cast<int>(peer.pendingDatagramSize()), '\0');
  peer.readDatagram(datagram.data(), datagram.size());
  EXPECT_EQ(ToHex(datagram), "10 02 02 00 02 6A 03 10 03");
  // binding is destroyed before form, so the form must not keep its address.
  form->UdpBinding = nullptr;
}

TEST(SendFrame, OpensAClosedHostSerialLineFirst) {
  int master = -1, slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  PtyPair::RemoveLeftLock(name);
  TempAppDir dir;
  auto form = dir.makeForm();
  form->ComPort1 = new TComPort(form.get());
  form->ComPort1->Port = name;
  ASSERT_FALSE(form->ComPort1->Connected());
  // The port starts closed; SendFrame opens it before writing.
  form->SendFrame(LinkComPort1, 1, 0x6A, &kStatus, 1);
  EXPECT_TRUE(form->ComPort1->Connected());
  ASSERT_EQ(form->ComPort1->SerialPort().bytesToWrite(), 0);  // Write pushed it all out
  uint8_t buffer[32] = {};
  const ssize_t n = read(master, buffer, sizeof buffer);
  EXPECT_EQ(ToHex(QByteArray(reinterpret_cast<char*>(buffer), static_cast<int>(n))),
            "10 02 01 00 02 6A 03 10 03");
  form->ComPort1->Close();
  close(slave);
  close(master);
}

}  // namespace

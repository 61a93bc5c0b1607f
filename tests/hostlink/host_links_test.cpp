// The host links on real parts: a pseudo-terminal for the serial line, loopback TCP and UDP.
#include <gtest/gtest.h>

#include <QDate>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include "hostlink/link_params.h"
#include "link_test_support.h"
#include "platform/client_socket.h"
#include "platform/clock.h"
#include "platform/com_port.h"
#include "platform/dns_resolver.h"
#include "platform/pty_pair.h"
#include "platform/server_socket.h"
#include "platform/udp_server.h"
#include "temp_app_dir.h"

namespace {

// Address 1, CmdLinkTest with one data byte, and the display's generic reply to it.
const std::string kLinkTest = Bytes({0x10, 0x02, 0x01, 0x00, 0x02, 0x6A, 0x30, 0x10, 0x03});
const std::string kLinkTestReply = Bytes({0x10, 0x02, 0x01, 0x00, 0x02, 0x6A, 0x03, 0x10, 0x03});

class HostLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = app.makeForm();
    form->Setup.CommWaitingTime = 5000;
    form->Setup.Main_SRC_PORT = 5109;
  }
  void TearDown() override { form->CloseAllLinks(); }

  std::string LastLog() const {
    const auto texts = LogTexts(*form);
    return texts.empty() ? std::string() : texts.back();
  }

  TempAppDir app;
  std::unique_ptr<TFormMain> form;
};

TEST_F(HostLinksTest, SerialLinkAnswersLinkTestAndLogsItsOpening) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const AnsiString path = QStringToCp949(pty.SlavePath());
  form->Setup.ComKind = LinkComPort1;
  // Baud index 9 and modes 5 and 7 are out of range: 115,200 baud, DTR and RTS off.
  ASSERT_EQ(form->OpenHostLink(LinkComPort1, path, 9, 5, 7, "", 0, 0), 1);
  EXPECT_EQ(LastLog(), path + " : 115,200bps, 8, 1, N - OPEN [OK]");

  std::string reply;
  pty.Write(kLinkTest);
  EXPECT_TRUE(PumpUntil([&] {
    reply += pty.ReadAvailable();
    return reply.size() >= kLinkTestReply.size();
  }));
  EXPECT_EQ(reply, kLinkTestReply);

  EXPECT_TRUE(form->CloseHostLink(LinkComPort1));
  EXPECT_FALSE(form->ComPort1->IsOpen());
}

TEST_F(HostLinksTest, SerialLinkThatCannotOpenLogsFail) {
  EXPECT_EQ(form->OpenHostLink(LinkComPort1, "/dev/zebl-none", 2, 0, 0, "", 0, 0), 0);
  EXPECT_EQ(LastLog(), "/dev/zebl-none : 9,600bps, 8, 1, N - OPEN [FAIL]");
}

TEST_F(HostLinksTest, BoardLinkOpensClosesAndKeepsPortOpenOnFailure) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const AnsiString path = QStringToCp949(pty.SlavePath());
  ASSERT_EQ(form->OpenBoardLink(path, 0, 1, 1), 1);
  EXPECT_EQ(LastLog(), path + " : 2,400bps, 8, 1, N - OPEN [OK]");
  EXPECT_EQ(form->PortOpen, 1);
  EXPECT_TRUE(form->CloseBoardLink());
  EXPECT_EQ(form->PortOpen, 0);

  form->PortOpen = 1;
  EXPECT_EQ(form->OpenBoardLink("/dev/zebl-none", 6, 0, 0), 0);
  EXPECT_EQ(LastLog(), "/dev/zebl-none : 115,200bps, 8, 1, N - OPEN [FAIL]");
  EXPECT_EQ(form->PortOpen, 1);
}

TEST_F(HostLinksTest, ServerLinkRepliesToTheClientWhoseFrameItHandles) {
  const int port = FreeTcpPort();
  form->Setup.ComKind = LinkServerSocket;
  ASSERT_EQ(form->OpenHostLink(LinkServerSocket, "", 0, 0, 0, "", port, 0), 1);
  EXPECT_EQ(LastLog(), "Server PORT:" + std::to_string(port) + " Open [OK]");

  QTcpSocket first, second;
  first.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(PumpUntil([&] { return form->ServerClientSocket != nullptr; }));
  form->ServerClientSocket = nullptr;
  second.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(PumpUntil([&] { return form->ServerClientSocket != nullptr; }));

  // The second client connected last; the first one's request is still answered to it.
  first.write(kLinkTest.data(), kLinkTest.size());
  QByteArray got;
  EXPECT_TRUE(PumpUntil([&] {
    got += first.readAll();
    return got.size() >= static_cast<int>(kLinkTestReply.size());
  }));
  EXPECT_EQ(got.toStdString(), kLinkTestReply);
  EXPECT_EQ(second.bytesAvailable(), 0);

  // A client that goes away is forgotten at once.
  QTcpSocket* target = form->ServerClientSocket;
  ASSERT_NE(target, nullptr);
  second.disconnectFromHost();
  first.disconnectFromHost();
  EXPECT_TRUE(PumpUntil([&] { return form->ServerClientSocket == nullptr; }));
}

TEST_F(HostLinksTest, AClientConnectingWhileAFrameIsHandledBecomesTheReplyTarget) {
  const int port = FreeTcpPort();
  form->Setup.ComKind = LinkServerSocket;
  ASSERT_EQ(form->OpenHostLink(LinkServerSocket, "", 0, 0, 0, "", port, 0), 1);
  QTcpSocket first, newest;
  first.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(PumpUntil([&] { return form->ServerClientSocket != nullptr; }));
  QTcpSocket* const firstSide = form->ServerClientSocket;

  // The reply's send stands for a handler that waits and so lets events run: a new client
  // connects meanwhile.
  bool handled = false;
  form->LinkWriteHook = [&](LinkKind, const QByteArray&) {
    newest.connectToHost(QHostAddress::LocalHost, port);
    PumpUntil([&] { return form->ServerClientSocket != firstSide; });
    handled = true;
  };
  first.write(kLinkTest.data(), kLinkTest.size());
  ASSERT_TRUE(PumpUntil([&] { return handled; }));
  EXPECT_NE(form->ServerClientSocket, nullptr);
  EXPECT_NE(form->ServerClientSocket, firstSide);
  form->LinkWriteHook = nullptr;
}

TEST_F(HostLinksTest, ServerLinkOnATakenPortLogsFail) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
  const int port = holder.serverPort();
  EXPECT_EQ(form->OpenHostLink(LinkServerSocket, "", 0, 0, 0, "", port, 0), 0);
  EXPECT_EQ(LastLog(), "Server PORT:" + std::to_string(port) + " Open [FAIL]");
}

TEST_F(HostLinksTest, ClientLinkConnectsAnswersAndReconnectsAfterServerRestart) {
  QTcpServer host;
  ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
  const int port = host.serverPort();
  form->Setup.ComKind = LinkClientSocket;
  form->Setup.IPAddress = "127.0.0.1";
  form->Setup.ServerPort = port;
  const std::string okLine = "IP:127.0.0.1, PORT:" + std::to_string(port) + " Open [OK]";

  ASSERT_EQ(form->OpenHostLinkFromSettings(), 1);
  EXPECT_EQ(LastLog(), okLine);
  ASSERT_TRUE(PumpUntil([&] { return host.hasPendingConnections(); }));
  QTcpSocket* peer = host.nextPendingConnection();
  peer->write(kLinkTest.data(), kLinkTest.size());
  QByteArray got;
  EXPECT_TRUE(PumpUntil([&] {
    got += peer->readAll();
    return got.size() >= static_cast<int>(kLinkTestReply.size());
  }));
  EXPECT_EQ(got.toStdString(), kLinkTestReply);

  // The host program restarts: the display notices the drop and connects again.
  peer->abort();
  host.close();
  EXPECT_TRUE(PumpUntil([&] { return form->ClientTimer->isActive(); }));
  ASSERT_TRUE(host.listen(QHostAddress::LocalHost, port));
  EXPECT_TRUE(PumpUntil([&] { return host.hasPendingConnections(); }, 10000));
  EXPECT_TRUE(PumpUntil([&] { return LastLog() == okLine && !form->ClientTimer->isActive(); }));
}

TEST_F(HostLinksTest, ClientLinkThatIsRefusedLogsFailAndArmsTheTimer) {
  const int port = FreeTcpPort();
  form->Setup.CommWaitingTime = 300;
  EXPECT_EQ(form->OpenHostLink(LinkClientSocket, "", 0, 0, 0, "127.0.0.1", port, 0), 0);
  EXPECT_EQ(LastLog(), "IP:127.0.0.1, PORT:" + std::to_string(port) + " Open [FAIL]");
  EXPECT_TRUE(PumpUntil([&] { return form->ClientTimer->isActive(); }));
}

class UdpLinkTest : public HostLinksTest {
 protected:
  void SetUp() override {
    HostLinksTest::SetUp();
    ASSERT_TRUE(host.bind(QHostAddress("127.0.0.1"), 0));
    form->Setup.ComKind = LinkUdp;
    form->Setup.UDPIPAddress = "127.0.0.1";
    form->Setup.Main_DSP_PORT = FreeUdpPort();
    form->Setup.Main_SRC_PORT = host.localPort();
    form->Setup.DDNS = 1;
  }
  std::string OkLine(const std::string& peer) const {
    return "UDP IP:" + peer + ", PORT:" + std::to_string(form->Setup.Main_DSP_PORT) +
           " UDP Open [OK]";
  }
  QUdpSocket host;  // the configured host, at Main_SRC_PORT
};

TEST_F(UdpLinkTest, ConfiguredHostIsAnsweredAtItsSourcePort) {
  ASSERT_EQ(form->OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0), 1);
  EXPECT_EQ(LastLog(), OkLine("127.0.0.1"));
  EXPECT_EQ(form->Setup.DDNS, 0);

  // Sent from another port of the host: the reply still goes to Main_SRC_PORT.
  QUdpSocket sender;
  ASSERT_TRUE(sender.bind(QHostAddress("127.0.0.1"), 0));
  sender.writeDatagram(kLinkTest.data(), kLinkTest.size(), QHostAddress::LocalHost,
                       form->Setup.Main_DSP_PORT);
  EXPECT_TRUE(PumpUntil([&] { return host.hasPendingDatagrams(); }));
  EXPECT_EQ(host.receiveDatagram().data().toStdString(), kLinkTestReply);
}

// Host tools may write the address with leading zeros, meant as decimal.
TEST_F(UdpLinkTest, AnAddressWithLeadingZerosIsTheSameHost) {
  form->Setup.UDPIPAddress = "127.000.000.001";
  ASSERT_EQ(form->OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0), 1);
  EXPECT_EQ(LastLog(), OkLine("127.0.0.1"));
  EXPECT_EQ(form->Setup.DDNS, 0);
  host.writeDatagram(kLinkTest.data(), kLinkTest.size(), QHostAddress::LocalHost,
                     form->Setup.Main_DSP_PORT);
  EXPECT_TRUE(PumpUntil([&] { return host.hasPendingDatagrams(); }));
  EXPECT_EQ(host.receiveDatagram().data().toStdString(), kLinkTestReply);
  // A stranger's line names the configured host in its usual form.
  QUdpSocket stranger;
  ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2"), 0));
  stranger.writeDatagram(kLinkTest.data(), kLinkTest.size(), QHostAddress::LocalHost,
                         form->Setup.Main_DSP_PORT);
  EXPECT_TRUE(PumpUntil(
      [&] { return LastLog() == "UDP 127.0.0.2: not the configured host 127.0.0.1, dropped"; }));
}

TEST(UdpAddressText, DecimalOctetsAreWrittenTheUsualWay) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.000.000.001", "127.0.0.1"}, {"192.168.010.020", "192.168.10.20"},
      {"010.0.0.1", "10.0.0.1"},        {"1.2.3.256", "1.2.3.256"},
      {"1.2.3.0001", "1.2.3.0001"},     {"1.2.3", "1.2.3"},
      {"1.2.3.4.", "1.2.3.4."},         {"host.example", "host.example"},
  };
  for (const auto& [text, normal] : cases) EXPECT_EQ(NormalAddressText(text), normal) << text;
  EXPECT_TRUE(SameAddress("127.0.0.1", "127.000.000.001"));
  EXPECT_TRUE(SameAddress("::ffff:127.0.0.1", "127.0.0.1"));
  EXPECT_FALSE(SameAddress("127.0.0.2", "127.0.0.1"));
  EXPECT_FALSE(SameAddress("display", "127.0.0.1"));
}

TEST_F(UdpLinkTest, DatagramFromAnotherAddressIsDroppedWithALogLine) {
  ASSERT_EQ(form->OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0), 1);
  QUdpSocket stranger;
  ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2"), 0));
  stranger.writeDatagram(kLinkTest.data(), kLinkTest.size(), QHostAddress::LocalHost,
                         form->Setup.Main_DSP_PORT);
  const std::string dropped = "UDP 127.0.0.2: not the configured host 127.0.0.1, dropped";
  EXPECT_TRUE(PumpUntil([&] { return LastLog() == dropped; }));
  EXPECT_EQ(form->UdpPeerAddress, "127.0.0.1");
  // The configured host is still answered; nothing went to the stranger.
  host.writeDatagram(kLinkTest.data(), kLinkTest.size(), QHostAddress::LocalHost,
                     form->Setup.Main_DSP_PORT);
  EXPECT_TRUE(PumpUntil([&] { return host.hasPendingDatagrams(); }));
  EXPECT_FALSE(stranger.hasPendingDatagrams());
}

TEST_F(UdpLinkTest, AFloodFromAStrangerLogsOnceAMinuteWithTheCountDropped) {
  int64_t tick = 1000000;
  Clock::SetTickSource([&] { return tick; });
  ASSERT_EQ(form->OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0), 1);
  form->Setup.LogAutoSave = 1;
  QUdpSocket stranger;
  ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2"), 0));
  const auto logLines = [&] {
    int n = 0;
    for (const std::string& line : LogTexts(*form)) n += line.rfind("UDP 127.0.0.2:", 0) == 0;
    return n;
  };
  const QString logFile = app.file("Log/" + QDate::currentDate().toString("yyyyMMdd") + "_1.log");
  // 500 datagrams over 59 s of ticks: one line.  Then a minute later: one line with the count.
  for (int i = 0; i < 500; ++i) {
    stranger.writeDatagram(kLinkTest.data(), kLinkTest.size(), QHostAddress::LocalHost,
                           form->Setup.Main_DSP_PORT);
    if (i % 50 == 0) PumpUntil([] { return false; }, 5);
    tick += 118;
  }
  PumpUntil(
      [&] { return form->UdpDrops.count("127.0.0.2") && form->UdpDrops["127.0.0.2"].since >= 499; },
      3000);
  EXPECT_EQ(logLines(), 1);
  const qint64 sizeAfterFlood = QFileInfo(logFile).size();
  EXPECT_LT(sizeAfterFlood, 2000);
  tick += 2000;
  stranger.writeDatagram(kLinkTest.data(), kLinkTest.size(), QHostAddress::LocalHost,
                         form->Setup.Main_DSP_PORT);
  EXPECT_TRUE(PumpUntil([&] { return logLines() == 2; }));
  EXPECT_EQ(LastLog(), "UDP 127.0.0.2: not the configured host 127.0.0.1, dropped (500 datagrams)");
  Clock::SetTickSource({});
}

TEST_F(UdpLinkTest, PortThatCannotBeBoundIsAFailure) {
  QUdpSocket holder;
  ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, form->Setup.Main_DSP_PORT));
  EXPECT_EQ(form->OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0), 0);
  EXPECT_EQ(LastLog(), "UDP IP:127.0.0.1, PORT:" + std::to_string(form->Setup.Main_SRC_PORT) +
                           " UDP Open [FAIL]");
  EXPECT_EQ(form->UdpBinding, nullptr);
}

TEST_F(UdpLinkTest, OpeningAnotherKindClosesTheUdpSocket) {
  ASSERT_EQ(form->OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0), 1);
  ASSERT_NE(form->UdpBinding, nullptr);
  ASSERT_EQ(form->OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0), 1);  // rebinds, logs again
  EXPECT_EQ(LastLog(), OkLine("127.0.0.1"));
  form->OpenHostLink(LinkServerSocket, "", 0, 0, 0, "", FreeTcpPort(), 0);
  EXPECT_EQ(form->UdpBinding, nullptr);
  QUdpSocket probe;
  EXPECT_TRUE(probe.bind(QHostAddress::AnyIPv4, form->Setup.Main_DSP_PORT));
}

// A host name: the echo finds it where the system allows ICMP sockets; where it does not, the
// name server (a fake one on loopback) does, after a red line.
TEST_F(UdpLinkTest, HostNameIsResolvedByEchoOrNameServer) {
  QUdpSocket nameServer;
  ASSERT_TRUE(nameServer.bind(QHostAddress::LocalHost, 0));
  QObject::connect(&nameServer, &QUdpSocket::readyRead, [&] {
    while (nameServer.hasPendingDatagrams()) {
      const QNetworkDatagram d = nameServer.receiveDatagram();
      QByteArray a = d.data();
      a[2] = static_cast<char>(0x81);
      a[3] = static_cast<char>(0x80);
      a[7] = 1;
      a.append("\xC0\x0C\x00\x01\x00\x01\x00\x00\x00\x3C\x00\x04\x7F\x00\x00\x01", 16);
      nameServer.writeDatagram(a, d.senderAddress(), d.senderPort());
    }
  });
  app.write("resolv.conf", "nameserver 127.0.0.1\n");
  SetResolvConfPath(app.file("resolv.conf"));
  form->IdDNSResolver->Port = nameServer.localPort();
  form->Setup.UDPIPAddress = "localhost";
  form->Setup.DDNS = 0;

  const uint8_t result = form->OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0);
  SetResolvConfPath(QString());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(form->Setup.DDNS, 1);
  EXPECT_EQ(form->UdpPeerAddress, "127.0.0.1");
  const auto texts = LogTexts(*form);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), OkLine("127.0.0.1"));
  if (texts.size() >= 2 && texts[texts.size() - 2].rfind("IP:", 0) == 0) {
    // No ICMP here: the name server answered after the failed echo.
    EXPECT_EQ(texts[texts.size() - 2],
              "IP:127.0.0.1, PORT:" + std::to_string(form->Setup.Main_SRC_PORT) + " Open [FAIL]");
  }
}

}  // namespace

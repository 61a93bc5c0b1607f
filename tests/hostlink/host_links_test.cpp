// The host links on real parts: a pseudo-terminal for the serial line, loopback TCP and UDP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/link_params.h"
#include "hostlink/receive_loop.h"
#include "hostlink/rx_step.h"
#include "link_test_support.h"
#include "loopback_host.h"
#include "platform/client_socket.h"
#include "platform/clock.h"
#include "platform/com_port.h"
#include "platform/dns_resolver.h"
#include "platform/pty_pair.h"
#include "platform/server_socket.h"
#include "platform/socket_tuning.h"
#include "platform/udp_server.h"
#include "temp_app_dir.h"

namespace {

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
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);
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

// Each connection reads its own frames: a host's frame that arrives in two reads, with a
// byte of another client read between them, is answered whole, at every place it is cut.
TEST_F(HostLinksTest, AFrameCutAroundAnotherClientsByteIsAnswered) {
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);
  QTcpSocket host, stray;
  ASSERT_TRUE(ConnectHost(*form, stray, port));
  const QTcpSocket* const straySide = form->ServerClientSocket;
  ASSERT_TRUE(ConnectHost(*form, host, port));
  const QTcpSocket* const hostSide = form->ServerClientSocket;
  for (size_t cut = 1; cut < kLinkTest.size(); ++cut) {
    SCOPED_TRACE("cut after byte " + std::to_string(cut));
    host.write(kLinkTest.data(), static_cast<qint64>(cut));
    ASSERT_TRUE(PumpUntil(
        [&] { return form->HostRxSource == hostSide && form->HostRx.State != RxWaitDle; }));
    stray.write("\x7E", 1);
    ASSERT_TRUE(PumpUntil([&] { return form->HostRxSource == straySide; }));
    host.write(kLinkTest.data() + cut, static_cast<qint64>(kLinkTest.size() - cut));
    QByteArray got;
    EXPECT_TRUE(PumpUntil([&] {
      got += host.readAll();
      return got.size() >= static_cast<int>(kLinkTestReply.size());
    }));
    EXPECT_EQ(got.toStdString(), kLinkTestReply);
  }
  EXPECT_EQ(stray.bytesAvailable(), 0);
}

TEST_F(HostLinksTest, AClientConnectingWhileAFrameIsHandledBecomesTheReplyTarget) {
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);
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

// Writes a byte stream to a loopback port from a thread of its own over a blocking socket, so
// it keeps writing whatever the display's event loop is doing and is held back only by TCP.
// The connection stays open until the sender is destroyed.
class BlockingSender {
 public:
  BlockingSender(int port, QByteArray stream) : stream_(std::move(stream)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0) return;
    thread_ = std::thread([this] {
      qsizetype at = 0;
      while (at < stream_.size()) {
        const ssize_t n = ::send(fd_, stream_.constData() + at,
                                 static_cast<size_t>(stream_.size() - at), MSG_NOSIGNAL);
        if (n <= 0) return;
        at += n;
      }
      done_ = true;
    });
  }
  ~BlockingSender() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);  // a send still blocked returns
    thread_.join();
    ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  bool done() const { return done_; }

 private:
  QByteArray stream_;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> done_{false};
};

// Frames for the flood tests, each numbered in its first four data bytes: link tests carrying
// a kilobyte, and board parameters, whose command waits 100 ms for the board the display
// lacks here (its host's next frames wait with it).
QByteArray NumberedFrame(uint8_t command, uint32_t number) {
  QByteArray data(command == CmdBoardParameters ? 7 : 1000, '\x55');
  std::memcpy(data.data(), &number, sizeof number);
  return BuildLinkFrame(1, command, reinterpret_cast<const uint8_t*>(data.constData()),
                        static_cast<int>(data.size()), false, false);
}

// However the read buffer and the held-chunk limit are tuned, what the display holds of a
// flood of megabytes stays a small part of it, bytes: a bound of its own, not the code's.
constexpr qint64 kFloodHeldCeiling = 256 * 1024;

// What the display holds of its hosts' bytes: the server clients' socket buffers, the chunks
// held for the frame being executed and those a client holds while its command waits for the
// board; its peak, sampled every millisecond and at every reply, and the frames handled
// (command, number), as their replies show them.
class FloodWatch {
 public:
  explicit FloodWatch(TFormMain& form) : form_(form) {
    form.LinkWriteHook = [this](LinkKind, const QByteArray&) {
      Sample();
      const auto& rx = form_.HostRx;
      uint32_t number = 0;
      std::memcpy(&number, rx.FrameData, sizeof number);
      // The board parameters send two replies, the generic one and, once the board's wait is
      // over, their status; another client's replies may come between them.
      const auto last = lastOf_.find(rx.FrameCmd);
      if (last != lastOf_.end() && last->second == number) return;
      lastOf_[rx.FrameCmd] = number;
      frames.emplace_back(rx.FrameCmd, number);
    };
    QObject::connect(&timer_, &QTimer::timeout, [this] { Sample(); });
    timer_.start(1);
  }
  ~FloodWatch() { form_.LinkWriteHook = nullptr; }
  void Sample() {
    qint64 pending = form_.HostRxPendingBytes;
    for (const auto& [source, hold] : form_.HostRxHolds) pending += hold.bytes;
    qint64 held = pending;
    for (const QTcpSocket* s : form_.ServerSocket1->findChildren<QTcpSocket*>())
      held += s->bytesAvailable();
    peakHeld = std::max(peakHeld, held);
    peakPending = std::max(peakPending, pending);
  }
  // The numbers of the frames of `command` handled, in the order handled.
  std::vector<uint32_t> Numbers(uint8_t command) const {
    std::vector<uint32_t> out;
    for (const auto& [c, n] : frames)
      if (c == command) out.push_back(n);
    return out;
  }

  std::vector<std::pair<uint8_t, uint32_t>> frames;
  qint64 peakHeld = 0, peakPending = 0;

 private:
  TFormMain& form_;
  QTimer timer_;
  std::map<uint8_t, uint32_t> lastOf_;  // the number of each command's last frame
};

std::vector<uint32_t> Count(uint32_t n) {
  std::vector<uint32_t> out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

// A host floods the server link with 2.4 MB while its commands wait (100 ms each for the
// board): what the display holds of it stays within its socket's read buffer and the held
// chunks' limit, the rest waits in the kernel and holds the host back, and every frame is
// handled, in the order written.
TEST_F(HostLinksTest, AFloodWhileAHandlerWaitsStaysInTheKernel) {
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);
  FloodWatch watch(*form);
  constexpr uint32_t kRounds = 8, kPerRound = 300;
  QByteArray stream;
  uint32_t number = 0;
  for (uint32_t r = 0; r < kRounds; ++r) {
    stream += NumberedFrame(CmdBoardParameters, r);
    for (uint32_t i = 0; i < kPerRound; ++i) stream += NumberedFrame(CmdLinkTest, number++);
  }
  BlockingSender host(port, stream);
  ASSERT_TRUE(host.connected());
  ASSERT_TRUE(PumpUntil([&] { return watch.frames.size() == kRounds * (kPerRound + 1); }, 30000));
  // The host's last send returns once the kernel took its bytes, after the display read them.
  EXPECT_TRUE(PumpUntil([&] { return host.done(); }, 30000));
  EXPECT_EQ(watch.Numbers(CmdBoardParameters), Count(kRounds));
  EXPECT_EQ(watch.Numbers(CmdLinkTest), Count(kRounds * kPerRound));
  EXPECT_LE(watch.peakHeld, kFrameLinkReadBuffer + kHostRxPendingLimit);
  EXPECT_LE(watch.peakHeld, kFloodHeldCeiling);
}

// A second client floods while the first one's frames wait for the board: its frames are
// handled meanwhile, what the display holds of either stays within the held chunks' limit,
// the rest waits in the sockets and the kernel, and all of it is handled, each host's in order.
TEST_F(HostLinksTest, AnotherClientsFloodWaitsInItsSocketPastTheHeldLimit) {
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);
  FloodWatch watch(*form);
  constexpr uint32_t kSlow = 4, kFlood = 2000;
  QByteArray slow, flood;
  for (uint32_t i = 0; i < kSlow; ++i) slow += NumberedFrame(CmdBoardParameters, i);
  for (uint32_t i = 0; i < kFlood; ++i) flood += NumberedFrame(CmdLinkTest, i);
  // The second host starts once the first one's first frame is being handled.
  std::unique_ptr<BlockingSender> second;
  auto hook = form->LinkWriteHook;
  form->LinkWriteHook = [&](LinkKind kind, const QByteArray& bytes) {
    hook(kind, bytes);
    if (!second) second = std::make_unique<BlockingSender>(port, flood);
  };
  BlockingSender first(port, slow);
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(PumpUntil([&] { return watch.frames.size() == kSlow + kFlood; }, 30000));
  ASSERT_TRUE(second && second->connected());
  EXPECT_EQ(watch.Numbers(CmdBoardParameters), Count(kSlow));
  EXPECT_EQ(watch.Numbers(CmdLinkTest), Count(kFlood));
  EXPECT_LE(watch.peakPending, kHostRxPendingLimit + kFrameLinkReadBuffer);
  EXPECT_LE(watch.peakHeld, kHostRxPendingLimit + 3 * kFrameLinkReadBuffer);
  EXPECT_LE(watch.peakPending, kFloodHeldCeiling);
  EXPECT_LE(watch.peakHeld, kFloodHeldCeiling);
  form->LinkWriteHook = hook;
}

TEST_F(HostLinksTest, ServerLinkOnATakenPortLogsFailAndIsTriedAgainUntilClosed) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
  const int port = holder.serverPort();
  EXPECT_EQ(form->OpenHostLink(LinkServerSocket, "", 0, 0, 0, "", port, 0), 0);
  EXPECT_EQ(LastLog(), "Server PORT:" + std::to_string(port) + " Open [FAIL] (in use)");
  EXPECT_TRUE(form->ServerRetryTimer->isActive());
  // A link closed by choice, or another one opened, ends the tries.
  form->CloseHostLink(LinkServerSocket);
  EXPECT_FALSE(form->ServerRetryTimer->isActive());
  EXPECT_EQ(form->OpenHostLink(LinkServerSocket, "", 0, 0, 0, "", port, 0), 0);
  ASSERT_TRUE(form->ServerRetryTimer->isActive());
  const int other = FreeTcpPort();
  form->Setup.CommWaitingTime = 100;
  EXPECT_EQ(form->OpenHostLink(LinkClientSocket, "", 0, 0, 0, "127.0.0.1", other, 0), 0);
  EXPECT_FALSE(form->ServerRetryTimer->isActive());
}

TEST_F(HostLinksTest, ServerLinkOnPortZeroNamesThePortTheSystemPicked) {
  ASSERT_EQ(form->OpenHostLink(LinkServerSocket, "", 0, 0, 0, "", 0, 0), 1);
  const int port = form->ServerSocket1->ListeningPort();
  ASSERT_GT(port, 0);
  EXPECT_EQ(LastLog(), "Server PORT:" + std::to_string(port) + " Open [OK]");
  QTcpSocket host;
  host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  EXPECT_TRUE(PumpUntil([&] { return form->ServerSocket1->ActiveConnections() == 1; }));
}

// A TCP link that cannot open (its server port held by another program, or its host off) is
// tried again until it opens: the failure is said once, the failed tries of the next minute
// in one line with their count, and the open that comes at last says so.
class LinkTriedAgain : public HostLinksTest, public ::testing::WithParamInterface<LinkKind> {
 protected:
  void TearDown() override {
    HostLinksTest::TearDown();
    Clock::SetTickSource({});
  }
  size_t Count(const std::string& line) const {
    const auto texts = LogTexts(*form);
    return static_cast<size_t>(std::count_if(
        texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(line, 0) == 0; }));
  }
};

TEST_P(LinkTriedAgain, SaysItsFailureOnceThenOnceAMinuteWithTheCountThenItsOpen) {
  const bool server = GetParam() == LinkServerSocket;
  // The program's tick, which a test can move a minute on.
  QElapsedTimer elapsed;
  elapsed.start();
  int64_t skipped = 0;
  Clock::SetTickSource([&] { return elapsed.elapsed() + skipped; });
  QTcpServer other;  // the program holding the server port, or the host once it is on
  int port = 0;
  if (server) {
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    port = other.serverPort();
  } else {
    port = FreeTcpPort();
  }
  form->Setup.ComKind = static_cast<uint8_t>(GetParam());
  form->Setup.IPAddress = "127.0.0.1";
  form->Setup.ServerPort = port;
  form->Setup.CommWaitingTime = 100;
  form->ServerRetryTimer->setInterval(20);
  form->ClientTimer->setInterval(20);
  const std::string link =
      (server ? "Server PORT:" : "IP:127.0.0.1, PORT:") + std::to_string(port) + " Open ";
  // The server names why its port cannot be listened on; the client's host is simply off.
  const std::string reason = server ? "in use" : "";
  const FloodLog& tries = server ? form->ServerOpenFailLog : form->ClientOpenFailLog;

  EXPECT_EQ(form->OpenHostLinkFromSettings(), 0);
  EXPECT_EQ(LastLog(), link + "[FAIL]" + (server ? " (" + reason + ")" : ""));
  ASSERT_TRUE(PumpUntil([&] { return tries.since >= 3; })) << "not tried again";
  EXPECT_EQ(Count(link + "[FAIL]"), 1u);

  skipped += kFloodLogIntervalMs;
  ASSERT_TRUE(PumpUntil([&] { return Count(link + "[FAIL]") == 2; }));
  const std::string counted = LastLog();
  const std::string countFrom = link + "[FAIL] (" + (server ? reason + "; " : "");
  EXPECT_EQ(counted.rfind(countFrom, 0), 0u) << counted;
  EXPECT_NE(counted.find(" tries failed since the last line)"), std::string::npos) << counted;
  const int said = std::atoi(counted.c_str() + std::min(countFrom.size(), counted.size()));
  EXPECT_GE(said, 4) << counted;

  if (server) {
    other.close();
  } else {
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, static_cast<quint16>(port)));
  }
  ASSERT_TRUE(PumpUntil([&] { return LastLog() == link + "[OK]"; })) << LastLog();
  EXPECT_EQ(Count(link + "[FAIL]"), 2u);
  EXPECT_EQ(Count(link + "[OK]"), 1u);
  EXPECT_FALSE(form->ServerRetryTimer->isActive());
  if (server) {
    QTcpSocket host;
    host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    EXPECT_TRUE(PumpUntil([&] { return form->ServerSocket1->ActiveConnections() == 1; }));
  } else {
    EXPECT_TRUE(PumpUntil([&] { return other.hasPendingConnections(); }));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinkTriedAgain,
                         ::testing::Values(LinkServerSocket, LinkClientSocket),
                         [](const ::testing::TestParamInfo<LinkKind>& info) {
                           return std::string(info.param == LinkServerSocket ? "ServerPortHeld"
                                                                             : "ClientHostOff");
                         });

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
  EXPECT_TRUE(PumpUntil([&] { return !form->ClientTimer->isActive(); }));
  // Said when a failure was said in between; else counted for the minute's line.
  if (form->ClientOpenedLog.since == 0) {
    EXPECT_EQ(LastLog(), okLine);
  } else {
    EXPECT_EQ(form->ClientOpenedLog.since, 1u);
  }
}

// A host that accepts the client link's connection and closes it at once, in a loop: each
// reconnection is counted, the first open said, the next ones once a minute with their count.
TEST_F(HostLinksTest, ClientReconnectionsToAHostThatClosesAreSaidOnceAMinute) {
  QElapsedTimer elapsed;
  elapsed.start();
  int64_t skipped = 0;
  struct TickBack {
    ~TickBack() { Clock::SetTickSource({}); }
  } tickBack;
  Clock::SetTickSource([&] { return elapsed.elapsed() + skipped; });
  QTcpServer host;
  ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&host, &QTcpServer::newConnection, &host, [&] {
    while (QTcpSocket* peer = host.nextPendingConnection()) {
      peer->close();
      peer->deleteLater();
    }
  });
  const int port = host.serverPort();
  form->Setup.ComKind = LinkClientSocket;
  form->Setup.IPAddress = "127.0.0.1";
  form->Setup.ServerPort = port;
  // A connection the host takes ends the wait at once; a long one keeps a loaded machine from
  // counting a slow connect as a failure, whose line would make the next open said.
  form->Setup.CommWaitingTime = 5000;
  form->ClientTimer->setInterval(20);
  const std::string okLine = "IP:127.0.0.1, PORT:" + std::to_string(port) + " Open [OK]";
  const auto count = [&](const std::string& line) {
    const auto texts = LogTexts(*form);
    return std::count_if(texts.begin(), texts.end(),
                         [&](const std::string& t) { return t.rfind(line, 0) == 0; });
  };

  ASSERT_EQ(form->OpenHostLinkFromSettings(), 1);
  EXPECT_EQ(LastLog(), okLine);
  ASSERT_TRUE(PumpUntil([&] { return form->ClientOpenedLog.since >= 3; })) << "not reconnected";
  EXPECT_EQ(count(okLine), 1);

  skipped += kFloodLogIntervalMs;
  ASSERT_TRUE(PumpUntil([&] { return count(okLine) == 2; }));
  const std::string counted = LastLog();
  EXPECT_EQ(counted.rfind(okLine + " (", 0), 0u) << counted;
  EXPECT_NE(counted.find(" connections since the last line)"), std::string::npos) << counted;
  EXPECT_GE(std::atoi(counted.c_str() + okLine.size() + 2), 4) << counted;
  form->CloseHostLink(LinkClientSocket);
  form->ClientTimer->stop();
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
  // 500 datagrams over 59 s of ticks: one line.  Then a minute after it, with the sender
  // quiet: one line with the count of the others.
  for (int i = 0; i < 500; ++i) {
    stranger.writeDatagram(kLinkTest.data(), kLinkTest.size(), QHostAddress::LocalHost,
                           form->Setup.Main_DSP_PORT);
    if (i % 50 == 0) PumpUntil([] { return false; }, 5);
    tick += 118;
  }
  PumpUntil(
      [&] {
        return form->UdpDrops.senders.count("127.0.0.2") &&
               form->UdpDrops.senders["127.0.0.2"].since >= 499;
      },
      3000);
  EXPECT_EQ(logLines(), 1);
  const qint64 sizeAfterFlood = QFileInfo(logFile).size();
  EXPECT_LT(sizeAfterFlood, 2000);
  tick += 2000;
  EXPECT_TRUE(PumpUntil([&] { return logLines() == 2; }));
  EXPECT_EQ(LastLog(),
            "UDP 127.0.0.2: not the configured host 127.0.0.1, 499 more datagrams dropped since "
            "the last line");
  // The next one within the minute after that line is counted again.
  stranger.writeDatagram(kLinkTest.data(), kLinkTest.size(), QHostAddress::LocalHost,
                         form->Setup.Main_DSP_PORT);
  EXPECT_TRUE(PumpUntil([&] { return form->UdpDrops.senders["127.0.0.2"].since == 1; }));
  EXPECT_EQ(logLines(), 2);
  Clock::SetTickSource({});
}

// A datagram holds at most 2,048 bytes of frames: the configured host's longer one is dropped
// whole, said once a minute with the count dropped since, and the host is still answered.
TEST_F(UdpLinkTest, ADatagramLongerThanAFrameIsDroppedAndSaidOnceAMinute) {
  int64_t tick = 1000000;
  Clock::SetTickSource([&] { return tick; });
  ASSERT_EQ(form->OpenHostLink(LinkUdp, "", 0, 0, 0, "", 0, 0), 1);
  const auto send = [&](qsizetype bytes) {
    // Up to the longest datagram taken: one link test of that length, its data the rest, so
    // nothing in it is refused (or said); a longer one is dropped unread.
    QByteArray datagram(bytes, '\0');
    if (bytes <= 2048) {
      const QByteArray data(bytes - 8, '0');
      datagram = BuildLinkFrame(1, 0x6A, reinterpret_cast<const uint8_t*>(data.constData()),
                                static_cast<int>(data.size()), false, false);
    }
    ASSERT_EQ(host.writeDatagram(datagram, QHostAddress::LocalHost, form->Setup.Main_DSP_PORT),
              bytes);
  };
  const auto oversizeLines = [&] {
    int n = 0;
    for (const std::string& line : LogTexts(*form))
      n += line.find(": datagram of ") != std::string::npos;
    return n;
  };
  const std::string first =
      "UDP 127.0.0.1: datagram of 2049 bytes, over the 2048 the link takes, dropped";

  // The longest datagram is taken and answered.
  send(2048);
  ASSERT_TRUE(PumpUntil([&] { return host.hasPendingDatagrams(); }));
  EXPECT_EQ(host.receiveDatagram().data().toStdString(), kLinkTestReply);

  // One byte more: dropped, said at once.
  send(2049);
  ASSERT_TRUE(PumpUntil([&] { return oversizeLines() == 1; }));
  EXPECT_EQ(LastLog(), first);
  // Nine more within the minute: counted, not said.
  for (int i = 0; i < 9; ++i) {
    send(3000);
    tick += 1000;
  }
  ASSERT_TRUE(PumpUntil([&] { return form->UdpOversizeDrops.senders["127.0.0.1"].since >= 9; }));
  EXPECT_EQ(oversizeLines(), 1);
  // None was answered; a frame that fits still is.
  EXPECT_FALSE(host.hasPendingDatagrams());
  send(100);
  ASSERT_TRUE(PumpUntil([&] { return host.hasPendingDatagrams(); }));
  EXPECT_EQ(host.receiveDatagram().data().toStdString(), kLinkTestReply);

  // A minute after the first line, with the host sending no more: the count is said.
  tick += 60000;
  ASSERT_TRUE(PumpUntil([&] {
    return !LogTexts(*form).empty() &&
           LogTexts(*form).back().find("9 more datagrams over") != std::string::npos;
  })) << ::testing::PrintToString(LogTexts(*form));
  EXPECT_EQ(LastLog(),
            "UDP 127.0.0.1: 9 more datagrams over the length the link takes dropped since the "
            "last line");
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

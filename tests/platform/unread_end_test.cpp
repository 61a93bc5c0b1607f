// A connection whose bytes its owner leaves unread (the socket's own buffer full, its reads
// stopped) still reports its peer's end, FIN or reset, within a second or so, on the server
// link's clients and on the client link alike; a peer that stays keeps its connection.  Over
// real loopback connections.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <string>
#include <vector>

#include "free_port.h"
#include "platform/client_socket.h"
#include "platform/pty_pair.h"
#include "platform/pump_within.h"
#include "platform/server_socket.h"
#include "platform/socket_tuning.h"

namespace {

enum class Side { ServerLink, ClientLink };
enum class Ending { Fin, Reset };

struct UnreadEndCase {
  const char* name;
  Side side;
  Ending how;
};

void PrintTo(const UnreadEndCase& c, std::ostream* os) {
  *os << c.name;
}

// More than the socket's own buffer and less than it and the kernel's receive buffer hold
// together, so the peer's kernel has sent all of it and its FIN can follow.
constexpr int kUnreadBytes = 100 * 1024;
constexpr int kNoticedWithinMs = 2000;
constexpr int kWaitMs = 20000;

// One connection seen from both ends: `display` is the socket of the link under test, whose
// owner reads nothing, `peer` the host's.
struct Connection {
  QTcpSocket* display = nullptr;
  std::unique_ptr<QTcpSocket> peer;
  bool gone = false;  // the link reported the connection's departure
};

class UnreadEnd : public ::testing::TestWithParam<UnreadEndCase> {
 protected:
  void SetUp() override {
    port = FreeTcpPort();
    if (GetParam().side == Side::ServerLink) {
      server.Port = port;
      ASSERT_TRUE(server.Open());
      server.OnClientRead = [](QTcpSocket*) {};  // leaves every byte unread
      server.OnClientDisconnect = [this](QTcpSocket* socket) {
        for (auto& c : connections)
          if (c->display == socket) c->gone = true;
      };
    } else {
      ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, static_cast<quint16>(port)));
    }
  }

  // Connects a peer that sends kUnreadBytes, and waits until the link's socket has stopped
  // reading them (its own buffer full) and the peer's kernel has sent them all.
  Connection* Connect() {
    connections.push_back(std::make_unique<Connection>());
    Connection* c = connections.back().get();
    if (GetParam().side == Side::ServerLink) {
      server.OnClientConnect = [c](QTcpSocket* socket) { c->display = socket; };
      c->peer = std::make_unique<QTcpSocket>();
      c->peer->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
      if (!c->peer->waitForConnected(5000) || !PumpUntil([c] { return c->display; }))
        return nullptr;
    } else {
      clients.push_back(std::make_unique<TClientSocket>());
      TClientSocket& client = *clients.back();
      client.Address = "127.0.0.1";
      client.Port = port;
      client.OnRead = [] {};  // leaves every byte unread
      client.OnDisconnect = [c] { c->gone = true; };
      client.Open();
      if (!PumpUntil([&] { return client.Connected() && listener.hasPendingConnections(); }))
        return nullptr;
      c->display = &client.Socket();
      c->peer.reset(listener.nextPendingConnection());
      c->peer->setParent(nullptr);
    }
    c->peer->write(QByteArray(kUnreadBytes, 'u'));
    const bool stopped = PumpUntil(
        [c] {
          c->peer->flush();
          return c->peer->bytesToWrite() == 0 &&
                 c->display->bytesAvailable() >= kFrameLinkReadBuffer;
        },
        kWaitMs);
    return stopped ? c : nullptr;
  }

  int port = 0;
  TServerSocket server;
  QTcpServer listener;
  std::vector<std::unique_ptr<TClientSocket>> clients;
  std::vector<std::unique_ptr<Connection>> connections;
};

TEST_P(UnreadEnd, ThePeersEndIsReportedWhileItsBytesWaitUnread) {
  Connection* stays = Connect();
  Connection* goes = Connect();
  ASSERT_TRUE(stays && goes);

  if (GetParam().how == Ending::Reset) {
    const linger abortive{1, 0};  // close with a reset, not a FIN
    ::setsockopt(static_cast<int>(goes->peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                 sizeof abortive);
  }
  goes->peer->abort();  // nothing unread at the peer: a FIN unless the linger asks a reset
  ASSERT_TRUE(PumpWithin([&] { return goes->gone; }, kNoticedWithinMs));

  // Looked at as often, the peer that stays keeps its connection and its bytes.
  EXPECT_FALSE(stays->gone);
  EXPECT_EQ(stays->display->state(), QAbstractSocket::ConnectedState);
  EXPECT_GE(stays->display->bytesAvailable(), kFrameLinkReadBuffer);
}

INSTANTIATE_TEST_SUITE_P(
    EveryLink, UnreadEnd,
    ::testing::Values(UnreadEndCase{"ServerClientFin", Side::ServerLink, Ending::Fin},
                      UnreadEndCase{"ServerClientReset", Side::ServerLink, Ending::Reset},
                      UnreadEndCase{"ClientLinkFin", Side::ClientLink, Ending::Fin},
                      UnreadEndCase{"ClientLinkReset", Side::ClientLink, Ending::Reset}),
    [](const ::testing::TestParamInfo<UnreadEndCase>& info) {
      return std::string(info.param.name);
    });

// A client that sends more than one read takes is read a few reads at a time, the rest from
// a read the server posts to the event loop: its bytes wait unread meanwhile, and its end
// (a FIN behind them) must not have the connection ended before they are read.  Every byte
// sent before the end is read, however often the ended connections are looked at.
TEST(UnreadEndOfPostedReads, AClientReadInTurnsIsReadUpToItsEnd) {
  constexpr int kSent = 120 * 1024;  // more than the socket's own buffer, held by the kernels
  constexpr int kEachRead = 1024;
  TServerSocket server;
  server.Port = FreeTcpPort();
  ASSERT_TRUE(server.Open());
  QTcpSocket* display = nullptr;
  qint64 read = 0;
  bool gone = false;
  server.OnClientConnect = [&](QTcpSocket* socket) { display = socket; };
  server.OnClientRead = [&](QTcpSocket* socket) {
    // A slow reader: the reads in a row take long enough for the end's looks to come between.
    ::usleep(10000);
    char buffer[kEachRead];
    read += server.ReceiveBuf(socket, reinterpret_cast<uint8_t*>(buffer), kEachRead);
  };
  server.OnClientDisconnect = [&](QTcpSocket* socket) {
    read += socket->readAll().size();  // what its own buffer still held at the end
    gone = true;
  };
  QTcpSocket peer;
  peer.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server.Port));
  ASSERT_TRUE(peer.waitForConnected(5000));
  ASSERT_TRUE(PumpUntil([&] { return display != nullptr; }));
  peer.write(QByteArray(kSent, 'p'));
  ASSERT_TRUE(PumpUntil([&] { return peer.bytesToWrite() == 0; }, kWaitMs));
  ASSERT_EQ(::shutdown(static_cast<int>(peer.socketDescriptor()), SHUT_WR), 0);
  ASSERT_TRUE(PumpUntil([&] { return gone; }, kWaitMs));
  EXPECT_EQ(read, kSent);
}

}  // namespace

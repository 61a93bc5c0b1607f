// A host that vanishes without closing (power or cable lost) is found on both TCP host links:
// by TCP keep-alive while the connection is idle, and by a TCP user timeout while replies to it
// are in flight.  The options are read back from the display's own end of a real loopback
// connection, on a host accepted by the server link and on the client link's connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <string>

#include "link_test_support.h"
#include "loopback_host.h"
#include "platform/client_socket.h"
#include "platform/socket_tuning.h"

namespace {

// What the kernel holds for a socket's dead-peer checks: keep-alive on or off, its idle time,
// probe interval (s) and the probes left unanswered before it drops the peer; and the user
// timeout (ms), how long sent bytes may stay unacknowledged.
struct DeadPeerChecks {
  int on = -1, idleS = -1, intervalS = -1, probes = -1, userTimeoutMs = -1;
  bool operator==(const DeadPeerChecks&) const = default;
};

void PrintTo(const DeadPeerChecks& k, std::ostream* os) {
  *os << "{on " << k.on << ", idle " << k.idleS << " s, interval " << k.intervalS << " s, "
      << k.probes << " probes, user timeout " << k.userTimeoutMs << " ms}";
}

DeadPeerChecks ReadDeadPeerChecks(qintptr descriptor) {
  const int fd = static_cast<int>(descriptor);
  const auto get = [fd](int level, int option) {
    int value = -1;
    socklen_t size = sizeof value;
    return getsockopt(fd, level, option, &value, &size) == 0 ? value : -1;
  };
  return {get(SOL_SOCKET, SO_KEEPALIVE), get(IPPROTO_TCP, TCP_KEEPIDLE),
          get(IPPROTO_TCP, TCP_KEEPINTVL), get(IPPROTO_TCP, TCP_KEEPCNT),
          get(IPPROTO_TCP, TCP_USER_TIMEOUT)};
}

// A dead peer must be dropped within about two minutes.
constexpr int kDropWithinS = 120;

struct LinkCase {
  const char* name;
  // Opens the link of `form`, connects a host to it and returns the display's descriptor of
  // that connection, or -1.  `host`/`peer` hold the host's side for the test's length.
  qintptr (*connect)(TFormMain& form, QTcpServer& host, QTcpSocket& peer);
};

qintptr AcceptedByServerLink(TFormMain& form, QTcpServer&, QTcpSocket& peer) {
  const int port = OpenServerLink(form);
  if (port == 0 || !ConnectHost(form, peer, port)) return -1;
  return form.ServerClientSocket->socketDescriptor();
}

qintptr ClientLinkConnection(TFormMain& form, QTcpServer& host, QTcpSocket&) {
  if (!host.listen(QHostAddress::LocalHost, 0)) return -1;
  form.Setup.ComKind = LinkClientSocket;
  if (form.OpenHostLink(LinkClientSocket, "", 0, 0, 0, "127.0.0.1", host.serverPort(), 0) != 1)
    return -1;
  return form.ClientSocket1->Socket().socketDescriptor();
}

void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.name;
}

const LinkCase kLinks[] = {
    {"HostAcceptedByTheServerLink", AcceptedByServerLink},
    {"TheClientLinksConnection", ClientLinkConnection},
};

class HostKeepAlive : public ::testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override {
    form = app.makeForm();
    form->Setup.CommWaitingTime = 5000;
  }
  void TearDown() override { form->CloseAllLinks(); }

  TempAppDir app;
  std::unique_ptr<TFormMain> form;
};

TEST_P(HostKeepAlive, IsArmedShortEnoughToDropADeadPeerWithinTwoMinutes) {
  QTcpServer host;
  QTcpSocket peer;
  const qintptr descriptor = GetParam().connect(*form, host, peer);
  ASSERT_GE(descriptor, 0) << "the link did not connect";
  const DeadPeerChecks armed = ReadDeadPeerChecks(descriptor);
  EXPECT_EQ(armed, (DeadPeerChecks{1, kKeepAliveIdleS, kKeepAliveIntervalS, kKeepAliveProbes,
                                   kUserTimeoutMs}));
  EXPECT_GT(armed.idleS, 0);
  EXPECT_GT(armed.intervalS, 0);
  EXPECT_GT(armed.probes, 0);
  EXPECT_LE(armed.idleS + armed.intervalS * armed.probes, kDropWithinS);
  // Replies in flight to a dead peer: 0 would leave them to the kernel's retransmissions.
  EXPECT_GT(armed.userTimeoutMs, 0);
  EXPECT_LE(armed.userTimeoutMs, kDropWithinS * 1000);
}

INSTANTIATE_TEST_SUITE_P(Links, HostKeepAlive, ::testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

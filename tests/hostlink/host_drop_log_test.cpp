// A host whose connection ends on an error is said in the log, with its address and why, on
// both TCP host links; a host that closes in order is not.  Real loopback connections: the
// host's side resets its connection (SO_LINGER 0 and a close) or closes it in order.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <string>

#include "link_test_support.h"
#include "loopback_host.h"
#include "platform/client_socket.h"
#include "platform/clock.h"
#include "platform/server_socket.h"

namespace {

int CountLogged(const TFormMain& form, const std::string& text) {
  int count = 0;
  for (const std::string& line : LogTexts(form)) count += line.find(text) != std::string::npos;
  return count;
}

// Ends the host's side of a connection: a reset (RST, as a host whose stack gives up on it),
// or an orderly close (FIN).
void EndConnection(QTcpSocket& host, bool reset) {
  if (reset) {
    const linger abortive{1, 0};
    ::setsockopt(static_cast<int>(host.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                 sizeof abortive);
    host.abort();
  } else {
    host.disconnectFromHost();
  }
}

enum class Link { Server, Client };

struct DropCase {
  const char* name;
  Link link;
  bool reset;
  int connections;  // made and ended one after the other, within the same minute
  int lines;        // the red lines about dropped hosts expected after all of them
};

void PrintTo(const DropCase& c, std::ostream* os) {
  *os << c.name;
}

const DropCase kDropCases[] = {
    {"ServerLinkHostResets", Link::Server, true, 1, 1},
    {"ServerLinkHostClosesInOrder", Link::Server, false, 1, 0},
    {"ServerLinkHostResetsThreeTimesInAMinute", Link::Server, true, 3, 1},
    {"ClientLinkHostResets", Link::Client, true, 1, 1},
    {"ClientLinkHostClosesInOrder", Link::Client, false, 1, 0},
};

class HostDropLog : public ::testing::TestWithParam<DropCase> {
 protected:
  void SetUp() override {
    Clock::SetTickSource([this] { return tick; });
    form = app.makeForm();
    form->Setup.CommWaitingTime = 5000;
  }
  void TearDown() override {
    form->CloseAllLinks();
    form.reset();
    Clock::SetTickSource(nullptr);
  }

  int64_t tick = 1000000;
  TempAppDir app;
  std::unique_ptr<TFormMain> form;
};

TEST_P(HostDropLog, SaysAHostDroppedOnAnErrorWithItsAddressAndWhy) {
  const DropCase& c = GetParam();
  QTcpServer listener;  // the host's side of the client link
  int port = 0;
  if (c.link == Link::Server) {
    port = OpenServerLink(*form);
    ASSERT_NE(port, 0);
  } else {
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    form->Setup.ComKind = LinkClientSocket;
    form->Setup.IPAddress = "127.0.0.1";
    form->Setup.ServerPort = listener.serverPort();
    ASSERT_EQ(form->OpenHostLinkFromSettings(), 1);
  }
  std::string address;
  for (int i = 0; i < c.connections; ++i) {
    SCOPED_TRACE("connection " + std::to_string(i));
    std::unique_ptr<QTcpSocket> owned;
    QPointer<QTcpSocket> host;
    if (c.link == Link::Server) {
      owned = std::make_unique<QTcpSocket>();
      host = owned.get();
      ASSERT_TRUE(ConnectHost(*form, *owned, port));
      address = "127.0.0.1:" + std::to_string(owned->localPort());
    } else {
      // The client link connects (again, after a drop, on its reconnect timer).
      ASSERT_TRUE(PumpUntil([&] { return listener.hasPendingConnections(); }, 10000));
      host = listener.nextPendingConnection();
      ASSERT_TRUE(PumpUntil([&] { return form->ClientSocket1->Connected(); }));
      address = "127.0.0.1:" + std::to_string(listener.serverPort());
    }
    EndConnection(*host, c.reset);
    // The display has let the connection go.
    ASSERT_TRUE(PumpUntil([&] {
      return c.link == Link::Server ? form->ServerSocket1->ActiveConnections() == 0
                                    : !form->ClientSocket1->Connected();
    }));
    if (host && !owned) host->deleteLater();
  }
  // A line written by the drop is in the log at once; give a wrong one time to show.
  PumpUntil([] { return false; }, 200);
  const std::string link = c.link == Link::Server ? "TCP server link" : "TCP client link";
  EXPECT_EQ(CountLogged(*form, " dropped: "), c.lines);
  if (c.lines > 0) {
    EXPECT_EQ(CountLogged(*form,
                          link + ": host " + (c.connections == 1 ? address : "127.0.0.1:") +
                              (c.connections == 1 ? " dropped: connection reset by the peer" : "")),
              1)
        << ::testing::PrintToString(LogTexts(*form));
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, HostDropLog, ::testing::ValuesIn(kDropCases),
                         [](const ::testing::TestParamInfo<DropCase>& info) {
                           return std::string(info.param.name);
                         });

// A connection the display ends itself (its link closed) is no host dropped on an error, and
// the host sees it end at once: nothing of the display holds it open.
TEST(HostDropLogOwnClose, TheDisplayClosingItsLinkSaysNothingAndTheHostSeesTheEnd) {
  TempAppDir app;
  auto form = app.makeForm();
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);
  QTcpSocket host;
  ASSERT_TRUE(ConnectHost(*form, host, port));
  form->CloseHostLink(LinkServerSocket);
  EXPECT_TRUE(PumpUntil([&] {
    host.waitForReadyRead(10);
    return host.state() == QAbstractSocket::UnconnectedState;
  })) << "the host never saw the connection end";
  EXPECT_EQ(CountLogged(*form, " dropped: "), 0) << ::testing::PrintToString(LogTexts(*form));
  form->CloseAllLinks();
}

// The drops a minute's line stood for are counted in the next line: the line of a drop after
// the minute, or, when no host drops any more, the timer's once the minute is over.
TEST(HostDropLogRate, TheNextMinutesLineCountsTheDropsSince) {
  int64_t tick = 5000000;
  Clock::SetTickSource([&tick] { return tick; });
  TempAppDir app;
  auto form = app.makeForm();
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);
  const auto dropOne = [&] {
    QTcpSocket host;
    ASSERT_TRUE(ConnectHost(*form, host, port));
    EndConnection(host, true);
    ASSERT_TRUE(PumpUntil([&] { return form->ServerSocket1->ActiveConnections() == 0; }));
  };
  for (int i = 0; i < 3; ++i) dropOne();
  tick += 60000;
  ASSERT_TRUE(PumpUntil([&] {
    return CountLogged(*form, "TCP links: 2 more hosts dropped since the last line");
  })) << ::testing::PrintToString(LogTexts(*form));
  for (int i = 0; i < 3; ++i) dropOne();  // counted within the timer line's minute
  // The display's own timer is held off here: the drop after the minute says the count.
  ASSERT_NE(form->FloodCountTimer, nullptr);
  form->FloodCountTimer->stop();
  form->FloodCountTimer->setInterval(3600000);
  tick += 60000;
  dropOne();
  EXPECT_EQ(CountLogged(*form, " dropped: connection reset by the peer"), 2);
  EXPECT_EQ(CountLogged(*form, "(4 hosts dropped since the last line)"), 1)
      << ::testing::PrintToString(LogTexts(*form));
  form->CloseAllLinks();
  CloseForm(form);
}

}  // namespace

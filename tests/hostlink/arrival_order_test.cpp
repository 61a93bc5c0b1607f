// Words of several sources that wait together (the display busy, or not yet looking) take
// their places in the order their bytes reached this machine, whatever order the display
// looks at its connections and lines in: two hosts on TCP against their connection order, the
// board's serial line against a host on TCP or UDP, and the board's bytes that waited in the
// line before it was opened.  Here the display is "busy" because its events do not run while
// the test writes: every word waits unread until the test lets the loop run.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QUdpSocket>
#include <chrono>
#include <limits>
#include <string>

#include "free_port.h"
#include "hostlink/receive_loop.h"
#include "link_test_support.h"
#include "platform/clock.h"
#include "platform/com_port.h"
#include "platform/pty_pair.h"
#include "platform/udp_server.h"
#include "poll_until.h"
#include "several_hosts.h"

namespace arrival_order {

using several_hosts::GenericReply;

constexpr uint8_t kScreenControl = 0x8F;
constexpr WordPlace kAfterEverything{std::numeric_limits<int64_t>::max(), 0};

// Lets `gap` pass (the gap between two words of the scenario, not a wait for the display).
void Apart(std::chrono::microseconds gap) {
  const auto from = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - from < gap) {
  }
}

// Waits, without running the display's events, until bytes wait in the socket `fd`.
bool WaitingIn(int fd) {
  return test_wait::PollUntil(
      5000,
      [fd] {
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
      },
      1);
}

std::string BoardScreenFrame(bool hide) {
  return Bytes(
      {0x10, 0x02, 0x00, 0x00, 0x02, kScreenControl, hide ? uint8_t{1} : uint8_t{0}, 0x10, 0x03});
}

// Two sources' screen words: the first says `firstHides`, the second the opposite, later.
struct Order {
  const char* name;
  // Board rows: the board's word comes first, else the host's.  Two hosts' rows: Q, whose word
  // comes first, connected first, else P.
  bool boardFirst;
  bool firstHides;
};
void PrintTo(const Order& order, std::ostream* out) {
  *out << order.name;
}
std::string NameOf(const ::testing::TestParamInfo<Order>& info) {
  return info.param.name;
}

// ---- two hosts on TCP ------------------------------------------------------------------------

class TwoHostsInOnePass : public SeveralHosts, public ::testing::WithParamInterface<Order> {};

// Q says its word, P the opposite 0.3 ms later, both read in one pass: P's word, the later,
// stands (the saved hide and the window say it), whichever of them connected first.
TEST_P(TwoHostsInOnePass, TheLaterWordStandsWhateverTheConnectionOrder) {
  const Order order = GetParam();
  Host* first = Connect();
  Host* second = Connect();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  form->show();
  ASSERT_TRUE(PlaybackSettled(*form));
  const std::vector<QTcpSocket*> clients = form->ServerSocket1->Clients();
  ASSERT_EQ(clients.size(), 2u);
  Host* p = order.boardFirst ? second : first;  // (these rows: Q connected first)
  Host* q = order.boardFirst ? first : second;
  const int pAtDisplay = static_cast<int>(clients[order.boardFirst ? 1 : 0]->socketDescriptor());
  const int qAtDisplay = static_cast<int>(clients[order.boardFirst ? 0 : 1]->socketDescriptor());

  Send(*q, kScreenControl, QByteArray(1, order.firstHides ? '\x01' : '\x00'));
  ASSERT_TRUE(WaitingIn(qAtDisplay));
  Apart(std::chrono::microseconds(300));
  Send(*p, kScreenControl, QByteArray(1, order.firstHides ? '\x00' : '\x01'));
  ASSERT_TRUE(WaitingIn(pAtDisplay));

  ASSERT_TRUE(Received(*p, GenericReply(kScreenControl).size()));
  ASSERT_TRUE(Received(*q, GenericReply(kScreenControl).size()));
  ASSERT_TRUE(PlaybackSettled(*form));
  const bool pHides = !order.firstHides;
  EXPECT_EQ(form->MainFormHide, pHides ? 1 : 0);
  EXPECT_EQ(form->isHidden(), pHides);
}

INSTANTIATE_TEST_SUITE_P(Words, TwoHostsInOnePass,
                         ::testing::Values(Order{"QHidesThenPShows", false, true},
                                           Order{"QShowsThenPHides", false, false},
                                           Order{"QConnectedFirstHidesThenPShows", true, true},
                                           Order{"QConnectedFirstShowsThenPHides", true, false}),
                         NameOf);

// ---- the board's line against a host ---------------------------------------------------------

// Hosts beside the board's line (a pseudo-terminal).
class HostsAndBoard : public SeveralHosts {
 protected:
  bool OpenBoard() {
    return board.ok() && form->OpenBoardLink(QStringToCp949(board.SlavePath()), 6, 0, 0) == 1;
  }
  // The host link over UDP, for `host`, in place of the TCP server.
  bool OpenUdpHostLink(QUdpSocket& host) {
    form->ServerSocket1->Close();
    return OpenUdpLinkFor(*form, host);
  }
  // The board says its word; returns once its line's watch has seen the bytes come.
  bool BoardSays(bool hide) {
    const uint64_t seen = form->ComPort2->ArrivalsSeen();
    board.Write(BoardScreenFrame(hide));
    return test_wait::PollUntil(
        5000, [&] { return form->ComPort2->ArrivalsSeen() > seen; }, 1);
  }
  PtyPair board;
};

// The board's word and a host's 1 ms apart, either first, both read in one pass: the later
// stands.  The board's bytes are known to have come once the line's arrival watch saw them.
class BoardAndHost : public HostsAndBoard, public ::testing::WithParamInterface<Order> {
 protected:
  void ExpectTheLaterStands(const Order& order) {
    ASSERT_TRUE(PlaybackSettled(*form));
    ASSERT_TRUE(PumpUntil([&] { return form->ComPort2->WaitingCount() == 0; }));
    ASSERT_TRUE(PlaybackSettled(*form));
    EXPECT_EQ(form->isHidden(), !order.firstHides) << "the earlier word stood";
    EXPECT_FALSE(form->WordHeldBefore(kAfterEverything));
  }
};

TEST_P(BoardAndHost, OverTcpTheLaterWordStands) {
  const Order order = GetParam();
  ASSERT_TRUE(OpenBoard());
  Host* host = Connect();
  ASSERT_NE(host, nullptr);
  form->show();
  ASSERT_TRUE(PlaybackSettled(*form));
  const int hostAtDisplay =
      static_cast<int>(form->ServerSocket1->Clients().front()->socketDescriptor());
  const bool hostHides = order.boardFirst ? !order.firstHides : order.firstHides;
  const auto hostSays = [&] {
    Send(*host, kScreenControl, QByteArray(1, hostHides ? '\x01' : '\x00'));
    return WaitingIn(hostAtDisplay);
  };
  if (order.boardFirst) {
    ASSERT_TRUE(BoardSays(order.firstHides));
    Apart(std::chrono::milliseconds(1));
    ASSERT_TRUE(hostSays());
  } else {
    ASSERT_TRUE(hostSays());
    Apart(std::chrono::milliseconds(1));
    ASSERT_TRUE(BoardSays(!hostHides));
  }
  ASSERT_TRUE(Received(*host, GenericReply(kScreenControl).size()));
  ExpectTheLaterStands(order);
}

TEST_P(BoardAndHost, OverUdpTheLaterWordStands) {
  const Order order = GetParam();
  ASSERT_TRUE(OpenBoard());
  QUdpSocket host;
  ASSERT_TRUE(OpenUdpHostLink(host));
  form->show();
  ASSERT_TRUE(PlaybackSettled(*form));
  const int udpAtDisplay = form->IdUDPServer->Descriptor();
  const bool hostHides = order.boardFirst ? !order.firstHides : order.firstHides;
  const auto hostSays = [&] {
    const QByteArray frame = HostFrame(kScreenControl, QByteArray(1, hostHides ? '\x01' : '\x00'));
    if (host.writeDatagram(frame, QHostAddress("127.0.0.1"),
                           static_cast<quint16>(form->Setup.Main_DSP_PORT)) != frame.size())
      return false;
    return WaitingIn(udpAtDisplay);
  };
  if (order.boardFirst) {
    ASSERT_TRUE(BoardSays(order.firstHides));
    Apart(std::chrono::milliseconds(1));
    ASSERT_TRUE(hostSays());
  } else {
    ASSERT_TRUE(hostSays());
    Apart(std::chrono::milliseconds(1));
    ASSERT_TRUE(BoardSays(!hostHides));
  }
  ASSERT_TRUE(PumpUntil([&] { return host.hasPendingDatagrams(); }, several_hosts::kWaitMs));
  ExpectTheLaterStands(order);
}

// At the start: the board's word waits in its line before the display opens it, and a host's
// opposite word comes after it, before the line is opened and before the display has read
// either: the host's stands.
class BoardAndHostAtTheStart : public BoardAndHost {};

TEST_P(BoardAndHostAtTheStart, TheBoardsWaitingWordCameFirst) {
  const Order order = GetParam();
  ASSERT_TRUE(board.ok());
  Host* host = Connect();
  ASSERT_NE(host, nullptr);
  form->show();
  ASSERT_TRUE(PlaybackSettled(*form));
  board.Write(BoardScreenFrame(order.firstHides));
  Apart(std::chrono::milliseconds(1));
  // As at the start, the host link is open before the board's: the host's word reaches the
  // display before the board's line is opened, the board's waited in the line before it.
  Send(*host, kScreenControl, QByteArray(1, order.firstHides ? '\x00' : '\x01'));
  ASSERT_TRUE(
      WaitingIn(static_cast<int>(form->ServerSocket1->Clients().front()->socketDescriptor())));
  ASSERT_TRUE(OpenBoard());
  ASSERT_TRUE(test_wait::PollUntil(
      5000, [&] { return form->ComPort2->WaitingCount() > 0; }, 1));
  ASSERT_TRUE(Received(*host, GenericReply(kScreenControl).size()));
  ExpectTheLaterStands(order);
}

INSTANTIATE_TEST_SUITE_P(Words, BoardAndHostAtTheStart,
                         ::testing::Values(Order{"BoardHidesThenHostShows", true, true},
                                           Order{"BoardShowsThenHostHides", true, false}),
                         NameOf);

INSTANTIATE_TEST_SUITE_P(Words, BoardAndHost,
                         ::testing::Values(Order{"BoardHidesThenHostShows", true, true},
                                           Order{"BoardShowsThenHostHides", true, false},
                                           Order{"HostHidesThenBoardShows", false, true},
                                           Order{"HostShowsThenBoardHides", false, false}),
                         NameOf);

// ---- a read that finds another source's earlier bytes -------------------------------------

// One source's bytes came first and wait uncounted (they came after the loop's last look); a
// later source is read before the loop looks again (here its socket or line is read by hand,
// as its event would).  The read first counts what came at the others: the earlier word is
// placed first and the later stands.  A TCP host's read, the board's, a datagram's and a
// serial host's.  A line or socket is watched from the moment it is opened, so a look outside
// the loop's pass sees it as the loop's own look would.
class ReadAfterAnotherCame : public HostsAndBoard {
 protected:
  void ExpectShown() {
    ASSERT_TRUE(PumpUntil([&] { return !form->WordHeldBefore(kAfterEverything); }));
    ASSERT_TRUE(PlaybackSettled(*form));
    EXPECT_FALSE(form->isHidden()) << "the earlier hide stood over the later show";
  }
};

TEST_F(ReadAfterAnotherCame, AHostsReadCountsAnotherHostsEarlierBytes) {
  Host* p = Connect();
  Host* q = Connect();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  form->show();
  ASSERT_TRUE(PlaybackSettled(*form));
  const std::vector<QTcpSocket*> clients = form->ServerSocket1->Clients();
  Send(*p, kScreenControl, QByteArray(1, '\x01'));
  ASSERT_TRUE(WaitingIn(static_cast<int>(clients[0]->socketDescriptor())));
  Apart(std::chrono::microseconds(300));
  Send(*q, kScreenControl, QByteArray(1, '\x00'));
  ASSERT_TRUE(WaitingIn(static_cast<int>(clients[1]->socketDescriptor())));
  ASSERT_TRUE(clients[1]->waitForReadyRead(5000));  // Q's read, before the loop looks
  ASSERT_TRUE(Received(*q, GenericReply(kScreenControl).size()));
  ASSERT_TRUE(Received(*p, GenericReply(kScreenControl).size()));
  ExpectShown();
  EXPECT_EQ(form->MainFormHide, 0);
}

TEST_F(ReadAfterAnotherCame, TheBoardsReadCountsAHostsEarlierBytes) {
  ASSERT_TRUE(OpenBoard());
  Host* host = Connect();
  ASSERT_NE(host, nullptr);
  form->show();
  ASSERT_TRUE(PlaybackSettled(*form));
  Send(*host, kScreenControl, QByteArray(1, '\x01'));
  ASSERT_TRUE(WaitingIn(static_cast<int>(form->ServerSocket1->Clients()[0]->socketDescriptor())));
  Apart(std::chrono::milliseconds(1));
  ASSERT_TRUE(BoardSays(false));
  ASSERT_TRUE(form->ComPort2->SerialPort().waitForReadyRead(5000));  // the board's read
  ASSERT_TRUE(Received(*host, GenericReply(kScreenControl).size()));
  ExpectShown();
}

// The board's word waits uncounted; a host's datagram comes 1 ms later and is read before the
// loop looks again (as a read that takes every datagram waiting would take one that came
// after the look): the read counts the board's bytes first, and the host's show stands.
TEST_F(ReadAfterAnotherCame, AUdpReadCountsTheBoardsEarlierBytes) {
  ASSERT_TRUE(OpenBoard());
  QUdpSocket host;
  ASSERT_TRUE(OpenUdpHostLink(host));
  form->show();
  ASSERT_TRUE(PlaybackSettled(*form));
  ASSERT_TRUE(BoardSays(true));
  Apart(std::chrono::milliseconds(1));
  const QByteArray frame = HostFrame(kScreenControl, QByteArray(1, '\x00'));
  ASSERT_EQ(host.writeDatagram(frame, QHostAddress("127.0.0.1"),
                               static_cast<quint16>(form->Setup.Main_DSP_PORT)),
            frame.size());
  ASSERT_TRUE(WaitingIn(form->IdUDPServer->Descriptor()));
  form->IdUDPServer->ReadWaiting();  // the datagram's read, before the loop looks
  ASSERT_TRUE(PumpUntil([&] { return host.hasPendingDatagrams(); }, several_hosts::kWaitMs));
  ASSERT_TRUE(PumpUntil([&] { return form->ComPort2->WaitingCount() == 0; }));
  ExpectShown();
}

// The same with a host on the serial line: its read counts the board's earlier bytes.
TEST_F(ReadAfterAnotherCame, AHostLinesReadCountsTheBoardsEarlierBytes) {
  ASSERT_TRUE(OpenBoard());
  form->ServerSocket1->Close();
  PtyPair hostLine;
  ASSERT_TRUE(hostLine.ok());
  ASSERT_EQ(
      form->OpenHostLink(LinkComPort1, QStringToCp949(hostLine.SlavePath()), 9, 0, 0, "", 0, 0), 1);
  form->show();
  ASSERT_TRUE(PlaybackSettled(*form));
  ASSERT_TRUE(BoardSays(true));
  Apart(std::chrono::milliseconds(1));
  const uint64_t seen = form->ComPort1->ArrivalsSeen();
  hostLine.Write(HostFrame(kScreenControl, QByteArray(1, '\x00')).toStdString());
  ASSERT_TRUE(test_wait::PollUntil(
      5000, [&] { return form->ComPort1->ArrivalsSeen() > seen; }, 1));
  ASSERT_TRUE(form->ComPort1->SerialPort().waitForReadyRead(5000));  // the host's read
  ASSERT_TRUE(PumpUntil([&] { return form->ComPort2->WaitingCount() == 0; }));
  ExpectShown();
}

// A host's read that finds no room for its bytes (its hold is full) leaves them in the
// socket's buffer, where no later look of the loop sees them come (the kernel's queue is
// empty): they take their place at that read, before a word decided after it.
TEST_F(ReadAfterAnotherCame, BytesAReadLeavesKeepThePlaceOfThatRead) {
  Host* a = Connect();
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(PlaybackSettled(*form));
  QTcpSocket* atDisplay = form->ServerSocket1->Clients().front();
  HostLinkState::SourceHold& hold = form->HostRxHolds[atDisplay];
  hold.waits = 1;  // as if its command waited for the board with its hold full
  hold.bytes = kHostRxPendingLimit;
  Send(*a, kScreenControl, QByteArray(1, '\x01'));
  ASSERT_TRUE(WaitingIn(static_cast<int>(atDisplay->socketDescriptor())));
  ASSERT_TRUE(atDisplay->waitForReadyRead(5000));  // its read, which leaves them
  ASSERT_GT(atDisplay->bytesAvailable(), 0);
  const WordPlace later = DecideWord(form->Play, Clock::MillisecondTick());
  EXPECT_TRUE(form->WordHeldBefore(later));
  form->HostRxHolds.erase(atDisplay);
  form->ResumeHostReads();
  ASSERT_TRUE(Received(*a, GenericReply(kScreenControl).size()));
  EXPECT_LT(form->Play.savedHidePlaced, later);
}

// The board's bytes counted waiting go with its line when it is closed: they stand for no
// word still to be carried out.
TEST_F(ReadAfterAnotherCame, TheBoardsCountsGoWithItsLine) {
  ASSERT_TRUE(OpenBoard());
  board.Write(BoardScreenFrame(true));
  ASSERT_TRUE(test_wait::PollUntil(
      5000, [&] { return form->ComPort2->WaitingCount() > 0; }, 1));
  CountUnreadHostBytes(*form, form->ComPort2, form->ComPort2->WaitingCount(),
                       form->PlaceBytesNow());  // as a look before its read would
  ASSERT_TRUE(form->WordHeldBefore(kAfterEverything));
  ASSERT_TRUE(form->CloseBoardLink());
  EXPECT_FALSE(form->WordHeldBefore(kAfterEverything));
}

// A datagram from another sender is dropped, and with it the places its look gave it: nothing
// the display holds stands for a word still to be carried out.
TEST(DroppedDatagram, GivesUpItsPlaces) {
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  form->Language = FLanguage::BuiltIn(false);
  QUdpSocket host, stranger;
  ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2"), 0));
  ASSERT_TRUE(OpenUdpLinkFor(*form, host));
  const QByteArray frame = HostFrame(kScreenControl, QByteArray(1, '\x01'));
  ASSERT_EQ(stranger.writeDatagram(frame, QHostAddress("127.0.0.1"),
                                   static_cast<quint16>(form->Setup.Main_DSP_PORT)),
            frame.size());
  ASSERT_TRUE(WaitingIn(form->IdUDPServer->Descriptor()));
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& line : LogTexts(*form))
      if (line.find("not the configured host") != std::string::npos) return true;
    return false;
  }));
  EXPECT_FALSE(form->HostRxCounted.contains(form->UdpBinding));
  EXPECT_FALSE(form->WordHeldBefore(kAfterEverything));
  EXPECT_EQ(form->MainFormHide, 0);
  CloseForm(form);
}

}  // namespace arrival_order

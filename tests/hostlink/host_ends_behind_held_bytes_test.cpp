// Hosts whose command waits its turn for a board that stays silent, with more bytes behind it
// than the display holds for them (its own hold, the socket's buffer, the kernel's), then go:
// with a FIN or a reset.  Their reads stopped long before, so the end can only be found by
// looking; their descriptors and records must be gone within 2 s all the same, long before the
// board's turn would come to them, while a host that stays with bytes waiting keeps its
// connection.  Over real loopback connections, with the board on a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "hostlink/host_commands.h"
#include "hostlink/receive_loop.h"
#include "hostlink/several_hosts.h"
#include "platform/pty_pair.h"
#include "platform/pump_within.h"
#include "platform/socket_tuning.h"

namespace {

using several_hosts::GenericReply;
using several_hosts::kWaitMs;

const QByteArray kRelayData(7, '\0');  // a board-parameters request
constexpr int kLeavingHosts = 5;
// What each host sends behind its relay: link tests, over twice what the display itself holds
// for a host (kHostRxPendingLimit) plus the socket's own buffer.
constexpr int kTrailingBytes = 150 * 1024;
// The board is silent for longer than the whole test: no host's turn comes.
constexpr int kBoardSilentMs = 60000;
constexpr int kGoneWithinMs = 2000;

enum class Ending { Fin, Reset };

struct EndCase {
  const char* name;
  Ending how;
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

// This process's descriptors open on sockets: the display's two for each connection (its
// socket and the second one kept to tell how it ended), and the test's hosts'.
int SocketDescriptors() {
  int count = 0;
  const QDir fds("/proc/self/fd");
  for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
    if (QFileInfo(fds.filePath(fd)).symLinkTarget().contains("socket:")) ++count;
  }
  return count;
}

class HostEndsBehindHeldBytes : public SeveralHosts, public ::testing::WithParamInterface<EndCase> {
 protected:
  void SetUp() override {
    SeveralHosts::SetUp();
    ASSERT_TRUE(board.ok());
    form->Setup.CommWaitingTime = kBoardSilentMs;
    ASSERT_EQ(form->OpenBoardLink(QStringToCp949(board.SlavePath()), 6, 0, 0), 1);
  }

  // Connects a host that relays to the board and then sends kTrailingBytes of link tests,
  // all of it written out to the kernel; nullptr unless that went.
  Host* ConnectAndQueue() {
    Host* h = Connect();
    if (!h) return nullptr;
    QByteArray bytes = HostFrame(CmdBoardParameters, kRelayData);
    bytes += kLinkTestBytes.repeated(kTrailingBytes / kLinkTestBytes.size() + 1);
    h->socket.write(bytes);
    h->socket.flush();
    return h;
  }

  // The display's sources whose reads stopped: its hold for them is full and so is their
  // socket's own buffer, so their end is not read by the socket.
  std::set<const void*> StoppedSources() const {
    std::set<const void*> stopped;
    for (const auto& [source, hold] : form->HostRxHolds) {
      const QTcpSocket* socket = form->ServerSocket1->ClientOf(source);
      if (socket && hold.bytes >= kHostRxPendingLimit &&
          socket->bytesAvailable() >= kFrameLinkReadBuffer)
        stopped.insert(source);
    }
    return stopped;
  }

  // Whether anything of `sources` is left in the display's records: their held bytes, a parked
  // half frame, a connection record, a handler on the stack, or a board request still theirs.
  bool AnythingLeftOf(const std::set<const void*>& sources) const {
    const auto theirs = [&](const void* source) { return sources.count(source) > 0; };
    for (const auto& entry : form->HostRxHolds)
      if (theirs(entry.first)) return true;
    for (const auto& entry : form->HostRxParked)
      if (theirs(entry.first)) return true;
    for (const auto& entry : form->Transfers)
      if (theirs(entry.first)) return true;
    for (const auto& entry : form->SourcesInHandler)
      if (theirs(entry.first)) return true;
    for (const auto& request : form->BoardQueue)
      if (request.frame && !request.frame->gone && theirs(request.frame->source)) return true;
    return std::any_of(form->HostRxPending.begin(), form->HostRxPending.end(),
                       [&](const auto& chunk) { return theirs(chunk.source); });
  }

  PtyPair board;  // silent: nothing is ever written to its master end
};

TEST_P(HostEndsBehindHeldBytes, ItsDescriptorsAndRecordsGoWithinTwoSeconds) {
  // The first host's relay takes the board's turn and keeps it.
  Host* first = Connect();
  ASSERT_NE(first, nullptr);
  Send(*first, CmdBoardParameters, kRelayData);
  ASSERT_TRUE(PumpUntil([&] { return form->BoardCurrent.has_value(); }, kWaitMs));
  const int descriptorsBefore = SocketDescriptors();
  const int connectionsBefore = form->ServerSocket1->ActiveConnections();

  // A host that stays with its bytes waiting too, and the hosts that will go.
  Host* stays = ConnectAndQueue();
  ASSERT_NE(stays, nullptr);
  std::vector<Host*> leaving;
  for (int i = 0; i < kLeavingHosts; ++i) {
    leaving.push_back(ConnectAndQueue());
    ASSERT_NE(leaving.back(), nullptr);
  }
  // Each host's relay was taken (its "received" came) and all its bytes are on their way.
  std::vector<Host*> queued = leaving;
  queued.push_back(stays);
  const auto allWritten = [&] {
    return std::all_of(queued.begin(), queued.end(), [](Host* h) {
      return h->socket.bytesToWrite() == 0 && h->got == GenericReply(CmdBoardParameters);
    });
  };
  ASSERT_TRUE(PumpUntil(
      [&] { return allWritten() && StoppedSources().size() == kLeavingHosts + 1u; }, kWaitMs))
      << StoppedSources().size() << " hosts' reads stopped";
  const std::set<const void*> stopped = StoppedSources();
  const void* staying = nullptr;
  std::set<const void*> gone = stopped;
  for (const void* source : stopped) {
    if (form->ServerSocket1->ClientOf(source)->peerPort() == stays->socket.localPort()) {
      staying = source;
      gone.erase(source);
    }
  }
  ASSERT_NE(staying, nullptr);
  ASSERT_EQ(gone.size(), static_cast<size_t>(kLeavingHosts));

  for (Host* h : leaving) {
    if (GetParam().how == Ending::Reset) {
      const linger abortive{1, 0};  // close with a reset, not a FIN
      ::setsockopt(static_cast<int>(h->socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                   sizeof abortive);
      h->socket.abort();
    } else {
      h->socket.disconnectFromHost();  // nothing left to write or read: a FIN
      ASSERT_EQ(h->socket.state(), QAbstractSocket::UnconnectedState);
    }
  }
  // Within kGoneWithinMs of the hosts' end.
  EXPECT_TRUE(PumpWithin(
      [&] {
        return SocketDescriptors() == descriptorsBefore + 3 &&
               form->ServerSocket1->ActiveConnections() == connectionsBefore + 1 &&
               !AnythingLeftOf(gone);
      },
      kGoneWithinMs));
  EXPECT_EQ(SocketDescriptors(), descriptorsBefore + 3);  // the staying host's three
  EXPECT_FALSE(AnythingLeftOf(gone));

  // The staying host, looked at as often, keeps its connection and its bytes, and the board
  // still has the first host's request.
  EXPECT_EQ(form->ServerSocket1->ActiveConnections(), connectionsBefore + 1);
  EXPECT_EQ(StoppedSources(), std::set<const void*>{staying});
  EXPECT_TRUE(form->BoardCurrent.has_value());
  EXPECT_EQ(stays->socket.state(), QAbstractSocket::ConnectedState);

  // A reset is a host dropped on an error, said in the log; a FIN is an orderly close.
  const std::vector<std::string> log = LogTexts(*form);
  const bool resetSaid = std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line.find("dropped: connection reset by the peer") != std::string::npos;
  });
  EXPECT_EQ(resetSaid, GetParam().how == Ending::Reset);
}

INSTANTIATE_TEST_SUITE_P(FiveHostsGo, HostEndsBehindHeldBytes,
                         ::testing::Values(EndCase{"WithAFin", Ending::Fin},
                                           EndCase{"WithAReset", Ending::Reset}),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

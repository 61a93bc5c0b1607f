// A host that leaves while its command waits for the board, over real loopback links: every
// command that waits (for the board's answer, or the pause that stands for it while the board
// port is closed) with the board port closed and with a board that does not answer.  The host
// closes its end as soon as the first reply of its command arrives, which is inside the wait.
// The display must live on, drop the late reply of the host that left, and answer the next
// host.  A crash shows as the test process dying, which fails the test.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <string>
#include <utility>
#include <vector>

#include "hostlink/flood_log.h"
#include "hostlink/frame_codec.h"
#include "link_test_support.h"
#include "loopback_host.h"
#include "platform/client_socket.h"
#include "platform/clock.h"
#include "platform/com_port.h"
#include "platform/pty_pair.h"
#include "playback/fake_timer_device.h"
#include "playback/form_preview.h"
#include "temp_app_dir.h"

namespace {

struct WaitingCommand {
  const char* name;
  uint8_t command;
  std::vector<uint8_t> data;
  bool stuffed;  // the power command is always read stuffed
};

const WaitingCommand kWaitingCommands[] = {
    {"BoardParameters", 0x49, {0, 0, 0, 0, 0, 0, 0}, false},
    {"PowerOn", 0x41, {0x01}, true},
    {"PowerOff", 0x41, {0x00}, true},
    {"BoardSwitch", 0x4E, {0x01, 0x00}, false},
    {"ReadCds", 0x69, {0x00}, false},
    // Colour type 24, 2 rows, 4 columns.
    {"ScreenSize", 0x40, {24, 2, 4, 0, 0}, false},
    // Four brightness values, four period hours (packed BCD), manual mode.
    {"Brightness", 0x44, {50, 60, 70, 80, 0x06, 0x12, 0x18, 0x22, 0, 0, 0, 0, 0}, false},
    {"ExtendedVersion", 0x6F, {0xF1}, false},
};

enum class Board { PortClosed, Silent };

struct Case {
  WaitingCommand command;
  Board board;
};

std::string NameOf(const Case& c) {
  return std::string(c.command.name) +
         (c.board == Board::PortClosed ? "_BoardPortClosed" : "_BoardSilent");
}
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return NameOf(info.param);
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << NameOf(c);
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const WaitingCommand& c : kWaitingCommands) {
    cases.push_back({c, Board::PortClosed});
    cases.push_back({c, Board::Silent});
  }
  return cases;
}

QByteArray FrameOf(const WaitingCommand& c) {
  return BuildLinkFrame(1, c.command, c.data.data(), static_cast<int>(c.data.size()), false,
                        c.stuffed);
}

bool HasLineContaining(const TFormMain& form, const std::string& part) {
  for (const std::string& line : LogTexts(form))
    if (line.find(part) != std::string::npos) return true;
  return false;
}

class HostLeavesInWait : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    form = dir.makeForm();
    form->LoadLanguage("english");
    form->Setup.CommWaitingTime = 300;  // the silent board's wait, ms
    if (GetParam().board == Board::Silent) {
      ASSERT_TRUE(board.ok());
      ASSERT_EQ(form->OpenBoardLink(QStringToCp949(board.SlavePath()), 6, 0, 0), 1);
    }
  }
  void TearDown() override { CloseForm(form); }

  // Sends the case's command from `host` and closes `host` when its first reply arrives.
  // True when that happened while the command was still waiting for the board.
  bool SendAndLeaveOnFirstReply(QIODevice& host, const std::function<void()>& leave) {
    bool leftInWait = false, left = false;
    QObject::connect(&host, &QIODevice::readyRead, &host, [&] {
      if (left) return;
      left = true;
      leftInWait = form->BoardCurrent.has_value();  // the command still waits for the board
      leave();
    });
    const QByteArray frame = FrameOf(GetParam().command);
    host.write(frame);
    EXPECT_TRUE(PumpUntil([&] { return left; }));
    EXPECT_TRUE(BoardRequestsDone(*form));
    return leftInWait;
  }

  FakeTimerDevice device;  // before the form: outlives every timer
  TempAppDir dir;
  PtyPair board;
  std::unique_ptr<TFormMain> form;
};

TEST_P(HostLeavesInWait, ServerLinkClientThatLeavesIsForgottenAndTheNextIsAnswered) {
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);

  {
    QTcpSocket host;
    host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    ASSERT_TRUE(PumpUntil([&] { return form->ServerClientSocket != nullptr; }));
    EXPECT_TRUE(SendAndLeaveOnFirstReply(host, [&] { host.close(); }));
  }
  EXPECT_TRUE(HasLineContaining(*form, "reply is dropped"));

  QTcpSocket next;
  next.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  ASSERT_TRUE(PumpUntil([&] { return next.state() == QAbstractSocket::ConnectedState; }));
  next.write(kLinkTest.data(), static_cast<qint64>(kLinkTest.size()));
  QByteArray got;
  EXPECT_TRUE(PumpUntil([&] {
    got += next.readAll();
    return got.size() >= static_cast<int>(kLinkTestReply.size());
  }));
  EXPECT_EQ(got.toStdString(), kLinkTestReply);
}

TEST_P(HostLeavesInWait, ClientLinkReplyOfTheLostConnectionNeverReachesTheNextOne) {
  QTcpServer host;
  ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
  form->Setup.ComKind = LinkClientSocket;
  form->Setup.IPAddress = "127.0.0.1";
  form->Setup.ServerPort = host.serverPort();
  form->Setup.DDNS = 0;
  ASSERT_EQ(form->OpenHostLinkFromSettings(), 1);
  ASSERT_TRUE(PumpUntil([&] { return host.hasPendingConnections(); }));
  QTcpSocket* first = host.nextPendingConnection();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(SendAndLeaveOnFirstReply(*first, [&] { first->close(); }));
  EXPECT_TRUE(HasLineContaining(*form, "reply is dropped"));

  // The display comes back (at once to send, or by its reconnection timer); the new
  // connection carries the answers to its own requests and nothing else.
  ASSERT_TRUE(PumpUntil([&] { return host.hasPendingConnections(); }, 10000));
  QTcpSocket* next = host.nextPendingConnection();
  ASSERT_TRUE(PumpUntil([&] { return form->ClientSocket1->Connected(); }));
  next->write(kLinkTest.data(), static_cast<qint64>(kLinkTest.size()));
  QByteArray got;
  EXPECT_TRUE(PumpUntil([&] {
    got += next->readAll();
    return got.size() >= static_cast<int>(kLinkTestReply.size());
  }));
  EXPECT_EQ(got.toStdString(), kLinkTestReply);
}

// Hosts that leave while their commands wait for the board, one after another, as a host that
// reconnects in a loop does: the replies dropped for them are said in one red line a minute at
// most, with their count.
TEST(HostsLeavingInWaits, DroppedRepliesAreSaidOnceAMinuteWithTheirCount) {
  FakeTimerDevice device;
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  form->LoadLanguage("english");
  form->Setup.CommWaitingTime = 300;
  QElapsedTimer elapsed;
  elapsed.start();
  int64_t skipped = 0;
  Clock::SetTickSource([&] { return elapsed.elapsed() + skipped; });
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);
  const auto leaveInAWait = [&] {
    QTcpSocket host;
    host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    ASSERT_TRUE(PumpUntil([&] { return form->ServerClientSocket != nullptr; }));
    bool left = false;
    QObject::connect(&host, &QIODevice::readyRead, &host, [&] {
      if (std::exchange(left, true)) return;
      host.close();
    });
    host.write(FrameOf(kWaitingCommands[0]));
    ASSERT_TRUE(PumpUntil([&] { return left; }));
    ASSERT_TRUE(BoardRequestsDone(*form));
    ASSERT_TRUE(PumpUntil([&] { return form->ServerClientSocket == nullptr; }));
  };
  const auto dropLines = [&] {
    std::vector<std::string> lines;
    for (const std::string& line : LogTexts(*form))
      if (line.find("reply is dropped") != std::string::npos) lines.push_back(line);
    return lines;
  };

  // The number in `line` just before `before`.
  const auto countIn = [](const std::string& line, const std::string& before) {
    const size_t end = line.find(before);
    const size_t start = line.find_last_not_of("0123456789", end - 1) + 1;
    return end == std::string::npos || start >= end ? -1
                                                    : std::stoi(line.substr(start, end - start));
  };
  const auto timerLines = [&] {
    std::vector<std::string> lines;
    for (const std::string& line : LogTexts(*form))
      if (line.starts_with("Replies to hosts that left")) lines.push_back(line);
    return lines;
  };

  for (int host = 0; host < 3; ++host) leaveInAWait();
  ASSERT_EQ(dropLines().size(), 1u);
  EXPECT_EQ(dropLines()[0].find("since the last line"), std::string::npos) << dropLines()[0];

  // A minute later, with no host leaving any more, the timer says the count: at least one
  // reply of each of the two hosts that left since the first line.
  skipped += kFloodLogIntervalMs;
  ASSERT_TRUE(PumpUntil([&] { return timerLines().size() == 1; }));
  EXPECT_GE(countIn(timerLines()[0], " more dropped since the last line"), 2) << timerLines()[0];

  // With the timer held off, the first drop after the next minute says the count.
  leaveInAWait();
  ASSERT_NE(form->FloodCountTimer, nullptr);
  form->FloodCountTimer->stop();
  form->FloodCountTimer->setInterval(3600000);
  skipped += kFloodLogIntervalMs;
  leaveInAWait();
  const std::vector<std::string> lines = dropLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_GE(countIn(lines[1], " replies dropped since the last line)"), 2) << lines[1];
  CloseForm(form);
}

INSTANTIATE_TEST_SUITE_P(EveryWaitingCommand, HostLeavesInWait, ::testing::ValuesIn(AllCases()),
                         CaseName);

}  // namespace

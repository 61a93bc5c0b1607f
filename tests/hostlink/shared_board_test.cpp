// One board, several hosts: while commands of some hosts wait for the board (a board that is
// switched off answers nothing), every other host is served at once, each relaying host gets
// its statuses in the order it asked, and what a host leaves when it goes is let go at once.
// Over real loopback connections, with the board on a pseudo-terminal that the test plays.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "hostlink/board_commands.h"
#include "hostlink/host_commands.h"
#include "hostlink/rx_step.h"
#include "hostlink/screen_logic.h"
#include "hostlink/several_hosts.h"
#include "hostlink/upload_frames.h"
#include "platform/clock.h"
#include "platform/pty_pair.h"

namespace {

using several_hosts::GenericReply;
using several_hosts::Hex;
using several_hosts::kWaitMs;

constexpr int kBlock = 1024;
const QByteArray kParameters(7, '\0');

// The board's answer to a board-parameters request, with `status`.
std::string BoardAnswer(uint8_t status) {
  return Bytes({0x10, 0x02, 0x00, 0x00, 0x02, BoardParameters, status, 0x10, 0x03});
}

// The display's status reply to a host's board-parameters command.
QByteArray StatusReply(uint8_t status) {
  return HostFrame(CmdBoardParameters, QByteArray(1, static_cast<char>(status)));
}

// The board requests the display has written to the board's line so far.
int RequestCount(const std::string& written) {
  int count = 0;
  for (size_t at = written.find("\x10\x03"); at != std::string::npos;
       at = written.find("\x10\x03", at + 2)) {
    ++count;
  }
  return count;
}

// The codes of the board requests the display has written so far, in order.
std::vector<uint8_t> RequestCodes(const std::string& written) {
  std::vector<uint8_t> codes;
  for (size_t start = 0, end; (end = written.find("\x10\x03", start)) != std::string::npos;
       start = end + 2) {
    if (start + 5 < end) codes.push_back(static_cast<uint8_t>(written[start + 5]));
  }
  return codes;
}

// The descriptors of this process open on `path`.
int OpenDescriptorsOn(const QString& path) {
  int count = 0;
  const QDir fds("/proc/self/fd");
  for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
    if (QFileInfo(fds.filePath(fd)).symLinkTarget() == path) ++count;
  }
  return count;
}

class SharedBoard : public SeveralHosts {
 protected:
  void SetUp() override {
    SeveralHosts::SetUp();
    ASSERT_TRUE(board.ok());
    form->Setup.FlagReplyPacket = 0;
    ASSERT_EQ(form->OpenBoardLink(QStringToCp949(board.SlavePath()), 6, 0, 0), 1);
    board.OnData([this](const std::string& chunk) { written += chunk; });
  }

  // Sends host `h` a board-parameters command each time its last status has come, until
  // `relaying` is cleared.
  void KeepRelaying(Host& h) {
    QObject::connect(&h.socket, &QIODevice::readyRead, &h.socket, [this, &h] {
      if (relaying && h.got.endsWith(StatusReply(0x80))) Send(h, CmdBoardParameters, kParameters);
    });
    Send(h, CmdBoardParameters, kParameters);
  }
  // Sends a link test and waits for its answer.
  bool LinkTest(Host& h) {
    h.got.clear();
    h.socket.write(kLinkTestBytes);
    h.socket.flush();
    return Received(h, kLinkTestReplyBytes.size()) && h.got == kLinkTestReplyBytes;
  }
  // Uploads `content` as picture `name` of `blocks` blocks, block by block, each block after
  // the last one's answer, stopping after `sent` blocks (all when -1); the blocks answered.
  int UploadBlockByBlock(Host& h, const QString& name, const QByteArray& content, int blocks,
                         int sent = -1) {
    int answered = 0;
    for (int i = 0; i < (sent < 0 ? blocks : sent); ++i) {
      h.got.clear();
      Send(h, CmdImageBlock, host::ImageBlock(blocks, i, name, content.mid(i * kBlock, kBlock)));
      if (!Received(h, GenericReply(CmdImageBlock).size())) break;
      answered += h.got == GenericReply(CmdImageBlock);
    }
    return answered;
  }

  PtyPair board;
  std::string written;  // what the display wrote to the board
  bool relaying = true;
};

// The board answers nothing until the test lets it: everything the third host does happens
// while the first relayed command waits, and the host whose read began it is answered in its
// turn, after its own statuses and before the other relaying host's last one.
TEST_F(SharedBoard, AThirdHostIsServedWhileTwoHostsWaitForTheBoardAndEachGetsItsStatusesInOrder) {
  form->Setup.CommWaitingTime = kWaitMs;  // silent for as long as the test lets it be
  Host* a = Connect();
  Host* b = Connect();
  Host* c = Connect();
  ASSERT_TRUE(a && b && c);

  // Host A asks three times and then tests the link, all in one write; B asks three times.
  const QByteArray three = HostFrame(CmdBoardParameters, kParameters).repeated(3);
  a->socket.write(three + kLinkTestBytes);
  a->socket.flush();
  ASSERT_TRUE(PumpUntil([&] { return RequestCount(written) == 1; }, kWaitMs));
  b->socket.write(three);
  b->socket.flush();
  ASSERT_TRUE(Received(*b, GenericReply(CmdBoardParameters).size()));

  for (int i = 0; i < 5; ++i) ASSERT_TRUE(LinkTest(*c)) << "link test " << i << ": " << Hex(c->got);
  const QByteArray content = host::RandomBytes(100 * kBlock - 300, 63);
  EXPECT_EQ(UploadBlockByBlock(*c, "third.bin", content, 100), 100);
  EXPECT_EQ(QByteArray::fromStdString(dir.read("Data/Image/third.bin")), content);
  // All of it while the board still had the first request and nothing more.
  EXPECT_EQ(RequestCount(written), 1);
  EXPECT_EQ(Hex(a->got), Hex(GenericReply(CmdBoardParameters)));

  // Now the board answers each request as it comes, with 1, 2, 3...
  uint8_t answered = 0;
  bool aHadItsLinkTestWhenBGotItsLast = false;
  const QByteArray bLast = StatusReply(6);
  QObject::connect(&b->socket, &QIODevice::readyRead, &b->socket, [&] {
    if (b->got.endsWith(bLast))
      aHadItsLinkTestWhenBGotItsLast = a->got.endsWith(kLinkTestReplyBytes);
  });
  const auto answerWaiting = [&] {
    while (answered < RequestCount(written)) board.Write(BoardAnswer(++answered));
  };
  board.OnData([&](const std::string& chunk) {
    written += chunk;
    answerWaiting();
  });
  answerWaiting();

  const QByteArray g = GenericReply(CmdBoardParameters);
  const QByteArray aGets =
      g + StatusReply(1) + g + StatusReply(3) + g + StatusReply(5) + kLinkTestReplyBytes;
  const QByteArray bGets = g + StatusReply(2) + g + StatusReply(4) + g + StatusReply(6);
  EXPECT_TRUE(Received(*a, aGets.size()));
  EXPECT_TRUE(Received(*b, bGets.size()));
  EXPECT_EQ(Hex(a->got), Hex(aGets));
  EXPECT_EQ(Hex(b->got), Hex(bGets));
  EXPECT_TRUE(aHadItsLinkTestWhenBGotItsLast);
  EXPECT_EQ(RequestCount(written), 6);
}

// A host that leaves while its query (the light sensor) waits in the queue: nobody waits for
// the answer, so the query is dropped before its turn (one red line), and so are the two it
// sent behind it, carried out once it left; the other hosts go on, and nothing of it is kept.
TEST_F(SharedBoard, AHostThatLeavesWhileItsQueryWaitsLeavesNothingAndOthersGoOn) {
  form->Setup.CommWaitingTime = 300;  // the board is silent
  Host* a = Connect();
  Host* b = Connect();
  Host* c = Connect();
  ASSERT_TRUE(a && b && c);
  KeepRelaying(*a);
  // B's query and the two behind it wait for A's.
  b->socket.write(HostFrame(CmdReadCds, QByteArray(1, '\0')).repeated(3));
  b->socket.flush();
  ASSERT_TRUE(PumpUntil([&] { return form->BoardQueue.size() == 1; }, kWaitMs));
  b->socket.abort();
  ASSERT_TRUE(PumpUntil([&] { return form->ServerSocket1->ActiveConnections() == 2; }, kWaitMs));

  ASSERT_TRUE(LinkTest(*c));
  ASSERT_TRUE(PumpUntil([&] { return form->DepartedHosts.empty(); }, kWaitMs));
  EXPECT_EQ(form->BoardRequestsDropped, 3u);
  // A goes on being answered.
  const int before = a->got.count(StatusReply(0x80));
  EXPECT_TRUE(PumpUntil([&] { return a->got.count(StatusReply(0x80)) >= before + 2; }, kWaitMs));
  relaying = false;
  ASSERT_TRUE(BoardRequestsDone(*form));
  // B's query never went to the board: every request it got is A's.
  EXPECT_EQ(RequestCount(written), a->got.count(StatusReply(0x80)));
  EXPECT_EQ(form->HostRxHolds.size(), 0u);
  EXPECT_EQ(form->HostRxParked.size(), 0u);
  EXPECT_TRUE(form->SourcesInHandler.empty());
  EXPECT_TRUE(form->GoneTransfers.empty());
  // The line said the first drop; the two behind it are said by the timer once its minute is
  // over, with no further drop.
  const auto lines = [&] {
    std::vector<std::string> found;
    for (const std::string& line : LogTexts(*form))
      if (line.starts_with("Board requests of hosts that left")) found.push_back(line);
    return found;
  };
  ASSERT_EQ(lines(), std::vector<std::string>{
                         "Board requests of hosts that left, dropped before their turn: 1"});
  const int64_t minuteLater = Clock::MillisecondTick() + kFloodLogIntervalMs;
  QElapsedTimer since;
  since.start();
  Clock::SetTickSource([&] { return minuteLater + since.elapsed(); });
  EXPECT_TRUE(PumpUntil([&] { return lines().size() == 2; }, kWaitMs));
  EXPECT_EQ(lines().back(),
            "Board requests of hosts that left, dropped before their turn: 2 more since the last "
            "line");
  Clock::SetTickSource({});
}

// --- A board answer belongs to its request -----------------------------------------------

enum class BoardCrc { Sound, Broken };

struct AnswerCase {
  const char* name;
  BoardCrc board;      // the CRC of each of the board's answers
  bool otherCrcRight;  // the CRC of the other host's link tests
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class AnswerBesideOtherHostsCrc : public SharedBoard,
                                  public ::testing::WithParamInterface<AnswerCase> {};

// Host R relays board parameters request after request to a board that answers each at once
// with a status of its own, while host N sends link tests with a CRC as each answer goes out
// and every millisecond or so, so that N's frames are read between an answer and the end of
// its request.  Every status R gets is the board's byte for that request, or 0x80 when the
// board's answer failed its CRC, whatever N's CRCs say.
TEST_P(AnswerBesideOtherHostsCrc, EveryStatusIsTheBoardsOwnOrNoAnswerForABrokenCrc) {
  const AnswerCase& c = GetParam();
  constexpr int kRelays = 30;
  form->Setup.CommWaitingTime = 1000;
  Host* r = Connect();
  Host* n = Connect();
  ASSERT_TRUE(r && n);

  QByteArray linkTest = HostFrame(CmdLinkTest, QByteArray(1, '0'), true);
  if (!c.otherCrcRight) linkTest[linkTest.size() - 4] ^= 0x5A;
  int linkTests = 0;
  const auto otherSends = [&] {
    n->socket.write(linkTest.repeated(2));
    n->socket.flush();
    linkTests += 2;
  };
  // The board answers request i (from 1) with status 0x20 + i.
  int answered = 0;
  board.OnData([&](const std::string& chunk) {
    written += chunk;
    while (answered < RequestCount(written)) {
      const uint8_t status = static_cast<uint8_t>(0x20 + ++answered);
      QByteArray frame = BuildLinkFrame(0, BoardParameters, &status, 1, true, false);
      if (c.board == BoardCrc::Broken) frame[frame.size() - 4] ^= 0x5A;
      board.Write(frame.toStdString());
      otherSends();
    }
  });
  QTimer other;
  QObject::connect(&other, &QTimer::timeout, &n->socket, otherSends);
  other.start(1);

  // R sends its next request once the generic reply and the status of the last have come.
  const QByteArray request = HostFrame(CmdBoardParameters, kParameters);
  constexpr int kRepliesSize = 18;  // the generic reply and the status reply, 9 bytes each
  int sent = 1;
  QObject::connect(&r->socket, &QIODevice::readyRead, &r->socket, [&] {
    if (sent < kRelays && r->got.size() == sent * kRepliesSize) {
      r->socket.write(request);
      ++sent;
    }
  });
  r->socket.write(request);
  ASSERT_TRUE(Received(*r, kRelays * kRepliesSize)) << Hex(r->got);
  other.stop();

  std::vector<int> statuses, expected;
  for (int i = 0; i < kRelays; ++i) {
    const QByteArray replies = r->got.mid(i * kRepliesSize, kRepliesSize);
    ASSERT_EQ(Hex(replies.left(9)), Hex(GenericReply(CmdBoardParameters)));
    ASSERT_TRUE(replies.mid(9).startsWith(StatusReply(0).left(6))) << Hex(replies);
    statuses.push_back(static_cast<uint8_t>(replies[9 + 6]));
    expected.push_back(c.board == BoardCrc::Sound ? 0x21 + i : 0x80);
  }
  EXPECT_EQ(statuses, expected);
  // N's frames were taken all along: each had its reply.
  EXPECT_GE(linkTests, 2 * kRelays);
  EXPECT_TRUE(
      PumpUntil([&] { return n->got.count(QByteArray("\x10\x03", 2)) >= linkTests; }, kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(
    RelayAndLinkTests, AnswerBesideOtherHostsCrc,
    ::testing::Values(AnswerCase{"SoundBoard_OtherHostsCrcWrong", BoardCrc::Sound, false},
                      AnswerCase{"SoundBoard_OtherHostsCrcRight", BoardCrc::Sound, true},
                      AnswerCase{"BrokenBoardCrc_OtherHostsCrcRight", BoardCrc::Broken, true},
                      AnswerCase{"BrokenBoardCrc_OtherHostsCrcWrong", BoardCrc::Broken, false}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// --- Hosts that go do not keep the ones that stay waiting ----------------------------------

// Four hosts relay to a silent board and leave 50 ms after the display took each request
// (its generic reply came), then come back and relay again, over and over; a fifth host
// stays and relays request after request.  Ahead of each of its requests wait at most one
// request of each other host still connected (4), the request under way with the board,
// which may be of a host that has gone, and the one board-parameters request kept of the
// hosts that left (the latest): with its own, seven board waits (7 x 250 ms).  Each of its
// statuses must come within that bound and a second's slack for a loaded machine; the
// requests of the hosts that left that a later one replaced are dropped, with one red line.
TEST_F(SharedBoard, AHostThatStaysGetsEachStatusWithinSevenBoardWaitsWhileOthersComeAndGo) {
  constexpr int kBoardWaitMs = 250;
  constexpr int64_t kBoundMs = 7 * kBoardWaitMs + 1000;
  constexpr int64_t kChurnMs = 3000;
  constexpr int64_t kLeaveAfterMs = 50;
  form->Setup.CommWaitingTime = kBoardWaitMs;
  Host* stays = Connect();
  ASSERT_NE(stays, nullptr);

  // The host that stays: each status timed from its request.
  const QByteArray request = HostFrame(CmdBoardParameters, kParameters);
  constexpr int kRepliesSize = 18;  // the generic reply and the status reply, 9 bytes each
  QElapsedTimer asked;
  std::vector<int64_t> waits;
  QObject::connect(&stays->socket, &QIODevice::readyRead, &stays->socket, [&] {
    if (stays->got.size() != static_cast<qsizetype>(waits.size() + 1) * kRepliesSize) return;
    waits.push_back(asked.elapsed());
    asked.start();
    stays->socket.write(request);
  });
  asked.start();
  stays->socket.write(request);

  struct Comer {
    Host* host = nullptr;
    QElapsedTimer taken;  // since the display took its request
  };
  std::array<Comer, 4> comers;
  int connections = 0;
  QElapsedTimer churn;
  churn.start();
  while (churn.elapsed() < kChurnMs) {
    for (Comer& comer : comers) {
      if (!comer.host) {
        comer.host = Connect();
        ASSERT_NE(comer.host, nullptr);
        ++connections;
        comer.host->socket.write(request);
        comer.taken.invalidate();
      } else if (!comer.taken.isValid()) {
        if (comer.host->got.size() >= 9) comer.taken.start();
      } else if (comer.taken.elapsed() >= kLeaveAfterMs) {
        const int before = form->ServerSocket1->ActiveConnections();
        comer.host->socket.abort();
        comer.host = nullptr;
        ASSERT_TRUE(PumpUntil(
            [&] { return form->ServerSocket1->ActiveConnections() == before - 1; }, kWaitMs));
      }
    }
    // On to the next thing a host has to do: a request taken, or its time to leave.
    PumpUntil(
        [&] {
          return std::any_of(comers.begin(), comers.end(), [](const Comer& comer) {
            return !comer.host || (!comer.taken.isValid() && comer.host->got.size() >= 9) ||
                   (comer.taken.isValid() && comer.taken.elapsed() >= kLeaveAfterMs);
          });
        },
        kWaitMs);
  }
  // The host that stays has its status for the request it had out when the others stopped.
  const size_t statuses = waits.size() + 1;
  ASSERT_TRUE(PumpUntil([&] { return waits.size() >= statuses; }, kWaitMs));

  EXPECT_GE(connections, 12);
  EXPECT_GE(waits.size(), 2u);
  EXPECT_LE(*std::max_element(waits.begin(), waits.end()), kBoundMs);
  EXPECT_GT(form->BoardRequestsDropped, 0u);
  const std::vector<std::string> log = LogTexts(*form);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.starts_with("Board requests of hosts that left");
                          }),
            1);
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "Board requests of hosts that left, dropped before their turn: 1"),
            1);
}

// A host whose brightness command has its first step (the mode) with the board leaves before
// the board answers: the command's next step (the level) still goes to the board, ahead of
// another host's command, so the board does not end with the mode changed and the old
// level; nothing is dropped.
TEST_F(SharedBoard, TheNextStepOfACommandTheBoardHasBegunGoesOnAfterItsHostLeft) {
  form->Setup.CommWaitingTime = kWaitMs;  // the board answers when the test lets it
  Host* leaving = Connect();
  Host* other = Connect();
  ASSERT_TRUE(leaving && other);
  // Four levels (%), the hours of the four periods (packed BCD), manual mode, sensor bytes.
  const QByteArray brightness("\x32\x3C\x46\x50\x06\x12\x18\x22\x00\x00\x00\x00\x00", 13);
  Send(*leaving, CmdBrightness, brightness);
  ASSERT_TRUE(PumpUntil([&] { return RequestCount(written) == 1; }, kWaitMs));
  Send(*other, CmdBoardParameters, kParameters);
  ASSERT_TRUE(PumpUntil([&] { return form->BoardQueue.size() == 1; }, kWaitMs));
  leaving->socket.abort();
  ASSERT_TRUE(PumpUntil([&] { return form->ServerSocket1->ActiveConnections() == 1; }, kWaitMs));

  // The board answers the mode, then every request as it comes, each with status 0x42.
  size_t answered = 0;
  const auto answerWaiting = [&] {
    const std::vector<uint8_t> codes = RequestCodes(written);
    for (; answered < codes.size(); ++answered) {
      const uint8_t status = 0x42;
      board.Write(BuildLinkFrame(0, codes[answered], &status, 1, false, false).toStdString());
    }
  };
  answerWaiting();
  ASSERT_TRUE(PumpUntil([&] { return RequestCount(written) == 2; }, kWaitMs));
  EXPECT_EQ(RequestCodes(written), (std::vector<uint8_t>{BoardBrightnessMode, BoardBrightness}));
  EXPECT_EQ(form->BoardRequestsDropped, 0u);
  // The other host's command has its turn after it.
  board.OnData([&](const std::string& chunk) {
    written += chunk;
    answerWaiting();
  });
  answerWaiting();
  const QByteArray otherGets = GenericReply(CmdBoardParameters) + StatusReply(0x42);
  EXPECT_TRUE(Received(*other, otherGets.size()));
  EXPECT_EQ(Hex(other->got), Hex(otherGets));
}

// --- What a host that left asked of the board still reaches it --------------------------------

struct BoardFrame {
  uint8_t code;
  std::string data;
};

// The frames the display has written to the board's line so far, read by the length in
// their headers (board frames are neither stuffed nor checked by a CRC).
std::vector<BoardFrame> RequestFrames(const std::string& written) {
  std::vector<BoardFrame> frames;
  constexpr size_t kHeader = 6;  // DLE STX, address, flags, length, code
  for (size_t at = written.find("\x10\x02");
       at != std::string::npos && at + kHeader <= written.size();
       at = written.find("\x10\x02", at + 2)) {
    const size_t length = (static_cast<uint8_t>(written[at + 3]) & 0x1F) * 256 +
                          static_cast<uint8_t>(written[at + 4]);
    if (length == 0 || at + kHeader + length - 1 > written.size()) break;
    frames.push_back(
        {static_cast<uint8_t>(written[at + 5]), written.substr(at + kHeader, length - 1)});
    at += kHeader + length - 1;
  }
  return frames;
}

// The command codes of the frames in what a host received.
std::vector<uint8_t> ReplyCodes(const QByteArray& got) {
  std::vector<uint8_t> codes;
  for (const BoardFrame& frame : RequestFrames(got.toStdString())) codes.push_back(frame.code);
  return codes;
}

// The value of `key` in the settings file's text (the first line that sets it).
std::string SettingOf(const std::string& ini, const std::string& key) {
  const std::string line = "\n" + key + "=";
  const size_t at = ini.find(line);
  if (at == std::string::npos) return "(missing)";
  const size_t from = at + line.size();
  return ini.substr(from, ini.find_first_of("\r\n", from) - from);
}

// A brightness command with host `i`'s values: the levels of the four periods (%), their
// hours 1, 2, 3 and 4 (packed BCD), automatic mode, and the sensor and brightness ranges
// (%) that go only to the board.
QByteArray BrightnessOfHost(int i) {
  const auto b = [](int v) { return static_cast<char>(v); };
  const std::array<char, 13> values{
      b(10 + i % 50), b(20 + i % 50),  b(30 + i % 50), b(40 + i % 50), 1, 2, 3, 4, 1,
      b(i % 100),     b(100 - i % 37), b(5 + i % 41),  b(60 + i % 40)};
  return QByteArray(values.data(), values.size());
}

struct LeaverCase {
  const char* name;
  int hosts;         // hosts that send brightness and leave, one after another
  bool noReply;      // their frames ask for no generic reply
  bool closeAtOnce;  // each closes as soon as it has written; else once the display took it
};

void PrintTo(const LeaverCase& c, std::ostream* os) {
  *os << c.name;
}

class BrightnessOfHostsThatLeft : public SharedBoard,
                                  public ::testing::WithParamInterface<LeaverCase> {};

// Host A's light-sensor query is with a board that has not answered yet; hosts send their
// brightness and leave (closing their connections) before their turn; then host S asks for
// the board parameters.  The display took on every brightness command as it came (its
// settings hold the last one's), and the board gets that last one, mode and levels, once:
// only the latest of a kind of the hosts that left goes.  So S waits at most for the live
// hosts ahead of it (none), the request under way (A's) and one request of each kind of
// the hosts that left (here the brightness command, whose two steps are one request).  No
// status of a host that left goes to another host.
TEST_P(BrightnessOfHostsThatLeft,
       TheBoardGetsTheLastOnceAndAStayingHostWaitsAtMostForLiveAheadUnderWayAndOnePerKind) {
  const LeaverCase& c = GetParam();
  form->Setup.CommWaitingTime = kWaitMs;  // the board answers when the test lets it
  Host* a = Connect();
  ASSERT_NE(a, nullptr);
  Send(*a, CmdReadCds, QByteArray(1, '\0'));
  ASSERT_TRUE(PumpUntil([&] { return RequestCount(written) == 1; }, kWaitMs));

  for (int i = 0; i < c.hosts; ++i) {
    SCOPED_TRACE("host " + std::to_string(i));
    Host* leaving = Connect();
    ASSERT_NE(leaving, nullptr);
    const QByteArray values = BrightnessOfHost(i);
    QByteArray frame = HostFrame(CmdBrightness, values);
    if (c.noReply) frame[3] = static_cast<char>(frame[3] | FrameNoReply);
    leaving->socket.write(frame);
    leaving->socket.flush();
    if (!c.closeAtOnce) {
      ASSERT_TRUE(Received(*leaving, GenericReply(CmdBrightness).size()));
      ASSERT_EQ(Hex(leaving->got), Hex(GenericReply(CmdBrightness)));
    }
    leaving->socket.disconnectFromHost();
    // The display took it on, and then noticed that its host had gone.
    ASSERT_TRUE(PumpUntil(
        [&] {
          return form->Setup.Bright1 == values[0] && form->ServerSocket1->ActiveConnections() == 1;
        },
        kWaitMs));
  }
  Host* s = Connect();
  ASSERT_NE(s, nullptr);
  Send(*s, CmdBoardParameters, kParameters);
  ASSERT_TRUE(PumpUntil([&] { return form->BoardQueue.size() == 2; }, kWaitMs))
      << form->BoardQueue.size() << " requests wait";

  // Now the board answers every request as it comes, each with status 0x42.
  size_t answered = 0;
  const auto answerWaiting = [&] {
    const std::vector<uint8_t> codes = RequestCodes(written);
    for (; answered < codes.size(); ++answered) {
      const uint8_t status = 0x42;
      board.Write(BuildLinkFrame(0, codes[answered], &status, 1, false, false).toStdString());
    }
  };
  board.OnData([&](const std::string& chunk) {
    written += chunk;
    answerWaiting();
  });
  answerWaiting();
  const QByteArray sGets = GenericReply(CmdBoardParameters) + StatusReply(0x42);
  ASSERT_TRUE(Received(*s, sGets.size()));
  EXPECT_EQ(Hex(s->got), Hex(sGets));
  ASSERT_TRUE(BoardRequestsDone(*form));

  // Ahead of S's request: A's, under way, and the last leaving host's brightness, mode then
  // automatic levels, once.
  const QByteArray last = BrightnessOfHost(c.hosts - 1);
  const auto level = [&](int at) { return static_cast<uint8_t>(last[at]); };
  const std::array<uint8_t, 4> levels =
      AutoBrightnessBytes(level(9), level(10), level(11), level(12));
  const std::vector<BoardFrame> frames = RequestFrames(written);
  ASSERT_EQ(frames.size(), 4u) << Hex(QByteArray::fromStdString(written));
  EXPECT_EQ(frames[0].code, BoardReadCds);
  EXPECT_EQ(frames[1].code, BoardBrightnessMode);
  EXPECT_EQ(frames[1].data, std::string(1, '\x01'));
  EXPECT_EQ(frames[2].code, BoardAutoBrightness);
  EXPECT_EQ(Hex(QByteArray::fromStdString(frames[2].data)),
            Hex(QByteArray(reinterpret_cast<const char*>(levels.data()), 4)));
  EXPECT_EQ(frames[3].code, BoardParameters);

  // The saved settings are the last host's, as the board's: automatic mode, its levels and
  // hours.
  ASSERT_TRUE(form->SaveSettings());
  const std::string ini = dir.read("zebl-display.ini");
  EXPECT_EQ(SettingOf(ini, "BrightnessAuto"), "1");
  for (int period = 0; period < 4; ++period) {
    const std::string n = std::to_string(period + 1);
    EXPECT_EQ(SettingOf(ini, "Bright" + n), std::to_string(level(period)));
    EXPECT_EQ(SettingOf(ini, "btTime" + n), n);
  }

  // A has its own two answers only; no status of a host that left came to anyone.
  EXPECT_TRUE(Received(*a, 2 * GenericReply(CmdReadCds).size()));
  EXPECT_EQ(ReplyCodes(a->got), (std::vector<uint8_t>{CmdReadCds, CmdReadCds}));
  EXPECT_EQ(ReplyCodes(s->got), (std::vector<uint8_t>{CmdBoardParameters, CmdBoardParameters}));
  EXPECT_EQ(form->BoardRequestsDropped, static_cast<uint64_t>(c.hosts - 1));
  const std::vector<std::string> log = LogTexts(*form);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.starts_with("Board requests of hosts that left");
                          }),
            c.hosts > 1 ? 1 : 0);
  EXPECT_TRUE(form->HostRxHolds.empty());
  EXPECT_TRUE(form->BoardQueuedOf.empty());
  EXPECT_TRUE(form->GoneBoardRequests.empty());
}

INSTANTIATE_TEST_SUITE_P(
    SilentBoardThenAnswers, BrightnessOfHostsThatLeft,
    ::testing::Values(LeaverCase{"OneHostLeavesAfterItsCommandWasTaken", 1, false, false},
                      LeaverCase{"OneHostWantingNoReplyClosesAtOnce", 1, true, true},
                      LeaverCase{"TwoHundredHostsCloseAtOnce", 200, false, true}),
    [](const ::testing::TestParamInfo<LeaverCase>& info) { return std::string(info.param.name); });

// --- What a host that goes leaves, while others keep the board busy -------------------------

enum class BoardKind { Silent, AnswersAfter50Ms };

struct DropCase {
  const char* name;
  BoardKind board;
};

void PrintTo(const DropCase& c, std::ostream* os) {
  *os << c.name;
}

class DropWhileRelaying : public SharedBoard, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropWhileRelaying, AnUploadOfAHostThatGoesIsLetGoAtOnceAndItsNameIsFree) {
  form->Setup.CommWaitingTime = 1000;
  if (GetParam().board == BoardKind::AnswersAfter50Ms) {
    board.OnData([this](const std::string& chunk) {
      written += chunk;
      QTimer::singleShot(50, [this] { board.Write(BoardAnswer(0x80)); });
    });
  }
  Host* a = Connect();
  Host* b = Connect();
  ASSERT_TRUE(a && b);
  KeepRelaying(*a);
  KeepRelaying(*b);
  ASSERT_TRUE(PumpUntil([&] { return form->BoardCurrent.has_value(); }, kWaitMs));

  const QByteArray content = host::RandomBytes(10 * kBlock, 61);
  const QString partial = dir.file("Data/Image/left.bin.part");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Host* c = Connect();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(UploadBlockByBlock(*c, "left.bin", content, 10, 3), 3);
    ASSERT_TRUE(QFileInfo::exists(partial));
    ASSERT_EQ(OpenDescriptorsOn(partial), 1);
    c->socket.abort();
    // Let go while the other two still relay.
    EXPECT_TRUE(PumpUntil(
        [&] { return !QFileInfo::exists(partial) && OpenDescriptorsOn(partial) == 0; }, 2000));
    EXPECT_TRUE(form->BoardCurrent.has_value()) << "the relays were no longer running";
    // The name is free: another connection's block 0 of it is answered.
    Host* d = Connect();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(UploadBlockByBlock(*d, "left.bin", content, 10, 1), 1);
    d->socket.abort();
    ASSERT_TRUE(PumpUntil([&] { return !QFileInfo::exists(partial); }, 2000));
  }
  relaying = false;
  ASSERT_TRUE(BoardRequestsDone(*form));
  EXPECT_TRUE(form->GoneTransfers.empty());
}

INSTANTIATE_TEST_SUITE_P(
    TwoHostsRelaying, DropWhileRelaying,
    ::testing::Values(DropCase{"SilentBoard", BoardKind::Silent},
                      DropCase{"BoardAnswersAfter50Ms", BoardKind::AnswersAfter50Ms}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// --- A firmware upload whose host goes gives the screen back ---------------------------------

enum class Leaves { Closes, Resets };

struct FirmwareCase {
  const char* name;
  int blocksSent;  // of 4
  Leaves how;
};

void PrintTo(const FirmwareCase& c, std::ostream* os) {
  *os << c.name;
}

class FirmwareHostGoes : public SeveralHosts, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwareHostGoes, PlaybackRunsAgain) {
  const FirmwareCase& c = GetParam();
  form->Setup.LastSchName = WriteBlankSchedule(dir, {"page"});
  form->SayPlaybackWord(true, PlayWordFrom::Host, TFormMain::PlayBegin::FileFirstRow,
                        Clock::MillisecondTick());
  ASSERT_TRUE(PlaybackSettled(*form));
  ASSERT_TRUE((form->Preview != nullptr));
  Host* h = Connect();
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < c.blocksSent; ++i) {
    Send(*h, CmdFirmwareBlock, host::FirmwareBlock(4, i, QByteArray(kBlock, char(i))));
  }
  ASSERT_TRUE(PumpUntil([&] { return !(form->Preview != nullptr); }, kWaitMs))
      << "firmware kept playing";
  if (c.how == Leaves::Closes)
    h->socket.disconnectFromHost();
  else
    h->socket.abort();
  EXPECT_TRUE(PumpUntil([&] { return (form->Preview != nullptr); }, kWaitMs));
  EXPECT_FALSE(QFileInfo::exists(dir.file("Sys/Firmware.dat.part")));
}

INSTANTIATE_TEST_SUITE_P(UploadAbandoned, FirmwareHostGoes,
                         ::testing::Values(FirmwareCase{"Block0ThenCloses", 1, Leaves::Closes},
                                           FirmwareCase{"Blocks0And1ThenResets", 2,
                                                        Leaves::Resets}),
                         [](const ::testing::TestParamInfo<FirmwareCase>& info) {
                           return std::string(info.param.name);
                         });

// A host that only stops sending keeps its connection, and the firmware upload its hold on
// playback until the upload ends.
TEST_F(SeveralHosts, AFirmwareHostThatFallsSilentKeepsPlaybackStopped) {
  form->Setup.LastSchName = WriteBlankSchedule(dir, {"page"});
  form->SayPlaybackWord(true, PlayWordFrom::Host, TFormMain::PlayBegin::FileFirstRow,
                        Clock::MillisecondTick());
  ASSERT_TRUE(PlaybackSettled(*form));
  Host* h = Connect();
  ASSERT_NE(h, nullptr);
  Send(*h, CmdFirmwareBlock, host::FirmwareBlock(4, 0, QByteArray(kBlock, 'f')));
  ASSERT_TRUE(PumpUntil([&] { return !(form->Preview != nullptr); }, kWaitMs));
  PumpUntil([] { return false; }, several_hosts::kQuietMs);
  EXPECT_FALSE((form->Preview != nullptr));
  // Its last block gives it back.
  for (int i = 1; i < 4; ++i)
    Send(*h, CmdFirmwareBlock, host::FirmwareBlock(4, i, QByteArray(kBlock, 'f')));
  EXPECT_TRUE(PumpUntil([&] { return (form->Preview != nullptr); }, kWaitMs));
}

}  // namespace

// --- Time the display spends busy is not a host's silence ------------------------------------

// Keeps the display's thread busy for `ms`, as a long burst of another host's frames or a
// large picture does, from inside its event loop.
void KeepTheDisplayBusy(int ms) {
  QTimer::singleShot(0, [ms] {
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < ms) {
    }
  });
}

TEST_F(SeveralHosts, AFrameWhoseRestWaitedUnreadWhileTheDisplayWasBusyIsAnswered) {
  Host* h = Connect();
  ASSERT_NE(h, nullptr);
  h->socket.write(kLinkTestBytes.left(4));
  h->socket.flush();
  ASSERT_TRUE(PumpUntil([&] { return form->HostRx.State != RxWaitDle; }, kWaitMs));
  // The rest is on its way at once, but the display reads it only after 1.5 s of other work.
  h->socket.write(kLinkTestBytes.mid(4));
  h->socket.flush();
  KeepTheDisplayBusy(1500);
  EXPECT_TRUE(Received(*h, kLinkTestReplyBytes.size()));
  EXPECT_EQ(Hex(h->got), Hex(kLinkTestReplyBytes));
  EXPECT_EQ(form->HostRxAbandoned, 0u);
}

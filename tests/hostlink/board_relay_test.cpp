// The relay to the board and the board receiver, against a scripted board on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QTextEdit>
#include <QTimer>
#include <algorithm>

#include "hostlink/frame_codec.h"
#include "link_test_support.h"
#include "platform/clock.h"
#include "platform/pty_pair.h"
#include "playback/fake_timer_device.h"
#include "temp_app_dir.h"

namespace {

constexpr uint8_t kBoardPower = 0x12;
// BoardPower 1 as the display sends it: address 0, no CRC.
const std::string kPowerOn = Bytes({0x10, 0x02, 0x00, 0x00, 0x02, 0x12, 0x01, 0x10, 0x03});

class BoardRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    form = app.makeForm();
    form->Setup.CommWaitingTime = 5000;
    form->Setup.CommDelayTime = 300;
    ASSERT_EQ(form->OpenBoardLink(QStringToCp949(pty.SlavePath()), 6, 0, 0), 1);
  }
  void TearDown() override { Clock::SetTickSource({}); }

  // The board answers each request with `answer` (nothing when empty).
  void BoardAnswers(const std::string& answer) {
    pty.OnData([this, answer](const std::string& request) {
      requests += request;
      if (!answer.empty()) pty.Write(answer);
    });
  }
  // Time runs 10 ms per look at the clock, so waits that run out end at once.
  void FastClock() {
    Clock::SetTickSource([this] { return now += 10; });
  }
  bool Relay() {
    const uint8_t on = 1;
    return form->RelayCommand(LinkComPort2, 0, false, kBoardPower, &on, 1);
  }

  TempAppDir app;
  PtyPair pty;
  std::unique_ptr<TFormMain> form;
  std::string requests;
  int64_t now = 0;
};

TEST_F(BoardRelayTest, AnswerInTimeSucceedsWithItsStatus) {
  BoardAnswers(Bytes({0x10, 0x02, 0x00, 0x00, 0x02, 0x12, 0x05, 0x10, 0x03}));
  form->CrcEnabled = 0;
  EXPECT_TRUE(Relay());
  EXPECT_EQ(requests, kPowerOn);
  EXPECT_EQ(form->BoardAnswer[0], 5);
  EXPECT_EQ(form->BoardAnswered, 1);
}

TEST_F(BoardRelayTest, SilenceFails) {
  BoardAnswers("");
  FastClock();
  EXPECT_FALSE(Relay());
  EXPECT_EQ(form->BoardAnswered, 0);
}

TEST_F(BoardRelayTest, BadCrcFailsAndIsMarked) {
  // Flags 0x40: a CRC follows; 0xBEEF is not the CRC of this frame.
  BoardAnswers(Bytes({0x10, 0x02, 0x00, 0x40, 0x04, 0x12, 0x00, 0xEF, 0xBE, 0x10, 0x03}));
  EXPECT_FALSE(Relay());
  EXPECT_EQ(form->BoardAnswered, 1);  // it came, failed
  EXPECT_EQ(form->CrcFailed, 0);      // the host link's flag is not the board's
  const std::string sent = form->SentFrameText;
  ASSERT_GE(sent.size(), 10u);
  EXPECT_EQ(sent.substr(sent.size() - 10), "[CRC FAIL]");
}

TEST_F(BoardRelayTest, GoodCrcSucceeds) {
  const uint8_t frame[] = {0x00, 0x40, 0x04, 0x12, 0x00};
  const uint16_t crc = Crc16(frame, 5);
  BoardAnswers(Bytes({0x10, 0x02, 0x00, 0x40, 0x04, 0x12, 0x00, static_cast<uint8_t>(crc & 0xFF),
                      static_cast<uint8_t>(crc >> 8), 0x10, 0x03}));
  EXPECT_TRUE(Relay());
}

TEST_F(BoardRelayTest, CancelledWaitFails) {
  BoardAnswers("");
  QTimer::singleShot(0, form.get(), [this] { form->WaitCancelled = 1; });
  EXPECT_FALSE(Relay());
  EXPECT_EQ(form->WaitCancelled, 1);
}

TEST_F(BoardRelayTest, ReplyPacketModeOnlyPausesAndSucceeds) {
  BoardAnswers("");
  FastClock();
  form->Setup.FlagReplyPacket = 1;
  EXPECT_TRUE(Relay());
  const int64_t afterFirst = now;
  EXPECT_GE(afterFirst, form->Setup.CommDelayTime);
  form->CloseBoardLink();  // nothing can be sent: still a success after the pause
  EXPECT_TRUE(Relay());
}

// A request of `code` under way, waiting for its answer, as StartBoardRequest leaves it.
void AwaitAnswer(TFormMain& form, uint8_t code) {
  HostLinkState::BoardRequest request;
  request.command = code;
  form.BoardCurrent = std::move(request);
  form.BoardAwaited = code;
}

TEST(BoardReceiverTest, FramesInPiecesVersionTextAndRejectedBytes) {
  TempAppDir app;
  auto form = app.makeForm();
  // A version answer of 113 bytes, split inside its data, after junk and a 0x15 frame.
  std::string frame = Bytes({0x55, 0x10, 0x02, 0x00, 0x00, 0x02, 0x15, 0x00, 0x10, 0x03});
  frame += Bytes({0x10, 0x55, 0x10, 0x02, 0x00, 0x00, 114, 0x1F});
  for (int i = 0; i < 113; ++i) frame += static_cast<char>(0x20 + i % 90);
  frame += Bytes({0x10, 0x03});
  const auto* p = reinterpret_cast<const uint8_t*>(frame.data());
  AwaitAnswer(*form, 0x1F);  // a version request waits
  form->ReceiveBoardData(p, 20);
  form->ReceiveBoardData(p + 20, 50);
  EXPECT_FALSE(form->BoardCurrent->reply.answered);
  form->ReceiveBoardData(p + 70, static_cast<int>(frame.size()) - 70);
  const HostLinkState::BoardReply& version = form->BoardCurrent->reply;
  EXPECT_TRUE(version.answered);
  ASSERT_EQ(version.data.size(), 113);
  for (int i = 0; i < 113; ++i) EXPECT_EQ(version.data[i], 0x20 + i % 90) << i;
  EXPECT_EQ(form->BoardAwaited, -1);  // answered: nothing more is awaited
  // Its request keeps it until it is finished; then it is the board's last answer.
  EXPECT_EQ(form->BoardAnswered, 0);
  form->EndBoardRequest(RelayOutcome::Answered);
  EXPECT_EQ(form->BoardAnswered, 1);
  for (int i = 0; i < 113; ++i) EXPECT_EQ(form->BoardAnswer[i], 0x20 + i % 90) << i;
  EXPECT_EQ(form->BoardAnswer[113], 0);

  // A host code relayed to the board (the settings dialog's link test) is answered with its
  // code too, and keeps nothing.
  AwaitAnswer(*form, 0x6A);
  const std::string host = Bytes({0x10, 0x02, 0x00, 0x00, 0x02, 0x6A, 0x07, 0x10, 0x03});
  form->ReceiveBoardData(reinterpret_cast<const uint8_t*>(host.data()), 9);
  EXPECT_TRUE(form->BoardCurrent->reply.answered);
  EXPECT_TRUE(form->BoardCurrent->reply.data.isEmpty());
  form->EndBoardRequest(RelayOutcome::Answered);
  EXPECT_EQ(form->BoardAnswer[0], 0);
  // The host link's reply flags are not the board's business.
  EXPECT_EQ(form->CrcEnabled, 0);
  EXPECT_EQ(form->HostRx.State, 0);
}

// Frames the board sends on its own with packet logging on: each is logged once, as an entry of
// its own (not 200 dumps in the 200th entry).
TEST(BoardReceiverTest, FramesOfTheBoardsOwnAreEachLoggedOnce) {
  TempAppDir app;
  auto form = app.makeForm();
  form->Setup.FlagPacketLogView = 1;
  form->RichEditLog->clear();
  constexpr int kFrames = 200;
  for (int i = 0; i < kFrames; ++i)
    form->ReceiveBoardData(reinterpret_cast<const uint8_t*>(kPowerOn.data()),
                           static_cast<int>(kPowerOn.size()));
  // No relay waits: they answer nothing, and the text of a request under way is not theirs.
  EXPECT_EQ(form->SentFrameText, "");
  EXPECT_EQ(form->BoardAnswered, 0);
  // The last log entry (from its time stamp on) holds the last frame's dump alone.
  const QString log = form->RichEditLog->toPlainText();
  EXPECT_EQ(log.mid(log.lastIndexOf("\n[")).count("ZEBLReceive"), 1);
}

TEST(BoardReceiverTest, PacketLogDumpsLongAnswerCut) {
  TempAppDir app;
  auto form = app.makeForm();
  form->Setup.FlagPacketLogView = 1;
  AwaitAnswer(*form, 0x1B);
  std::string frame = Bytes({0x10, 0x02, 0x00, 0x00, 31, 0x1B});
  for (int i = 0; i < 30; ++i) frame += static_cast<char>(i);
  frame += Bytes({0x10, 0x03});
  form->ReceiveBoardData(reinterpret_cast<const uint8_t*>(frame.data()),
                         static_cast<int>(frame.size()));
  EXPECT_EQ(form->BoardCurrent->sentText,
            "\r\n                \t ZEBLReceive : 10 02 00 00 1F 1B 00 01 02 03 04 05 06 07 08 09 "
            "0A 0B 0C 0D 0E 0F 10 11 12 13 14 ~ 1C 1D 10 03 ");
}

// A board frame answers the waiting relay only when it carries the awaited code, and then
// only that request's reply takes it; anything else leaves the reply and the wait as they
// were.  The host link's flags and the board's last answer are never touched.
struct ReceivedFrameCase {
  const char* name;
  int awaited;         // the code of the request under way, -1 when none waits
  std::string frames;  // what the board sends
  bool answered;
  uint8_t answer;      // the reply's status byte, when answered
  bool crcFailed;      // the reply's CRC result, when answered
  const char* logged;  // the red line, "" for none
};
void PrintTo(const ReceivedFrameCase& c, std::ostream* os) {
  *os << c.name;
}

// The board's frame: `code` with the one data byte `d0`; with `crc` a CRC follows, which
// `breakCrc` spoils.
std::string BoardReply(uint8_t code, uint8_t d0, bool crc = false, bool breakCrc = false) {
  QByteArray frame = BuildLinkFrame(0, code, &d0, 1, crc, false);
  if (breakCrc) frame[frame.size() - 4] = static_cast<char>(frame[frame.size() - 4] ^ 0x5A);
  return frame.toStdString();
}

class BoardReceiverMatch : public ::testing::TestWithParam<ReceivedFrameCase> {};

TEST_P(BoardReceiverMatch, OnlyTheAwaitedCodeAnswers) {
  const ReceivedFrameCase& c = GetParam();
  FakeTimerDevice device;  // the screen command stops playback
  TempAppDir app;
  auto form = app.makeForm();
  form->show();
  form->BoardAnswer.fill(0xEE);
  form->CrcFailed = 0x55;  // a host frame's flag: no board frame writes it
  if (c.awaited >= 0) AwaitAnswer(*form, static_cast<uint8_t>(c.awaited));
  form->ReceiveBoardData(reinterpret_cast<const uint8_t*>(c.frames.data()),
                         static_cast<int>(c.frames.size()));
  if (c.awaited >= 0) {
    const HostLinkState::BoardReply& reply = form->BoardCurrent->reply;
    EXPECT_EQ(reply.answered, c.answered);
    if (c.answered) {
      ASSERT_EQ(reply.data.size(), 1);
      EXPECT_EQ(static_cast<uint8_t>(reply.data[0]), c.answer);
      EXPECT_EQ(reply.crcFailed, c.crcFailed);
    }
  }
  EXPECT_EQ(form->CrcFailed, 0x55);
  EXPECT_EQ(form->BoardAnswer[0], 0xEE);
  EXPECT_EQ(form->BoardAnswered, 0);
  // Once answered nothing more is awaited; otherwise the relay still waits for its code.
  EXPECT_EQ(form->BoardAwaited, c.answered ? -1 : c.awaited);
  const std::vector<std::string> log = LogTexts(*form);
  const auto red = std::find_if(log.begin(), log.end(), [](const std::string& line) {
    return line.find("; ignored") != std::string::npos;
  });
  EXPECT_EQ(red == log.end() ? std::string() : *red, c.logged);
  EXPECT_EQ(form->BoardRx.State, 0);  // each frame is done with, answer or not
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoardReceiverMatch,
    ::testing::Values(
        ReceivedFrameCase{"AwaitedCode", 0x12, BoardReply(0x12, 5), true, 5, false, ""},
        ReceivedFrameCase{"AwaitedCodeWithItsCrc", 0x12, BoardReply(0x12, 5, true), true, 5, false,
                          ""},
        // A failed CRC of the awaited code is its answer, failed.
        ReceivedFrameCase{"AwaitedCodeWithBadCrc", 0x12, BoardReply(0x12, 5, true, true), true, 5,
                          true, ""},
        ReceivedFrameCase{"NoRelayWaiting", -1, BoardReply(0x12, 5), false, 0, false,
                          "Board answer 0x12 came with no request waiting for it; ignored"},
        ReceivedFrameCase{"AnotherCode", 0x19, BoardReply(0x12, 5), false, 0, false,
                          "Board answer 0x12 came while 0x19 was awaited; ignored"},
        ReceivedFrameCase{"AnotherCodeWithBadCrc", 0x19, BoardReply(0x12, 5, true, true), false, 0,
                          false,
                          "Board frame 0x12 failed its CRC check while 0x19 was awaited; ignored"},
        // One answer a request: the same code again, before the wait has seen the first, is
        // late.
        ReceivedFrameCase{"SecondAnswerOfTheCode", 0x12, BoardReply(0x12, 5) + BoardReply(0x12, 6),
                          true, 5, false,
                          "Board answer 0x12 came with no request waiting for it; ignored"},
        // The answer after a stray frame in the same read is still taken.
        ReceivedFrameCase{"AnswerAfterAStrayFrame", 0x12, BoardReply(0x19, 9) + BoardReply(0x12, 5),
                          true, 5, false, "Board answer 0x19 came while 0x12 was awaited; ignored"},
        // The board's own screen command is no answer and not ignored.
        ReceivedFrameCase{"ScreenCommand", 0x12, BoardReply(0x8F, 1), false, 0, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With packet logging, a frame that answers nothing is an entry of its own: the request's
// dump and its answer's still make one line after it.
TEST(BoardReceiverTest, AStrayFrameDumpsAloneAndTheAnswerJoinsItsRequest) {
  TempAppDir app;
  auto form = app.makeForm();
  form->Setup.FlagPacketLogView = 1;
  AwaitAnswer(*form, 0x12);
  form->BoardCurrent->sentText = "10 02 00 00 02 12 01 10 03 ";  // the request, as dumped
  const std::string frames = BoardReply(0x19, 9) + BoardReply(0x12, 5);
  form->ReceiveBoardData(reinterpret_cast<const uint8_t*>(frames.data()),
                         static_cast<int>(frames.size()));
  const QStringList log = form->RichEditLog->toPlainText().split('\n');
  const QString stray = "ZEBLReceive : 10 02 00 00 02 19 09 10 03";
  const QString answer = "ZEBLReceive : 10 02 00 00 02 12 05 10 03";
  const auto entryOf = [&](const QString& text) {
    int entry = -1;
    for (int i = 0; i < log.size(); ++i) {
      if (log[i].startsWith('[')) entry = i;
      if (log[i].contains(text)) return entry;
    }
    return -2;
  };
  const int strayEntry = entryOf(stray), answerEntry = entryOf(answer);
  ASSERT_GE(strayEntry, 0);
  ASSERT_GE(answerEntry, 0);
  EXPECT_LT(strayEntry, answerEntry);
  EXPECT_TRUE(log[answerEntry].contains("10 02 00 00 02 12 01 10 03"))
      << log[answerEntry].toStdString();
  EXPECT_EQ(form->BoardCurrent->sentText, "10 02 00 00 02 12 01 10 03 \r\n" + AnsiString(16, ' ') +
                                              "\t " + answer.toStdString() + " ");
}

// A board that floods its line with frames nobody waits for costs a line a minute, which
// counts them.
TEST(BoardReceiverTest, IgnoredFramesAreSaidOnceAMinuteWithTheirCount) {
  TempAppDir app;
  auto form = app.makeForm();
  int64_t now = 1000000;
  Clock::SetTickSource([&] { return now; });
  const std::string frame = BoardReply(0x1B, 7);
  const auto feed = [&](int frames) {
    for (int i = 0; i < frames; ++i)
      form->ReceiveBoardData(reinterpret_cast<const uint8_t*>(frame.data()),
                             static_cast<int>(frame.size()));
  };
  const auto redLines = [&] {
    std::vector<std::string> lines;
    for (const std::string& line : LogTexts(*form))
      if (line.find("; ignored") != std::string::npos) lines.push_back(line);
    return lines;
  };
  feed(500);
  now += 59999;
  feed(1);
  EXPECT_EQ(redLines().size(), 1u);
  now += 1;
  feed(1);
  const std::vector<std::string> lines = redLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Board answer 0x1B came with no request waiting for it; ignored");
  EXPECT_EQ(lines[1],
            "Board answer 0x1B came with no request waiting for it; ignored (501 frames)");
  // A board that goes quiet has its count said once the minute is over all the same.
  feed(3);
  now += 60000;
  EXPECT_TRUE(PumpUntil([&] {
    const std::vector<std::string> texts = LogTexts(*form);
    return texts.back() == "Board frames that ended no wait: 3 more ignored since the last line";
  }));
  CloseForm(form);
}

}  // namespace

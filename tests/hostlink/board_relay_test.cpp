// The relay to the board and the board receiver, against a scripted board on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QTextEdit>
#include <QTimer>

#include "hostlink/frame_codec.h"
#include "link_test_support.h"
#include "platform/clock.h"
#include "platform/pty_pair.h"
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
  EXPECT_EQ(form->CrcFailed, 1);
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

TEST(BoardReceiverTest, FramesInPiecesVersionTextAndRejectedBytes) {
  TempAppDir app;
  auto form = app.makeForm();
  // A version answer of 113 bytes, split inside its data, after junk and a 0x15 frame.
  std::string frame = Bytes({0x55, 0x10, 0x02, 0x00, 0x00, 0x02, 0x15, 0x00, 0x10, 0x03});
  frame += Bytes({0x10, 0x55, 0x10, 0x02, 0x00, 0x00, 114, 0x1F});
  for (int i = 0; i < 113; ++i) frame += static_cast<char>(0x20 + i % 90);
  frame += Bytes({0x10, 0x03});
  const auto* p = reinterpret_cast<const uint8_t*>(frame.data());
  form->ReceiveBoardData(p, 20);
  form->ReceiveBoardData(p + 20, 50);
  EXPECT_EQ(form->BoardAnswered, 0);
  form->ReceiveBoardData(p + 70, static_cast<int>(frame.size()) - 70);
  EXPECT_EQ(form->BoardAnswered, 1);
  for (int i = 0; i < 113; ++i) EXPECT_EQ(form->BoardAnswer[i], 0x20 + i % 90) << i;
  EXPECT_EQ(form->BoardAnswer[113], 0);

  // A host code is an answer too, and keeps nothing.
  form->BoardAnswered = 0;
  const std::string host = Bytes({0x10, 0x02, 0x00, 0x00, 0x02, 0x41, 0x07, 0x10, 0x03});
  form->ReceiveBoardData(reinterpret_cast<const uint8_t*>(host.data()), 9);
  EXPECT_EQ(form->BoardAnswered, 1);
  EXPECT_EQ(form->BoardAnswer[0], 0);
  // The host link's reply flags are not the board's business.
  EXPECT_EQ(form->CrcEnabled, 0);
  EXPECT_EQ(form->HostRx.State, 0);
}

// Frames the board sends on its own with packet logging on: each is logged once, and the text
// kept stays one dump long however many came (not 200 dumps in the 200th entry).
TEST(BoardReceiverTest, FramesOfTheBoardsOwnAreEachLoggedOnce) {
  TempAppDir app;
  auto form = app.makeForm();
  form->Setup.FlagPacketLogView = 1;
  form->RichEditLog->clear();
  constexpr int kFrames = 200;
  for (int i = 0; i < kFrames; ++i)
    form->ReceiveBoardData(reinterpret_cast<const uint8_t*>(kPowerOn.data()),
                           static_cast<int>(kPowerOn.size()));
  const AnsiString dump =
      "\r\n" + AnsiString(16, ' ') + "\t ZEBLReceive : 10 02 00 00 02 12 01 10 03 ";
  EXPECT_EQ(form->SentFrameText, dump);
  // The last log entry (from its time stamp on) holds the last frame's dump alone.
  const QString log = form->RichEditLog->toPlainText();
  EXPECT_EQ(log.mid(log.lastIndexOf("\n[")).count("ZEBLReceive"), 1);
}

TEST(BoardReceiverTest, PacketLogDumpsLongAnswerCut) {
  TempAppDir app;
  auto form = app.makeForm();
  form->Setup.FlagPacketLogView = 1;
  std::string frame = Bytes({0x10, 0x02, 0x00, 0x00, 31, 0x1B});
  for (int i = 0; i < 30; ++i) frame += static_cast<char>(i);
  frame += Bytes({0x10, 0x03});
  form->ReceiveBoardData(reinterpret_cast<const uint8_t*>(frame.data()),
                         static_cast<int>(frame.size()));
  EXPECT_EQ(form->SentFrameText,
            "\r\n                \t ZEBLReceive : 10 02 00 00 1F 1B 00 01 02 03 04 05 06 07 08 09 "
            "0A 0B 0C 0D 0E 0F 10 11 12 13 14 ~ 1C 1D 10 03 ");
}

}  // namespace

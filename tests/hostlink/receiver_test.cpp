#include <gtest/gtest.h>

#include <QTextEdit>
#include <utility>
#include <vector>

#include "hex_bytes.h"
#include "hostlink/frame_codec.h"
#include "hostlink/rx_step.h"
#include "link_test_support.h"
#include "temp_app_dir.h"

namespace {

// A main window whose link writes are captured instead of sent.
class HostReceiver : public ::testing::Test {
 protected:
  void SetUp() override {
    form = dir.makeForm();
    form->Setup.ComKind = LinkServerSocket;
    form->LinkWriteHook = [this](LinkKind link, const QByteArray& bytes) {
      writes.emplace_back(link, bytes);
    };
  }
  // Feeds `bytes` and waits until their commands are finished, also those that ask the board.
  void Feed(const QByteArray& bytes) {
    form->ReceiveHostData(static_cast<int>(bytes.size()), U8(bytes));
    EXPECT_TRUE(BoardRequestsDone(*form));
  }
  void Feed(const char* hex) { Feed(Hex(hex)); }
  std::vector<std::string> Written() const {
    std::vector<std::string> out;
    for (const auto& w : writes) out.push_back(ToHex(w.second));
    return out;
  }

  TempAppDir dir;
  std::unique_ptr<TFormMain> form;
  std::vector<std::pair<LinkKind, QByteArray>> writes;
};

using Lines = std::vector<std::string>;

TEST_F(HostReceiver, AnswersTheLinkTestOnTheComKindLink) {
  Feed("10 02 01 00 02 6A 30 10 03");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].first, LinkServerSocket);
  EXPECT_EQ(Written(), Lines{"10 02 01 00 02 6A 03 10 03"});
  EXPECT_EQ(form->HostRx.State, RxWaitDle);
  EXPECT_EQ(form->CommandLength, 2);
}

TEST_F(HostReceiver, GenericReplyCarriesACrcWhenTheRequestDid) {
  const uint16_t crc = Crc16(U8(Hex("01 40 04 41 00")), 5);
  QByteArray frame = Hex("10 02 01 40 04 41 00");
  frame.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
  frame.append(Hex("10 03"));
  Feed(frame);
  // The power command answers twice: the generic reply, then its status (board port closed).
  EXPECT_EQ(Written(),
            (Lines{"10 02 01 40 04 41 03 19 90 10 03", "10 02 01 40 04 41 00 59 91 10 03"}));
  EXPECT_EQ(form->CrcFailed, 0);
}

TEST_F(HostReceiver, FramesAreRefusedOrDroppedSilently) {
  const char* refused[] = {
      "10 02 01 00 02 50 00 10 03",  // code outside the table
      "10 02 01 00 01 6A 10 03",     // length 1: closing DLE taken as data, ETX refused
      "51 4E 54 10 02 01 00 02 6A",  // a whole PeerToken ("QNT" and two bytes), then half a frame
  };
  for (const char* bytes : refused) {
    writes.clear();
    Feed(bytes);
    EXPECT_TRUE(writes.empty()) << bytes;
    EXPECT_EQ(form->HostRx.State, RxWaitDle) << bytes;
  }
}

// Noise in front of a frame costs at most the half frame it broke: the byte that breaks it is
// read again as a possible start.  Two link tests follow each noise; how many are answered.
TEST_F(HostReceiver, NoiseBeforeAFrameCostsNoFrame) {
  const struct {
    const char* noise;
    size_t answered;
  } cases[] = {
      {"10", 2},                       // a stray DLE: the frame's DLE comes where STX is expected
      {"51", 2},                       // a stray 'Q': the frame's DLE is no 'N'
      {"51 4E", 2},                    // 'Q' 'N': the frame's DLE is no 'T'
      {"10 51", 2},                    // DLE then 'Q': the 'Q' breaks the frame, begins a token
      {"10 55", 2},                    // 0x55 where STX is expected resets; DLE STX then begins
      {"10 02 01 00 02 6A 30 10", 2},  // a frame cut before its ETX: the next DLE begins anew
      {"7E 00 FF 10 10 51 4E 10 51", 2},  // several of the above, one after the other
      // A frame cut in its data takes the next frame's first bytes for its own by its length;
      // only the frame after that one is answered.
      {"10 02 01 00 05 6A 30 31 32", 1},
  };
  for (const auto& c : cases) {
    writes.clear();
    Feed(c.noise);
    Feed("10 02 01 00 02 6A 30 10 03 10 02 01 00 02 6A 30 10 03");
    EXPECT_EQ(Written(), Lines(c.answered, "10 02 01 00 02 6A 03 10 03")) << c.noise;
    EXPECT_EQ(form->HostRx.State, RxWaitDle) << c.noise;
  }
}

TEST_F(HostReceiver, DropsThePeerTokenAndRunsTheFrameAfterIt) {
  Feed("51 4E 54 07 99 10 02 01 00 02 6A 30 10 03");
  EXPECT_EQ(Written(), Lines{"10 02 01 00 02 6A 03 10 03"});
}

TEST_F(HostReceiver, TwoFramesInOneChunkAndOneFrameInSingleBytes) {
  Feed("10 02 01 00 02 6A 30 10 03 10 02 05 00 02 48 00 10 03");
  EXPECT_EQ(Written(), (Lines{"10 02 01 00 02 6A 03 10 03", "10 02 05 00 02 48 03 10 03"}));
  writes.clear();
  const QByteArray frame = Hex("10 02 09 00 02 6A 30 10 03");
  for (int i = 0; i < frame.size(); ++i) {
    EXPECT_TRUE(writes.empty());
    Feed(frame.mid(i, 1));
  }
  EXPECT_EQ(Written(), Lines{"10 02 09 00 02 6A 03 10 03"});
}

TEST_F(HostReceiver, NoReplyWantedAndWindowedCodes) {
  Feed("10 02 01 20 02 6A 30 10 03");
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(form->NoReplyWanted, 1);

  form->Setup.AckWindow = 4;
  Feed("10 02 01 00 02 92 00 10 03");
  EXPECT_TRUE(writes.empty());
  // Without a window the reply of a block is its handler's, and comes only for a block it
  // stored: not for this one, too short to carry its numbers (the replies of whole blocks
  // are tested with the uploads).
  form->Setup.AckWindow = 0;
  Feed("10 02 01 00 02 92 00 10 03");
  EXPECT_TRUE(writes.empty());

  // Commands that answer for themselves get no generic reply (their own answers are tested
  // with their handlers; 0x40's handler sends a 0x03 frame of its own, tested there).
  for (const char* silent : {"62", "63", "64", "6B", "6F", "8E"}) {
    writes.clear();
    Feed(QByteArray(Hex("10 02 01 00 02")) + Hex(silent) + Hex("00 10 03"));
    const QByteArray generic = Hex("10 02 01 00 02") + Hex(silent) + Hex("03 10 03");
    for (const auto& w : writes) EXPECT_NE(w.second, generic) << silent;
  }
}

TEST_F(HostReceiver, AckOnly47IsAnsweredInTheFormItCameIn) {
  Feed("10 02 03 80 00 47 10 03");
  EXPECT_EQ(Written(), Lines{"10 02 03 80 00 47 03 10 03"});
  EXPECT_EQ(form->RxStuffed, 1);
  writes.clear();
  Feed("10 02 03 00 02 47 00 10 03");  // always read stuffed, but answered plain
  EXPECT_EQ(Written(), Lines{"10 02 03 00 02 47 03 10 03"});
  EXPECT_EQ(form->RxStuffed, 0);
}

// With the frame log on, SentFrameText ends with the dump of the frame, which shows its data.
class FrameLog : public HostReceiver {
 protected:
  void SetUp() override {
    HostReceiver::SetUp();
    form->Setup.FlagPacketLogView = 1;
  }
  static std::string Dump(const char* header, const char* data) {
    return std::string("\r\n                \t Receive : 10 02 ") + header + " " +
           (*data ? std::string(data) + " " : "") + "10 03 ";
  }
};

TEST_F(FrameLog, LogsTheReplyThenTheDump) {
  Feed("10 02 01 00 02 48 00 10 03");
  EXPECT_EQ(form->SentFrameText, " 10 02 01 00 02 48 03 10 03 " + Dump("01 00 02 48", "00"));
  EXPECT_TRUE(form->RichEditLog->toPlainText().contains("Receive : 10 02 01 00 02 48 00 10 03"));
  // Nothing sent for the next frame: its line is its own dump only.
  Feed("10 02 01 20 02 48 07 10 03");
  EXPECT_EQ(form->SentFrameText, Dump("01 20 02 48", "07"));
}

TEST_F(FrameLog, StuffedDataIsUnstuffedAcrossChunkBorders) {
  struct Case {
    std::vector<const char*> chunks;
    const char* data;
  } cases[] = {
      {{"10 02 01 80 10 41 41 10 10 42 10 03"}, "41 10 42"},
      {{"10 02 01 80 10 41 41 10 42 10 03"}, "41 10 42"},
      {{"10 02 01 80 10 41 10 10 10 10 10 03"}, "10 10"},
      {{"10 02 01 80 10 41 03 05 10 03"}, "03 05"},
      {{"10 02 01 80 10 41 41 10", "10 42 10", "03"}, "41 10 42"},
      {{"10 02 01 00 10 53 61 10", "03"}, "61"},
  };
  for (const Case& c : cases) {
    for (const char* chunk : c.chunks) Feed(chunk);
    const std::string& text = form->SentFrameText;
    const std::string tail = text.substr(text.find("Receive : 10 02 ") + 28);
    EXPECT_EQ(tail, std::string(c.data) + " 10 03 ") << c.chunks[0];
    EXPECT_EQ(form->HostRx.State, RxWaitDle);
  }
}

TEST_F(FrameLog, ThirtyDataBytesWithCrc) {
  QByteArray frame = Hex("10 02 01 40 21 6A");
  QByteArray body = Hex("01 40 21 6A");
  for (int i = 0; i < 30; ++i) {
    frame.append(static_cast<char>(0x60 + i));
    body.append(static_cast<char>(0x60 + i));
  }
  const uint16_t crc = Crc16(U8(body), static_cast<int>(body.size()));
  frame.append(static_cast<char>(crc & 0xFF))
      .append(static_cast<char>(crc >> 8))
      .append(Hex("10 03"));
  Feed(frame);
  const AnsiString crcText = ByteToHex(crc & 0xFF) + " " + ByteToHex(crc >> 8);
  EXPECT_EQ(
      form->SentFrameText,
      HexText(BuildLinkFrame(1, 0x6A, U8(Hex("03")), 1, true, false)) +
          Dump("01 40 21 6A",
               ("60 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71 72 73 74 ~ 7C 7D " + crcText)
                   .c_str()));
}

TEST_F(HostReceiver, ACrcMismatchIsAnsweredAndExecutedLikeASoundFrame) {
  Feed("10 02 01 40 04 6A 30 00 00 10 03");
  EXPECT_EQ(form->CrcFailed, 1);
  ASSERT_EQ(writes.size(), 1u);
  // Stuffed with a CRC: checked over the doubled image.
  QByteArray body = Hex("01 C0 00 41 10");
  const uint16_t crc = Crc16Doubled(U8(body), 5);
  QByteArray frame = Hex("10 02 01 C0 00 41 10 10");
  const uint8_t crcBytes[2] = {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
  AppendDoubled(frame, crcBytes, 2);
  frame.append(Hex("10 03"));
  Feed(frame);
  EXPECT_EQ(form->CrcFailed, 0);
  EXPECT_EQ(writes.size(), 3u);  // the link test's reply, the power command's reply and status
}

TEST_F(HostReceiver, ACrcFrameTooShortForItsCrcIsAMismatch) {
  Feed("10 02 01 40 02 6A 00 11 22 10 03");  // FrameLength 2
  EXPECT_EQ(form->CrcFailed, 1);
  EXPECT_EQ(writes.size(), 1u);
  form->CrcFailed = 0;
  Feed("10 02 01 C0 00 41 07 10 03");  // stuffed, one byte where two CRC bytes belong
  EXPECT_EQ(form->CrcFailed, 1);
}

TEST_F(HostReceiver, DataPastTheFrameBufferDropsTheFrame) {
  // FrameLength 2,100: 2,099 data bytes would not fit.
  QByteArray big = Hex("10 02 01 08 34 52");
  big.append(QByteArray(2099, '\x55'));
  big.append(Hex("10 03"));
  Feed(big);
  // A stuffed frame whose data never ends within the buffer.
  QByteArray stuffed = Hex("10 02 01 80 00 41");
  stuffed.append(QByteArray(2071, '\x66'));
  stuffed.append(Hex("10 03"));
  Feed(stuffed);
  EXPECT_TRUE(writes.empty());
  // Exactly full is fine, and the receiver goes on.
  QByteArray full = Hex("10 02 01 80 00 41");
  full.append(QByteArray(2070, '\x66'));
  full.append(Hex("10 03 10 02 01 00 02 6A 30 10 03"));
  Feed(full);
  // The power command's generic reply and status (board port closed), then the link test's.
  EXPECT_EQ(Written(), (Lines{"10 02 01 00 02 41 03 10 03", "10 02 01 00 02 41 00 10 03",
                              "10 02 01 00 02 6A 03 10 03"}));
}

TEST_F(HostReceiver, BytesArrivingWhileAFrameRunsWaitForItsEnd) {
  // The reply write stands for a handler that waits: more host bytes arrive inside it.
  std::vector<std::string> events;
  form->Setup.FlagPacketLogView = 1;
  bool nested = false;
  form->LinkWriteHook = [&](LinkKind, const QByteArray& bytes) {
    events.push_back("write " + ToHex(bytes));
    if (!nested) {
      nested = true;
      Feed("10 02 02 00 02 48 22 10 03");
      events.push_back("nested call returned, request still " + ByteToHex(form->HostRx.FrameAddr) +
                       " " + ByteToHex(form->HostRx.FrameData[0]));
    }
  };
  Feed("10 02 01 00 02 48 11 10 03");
  EXPECT_EQ(events,
            (Lines{"write 10 02 01 00 02 48 03 10 03", "nested call returned, request still 01 11",
                   "write 10 02 02 00 02 48 03 10 03"}));
  EXPECT_NE(form->SentFrameText.find("02 00 02 48 22 10 03"), std::string::npos);
}

TEST_F(HostReceiver, TheEndOfAColourTest) {
  auto panelColour = [&] { return form->pnPreveiw->palette().color(QPalette::Window); };
  auto paint = [&](QColor c) {
    QPalette p = form->pnPreveiw->palette();
    p.setColor(QPalette::Window, c);
    form->pnPreveiw->setPalette(p);
  };
  paint(Qt::red);
  form->Play.FillTestActive = 1;
  form->ScheduleIndex = 5;
  Feed("10 02 01 80 02 41 00 10 03");  // CmdPower (off) leaves the test on screen
  EXPECT_EQ(panelColour(), QColor(Qt::red));
  EXPECT_EQ(form->Play.FillTestActive, 0);
  EXPECT_EQ(form->ScheduleIndex, 5);

  form->Play.FillTestActive = 1;
  writes.clear();
  // CmdDDay ends it, after its reply: the panel is still red while the reply goes out.
  std::vector<QColor> colourAtWrite;
  form->LinkWriteHook = [&](LinkKind link, const QByteArray& bytes) {
    writes.emplace_back(link, bytes);
    colourAtWrite.push_back(panelColour());
  };
  Feed("10 02 01 00 04 43 18 05 01 10 03");
  EXPECT_EQ(writes.size(), 1u);  // its generic reply
  EXPECT_EQ(colourAtWrite, std::vector<QColor>{QColor(Qt::red)});
  EXPECT_EQ(panelColour(), QColor(Qt::black));
  EXPECT_EQ(form->ScheduleIndex, 0);
  EXPECT_EQ(form->Play.FillTestActive, 0);
}

}  // namespace

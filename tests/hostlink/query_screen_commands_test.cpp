// The clock, information and version queries and the screen geometry and brightness commands
// through the receiver; the board, where one takes part, is a scripted pseudo-terminal.
#include <gtest/gtest.h>

#include <QTimer>
#include <cstring>

#include "hex_bytes.h"
#include "hostlink/frame_codec.h"
#include "hostlink/upload_frames.h"
#include "link_test_support.h"
#include "platform/clock.h"
#include "platform/pty_pair.h"
#include "playback/fake_timer_device.h"
#include "playback/form_preview.h"
#include "temp_app_dir.h"
#include "ui/language.h"

namespace {

// Fixture that feeds request frames straight into ReceiveHostData and collects the display's
// replies in writes; by default the link write hook captures them, and Board() replaces the hook
// with real serial lines on pseudo-terminals.
class QueryAndScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    form->Setup.ComKind = LinkServerSocket;
    SetScreen(*form, 8, 5);
    form->ActiveProgramType = 24;
    form->VersionParts = {"1", "0", "5", "29"};
    form->Language = FLanguage::BuiltIn(false);
    form->Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/main_000.pla"));
    form->LinkWriteHook = [this](LinkKind link, const QByteArray& bytes) {
      // Writes to LinkComPort2 stay out of writes, so the vector holds only what goes to the host
      // and Data() indexes match reply order.
      if (link != LinkComPort2) writes.push_back(bytes);  // the hourly check's board frames
    };
  }
  void TearDown() override { CloseForm(form); }
  // Sends one request and waits until it is finished, with whatever it asked of the board;
  // with the board in play, also for `frames` replies on the host line.
  void Send(uint8_t command, const QByteArray& data, int frames = 0) {
    // Requests always go to address 1 with both frame options off, so the receiver reads them by
    // their stated length.
    const QByteArray frame =
        BuildLinkFrame(1, command, U8(data), static_cast<int>(data.size()), false, false);
    // Cleared first so each check of writes or Data() sees only this request's replies.
    writes.clear();
    form->ReceiveHostData(static_cast<int>(frame.size()), U8(frame));
    EXPECT_TRUE(BoardRequestsDone(*form));
    // Without a board, the hook has already captured every reply by the time ReceiveHostData
    // returns, so there is nothing to wait for.
    if (!hostLine) return;
    QByteArray stream;
    PumpUntil([&] {
      stream += QByteArray::fromStdString(hostLine->ReadAvailable());
      // Eight bytes is the smallest frame: six header bytes (DLE, STX, address, flags, length,
      // code) and the closing DLE ETX.
      while (stream.size() >= 8) {
        const host::Reply r = host::ParseReply(stream);
        if (!r.valid) break;
        // Frame size is header plus data plus CRC plus trailer, e.g. one data byte without CRC is
        // 6 + 1 + 0 + 2 = 9 bytes; an invalid parse breaks out to wait for more bytes.
        const int size = 6 + static_cast<int>(r.data.size()) + (r.hasCrc ? 2 : 0) + 2;
        writes.push_back(stream.left(size));
        stream.remove(0, size);
      }
      return static_cast<int>(writes.size()) >= frames;
    });
  }
  // Reduces each captured reply frame to its data field, which is what the tests compare.
  std::vector<QByteArray> Data() const {
    std::vector<QByteArray> out;
    for (const QByteArray& w : writes) out.push_back(host::ParseReply(w).data);
    return out;
  }
  // A board on a pseudo-terminal that answers every frame with `status` (-1: silent); the
  // host then talks over a serial line of its own.
  void Board(int status) {
    ASSERT_TRUE(pty.ok());
    hostLine = std::make_unique<PtyPair>();
    form->LinkWriteHook = nullptr;
    // Switching ComKind makes replies go out on the host pseudo-terminal, which Send() then reads
    // and splits into frames.
    form->Setup.ComKind = LinkComPort1;
    ASSERT_EQ(
        form->OpenHostLink(LinkComPort1, QStringToCp949(hostLine->SlavePath()), 6, 0, 0, "", 0, 0),
        1);
    form->Setup.CommWaitingTime = 3000;
    ASSERT_EQ(form->OpenBoardLink(QStringToCp949(pty.SlavePath()), 6, 0, 0), 1);
    pty.OnData([this, status](const std::string& bytes) {
      board += bytes;
      // Splits the board's incoming bytes at each DLE ETX, resuming from scanned so a frame cut
      // across reads is joined before it is recorded.
      for (size_t end; (end = board.find("\x10\x03", scanned)) != std::string::npos;) {
        const std::string one = board.substr(scanned, end + 2 - scanned);
        frames.push_back(ToHex(QByteArray::fromStdString(one)));
        scanned = end + 2;
        // one[5] is the command byte of the header; the size check keeps that index in range, and
        // the answer repeats the command with the one status byte.
        if (status >= 0 && one.size() > 5) {
          const uint8_t s = static_cast<uint8_t>(status);
          pty.Write(
              BuildLinkFrame(0, static_cast<uint8_t>(one[5]), &s, 1, false, false).toStdString());
        }
      }
    });
  }

  FakeTimerDevice device;
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  std::vector<QByteArray> writes;
  PtyPair pty;
  std::unique_ptr<PtyPair> hostLine;
  std::string board;
  size_t scanned = 0;
  std::vector<std::string> frames;
};

// The reply packs two-digit year, month, day, weekday, hour, minute and second as BCD; 2024-03-10
// is a Sunday, so its weekday byte is 07, while the Friday of 2024-03-15 gives 05. Only one frame
// comes back: no generic 03 reply.
TEST_F(QueryAndScreen, ClockReplyIsBcdWithoutAGenericReply) {
  struct Case {
    QDateTime at;
    const char* reply;
  } cases[] = {{QDateTime(QDate(2024, 3, 10), QTime(9, 5, 7)), "24 03 10 07 09 05 07"},
               {QDateTime(QDate(2024, 3, 15), QTime(14, 5, 9)), "24 03 15 05 14 05 09"},
               {QDateTime(QDate(2031, 12, 1), QTime(23, 59, 58)), "31 12 01 01 23 59 58"}};
  for (const Case& c : cases) {
    // The source captures the loop's case by reference; it is read only within the Send() of the
    // same iteration.
    Clock::SetNowSource([&c] { return c.at; });
    Send(0x66, Hex("00"));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(ToHex(Data()[0]), c.reply);
  }
  EXPECT_EQ(LogTexts(*form).back(), "Time synchronization");
}

TEST_F(QueryAndScreen, ClockReplyFollowsTheSystemClock) {
  Send(0x66, Hex("00"));
  const QDateTime now = QDateTime::currentDateTime();
  ASSERT_EQ(writes.size(), 1u);
  const QByteArray d = Data()[0];
  // Decodes one BCD byte, e.g. 0x59 gives 5 * 10 + 9 = 59.
  auto bcd = [&d](int i) { return (static_cast<uint8_t>(d[i]) >> 4) * 10 + (d[i] & 0x0F); };
  const QDateTime replied(QDate(2000 + bcd(0), bcd(1), bcd(2)), QTime(bcd(4), bcd(5), bcd(6)));
  // One second of slack covers the clock ticking between the reply and the test's own read of the
  // time.
  EXPECT_LE(std::abs(replied.secsTo(now)), 1);
  // The weekday byte follows Qt's numbering, Monday 1 to Sunday 7.
  EXPECT_EQ(static_cast<uint8_t>(d[3]), replied.date().dayOfWeek());
}

// The extended form (leading F1) echoes its last byte, 8, into AckWindow and the reply; 0x6B
// answers with the information frame alone, without the generic 03.
TEST_F(QueryAndScreen, ExtendedSystemInfoSetsTheWindow) {
  Send(0x67, Hex("F1 00 00 00 00 08"));
  EXPECT_EQ(Data(), (std::vector<QByteArray>{Hex("03"), Hex("F1 18 01 05 00 08")}));
  EXPECT_EQ(form->Setup.AckWindow, 8);
  EXPECT_EQ(form->Setup.ProgramType, 24);
  EXPECT_EQ(form->Setup.ImageComp, 0);
  Send(0x6B, Hex("F1 00 00 00 00 03"));
  EXPECT_EQ(Data(), (std::vector<QByteArray>{Hex("F1 18 01 05 00 03")}));
  EXPECT_EQ(form->Setup.AckWindow, 3);
  EXPECT_EQ(LogTexts(*form).back(), "Send Information Data");
}

TEST_F(QueryAndScreen, ClassicSystemInfoSetsColourAndCompression) {
  Send(0x67, Hex("00 00 02 43"));
  ASSERT_EQ(writes.size(), 2u);
  // 68 bytes of text with the leading type byte and three zeros make a 72-byte reply.
  const QByteArray text =
      "[ZEBL780]-05x08-001 SD V06.05 \r2014-01-29 ZUDIDARA_3COLOR" + QByteArray(11, ' ');
  ASSERT_EQ(text.size(), 68);
  EXPECT_EQ(ToHex(Data()[1]), ToHex(QByteArray(1, '\x02') + text + QByteArray(3, '\0')));
  EXPECT_EQ(form->Setup.ProgramType, 2);
  EXPECT_EQ(form->ActiveProgramType, 2);
  EXPECT_EQ(form->Setup.ImageComp, 1);

  // A request without the fields takes the classic form with colour type 0.
  form->Setup.ModuleWidth = 120;
  Send(0x67, Hex("00"));
  ASSERT_EQ(writes.size(), 2u);
  // The width of 120 shows in the text as 05x120, height before width; this text is 69 bytes,
  // padded with zeros to 71, so the reply is again 72 bytes with its type byte 0.
  const QByteArray full =
      "[ZEBL780]-05x120-001 SD V06.05 \r2014-01-29 ZUDIDARA_FULLCOLOR" + QByteArray(8, ' ');
  EXPECT_EQ(ToHex(Data()[1]),
            ToHex(QByteArray(1, '\0') + full + QByteArray(71 - full.size(), '\0')));
  EXPECT_EQ(form->Setup.ProgramType, 0);
  EXPECT_EQ(form->Setup.ImageComp, 0);
}

TEST_F(QueryAndScreen, ClassicVersionReply) {
  Send(0x6F, Hex("00"));
  ASSERT_EQ(writes.size(), 1u);
  // Classic version text carries no x between the module sizes; 0xF0, 67 bytes of text and 47
  // zeros make 115 bytes.
  const QByteArray text =
      "[ZEBL780]-0508-001 SD V06.05 \r2014-01-29 ZUDIDARA_FULLCOLOR" + QByteArray(8, ' ');
  ASSERT_EQ(text.size(), 67);
  EXPECT_EQ(ToHex(Data()[0]), ToHex("\xF0" + text + QByteArray(47, '\0')));
}

TEST_F(QueryAndScreen, ExtendedVersionReplyWithAndWithoutTheBoard) {
  const QByteArray tail = " \r2014-11-19 ZUDIDARA_FULLCOLOR";
  Send(0x6F, Hex("F1"));
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(ToHex(Data()[0]), "03");
  EXPECT_EQ(ToHex(Data()[1]), ToHex("\xF1[ZEBL780]_05x08_001 SD V06.05" + tail));

  // With a board answering status 0, the version field reads V01.05 instead of V06.05, and exactly
  // one frame, code 0x1F, went to the board.
  Board(0);
  Send(0x6F, Hex("F1"), 2);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(ToHex(Data()[1]), ToHex("\xF1[ZEBL780]_05x08_001 SD V01.05" + tail));
  EXPECT_EQ(frames, (std::vector<std::string>{"10 02 00 00 02 1F 00 10 03"}));
}

TEST_F(QueryAndScreen, VersionNoticeGetsItsGenericReplyOnly) {
  Send(0x84, Hex("01 02 03"));
  EXPECT_EQ(Data(), (std::vector<QByteArray>{Hex("03")}));
}

// Seeds files and display-control flags that an applied screen size must clear (the first five
// files and slots within ten) or keep (Keep.dat and slot 12), and starts playback so the new table
// is played.
class ScreenSize : public QueryAndScreen {
 protected:
  void SetUp() override {
    QueryAndScreen::SetUp();
    for (const char* name : {"Sys/EnvData0.dat", "Sys/EnvData2.dat", "Sys/MessageData00.dat",
                             "Sys/MessageData31.dat", "Sys/MessageData92.dat", "Sys/Keep.dat"})
      dir.write(name, "x");
    form->Setup.ProtocolInfo.DispControl1[2] = 1;
    form->Setup.ProtocolInfo.DispControl[3][1] = 1;
    form->Setup.ProtocolInfo.DispControl[12][0] = 1;  // beyond the ten slots: kept
    // The screen plays: the new table plays on it (a stopped screen stays stopped).
    ASSERT_TRUE(PlayAsSet(*form));
    form->RichEditLog->clear();  // its empty table's line
  }
  // A refused size leaves the 8 x 5 screen, its files and flags, and writes no schedule file.
  void ExpectUnchanged() {
    EXPECT_EQ(form->Setup.ModuleWidth, 8);
    EXPECT_EQ(form->Setup.ModuleHeight, 5);
    EXPECT_TRUE(QFile::exists(dir.file("Sys/MessageData31.dat")));
    EXPECT_FALSE(QFile::exists(dir.file("Data/Playlist/main_000.pla")));
    EXPECT_EQ(form->Setup.ProtocolInfo.DispControl[3][1], 1);
  }
  // An applied size resizes the preview to 16 pixels per module plus 2, e.g. 10 columns by 4 rows
  // gives 162 x 66, and writes one 288-byte schedule row that is read back as an _STItem.
  void ExpectApplied(int rows, int columns) {
    EXPECT_EQ(form->Setup.ModuleHeight, rows);
    EXPECT_EQ(form->Setup.ModuleWidth, columns);
    EXPECT_EQ(form->pnPreveiw->size(), QSize(columns * 16 + 2, rows * 16 + 2));
    const std::string schedule = dir.read("Data/Playlist/main_000.pla");
    ASSERT_EQ(schedule.size(), 288u);
    _STItem row;
    std::memcpy(&row, schedule.data(), 288);
    EXPECT_EQ(+row.FileType, 3);
    EXPECT_EQ(+row.MainEnterEffect.EffectType, 12);
    EXPECT_EQ(+row.ItemSpeed, 200);
    EXPECT_EQ(+row.StayTime, 1);
    EXPECT_EQ(form->ScheduleCount, 1);
    EXPECT_EQ(form->DisplayRunning, 1);
    for (const char* gone : {"Sys/EnvData0.dat", "Sys/EnvData2.dat", "Sys/MessageData00.dat",
                             "Sys/MessageData31.dat", "Sys/MessageData92.dat"})
      EXPECT_FALSE(QFile::exists(dir.file(gone))) << gone;
    EXPECT_TRUE(QFile::exists(dir.file("Sys/Keep.dat")));
    EXPECT_EQ(form->Setup.ProtocolInfo.DispControl1[2], 0);
    EXPECT_EQ(form->Setup.ProtocolInfo.DispControl[3][1], 0);
    EXPECT_EQ(form->Setup.ProtocolInfo.DispControl[12][0], 1);
  }
};

TEST_F(ScreenSize, BoardPortClosedAppliesTheNewScreen) {
  form->Setup.Direct = 0;
  // Data bytes two and three are rows then columns: 04 rows and 0A, i.e. 10, columns.
  Send(0x40, Hex("18 04 0A 01 F1"));
  EXPECT_EQ(Data(), (std::vector<QByteArray>{Hex("03"), Hex("00")}));
  ExpectApplied(4, 10);
  EXPECT_EQ(form->Setup.ProgramType, 24);
  EXPECT_EQ(form->Setup.ZEBLType2, 1);
  EXPECT_EQ(form->Setup.Direct, 0);
  EXPECT_EQ(LogTexts(*form).front(), "Setting  ZEBL Screen Size");
  // The second request, with first byte 02 and last byte 00, leaves Direct at 1 and the active
  // program type at 2.
  Send(0x40, Hex("02 03 06 01 00"));
  ExpectApplied(3, 6);
  EXPECT_EQ(form->Setup.Direct, 1);
  EXPECT_EQ(form->ActiveProgramType, 2);
}

TEST_F(ScreenSize, AnsweringBoardGetsColumnsThenRows) {
  Board(0);
  Send(0x40, Hex("18 04 0A 01 F1"), 2);
  EXPECT_EQ(Data(), (std::vector<QByteArray>{Hex("03"), Hex("00")}));
  // The board's 0x1A frame carries columns before rows: 0A then 04.
  EXPECT_EQ(frames, (std::vector<std::string>{"10 02 00 00 03 1A 0A 04 10 03"}));
  ExpectApplied(4, 10);
}

TEST_F(ScreenSize, SilentBoardChangesNothing) {
  Board(-1);
  // A short wait makes the silent board's timeout quick; the host then gets status 80 and nothing
  // changes.
  form->Setup.CommWaitingTime = 200;
  Send(0x40, Hex("18 04 0A 01 F1"), 2);
  EXPECT_EQ(Data(), (std::vector<QByteArray>{Hex("03"), Hex("80")}));
  ExpectUnchanged();
}

TEST_F(ScreenSize, SizesOutOfBoundsAreRefused) {
  // Refused in turn: zero rows, zero columns, 0xF1 rows, and 0xF1 columns.
  for (const char* data :
       {"18 00 0A 01 F1", "18 04 00 01 F1", "18 F1 0A 01 F1", "18 04 F1 00 00"}) {
    SCOPED_TRACE(data);
    Send(0x40, Hex(data));
    EXPECT_EQ(Data(), (std::vector<QByteArray>{Hex("03"), Hex("80")}));
    ExpectUnchanged();
  }
  // A refused 0x4A gets only the generic reply, with the refusal noted in the log.
  Send(0x4A, Hex("00 0A 02"));
  EXPECT_EQ(Data(), (std::vector<QByteArray>{Hex("03")}));
  ExpectUnchanged();
  EXPECT_NE(LogTexts(*form).back().find("refused"), std::string::npos);
}

TEST_F(ScreenSize, LayoutAppliesLocally) {
  // 0x4A gives rows, columns and program type; it gets only the generic reply and is applied
  // without any board.
  Send(0x4A, Hex("04 0A 02"));
  EXPECT_EQ(Data(), (std::vector<QByteArray>{Hex("03")}));
  ExpectApplied(4, 10);
  EXPECT_EQ(form->Setup.ProgramType, 2);
}

TEST_F(QueryAndScreen, BrightnessPeriodsGiveTheHourlyTable) {
  Clock::SetNowSource([] { return QDateTime(QDate(2026, 1, 5), QTime(14, 0)); });
  // Four levels (100, 80, 60, 40) and four BCD start hours (06, 10, 18, 22); hours before 06 and
  // from 22 on take the fourth level, and 14:00 falls in the 80 period.
  Send(0x44, Hex("64 50 3C 28 06 10 18 22 00 00 00 00 00"));
  EXPECT_EQ(Data(), (std::vector<QByteArray>{Hex("03"), Hex("00")}));
  std::array<uint8_t, 24> expected{};
  for (int h = 0; h < 24; ++h)
    expected[h] = h >= 6 && h < 10 ? 100 : h >= 10 && h < 18 ? 80 : h >= 18 && h < 22 ? 60 : 40;
  EXPECT_EQ(form->HourBright, expected);
  EXPECT_EQ(form->Setup.btTime2, "10");
  EXPECT_EQ(form->Setup.Bright3, 60);
  EXPECT_EQ(form->LastBright, 80);  // the hour's value went out at once

  // Equal start hours leave the first three periods empty, so every hour takes the fourth level.
  Send(0x44, Hex("64 50 3C 28 07 07 07 07 00 00 00 00 00"));
  for (uint8_t v : form->HourBright) EXPECT_EQ(v, 40);
}

TEST_F(QueryAndScreen, BadBrightnessHoursChangeNothing) {
  form->HourBright.fill(7);
  // Hour 0x24 is past 23 and 0x1A is no BCD digit pair; either refuses the whole request with 80
  // and leaves the table and Bright1 as they were.
  for (const char* bad : {"64 50 3C 28 24 10 18 22 00", "64 50 3C 28 06 1A 18 22 00"}) {
    SCOPED_TRACE(bad);
    Send(0x44, Hex(bad));
    EXPECT_EQ(Data(), (std::vector<QByteArray>{Hex("03"), Hex("80")}));
    EXPECT_EQ(form->Setup.Bright1, 0);
    EXPECT_EQ(form->HourBright[0], 7);
  }
}

TEST_F(QueryAndScreen, BrightnessFramesToTheBoardAndAtTheNextHour) {
  Board(5);
  QDateTime now(QDate(2026, 1, 5), QTime(14, 30));
  Clock::SetNowSource([&now] { return now; });
  // Manual: mode 0, then the brightness of the hour (80 % of 63 = 50 = 0x32).
  Send(0x44, Hex("64 50 3C 28 06 10 18 22 00 64 64 64 64"), 2);
  EXPECT_EQ(Data(), (std::vector<QByteArray>{Hex("03"), Hex("05")}));
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0], "10 02 00 00 02 17 00 10 03");
  EXPECT_EQ(frames[1], "10 02 00 00 02 14 32 10 03");
  // At 18:00 the hourly check sends 60 % (37 = 0x25).
  frames.clear();
  now = QDateTime(QDate(2026, 1, 5), QTime(18, 0));
  form->BrightTimerTimer();
  EXPECT_TRUE(BoardRequestsDone(*form));
  EXPECT_EQ(frames, (std::vector<std::string>{"10 02 00 00 02 14 25 10 03"}));

  // Automatic: mode 1, then the sensor and brightness ranges.
  frames.clear();
  Send(0x44, Hex("64 50 3C 28 06 10 18 22 01 32 32 32 32"), 2);
  EXPECT_EQ(frames, (std::vector<std::string>{"10 02 00 00 02 17 01 10 03",
                                              "10 02 00 00 05 18 7F 7F 1F 1F 10 03"}));
  EXPECT_EQ(form->Setup.BrightnessAuto, 1);
  EXPECT_FALSE(form->BrightTimer->isActive());
}

}  // namespace

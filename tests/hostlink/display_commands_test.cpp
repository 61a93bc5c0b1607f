// The display control commands through the receiver, with the board port closed (the board
// link's own exchanges are in board_control_link_test.cpp).
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextEdit>
#include <limits>

#include "hex_bytes.h"
#include "hostlink/frame_codec.h"
#include "hostlink/upload_frames.h"
#include "link_test_support.h"
#include "platform/clock.h"
#include "playback/fake_timer_device.h"
#include "playback/form_preview.h"
#include "temp_app_dir.h"
#include "ui/language.h"

namespace {

class DisplayCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    form->Setup.ComKind = LinkServerSocket;
    form->Setup.ModuleWidth = 4;
    form->Setup.ModuleHeight = 2;
    form->LayoutMainWindow();
    form->Language = FLanguage::BuiltIn(false);
    form->LinkWriteHook = [this](LinkKind, const QByteArray& bytes) { writes.push_back(bytes); };
    Clock::SetTickSource([this] { return tick += 5; });
    form->Setup.LastSchName = WriteBlankSchedule(dir, {"first", "second"});
  }
  void TearDown() override { CloseForm(form); }
  // Sends one request and waits until it is finished, also when it asks the board.
  void Send(uint8_t command, const QByteArray& data, bool crc = false) {
    const QByteArray frame =
        BuildLinkFrame(1, command, U8(data), static_cast<int>(data.size()), crc, false);
    writes.clear();
    form->ReceiveHostData(static_cast<int>(frame.size()), U8(frame));
    EXPECT_TRUE(BoardRequestsDone(*form));
  }
  // The data bytes of every frame written, in order.
  std::vector<std::string> Replies() const {
    std::vector<std::string> out;
    for (const QByteArray& w : writes) out.push_back(ToHex(host::ParseReply(w).data));
    return out;
  }
  std::string LastLog() const {
    const auto texts = LogTexts(*form);
    return texts.empty() ? std::string() : texts.back();
  }
  // The text colour of the last line that holds text.
  QColor LastLogColour() const {
    for (QTextBlock b = form->RichEditLog->document()->lastBlock(); b.isValid(); b = b.previous())
      if (!b.text().trimmed().isEmpty())
        return b.begin().fragment().charFormat().foreground().color();
    return {};
  }
  QColor PanelPixel() const {
    const QImage image = form->pnPreveiw->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  }

  FakeTimerDevice device;
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  std::vector<QByteArray> writes;
  int64_t tick = 0;
};

TEST_F(DisplayCommands, PowerWithTheBoardPortClosedFollowsTheHost) {
  // The weekly schedule says on all day.
  form->Setup.Day = 0;
  form->Setup.StartTime.Hour = form->Setup.EndTime.Hour = 0;
  form->Setup.StartTime.Minute = form->Setup.EndTime.Minute = 0;
  Send(0x41, Hex("01"));
  EXPECT_EQ(Replies(), (std::vector<std::string>{"03", "00"}));
  EXPECT_EQ(form->DisplayState, 0);  // 0 on
  EXPECT_EQ(form->DisplayRunning, 1);
  ASSERT_NE(form->Preview, nullptr);
  EXPECT_EQ(form->Preview->ContentText, "first");
  EXPECT_EQ(LastLog(), "Power On [OK]");

  Send(0x41, QByteArray());  // no data reads as 0: power off
  EXPECT_EQ(Replies(), (std::vector<std::string>{"03", "00"}));
  // DisplayState keeps the schedule's decision (on), so its next tick leaves the host's off.
  EXPECT_EQ(form->DisplayState, 0);
  EXPECT_EQ(form->DisplayRunning, 0);
  EXPECT_EQ(LastLog(), "Power Off [OK]");
}

TEST_F(DisplayCommands, StatusRepliesMirrorTheRequestsCrcAndAddress) {
  for (uint8_t command : {0x41, 0x42, 0x49, 0x4E, 0x69}) {
    SCOPED_TRACE(int(command));
    const uint8_t status = 0;
    for (bool crc : {false, true}) {
      Send(command, Hex("01"), crc);
      ASSERT_EQ(writes.size(), 2u);
      EXPECT_EQ(writes[1], BuildLinkFrame(1, command, &status, 1, crc, false));
    }
  }
}

TEST_F(DisplayCommands, ReadCdsWithoutTheBoardClaimsNothing) {
  Send(0x69, Hex("00"));
  EXPECT_EQ(Replies(), (std::vector<std::string>{"03", "00"}));
  EXPECT_EQ(LastLog(), "Read CDS Value [FAIL]");
  EXPECT_EQ(LastLogColour(), QColor(Qt::red));
}

TEST_F(DisplayCommands, FillColoursThePanelUntilTheNextCommand) {
  ASSERT_TRUE(PlayAsSet(*form));
  form->ScheduleIndex = 1;
  Send(0x42, Hex("02 55"));
  EXPECT_EQ(Replies(), (std::vector<std::string>{"03", "00"}));
  EXPECT_EQ(PanelPixel(), QColor(255, 0, 0));
  EXPECT_EQ(form->Preview, nullptr);  // the colour holds the screen from playing
  EXPECT_EQ(form->DisplayRunning, 0);
  EXPECT_EQ(form->Play.FillTestActive, 1);
  EXPECT_EQ(LastLog(), "Clear Display");

  Send(0x42, Hex("08 00"));
  EXPECT_EQ(Replies(), (std::vector<std::string>{"03", "00"}));
  EXPECT_EQ(PanelPixel(), QColor(31, 31, 63));
  Send(0x41, Hex("00"));  // power (off: no renderer over the panel) leaves the test on screen
  EXPECT_EQ(PanelPixel(), QColor(31, 31, 63));
  EXPECT_EQ(form->Play.FillTestActive, 0);
  Send(0x42, Hex("00 00 00 FF"));
  EXPECT_EQ(PanelPixel(), QColor(0, 0, 255));

  form->ScheduleIndex = 1;
  Send(0x49, Hex("01 02 03 04 05 06 07"));  // any other command ends it
  EXPECT_EQ(PanelPixel(), QColor(0, 0, 0));
  EXPECT_EQ(form->Play.FillTestActive, 0);
  EXPECT_EQ(form->ScheduleIndex, 0);
  EXPECT_EQ(form->DisplayRunning, 0) << "the power off said last stands";
  Send(0x45, Hex("01"));
  EXPECT_EQ(form->DisplayRunning, 1);
}

TEST_F(DisplayCommands, StopNeedsTheGuardWordOfTheSettings) {
  ASSERT_TRUE(PlayAsSet(*form));
  Send(0x3F, Hex("5A 45 42 4D"));
  EXPECT_EQ(form->DisplayRunning, 1);
  EXPECT_EQ(Replies(), (std::vector<std::string>{"03"}));
  Send(0x3F, Hex("5A 45 42 4C"));  // the default word
  EXPECT_EQ(form->DisplayRunning, 0);

  ASSERT_TRUE(PlayAsSet(*form));
  form->Control.StopGuardWord = "0102A0ff";
  Send(0x3F, Hex("5A 45 42 4C"));
  EXPECT_EQ(form->DisplayRunning, 1);
  form->Setup.FlagPacketLogView = 1;
  Send(0x3F, Hex("01 02 A0 FF"));
  EXPECT_EQ(form->DisplayRunning, 0);
  // The dump shows the frame with the word masked.
  EXPECT_NE(form->SentFrameText.find("Receive : 10 02 01 00 05 3F ** ** ** ** 10 03"),
            std::string::npos)
      << form->SentFrameText;
  EXPECT_EQ(form->RichEditLog->toPlainText().indexOf("A0 FF"), -1);
}

// A refused stop says why, in red and without the word; a host sending them again and again
// gets one line a minute with their count.
TEST_F(DisplayCommands, StopRefusedForItsWordIsLoggedOnceAMinute) {
  ASSERT_TRUE(PlayAsSet(*form));
  const size_t before = LogTexts(*form).size();
  Send(0x3F, Hex("5A 45 42 4D"));
  EXPECT_EQ(form->DisplayRunning, 1);
  EXPECT_EQ(LastLog(), "Stop refused: not the stop guard word (StopGuardWord)");
  EXPECT_EQ(LastLogColour(), QColor(Qt::red));
  EXPECT_EQ(LogTexts(*form).size(), before + 1);
  EXPECT_EQ(form->RichEditLog->toPlainText().indexOf("4D"), -1);

  Send(0x3F, Hex("00 00 00 00"));
  Send(0x3F, Hex("01 02 03 04"));
  EXPECT_EQ(LogTexts(*form).size(), before + 1);
  tick += 60000;
  Send(0x3F, Hex("5A 45 42 4D"));
  EXPECT_EQ(LastLog(), "Stop refused: not the stop guard word (StopGuardWord) (3 stops)");
  EXPECT_EQ(LogTexts(*form).size(), before + 2);
  EXPECT_EQ(form->DisplayRunning, 1);
  // Stops that stop coming have their count said once the minute is over all the same.
  Send(0x3F, Hex("00 00 00 00"));
  Send(0x3F, Hex("00 00 00 01"));
  tick += 60000;
  EXPECT_TRUE(PumpUntil([&] {
    return LastLog() ==
           "Stop refused: not the stop guard word (StopGuardWord), 2 more since the "
           "last line";
  }));
  EXPECT_EQ(LogTexts(*form).size(), before + 3);
}

TEST_F(DisplayCommands, DDayIsKeptOnlyWhenItIsADate) {
  Send(0x43, Hex("18 0C 19"));
  EXPECT_EQ(form->Setup.DDayYear, 2024);
  EXPECT_EQ(form->Setup.DDayMonth, 12);
  EXPECT_EQ(form->Setup.DDayDay, 25);
  EXPECT_EQ(LastLog(), "Setting D-Day [OK]");
  EXPECT_EQ(dir.read("zebl-display.ini").find("DDay"), std::string::npos);

  for (const char* bad : {"18 0D 01", "18 00 01", "17 02 1D", "18 04 1F", "18 01 00"}) {
    SCOPED_TRACE(bad);
    Send(0x43, Hex(bad));
    EXPECT_EQ(form->Setup.DDayMonth, 12);
    EXPECT_EQ(form->Setup.DDayDay, 25);
    EXPECT_EQ(LastLogColour(), QColor(Qt::red));
    EXPECT_NE(LastLog().find("is not a date [FAIL]"), std::string::npos) << LastLog();
  }
}

TEST_F(DisplayCommands, OnOffTimesRunTheDecisionOrChangeNothing) {
  Clock::SetNowSource([] { return QDateTime(QDate(2026, 12, 9), QTime(12, 0)); });  // Wednesday
  // The schedule has been looked at and decided off.
  form->DisplayState = 1;
  form->NoteScheduleLook(Clock::Now(), Clock::MillisecondTick());
  Send(0x46, Hex("00 08 30 22 00"));
  EXPECT_EQ(form->Setup.StartTime.Hour, 8);
  EXPECT_EQ(form->Setup.StartTime.Minute, 30);
  EXPECT_EQ(form->Setup.EndTime.Hour, 22);
  EXPECT_EQ(form->Setup.EndTime.Minute, 0);
  // Noon lies inside 8:30 to 22:00: the decision ran before the handler returned.
  EXPECT_EQ(form->DisplayState, 0);
  EXPECT_EQ(form->DisplayRunning, 1);

  for (const char* bad : {"04 24 00 22 00", "04 08 60 22 00", "04 08 30 1A 00", "04 08 30 22 F0"}) {
    SCOPED_TRACE(bad);
    Send(0x46, Hex(bad));
    EXPECT_EQ(form->Setup.Day, 0);
    EXPECT_EQ(form->Setup.StartTime.Hour, 8);
    EXPECT_EQ(form->Setup.EndTime.Minute, 0);
    EXPECT_EQ(form->DisplayState, 0);
    EXPECT_EQ(LastLogColour(), QColor(Qt::red));
  }
  // Wednesday off all day.
  Send(0x46, Hex("04 08 30 22 00"));
  EXPECT_EQ(form->Setup.Day, 4);
  EXPECT_EQ(form->DisplayState, 1);
  EXPECT_EQ(form->DisplayRunning, 0);
}

TEST_F(DisplayCommands, HostScreenControlHidesShowsAndSavesMainFormHide) {
  struct Case {
    uint8_t d0;
    bool hidden;
    const char* saved;
    const char* log;
  } cases[] = {{1, true, "MainFormHide=1\r\n", "ZEBL Display Screen Control [Hide]"},
               {0, false, "MainFormHide=0\r\n", "ZEBL Display Screen Control [Show]"},
               {1, true, "MainFormHide=1\r\n", "ZEBL Display Screen Control [Hide]"},
               {2, false, "MainFormHide=0\r\n", "ZEBL Display Screen Control [Show]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.d0));
    form->ScheduleIndex = 1;
    Send(0x8F, QByteArray(1, static_cast<char>(c.d0)));
    EXPECT_EQ(Replies(), (std::vector<std::string>{"03"}));
    EXPECT_EQ(form->isHidden(), c.hidden);
    EXPECT_EQ(form->DisplayRunning, c.hidden ? 0 : 1);
    if (!c.hidden) {
      EXPECT_EQ(form->ScheduleIndex, 0);
    }
    EXPECT_EQ(form->MainFormHide, c.hidden ? 1 : 0);
    EXPECT_NE(dir.read("zebl-display.ini").find(c.saved), std::string::npos);
    EXPECT_EQ(LastLog(), c.log);
  }
}

TEST_F(DisplayCommands, BoardScreenControlLeavesTheSettingsAlone) {
  form->MainFormHide = 0;
  const std::string hide = Bytes({0x10, 0x02, 0x00, 0x00, 0x02, 0x8F, 0x01, 0x10, 0x03});
  form->show();
  form->ReceiveBoardData(reinterpret_cast<const uint8_t*>(hide.data()), 9);
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_TRUE(form->isHidden());
  EXPECT_EQ(form->DisplayRunning, 0);
  EXPECT_EQ(LastLog(), "ZEBL Display Screen Control [Hide]");
  EXPECT_EQ(form->MainFormHide, 0);
  EXPECT_FALSE(QFile::exists(dir.file("zebl-display.ini")));

  const std::string show = Bytes({0x10, 0x02, 0x00, 0x00, 0x02, 0x8F, 0x00, 0x10, 0x03});
  form->ReceiveBoardData(reinterpret_cast<const uint8_t*>(show.data()), 9);
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_FALSE(form->isHidden());
  EXPECT_EQ(form->DisplayRunning, 1);
  EXPECT_EQ(LastLog(), "ZEBL Display Screen Control [Show]");
  EXPECT_FALSE(QFile::exists(dir.file("zebl-display.ini")));
  EXPECT_TRUE(writes.empty());  // nothing goes to the host
}

// Each bringing back of the window costs X round trips: a show word brings it back once, by
// its window part or else, the window set by a later word, by its playing part; the start it
// leads to brings it back no more.
TEST_F(DisplayCommands, AScreenShowBringsTheWindowBackOnce) {
  const auto word = [&](bool fromBoard, uint8_t d0) {
    if (fromBoard) {
      const std::string frame = Bytes({0x10, 0x02, 0x00, 0x00, 0x02, 0x8F, d0, 0x10, 0x03});
      form->ReceiveBoardData(reinterpret_cast<const uint8_t*>(frame.data()),
                             static_cast<int>(frame.size()));
      EXPECT_TRUE(PlaybackSettled(*form));
    } else {
      Send(0x8F, QByteArray(1, static_cast<char>(d0)));
    }
  };
  struct Case {
    const char* name;
    bool fromBoard;
    bool windowSetLater;  // a show placed after the word has set the window already
  } cases[] = {{"host, hidden window", false, false},
               {"host, window set by a later show", false, true},
               {"board, hidden window", true, false},
               {"board, window set by a later show", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->Play.windowPlaced = {};  // the row's hide sets the window whatever came before
    word(c.fromBoard, 1);
    ASSERT_TRUE(form->isHidden());
    ASSERT_EQ(form->DisplayRunning, 0);
    if (c.windowSetLater) {
      // As a show placed after the coming word leaves it, having landed while that word
      // waited: the window shown, its place past any word's.
      form->show();
      form->Play.windowPlaced = {std::numeric_limits<int64_t>::max(), 0};
    }
    const uint64_t before = form->WindowBringsBack;
    word(c.fromBoard, 0);
    EXPECT_FALSE(form->isHidden());
    EXPECT_EQ(form->DisplayRunning, 1);
    EXPECT_EQ(form->WindowBringsBack - before, 1u);
  }
}

// A start, a power on or a page shown at once plays, but the window a host hid stays hidden:
// only a show word brings it back.
TEST_F(DisplayCommands, APlayWordLeavesTheWindowAHostHidHidden) {
  struct Case {
    const char* name;
    uint8_t command;
    QByteArray data;
  } cases[] = {{"start", 0x45, Hex("01")}, {"power on", 0x41, Hex("01")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->show();
    Send(0x8F, QByteArray(1, '\x01'));
    ASSERT_TRUE(form->isHidden());
    const uint64_t before = form->WindowBringsBack;
    Send(c.command, c.data);
    ASSERT_TRUE(PlaybackSettled(*form));
    EXPECT_TRUE(form->Play.play);  // the word landed
    EXPECT_TRUE(form->isHidden());
    EXPECT_EQ(form->WindowBringsBack, before);
    EXPECT_EQ(form->MainFormHide, 1);
  }
}

}  // namespace

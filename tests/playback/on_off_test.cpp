// The weekly on/off control and the hourly brightness, on a set clock.
#include "playback/on_off.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstring>
#include <string>
#include <vector>

#include "hostlink/board_commands.h"
#include "hostlink/link_test_support.h"
#include "hostlink/loopback_host.h"
#include "platform/clock.h"
#include "platform/pty_pair.h"
#include "playback/fake_timer_device.h"
#include "playback/form_preview.h"
#include "temp_app_dir.h"

namespace {

// 14 December 2026 is a Monday; the days of that week follow.
QDateTime At(int day, int hour, int minute) {
  return QDateTime(QDate(2026, 12, day), QTime(hour, minute));
}

// The frame the display sends the board: address 0, no CRC, one data byte.
std::string BoardFrame(uint8_t command, uint8_t value) {
  return Bytes({0x10, 0x02, 0x00, 0x00, 0x02, command, value, 0x10, 0x03});
}

class OnOff : public ::testing::Test {
 protected:
  void SetUp() override {
    // A schedule file of two rows of a kind that shows nothing.
    _STItem rows[2]{};
    rows[0].FileType = rows[1].FileType = 150;
    std::strcpy(rows[0].ContentName, "first");
    std::strcpy(rows[1].ContentName, "second");
    dir.write("Data/Playlist/main.sch", std::string(reinterpret_cast<char*>(rows), sizeof rows));
    form->Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/main.sch"));
    form->Setup.StartTime.Hour = 8;
    form->Setup.EndTime.Hour = 20;
    form->Setup.CommWaitingTime = 1000;
  }
  void TearDown() override { CloseForm(form); }
  // Every frame written to any link, through the write seam.
  void RecordWrites() {
    form->LinkWriteHook = [this](LinkKind kind, const QByteArray& bytes) {
      writes.push_back({kind, bytes.toStdString()});
    };
  }

  // The clock each display reads from its start on, the first one's included: a display
  // started on the machine's clock would take the time of day the test runs at.
  bool UseTheTestsClock() {
    Clock::SetTickSource([this] { return tick += 10; });  // unanswered waits end at once
    Clock::SetNowSource([this] { return now; });
    return true;
  }

  FakeTimerDevice device;
  QDateTime now = At(14, 12, 0);
  int64_t tick = 0;
  bool testsClock = UseTheTestsClock();
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  std::vector<std::pair<LinkKind, std::string>> writes;
};

TEST(OnWindow, InsideIsZeroOutsideIsOne) {
  struct Case {
    int sh, sm, eh, em;
    int hour, minute;
    uint8_t outside;
  } cases[] = {
      // Within the day: the end minute is already off.
      {8, 0, 20, 0, 7, 59, 1},
      {8, 0, 20, 0, 8, 0, 0},
      {8, 0, 20, 0, 19, 59, 0},
      {8, 0, 20, 0, 20, 0, 1},
      {8, 0, 20, 0, 23, 0, 1},
      // Through midnight.
      {22, 30, 6, 15, 22, 29, 1},
      {22, 30, 6, 15, 22, 30, 0},
      {22, 30, 6, 15, 23, 10, 0},
      {22, 30, 6, 15, 3, 0, 0},
      {22, 30, 6, 15, 6, 14, 0},
      {22, 30, 6, 15, 6, 15, 1},
      {22, 30, 6, 15, 12, 0, 1},
      // Start equals end: on all day.
      {7, 0, 7, 0, 3, 0, 0},
      {7, 0, 7, 0, 7, 0, 0},
      // Within one hour.
      {7, 10, 7, 50, 7, 9, 1},
      {7, 10, 7, 50, 7, 10, 0},
      {7, 10, 7, 50, 7, 30, 0},
      {7, 10, 7, 50, 7, 50, 1},
      {7, 10, 7, 50, 7, 55, 1},
      {7, 10, 7, 50, 8, 30, 1},
      // From 07:50 round the clock to 07:10: off only between the two.
      {7, 50, 7, 10, 7, 9, 0},
      {7, 50, 7, 10, 7, 10, 1},
      {7, 50, 7, 10, 7, 30, 1},
      {7, 50, 7, 10, 7, 50, 0},
      {7, 50, 7, 10, 7, 55, 0},
      {7, 50, 7, 10, 9, 30, 0},
  };
  for (const Case& c : cases) {
    Clock::SetNowSource([&] { return At(14, c.hour, c.minute); });
    EXPECT_EQ(IsOutsideOnWindow(c.sh, c.eh, c.sm, c.em), c.outside)
        << c.sh << ":" << c.sm << "-" << c.eh << ":" << c.em << " at " << c.hour << ":" << c.minute;
  }
  Clock::SetNowSource({});
}

TEST(OnWindow, WeekdayCountsFromMonday) {
  for (int day = 14; day <= 20; ++day)
    EXPECT_EQ(WeekdayMondayFirst(QDate(2026, 12, day)), day - 13);
  EXPECT_EQ(WeekdayMondayFirst(QDate()), 1);
}

// When a change of the schedule's decision fell: at the first minute's start, after the last
// look, from which the decision is what it is now; now when no minute began since the look.
TEST(OnOffEdge, FallsAtTheMinuteFromWhichTheNewDecisionHolds) {
  // On from 08:00 to 20:00.
  const auto decides = [](const QDateTime& t) {
    return IsOutsideOnWindowAt(t.time(), 8, 20, 0, 0);
  };
  struct Case {
    const char* name;
    QDateTime checked, now, edge;
  };
  const QDateTime secs(QDate(2026, 12, 14), QTime(20, 0, 0, 150));
  for (const Case& c : std::vector<Case>{
           {"seen 0.15 s late", At(14, 19, 59).addMSecs(59'700), secs, At(14, 20, 0)},
           {"seen 3 minutes late", At(14, 19, 59).addSecs(30), At(14, 20, 3), At(14, 20, 0)},
           {"on edge seen late", At(14, 7, 59).addSecs(59), At(14, 8, 0).addSecs(1), At(14, 8, 0)},
           {"no minute since the look", At(14, 20, 0).addSecs(10), At(14, 20, 0).addSecs(20),
            At(14, 20, 0).addSecs(20)},
           {"clock went back", At(14, 21, 0), At(14, 20, 30), At(14, 20, 30)},
           {"never looked", QDateTime(), secs, secs},
       }) {
    EXPECT_EQ(ScheduleEdgeTime(c.checked, c.now, decides), c.edge) << c.name;
  }
}

TEST_F(OnOff, OffDaysWinOverTheWindow) {
  struct Case {
    uint8_t day;
    int date;
    int hour;
    uint8_t decision;
  } cases[] = {
      {0, 20, 12, 0},     // no off day: the window decides
      {0, 20, 21, 1},     //
      {64, 20, 12, 1},    // Sunday off
      {64, 19, 12, 0},    // Saturday is not
      {1, 14, 12, 1},     // Monday off
      {1, 15, 12, 0},     //
      {127, 17, 12, 1},   // every day off
      {0x3F, 20, 12, 0},  // every day but Sunday
  };
  form->MainFormHide = 1;  // decisions only: playback stays stopped
  for (const Case& c : cases) {
    form->Setup.Day = c.day;
    now = At(c.date, c.hour, 0);
    form->DisplayState = c.decision ^ 1;
    form->DisplayTimerTimer();
    EXPECT_EQ(form->DisplayState, c.decision) << int(c.day) << " on " << c.date << " at " << c.hour;
  }
}

TEST_F(OnOff, ChangeTellsTheOpenBoardAndStartsOrStopsPlayback) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ASSERT_EQ(form->OpenBoardLink(QStringToCp949(pty.SlavePath()), 6, 0, 0), 1);
  std::string received;
  // The board answers every frame with status 0.
  pty.OnData([&](const std::string& chunk) {
    received += chunk;
    pty.Write(BoardFrame(BoardPower, 0));
  });
  form->CrcEnabled = 1;  // a request with a CRC is being handled
  form->ScheduleCount = 7;
  form->ScheduleIndex = 5;

  // Off to on at 12:00: the board hears 0, and playback starts at the file's first row.
  form->DisplayState = 1;
  form->DisplayTimerTimer();
  ASSERT_TRUE(PumpUntil([&] { return received.size() >= 9; }));
  ASSERT_TRUE(BoardRequestsDone(*form));  // carried out once the board has answered
  EXPECT_EQ(received, BoardFrame(BoardPower, 0));
  EXPECT_EQ(form->CrcEnabled, 1);
  EXPECT_EQ(form->DisplayState, 0);
  EXPECT_TRUE(form->isVisible());
  ASSERT_NE(form->Preview, nullptr);
  EXPECT_EQ(form->ScheduleCount, 2);
  EXPECT_EQ(form->ScheduleIndex, 0);
  EXPECT_EQ(form->Preview->ContentText, "first");
  EXPECT_TRUE(form->DisplayTimer->isActive());

  // Still on a minute later: nothing is sent or restarted.
  received.clear();
  const TFormPreview* running = form->Preview;
  form->ScheduleIndex = 1;
  now = At(14, 12, 1);
  form->DisplayTimerTimer();
  QCoreApplication::processEvents();
  EXPECT_EQ(received, "");
  EXPECT_EQ(form->Preview, running);
  EXPECT_EQ(form->ScheduleIndex, 1);
  EXPECT_TRUE(form->DisplayTimer->isActive());

  // On to off at 20:00: the board hears 1 and playback stops; the window stays shown.
  now = At(14, 20, 0);
  form->DisplayTimerTimer();
  ASSERT_TRUE(PumpUntil([&] { return received.size() >= 9; }));
  ASSERT_TRUE(BoardRequestsDone(*form));
  EXPECT_EQ(received, BoardFrame(BoardPower, 1));
  EXPECT_EQ(form->DisplayState, 1);
  EXPECT_EQ(form->Preview, nullptr);
  EXPECT_EQ(form->DisplayRunning, 0);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->DisplayTimer->isActive());
}

// A host's start or stop that runs while the board is being told: the board got the decision
// and the display counts it as carried out, so the next tick neither tells the board again nor
// undoes the host's start or stop.
TEST_F(OnOff, AStartOrStopDuringTheBoardWaitStandsAndTheDecisionIsNotSentAgain) {
  struct Case {
    const char* name;
    uint8_t before;   // DisplayState before the tick
    int hour;         // 12: on, 20: off
    bool hostStarts;  // what the host does in the wait: start, else stop
  } cases[] = {{"OnWhileAHostStops", 1, 12, false}, {"OffWhileAHostStarts", 0, 20, true}};
  // The board's answer ends each request; a frame sent on the second tick would be answered,
  // and counted, before its request ends.
  form->Setup.CommWaitingTime = 1000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(form->OpenBoardLink(QStringToCp949(pty.SlavePath()), 6, 0, 0), 1);
    int powerFrames = 0;
    pty.OnData([&](const std::string& chunk) {
      ++powerFrames;
      // The host's command is handled while the decision waits for the board's answer.
      form->SayPlaybackWord(c.hostStarts, PlayWordFrom::Host, TFormMain::PlayBegin::AsSet,
                            Clock::MillisecondTick());
      pty.Write(BoardFrame(BoardPower, 0));
      (void)chunk;
    });
    form->SayPlaybackWord(!c.hostStarts, PlayWordFrom::Host, TFormMain::PlayBegin::AsSet,
                          Clock::MillisecondTick());
    form->DisplayState = c.before;
    now = At(14, c.hour, 0);
    form->DisplayTimerTimer();
    ASSERT_TRUE(BoardRequestsDone(*form));
    ASSERT_EQ(powerFrames, 1);
    EXPECT_EQ(form->DisplayState, c.before ? 0 : 1);
    EXPECT_EQ(form->DisplayRunning != 0, c.hostStarts);
    const TFormPreview* hostsRenderer = form->Preview;

    // A second later the schedule's decision is the same: nothing is sent or undone.
    now = At(14, c.hour, 0).addSecs(1);
    form->DisplayTimerTimer();
    EXPECT_TRUE(BoardRequestsDone(*form));
    EXPECT_EQ(powerFrames, 1);
    EXPECT_EQ(form->DisplayRunning != 0, c.hostStarts);
    EXPECT_EQ(form->Preview, hostsRenderer);
    form->CloseBoardLink();
  }
}

// A screen word placed before the on time that lands only after it (its bytes were read
// first, its frame carried out later): in their places the word came first, and the on time
// read the hide it saved, so the screen and the window are as that hide says.
TEST_F(OnOff, AScreenWordPlacedBeforeTheOnTimeThatLandsAfterItIsReadByIt) {
  struct Case {
    const char* name;
    uint8_t storedHide;  // MainFormHide before the on time
    bool hides;          // the word: hide, else show
  } cases[] = {{"HideWithNothingStored", 0, true}, {"ShowWithAHideStored", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != cases) {  // each case on a display of its own, as SetUp makes it
      CloseForm(form);  // which puts back the machine's clock
      UseTheTestsClock();
      form = dir.makeForm();
      form->Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/main.sch"));
      form->Setup.StartTime.Hour = 8;
      form->Setup.EndTime.Hour = 20;
      form->Setup.CommWaitingTime = 1000;
    }
    form->MainFormHide = c.storedHide;
    form->show();
    tick = 100000;
    form->DisplayState = 1;
    form->DisplayTimerTimer();  // on at 12:00; the board port is closed: carried out at once
    ASSERT_TRUE(PlaybackSettled(*form));
    ASSERT_EQ(form->isVisible(), c.storedHide == 0);
    ASSERT_EQ(form->Preview != nullptr, c.storedHide == 0);
    tick = 1000;  // the word's bytes are read at an earlier tick
    const QByteArray word = HostFrame(0x8F, QByteArray(1, c.hides ? '\x01' : '\x00'));
    form->ReceiveHostData(static_cast<int>(word.size()),
                          reinterpret_cast<const uint8_t*>(word.constData()));
    ASSERT_TRUE(PlaybackSettled(*form));
    EXPECT_EQ(form->MainFormHide, c.hides ? 1 : 0);
    EXPECT_EQ(form->isVisible(), !c.hides);
    EXPECT_EQ(form->Preview != nullptr, !c.hides);
    EXPECT_EQ(form->DisplayState, 0);
  }
}

// ... and one that saves the hide the on time read already changes nothing it set: a window a
// user minimised since stays minimised.
TEST_F(OnOff, AScreenWordPlacedBeforeTheOnTimeThatSavesTheSameHideLeavesItsWindow) {
  form->show();
  tick = 100000;
  form->DisplayState = 1;
  form->DisplayTimerTimer();  // on at 12:00, carried out at once
  ASSERT_TRUE(PlaybackSettled(*form));
  form->showMinimized();
  ASSERT_TRUE(form->isMinimized());
  tick = 1000;
  const QByteArray show = HostFrame(0x8F, QByteArray(1, '\x00'));
  form->ReceiveHostData(static_cast<int>(show.size()),
                        reinterpret_cast<const uint8_t*>(show.constData()));
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_TRUE(form->isMinimized());
  EXPECT_NE(form->Preview, nullptr);
}

// The off time that waited for a word placed before it, and then did not come because that
// word turned the schedule on all day, leaves nothing behind: the next day's off time takes a
// place of its own, after a start said just before it, and the screen goes dark.
TEST_F(OnOff, AnEdgeThatWaitedAndTurnedBackLeavesNoPlaceToALaterEdge) {
  now = At(14, 19, 59);
  form->DisplayState = 0;
  form->DisplayTimerTimer();  // looked at: on
  now = At(14, 20, 0);
  form->HostRxFramePlace = DecideWord(form->Play, Clock::MillisecondTick());
  form->DisplayTimerTimer();  // the off edge waits for the frame being handled
  ASSERT_TRUE(form->ScheduleDecisionHeld.has_value());
  ASSERT_EQ(form->DisplayState, 0);
  // The frame turns the schedule on all day: the decision is what stands again.
  form->Setup.StartTime.Hour = form->Setup.EndTime.Hour = 0;
  form->HostRxFramePlace = {};
  form->DisplayTimerTimer();
  ASSERT_EQ(form->DisplayState, 0);
  // The next day, the times are 08:00 to 20:00 again; a host starts just before 20:00.
  now = At(15, 12, 0);
  form->Setup.EndTime.Hour = 20;
  form->Setup.StartTime.Hour = 8;
  form->DisplayTimerTimer();
  now = At(15, 19, 59);
  form->DisplayTimerTimer();
  ASSERT_TRUE(PlayAsSet(*form));
  now = At(15, 20, 0);
  form->DisplayTimerTimer();
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_EQ(form->DisplayState, 1);
  EXPECT_EQ(form->DisplayRunning, 0);
}

// An edge that waits for a word placed before it keeps the place it took when it was first
// found: a host's start that lands meanwhile, said in the same millisecond after it was
// found, stands over it.
TEST_F(OnOff, AWaitingEdgeKeepsThePlaceItFirstTook) {
  Clock::SetTickSource([this] { return tick; });  // the millisecond stands still
  tick = 5000;
  now = At(14, 19, 59);
  form->DisplayState = 0;
  form->DisplayTimerTimer();
  now = At(14, 20, 0);
  form->HostRxFramePlace = DecideWord(form->Play, tick - 1);
  form->DisplayTimerTimer();
  ASSERT_TRUE(form->ScheduleDecisionHeld.has_value());
  ASSERT_TRUE(PlayAsSet(*form));
  form->HostRxFramePlace = {};
  form->DisplayTimerTimer();
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_EQ(form->DisplayState, 1);
  EXPECT_NE(form->DisplayRunning, 0);
}

TEST_F(OnOff, ClosedBoardPortIsNotTold) {
  RecordWrites();
  form->DisplayState = 1;
  form->DisplayTimerTimer();
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(form->DisplayState, 0);
  EXPECT_NE(form->Preview, nullptr);
}

TEST_F(OnOff, MainFormHideKeepsTheWindowHiddenAndPlaybackStopped) {
  form->MainFormHide = 1;
  form->show();
  ASSERT_TRUE(PlayAsSet(*form));
  form->DisplayState = 1;
  form->DisplayTimerTimer();
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_EQ(form->DisplayState, 0);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->Preview, nullptr);
  EXPECT_EQ(form->DisplayRunning, 0);
  EXPECT_TRUE(form->DisplayTimer->isActive());
}

TEST_F(OnOff, BrightnessAutoStopsTheTimerAndSendsNothing) {
  RecordWrites();
  form->Setup.BrightnessAuto = 1;
  form->HourBright.fill(50);
  form->BrightTimer->start(1000);
  form->BrightTimerTimer();
  EXPECT_FALSE(form->BrightTimer->isActive());
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(form->LastBright, 0);
}

TEST_F(OnOff, ChangedHourValueIsSentOnceInSixtyThirds) {
  // The value is taken as sent whether or not the board port is open; only an open port
  // carries it to the board.
  for (const bool portOpen : {true, false}) {
    SCOPED_TRACE(portOpen ? "board port open" : "board port closed");
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    if (portOpen) {
      ASSERT_EQ(form->OpenBoardLink(QStringToCp949(pty.SlavePath()), 6, 0, 0), 1);
    }
    RecordWrites();
    form->Setup.CommWaitingTime = 0;  // nobody answers
    form->CrcEnabled = 1;
    form->LastBright = 0;
    struct Case {
      int hour;
      uint8_t percent;
      int sent;  // -1: nothing
    } cases[] = {{9, 100, 63}, {10, 50, 31}, {11, 50, -1}, {12, 1, 0}, {13, 1, -1}};
    for (const Case& c : cases) {
      writes.clear();
      form->HourBright[static_cast<size_t>(c.hour)] = c.percent;
      now = At(14, c.hour, 30);
      form->BrightTimerTimer();
      EXPECT_TRUE(BoardRequestsDone(*form)) << c.hour;
      if (c.sent < 0 || !portOpen) {
        EXPECT_TRUE(writes.empty()) << c.hour;
      } else {
        ASSERT_EQ(writes.size(), 1u) << c.hour;
        EXPECT_EQ(writes[0].first, LinkComPort2);
        EXPECT_EQ(writes[0].second, BoardFrame(BoardBrightness, static_cast<uint8_t>(c.sent)));
      }
      EXPECT_EQ(form->LastBright, c.percent);
      EXPECT_EQ(form->CrcEnabled, 1);
      EXPECT_TRUE(form->BrightTimer->isActive());
    }
    form->CloseBoardLink();
  }
}

}  // namespace

// The decisions the display takes itself on the screen's power (the start-up's, a change of
// the weekly schedule's) each say in the log what they decided and the moment they acted on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostlink/link_test_support.h"
#include "hostlink/loopback_host.h"
#include "platform/clock.h"
#include "temp_app_dir.h"

namespace {

// 14 December 2026 is a Monday.
QDateTime OnDayAt(int day, int hour, int minute, int second = 0) {
  return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
}

std::vector<std::string> LinesWith(const TFormMain& form, const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : LogTexts(form)) {
    if (line.find(text) != std::string::npos) found.push_back(line);
  }
  return found;
}

class OnOffLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tick moves only where the test moves it, with the time of day.
    Clock::SetTickSource([this] { return tick; });
    Clock::SetNowSource([this] { return now; });
    form->Setup.LastSchName = WriteBlankSchedule(dir, {"first"});
    form->Setup.StartTime.Hour = 8;
    form->Setup.EndTime.Hour = 20;
  }
  void TearDown() override { CloseForm(form); }  // the clock's seams go back too
  // The clock moves on by `seconds`, tick and time of day alike.
  void Pass(int seconds) {
    now = now.addSecs(seconds);
    tick += seconds * 1000;
  }

  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  QDateTime now = OnDayAt(14, 19, 59, 30);
  int64_t tick = 5000000;
};

// Off at the evening edge and on at the morning's: one line each, naming the edge's time
// (the minute the decision changed), however late the timer noticed it.
TEST_F(OnOffLog, EachSwitchSaysOneLineWithTheTimeOfItsEdge) {
  form->DecideAtStartUp();
  ASSERT_TRUE(PlaybackSettled(*form));
  ASSERT_EQ(form->DisplayState, 0);
  Pass(50);  // 20:00:20: the edge fell at 20:00:00
  form->DisplayTimerTimer();
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_EQ(form->DisplayState, 1);
  EXPECT_EQ(LinesWith(*form, "Schedule: "),
            std::vector<std::string>{
                "Schedule: screen off at 2026-12-14 20:00:00 (on/off times 08:00-20:00)"});
  // Nothing changes a second later: no line.
  Pass(1);
  form->DisplayTimerTimer();
  EXPECT_EQ(LinesWith(*form, "Schedule: ").size(), 1u);

  now = OnDayAt(15, 7, 59, 58);
  tick += 12 * 3600 * 1000;
  form->DisplayTimerTimer();
  Pass(3);  // 08:00:01
  form->DisplayTimerTimer();
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_EQ(form->DisplayState, 0);
  EXPECT_EQ(LinesWith(*form, "Schedule: "),
            (std::vector<std::string>{
                "Schedule: screen off at 2026-12-14 20:00:00 (on/off times 08:00-20:00)",
                "Schedule: screen on at 2026-12-15 08:00:00 (on/off times 08:00-20:00)"}));
}

// On/off times a host sends after an edge fell and before the display looked: the edge is
// taken first, from the times it fell under, and said with them; then the new times' own.
TEST_F(OnOffLog, OnOffTimesSentAfterAnEdgeTheDisplayHasNotSeenComeAfterIt) {
  form->DecideAtStartUp();
  ASSERT_TRUE(PlaybackSettled(*form));
  ASSERT_EQ(form->DisplayState, 0);
  form->DisplayTimerTimer();  // looked at 19:59:30: on
  Pass(31);                   // 20:00:01, unlooked: the off edge fell a second ago
  // 10:00 to 23:00 every day, in the display's BCD.
  const QByteArray times = HostFrame(0x46, QByteArray("\x00\x10\x00\x23\x00", 5));
  form->ReceiveHostData(static_cast<int>(times.size()),
                        reinterpret_cast<const uint8_t*>(times.constData()));
  ASSERT_TRUE(PlaybackSettled(*form));
  form->DisplayTimerTimer();  // the look the edge's end asks for at once
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_EQ(LinesWith(*form, "Schedule: "),
            (std::vector<std::string>{
                "Schedule: screen off at 2026-12-14 20:00:00 (on/off times 08:00-20:00)",
                "Schedule: screen on at 2026-12-14 20:00:01 (on/off times 10:00-23:00)"}));
  EXPECT_EQ(form->DisplayState, 0);
  EXPECT_NE(form->DisplayRunning, 0);
}

// The start-up's decision is said once, with the moment it was taken and the days off.
TEST_F(OnOffLog, TheStartUpSaysItsDecision) {
  struct Case {
    const char* name;
    QDateTime at;
    uint8_t days;
    const char* line;
  } cases[] = {
      {"InsideTheTimes", OnDayAt(14, 12, 0, 5), 0,
       "Start-up: screen on at 2026-12-14 12:00:05 (on/off times 08:00-20:00), the window stays "
       "hidden (MainFormHide)"},
      {"OutsideTheTimes", OnDayAt(14, 21, 30), 0,
       "Start-up: screen off at 2026-12-14 21:30:00 (on/off times 08:00-20:00)"},
      {"OnADayOff", OnDayAt(20, 12, 0), 0x41,
       "Start-up: screen off at 2026-12-20 12:00:00 (on/off times 08:00-20:00, off on Mon Sun)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clock::SetTickSource([this] { return tick; });  // CloseForm set them back
    Clock::SetNowSource([this] { return now; });
    TempAppDir caseDir;
    auto caseForm = caseDir.makeForm();
    caseForm->Setup.StartTime.Hour = 8;
    caseForm->Setup.EndTime.Hour = 20;
    caseForm->Setup.Day = c.days;
    caseForm->MainFormHide = 1;  // the decision only
    now = c.at;
    caseForm->DecideAtStartUp();
    ASSERT_TRUE(PlaybackSettled(*caseForm));
    EXPECT_EQ(LinesWith(*caseForm, "Start-up: "), std::vector<std::string>{c.line});
    CloseForm(caseForm);
  }
}

}  // namespace

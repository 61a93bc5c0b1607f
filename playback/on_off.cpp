// The weekly on/off control and the hourly brightness of the display: two one-second timers
// of the main window.  Each handler stops its own timer while it works, since a relay waits
// for the board while window messages keep flowing.
#include "playback/on_off.h"

#include <QTime>
#include <QTimer>
#include <utility>

#include "core/form_main.h"
#include "hostlink/board_commands.h"
#include "platform/clock.h"
#include "platform/com_port.h"

namespace {

// The board's brightness scale runs from 0 to 63; HourBright holds percents.
constexpr int kBoardBrightnessMax = 63;

}  // namespace

int32_t WeekdayMondayFirst(const QDate& date) {
  // QDate counts 1 Monday to 7 Sunday already; 0 marks a date that is not valid.
  const int day = date.dayOfWeek();
  return day >= 1 && day <= 7 ? day : 1;
}

uint8_t IsOutsideOnWindow(int32_t sh, int32_t eh, int32_t sm, int32_t em) {
  const QTime now = Clock::Now().time();
  const int32_t h = now.isValid() ? now.hour() : 0;
  const int32_t m = now.isValid() ? now.minute() : 0;
  if (sh == eh) {
    if (sm == em) return 0;  // on all day
    if (sm < em) return h == sh && m >= sm && m < em ? 0 : 1;
    // On from sh:sm through midnight round to sh:em: off only inside that one hour's gap.
    return h == sh && m >= em && m < sm ? 1 : 0;
  }
  if (h == sh) return m >= sm ? 0 : 1;
  if (h == eh) return m < em ? 0 : 1;
  if (sh < eh) return h > sh && h < eh ? 0 : 1;
  return h > sh || h < eh ? 0 : 1;  // the window runs through midnight
}

uint8_t TFormMain::ScheduledDisplayState() const {
  const int32_t weekday = WeekdayMondayFirst(Clock::Now().date());
  if (Setup.Day & (1u << (weekday - 1))) return 1;
  return IsOutsideOnWindow(Setup.StartTime.Hour, Setup.EndTime.Hour, Setup.StartTime.Minute,
                           Setup.EndTime.Minute);
}

void TFormMain::DisplayTimerTimer() {
  DisplayTimer->stop();
  if (ClosingDown) return;
  // The board has the last decision and has not answered yet: the answer restarts the timer.
  if (PowerDecisionQueued) return;
  // DisplayState holds the schedule's last decision that was carried out (a host's power
  // command leaves it at the schedule's decision of its moment): only a change of the
  // schedule's own decision acts here.
  const uint8_t decision = ScheduledDisplayState();
  if (decision == DisplayState) {
    DisplayTimer->start(1000);
    return;
  }
  if (!ComPort2 || !ComPort2->IsOpen()) {
    CarryOutDisplayDecision(decision, DecideWord(Play));
    return;
  }
  // The board is told first, in its turn; an unanswered board changes nothing here.
  PowerDecisionQueued = true;
  BoardRequest request;
  request.command = BoardPower;
  request.data = QByteArray(1, static_cast<char>(decision));
  request.done = [this, decision, place = DecideWord(Play)](RelayOutcome, uint8_t) {
    PowerDecisionQueued = false;
    CarryOutDisplayDecision(decision, place);
  };
  QueueBoardRequest(std::move(request));
}

void TFormMain::CarryOutDisplayDecision(uint8_t decision, uint64_t place) {
  // The board has been told: the decision is carried out whatever happened meanwhile, or the
  // next tick would send it again and undo what a host did since.
  DisplayState = decision;
  const bool startUp = std::exchange(StartUpDecisionDue, false);
  if (place < Play.placed) {
    // A host said start or stop while the board was asked: that word is the latest and
    // stands; this decision's word is left out.
    DisplayTimer->start(1000);
    return;
  }
  // With MainFormHide the window stays hidden and nothing plays, on or off.
  if (MainFormHide)
    hide();
  else
    show();
  const bool play = decision == 0 && MainFormHide == 0;
  LandWord(Play, play, startUp ? PlayWordFrom::StartUp : PlayWordFrom::Schedule, place);
  ApplyPlayDecision(PlayBegin::FileFirstRow);
  if (play && !Play.firmwareHolds.empty()) {
    // Nothing lights the screen while firmware is being stored; its end starts playback.
    WriteLog("", "Playback starts once the firmware upload under way ends", kLogBlack);
  }
  DisplayTimer->start(1000);
}

void TFormMain::BrightTimerTimer() {
  BrightTimer->stop();
  if (ClosingDown) return;
  // The board follows its light sensor; the timer stays off until the setting changes.
  if (Setup.BrightnessAuto) return;
  const QTime now = Clock::Now().time();
  const int hour = now.isValid() ? now.hour() : 0;
  const uint8_t percent = HourBright[static_cast<size_t>(hour)];
  if (percent != LastBright) {
    LastBright = percent;
    // Sent whether or not the board port is open; the answer is not looked at.
    BoardRequest request;
    request.command = BoardBrightness;
    request.data = QByteArray(1, static_cast<char>(percent * kBoardBrightnessMax / 100));
    QueueBoardRequest(std::move(request));
  }
  BrightTimer->start(1000);
}

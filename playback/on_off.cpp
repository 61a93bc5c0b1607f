// The weekly on/off control and the hourly brightness of the display: two one-second timers
// of the main window.  Each handler stops its own timer while it works, since a relay waits
// for the board while window messages keep flowing.
#include "playback/on_off.h"

#include <QTime>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <utility>

#include "core/form_main.h"
#include "hostlink/board_commands.h"
#include "platform/clock.h"
#include "platform/com_port.h"

namespace {

// The board's brightness scale runs from 0 to 63; HourBright holds percents.
constexpr int kBoardBrightnessMax = 63;

// How often a decision held for the words placed before it looks whether they have landed,
// in ms.
constexpr int64_t kHeldDecisionLookMs = 20;

// One board wait, in ms: how long a request waits for the board's answer (or only pauses,
// with FlagReplyPacket).  A decision waits no longer than this for the words placed before it.
int64_t OneBoardWaitMs(const _STSetup& setup) {
  return std::max(setup.FlagReplyPacket == 1 ? setup.CommDelayTime : setup.CommWaitingTime,
                  int32_t{0});
}

// "08:00-20:00, off on Sat Sun": what the on/off decision was read from.
AnsiString OnOffTimesText(const _STSetup& setup) {
  AnsiString text = QStringToCp949(QString::asprintf("%02d:%02d-%02d:%02d", setup.StartTime.Hour,
                                                     setup.StartTime.Minute, setup.EndTime.Hour,
                                                     setup.EndTime.Minute));
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  AnsiString days;
  for (int i = 0; i < 7; ++i) {
    if (setup.Day & (1u << i)) days += AnsiString(" ") + kDays[i];
  }
  if (!days.empty()) text += ", off on" + days;
  return text;
}

// One line for each decision the display takes itself (the start-up's, a change of the
// schedule's): what it decided, at which moment (`at`, the time it acted on: the edge, or the
// command that changed the times), from which times (`times`, OnOffTimesText of the settings
// it read), and what it did about the window and playback.  Without it an operator sees the
// screen go dark with no word why.
void SayOnOffDecision(TFormMain& form, const char* who, uint8_t decision, const QDateTime& at,
                      const AnsiString& times, const AnsiString& what) {
  // A decision that comes while the program closes (its exit line may be written already)
  // changes nothing an operator will see: the exit line stays the log's last.
  if (form.ClosingDown) return;
  form.WriteLog("",
                AnsiString(who) + ": screen " + (decision == 0 ? "on" : "off") + " at " +
                    QStringToCp949(at.toString("yyyy-MM-dd hh:mm:ss")) + " (on/off times " + times +
                    ")" + what,
                kLogBlack);
}

// The local time of a decision's place (its tick, ms), to the nearest second: the log shows
// whole seconds, and an edge a few ms before the minute is that minute's.  A place never
// given ({0, 0}) is now.
QDateTime TimeOfPlace(const WordPlace& place) {
  const QDateTime now = Clock::Now();
  if (place.seq == 0) return now;
  const QDateTime at = now.addMSecs(place.at - Clock::MillisecondTick() + 500);
  return at.addMSecs(-at.time().msec());
}

// The tick (ms) of the schedule's edge to the decision it gives at `now` (tick `tick`), found
// since its last look: the timer may notice an edge up to a second after it fell (or later
// still while the display was busy).  Never before the last look, never after now.
int64_t EdgeTickSinceLastLook(const TFormMain& form, const QDateTime& now, int64_t tick) {
  const QDateTime edge = ScheduleEdgeTime(form.ScheduleLookedAt, now, [&form](const QDateTime& t) {
    return form.ScheduledDisplayStateAt(t);
  });
  return std::clamp<int64_t>(tick - edge.msecsTo(now), std::min(form.ScheduleLookedTick, tick),
                             tick);
}

}  // namespace

int32_t WeekdayMondayFirst(const QDate& date) {
  // QDate counts 1 Monday to 7 Sunday already; 0 marks a date that is not valid.
  const int day = date.dayOfWeek();
  return day >= 1 && day <= 7 ? day : 1;
}

uint8_t IsOutsideOnWindow(int32_t sh, int32_t eh, int32_t sm, int32_t em) {
  return IsOutsideOnWindowAt(Clock::Now().time(), sh, eh, sm, em);
}

uint8_t IsOutsideOnWindowAt(const QTime& now, int32_t sh, int32_t eh, int32_t sm, int32_t em) {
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

QDateTime ScheduleEdgeTime(const QDateTime& checked, const QDateTime& now,
                           const std::function<uint8_t(const QDateTime&)>& decides) {
  constexpr int kWeekMinutes = 7 * 24 * 60;
  QDateTime edge = now;
  edge.setTime(QTime(now.time().hour(), now.time().minute()));
  if (!checked.isValid() || !now.isValid() || edge <= checked) return now;
  const uint8_t decision = decides(now);
  for (int i = 0; i < kWeekMinutes; ++i) {
    const QDateTime before = edge.addSecs(-60);
    if (before <= checked || decides(before) != decision) break;
    edge = before;
  }
  return edge;
}

uint8_t TFormMain::ScheduledDisplayStateAt(const QDateTime& when) const {
  const int32_t weekday = WeekdayMondayFirst(when.date());
  if (Setup.Day & (1u << (weekday - 1))) return 1;
  return IsOutsideOnWindowAt(when.time(), Setup.StartTime.Hour, Setup.EndTime.Hour,
                             Setup.StartTime.Minute, Setup.EndTime.Minute);
}

void TFormMain::NoteScheduleLook(const QDateTime& now, int64_t tick) {
  ScheduleLookedAt = now;
  ScheduleLookedTick = tick;
}

void TFormMain::TellBoardPower(bool on, WordPlace place, std::function<void()> done) {
  if (!ComPort2 || !ComPort2->IsOpen()) {
    done();
    return;
  }
  // The board is told first, in its turn, the power that stands then: a power word placed
  // after this decision that has landed by then is what the board is to keep, and is told
  // again in the byte its board frame had (a host's own byte for a host's word), so the
  // board's last frame is the same whichever came first.
  PowerDecisionQueued = true;
  const PowerWord own{on, DisplayPowerByte(on)};
  BoardRequest request;
  request.command = BoardPower;
  request.data = QByteArray(1, static_cast<char>(own.byte));
  request.dataAtTurn = [this, own, place] {
    return QByteArray(1, static_cast<char>(PowerThatStands(Play, own, place).byte));
  };
  request.done = [this, done = std::move(done)](RelayOutcome, uint8_t) {
    PowerDecisionQueued = false;
    done();
  };
  QueueBoardRequest(std::move(request));
}

void TFormMain::RetellBoardPower() {
  if (!ComPort2 || !ComPort2->IsOpen()) return;
  BoardRequest request;
  request.command = BoardPower;
  // The power word that stands when its turn comes, in the byte it was said in.
  request.dataAtTurn = [this] { return QByteArray(1, static_cast<char>(Play.powerByte)); };
  request.data = request.dataAtTurn();
  QueueBoardRequest(std::move(request));
}

void TFormMain::ScheduleSettingsChanged(WordPlace place, uint8_t before, const QDateTime& now) {
  if (!ScheduleLookedAt.isValid()) {
    // Nothing has decided yet: DisplayState is no decision of the schedule's.  The start-up
    // will decide from the settings as they are then, so new settings that decide as the old
    // ones did change nothing; ones that decide otherwise are a change from what the old
    // ones said, placed at the command.  Going on with the former would count the schedule
    // as looked at, its decision `before`: an edge that passes before the start-up would
    // then be a change of the schedule's own, a word and a power frame of its own.
    if (ScheduledDisplayStateAt(now) == before) return;
    DisplayState = before;
  }
  // The change is the host's, at its command's place: whatever decision the new settings
  // give took effect then, not at the start of the minute they would have changed it in,
  // nor after the words its host wrote behind it while the look waited for the board.
  ScheduleSettingsChangedPlace = place;
  DisplayTimerTimer();
}

void TFormMain::DisplayTimerTimer() {
  DisplayTimer->stop();
  if (ClosingDown) return;
  // The board has the last decision and has not answered yet: the answer restarts the timer.
  if (PowerDecisionQueued) return;
  // A held change (an edge that waits for the words placed before it, or the change of the
  // times a host's new ones replaced) was decided from the settings as they stood at its
  // place: settings a host changed after it change nothing of it.  It is taken now, as it was
  // decided, and those settings are looked at once the board has it.
  if (ScheduleDecisionHeld && ScheduleSettingsChangedPlace &&
      ScheduleDecisionHeld->place < *ScheduleSettingsChangedPlace) {
    const HeldScheduleDecision held = *ScheduleDecisionHeld;
    TakeScheduleDecision(held.decision, held.place, Clock::Now(), Clock::MillisecondTick(),
                         held.times);
    return;
  }
  const QDateTime now = Clock::Now();
  const int64_t tick = Clock::MillisecondTick();
  const std::optional<ScheduleChange> change = ScheduleChangeDue(now, tick);
  if (!change) {
    ScheduleSettingsChangedPlace.reset();
    ScheduleDecisionHeld.reset();
    NoteScheduleLook(now, tick);
    DisplayTimer->start(1000);
    return;
  }
  const uint8_t decision = change->decision;
  const WordPlace place = change->place;
  // What the decision reads (the saved hide, the on/off times, the latest word) is what
  // stood at its place: a host word placed before it that is still held (behind its host's
  // board read, say) lands first, for one board wait at most since that place; the schedule
  // is not looked at meanwhile, so the same edge is found again.  Past that the decision
  // acts on time, and a word placed before it that lands later takes it again in their
  // places (SavedHideLanded; settings by the place above; a power word by the board's
  // retelling).
  const int64_t waitLeft = place.at + OneBoardWaitMs(Setup) - tick;
  if (waitLeft > 0 && WordHeldBefore(place)) {
    if (change->atTheEdge)
      ScheduleDecisionHeld = HeldScheduleDecision{decision, place, OnOffTimesText(Setup)};
    DisplayTimer->start(static_cast<int>(std::min(waitLeft, kHeldDecisionLookMs)));
    return;
  }
  ScheduleSettingsChangedPlace.reset();
  TakeScheduleDecision(decision, place, now, tick, OnOffTimesText(Setup));
}

void TFormMain::DecisionBeforeNewOnOffTimes() {
  // The change the times in force give now (an edge that fell since the last look, or an
  // earlier command's times not taken yet) is theirs: kept as held, so that the look the
  // new times ask for takes it first when it is placed before their command.  One placed
  // after it (found now, with nothing before it to place it) is let go by that look.
  if (const std::optional<ScheduleChange> change =
          ScheduleChangeDue(Clock::Now(), Clock::MillisecondTick()))
    ScheduleDecisionHeld =
        HeldScheduleDecision{change->decision, change->place, OnOffTimesText(Setup)};
}

std::optional<TFormMain::ScheduleChange> TFormMain::ScheduleChangeDue(const QDateTime& now,
                                                                      int64_t tick) {
  // DisplayState holds the schedule's own last decision, which no host's word changes: a
  // change of the schedule's decision acts once, at its edge, whatever was said meanwhile.
  const uint8_t decision = ScheduledDisplayStateAt(now);
  if (decision == DisplayState) return std::nullopt;
  // The change takes its place among the words by when its edge fell: a host's word that came
  // after the edge stands over it.
  const int64_t edgeTick = EdgeTickSinceLastLook(*this, now, tick);
  // A change the settings brought came when the settings did, in their command's place; one
  // the clock brought under the new settings since the last look came at its edge, if that
  // is later.
  if (const std::optional<WordPlace> changed = ScheduleSettingsChangedPlace) {
    const bool clockChangedIt =
        ScheduleLookedAt.isValid() && ScheduledDisplayStateAt(ScheduleLookedAt) != decision;
    if (!clockChangedIt || edgeTick <= changed->at) {
      WordPlace place{std::min(changed->at, tick), changed->seq};
      // Settings placed before the schedule's last decision, which landed only after it was
      // taken: that decision read the settings before them.  In their places the settings
      // came first, so the decision they give is taken at that decision's place.
      if (ScheduleDecisionTaken && place < ScheduleDecisionTaken->place)
        place = ScheduleDecisionTaken->place;
      return ScheduleChange{decision, place, false};
    }
  }
  // The edge keeps the place it took when it was first found, however long it was held.
  if (ScheduleDecisionHeld && ScheduleDecisionHeld->decision == decision)
    return ScheduleChange{decision, ScheduleDecisionHeld->place, true};
  return ScheduleChange{decision, DecideWord(Play, edgeTick), true};
}

void TFormMain::TakeScheduleDecision(uint8_t decision, WordPlace place, const QDateTime& now,
                                     int64_t tick, const AnsiString& times) {
  ScheduleDecisionHeld.reset();
  NoteScheduleLook(now, tick);
  TellBoardPower(decision == 0, place, [this, decision, place, times] {
    CarryOutDisplayDecision(decision, place, times);
  });
}

void TFormMain::DecideAtStartUp() {
  // The schedule's decision of this moment is what stands before any word; it is not a word
  // of its own, so a host's word said since the launch, even one said before this decision
  // reaches the board, stands over it.  The board is told whichever it is, on or off.
  const QDateTime now = Clock::Now();
  const uint8_t decision = ScheduledDisplayStateAt(now);
  NoteScheduleLook(now, Clock::MillisecondTick());
  DisplayState = decision;
  SayOnOffDecision(
      *this, "Start-up", decision, now, OnOffTimesText(Setup),
      AnsiString(ComPort2 && ComPort2->IsOpen() ? ", told to the board" : "") +
          (decision == 0 && MainFormHide ? ", the window stays hidden (MainFormHide)" : ""));
  TellBoardPower(decision == 0, WordPlace{}, [this, decision] {
    Play.startUpPlays = decision == 0 && MainFormHide == 0;
    AskPlayDecision(PlayBegin::FileFirstRow);
    SayWhenFirmwareHolds();
    DisplayTimer->start(1000);
  });
}

void TFormMain::CarryOutDisplayDecision(uint8_t decision, WordPlace place,
                                        const AnsiString& times) {
  // The board has been told: the decision is carried out whatever happened meanwhile, or the
  // next tick would send it again and undo what a host did since.
  DisplayState = decision;
  ScheduleDecisionTaken = TakenScheduleDecision{decision, place, MainFormHide};
  // Settings that changed while the board was told are looked at once this is carried out.
  const int nextLookMs = ScheduleSettingsChangedPlace ? 0 : 1000;
  LandPowerWord(Play, PowerWord{decision == 0, DisplayPowerByte(decision == 0)}, place);
  // With MainFormHide the window stays hidden and nothing plays, on or off.
  const bool play = decision == 0 && MainFormHide == 0;
  const bool landed = LandWord(Play, play, PlayWordFrom::Schedule, place);
  SayOnOffDecision(*this, "Schedule", decision, TimeOfPlace(place), times,
                   !landed ? AnsiString(", a host's start or stop said after it stands")
                   : decision == 0 && MainFormHide
                       ? AnsiString(", the window stays hidden (MainFormHide)")
                       : AnsiString());
  if (!landed) {
    // A host said start or stop after the edge: that word is the latest and stands; this
    // decision's word is left out.
    DisplayTimer->start(nextLookMs);
    return;
  }
  // The window as the saved hide says, unless a hide or show placed after this decision has
  // set it already.
  if (LandPlace(Play.windowPlaced, place)) SetScheduleWindow(decision);
  AskPlayDecision(PlayBegin::FileFirstRow);
  SayWhenFirmwareHolds();
  DisplayTimer->start(nextLookMs);
}

void TFormMain::SetScheduleWindow(uint8_t decision) {
  if (MainFormHide)
    hide();
  else if (decision == 0)
    ShowMainWindow();  // the on time brings a minimised window back
  else
    show();
}

void TFormMain::SavedHideLanded(WordPlace place) {
  // The schedule's last decision was taken at a later place, while this word was still held
  // behind its host's board command: it read the saved hide as it stood before this word.
  // In their places this word came first, so what the decision set from the hide (the
  // screen and the window) is set again from this word's hide; a word placed after the
  // decision that set either keeps what it set.  The board's power reads no hide.
  if (!ScheduleDecisionTaken || !(place < ScheduleDecisionTaken->place)) return;
  TakenScheduleDecision& taken = *ScheduleDecisionTaken;
  if (taken.hide == MainFormHide) return;
  taken.hide = MainFormHide;
  const bool play = taken.decision == 0 && MainFormHide == 0;
  if (LandWord(Play, play, PlayWordFrom::Schedule, taken.place))
    AskPlayDecision(PlayBegin::FileFirstRow);
  if (LandPlace(Play.windowPlaced, taken.place)) SetScheduleWindow(taken.decision);
}

void TFormMain::SayWhenFirmwareHolds() {
  // Nothing lights the screen while firmware is being stored; its end starts playback.
  if (StandingWordPlays(Play) && !Play.firmwareHolds.empty())
    WriteLog("", "Playback starts once the firmware upload under way ends", kLogBlack);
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

// The host's display control commands: stop, power, fill screen, D-day, on/off times, and
// the commands that only pass bytes on to the controller board.  A relaying command answers
// twice: the receiver's generic reply, then the status reply with the board's byte.
#include <QDate>
#include <QPalette>
#include <cstdio>

#include "core/form_main.h"
#include "hostlink/board_commands.h"
#include "hostlink/display_control_logic.h"
#include "hostlink/input_log.h"
#include "platform/clock.h"

namespace {

AnsiString TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

AnsiString HexByte(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

}  // namespace

void TFormMain::CmdStopPlaybackHandler() {
  const GuardWord expected =
      ParseGuardWord(Control.StopGuardWord).value_or(*ParseGuardWord(kDefaultStopGuardWord));
  for (int i = 0; i < 4; ++i) {
    if (RequestByte(i) == expected[static_cast<size_t>(i)]) continue;
    // The word itself is not logged: the frame dumps hide it too.
    const uint64_t count = CountForLogOrWatch(*this, Control.StopRefusedLog);
    if (count > 0) {
      WriteLog("",
               "Stop refused: not the stop guard word (StopGuardWord)" +
                   (count > 1 ? " (" + std::to_string(count) + " stops)" : AnsiString()),
               kLogRed);
    }
    return;
  }
  LandPlaybackWord(false, PlayWordFrom::Host, PlayBegin::AsSet, HostFramePlace());
}

void TFormMain::CmdPowerHandler() {
  const uint8_t address = HostRx.FrameAddr, command = HostRx.FrameCmd;
  const uint8_t on = RequestByte(0);
  // The word takes its place among the others by when its frame came; it lands once the
  // board has it.
  const WordPlace place = HostFramePlace();
  RelayToBoard(BoardPower, &on, 1, true,
               [this, address, command, on, place](RelayOutcome outcome, uint8_t status) {
                 // An unanswered board leaves the display as it was: nothing changed, so nothing is
                 // claimed.  With the board port closed the display alone follows the host.
                 const bool acted = outcome != RelayOutcome::NoAnswer;
                 if (Setup.FlagPacketLogView == 0) {
                   const AnsiString text = QStringToCp949(
                       Language.Text("Message", on ? "LogMessage07" : "LogMessage09"));
                   if (acted)
                     WriteLog("", text, kLogBlack);
                   else
                     WriteLog("", FailureLogText(text), kLogRed);
                 }
                 SendStatusReply(address, command, status);
                 // A power word placed after this one reached the board first and stands: the
                 // board, whose last power frame may be this one (answered or not), is told it
                 // again.
                 if (place < Play.powerPlaced) RetellBoardPower();
                 if (!acted) {
                   // A fill test this command ended gives the screen back to what stands.
                   AskPlayDecision(PlayBegin::FirstRow);
                   return;
                 }
                 // The host's word holds until the weekly schedule's own decision next changes
                 // (DisplayState is the schedule's alone).  The board got the host's byte as it
                 // came.
                 LandPowerWord(Play, PowerWord{on != 0, on}, place);
                 LandPlaybackWord(on != 0, PlayWordFrom::Host, PlayBegin::FileFirstRow, place);
               });
}

void TFormMain::CmdFillScreenHandler() {
  const uint8_t address = HostRx.FrameAddr, command = HostRx.FrameCmd;
  const FillColour colour =
      FillScreenColour(RequestByte(0), RequestByte(1), RequestByte(2), RequestByte(3));
  const uint8_t code = BoardColourCode(colour);
  const RelayDone reply = [this, address, command](RelayOutcome, uint8_t status) {
    SendStatusReply(address, command, status);
  };
  // A command placed after this one (another host's, while this one waited behind its host's
  // own board command) has ended the test already: the screen stays as that command left it.
  // The board is still asked, and the host answered, as it asked.
  const WordPlace place = HostFramePlace();
  if (place < Play.commandPlaced || !LandPlace(Play.fillPlaced, place)) {
    RelayToBoard(BoardFillColor, &code, 1, false, reply);
    return;
  }
  if (pnPreveiw) {
    QPalette palette = pnPreveiw->palette();
    palette.setColor(QPalette::Window, QColor(colour.red, colour.green, colour.blue));
    pnPreveiw->setPalette(palette);
    pnPreveiw->update();
  }
  // The colour holds the screen from playing until the next command but power and fill ends
  // the test, also one that comes while the board is asked.
  Play.FillTestActive = true;
  AskPlayDecision(PlayBegin::FirstRow);
  if (Setup.FlagPacketLogView == 0)
    WriteLog("", QStringToCp949(Language.Text("Message", "Message10")), kLogBlack);
  RelayToBoard(BoardFillColor, &code, 1, false, reply);
}

void TFormMain::CmdDDayHandler() {
  const int year = RequestByte(0) + 2000, month = RequestByte(1), day = RequestByte(2);
  const bool logs = Setup.FlagPacketLogView == 0;
  if (!IsValidDDay(year, month, day)) {
    // The D-day clock field indexes month tables by this date: keep the last good one.
    if (logs) {
      WriteLog("",
               "D-Day " + std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day) +
                   " is not a date [FAIL]",
               kLogRed);
    }
    return;
  }
  Setup.DDayYear = year;
  Setup.DDayMonth = month;
  Setup.DDayDay = day;
  if (logs) WriteLog("", QStringToCp949(Language.Text("Message", "LogMessage41")), kLogBlack);
}

void TFormMain::CmdOnOffTimeHandler() {
  const uint8_t offDays = RequestByte(0);
  const auto times =
      DecodeOnOffTimes(RequestByte(1), RequestByte(2), RequestByte(3), RequestByte(4));
  if (!times) {
    // All or nothing: the settings keep their last good values.
    if (Setup.FlagPacketLogView == 0) {
      WriteLog("",
               "On/Off time " + HexByte(RequestByte(1)) + ":" + HexByte(RequestByte(2)) + " - " +
                   HexByte(RequestByte(3)) + ":" + HexByte(RequestByte(4)) +
                   " is not a time of day [FAIL]",
               kLogRed);
    }
    return;
  }
  // Another host's times placed after these (carried out while these waited behind their
  // host's board command) stand.
  const WordPlace place = HostFramePlace();
  if (!LandPlace(Play.onOffTimesPlaced, place)) return;
  // A change of the schedule's decision that the times in force give, not taken yet (an edge
  // that fell before this command, earlier times still waiting), is decided from them; these
  // times come after it.
  DecisionBeforeNewOnOffTimes();
  // What the settings decided a moment ago: before the start-up's decision that is what the
  // start-up would have decided.
  const QDateTime now = Clock::Now();
  const uint8_t before = ScheduledDisplayStateAt(now);
  Setup.Day = offDays;
  Setup.StartTime.Hour = static_cast<uint16_t>(times->startHour);
  Setup.StartTime.Minute = static_cast<uint16_t>(times->startMinute);
  Setup.EndTime.Hour = static_cast<uint16_t>(times->endHour);
  Setup.EndTime.Minute = static_cast<uint16_t>(times->endMinute);
  ScheduleSettingsChanged(place, before, now);
}

// The commands that pass bytes on to the board and answer with its status.
void TFormMain::CmdBoardParametersHandler() {
  uint8_t parameters[7];
  for (int i = 0; i < 7; ++i) parameters[i] = RequestByte(i);
  RelayToBoard(BoardParameters, parameters, 7, true, StatusReplyOf(HostRx));
}

void TFormMain::CmdBoardSwitchHandler() {
  const uint8_t on = RequestByte(0) != 0 || RequestByte(1) != 0 ? 1 : 0;
  RelayToBoard(BoardSwitch, &on, 1, true, StatusReplyOf(HostRx));
}

void TFormMain::CmdReadCdsHandler() {
  const uint8_t address = HostRx.FrameAddr, command = HostRx.FrameCmd;
  const uint8_t zero = 0;
  RelayToBoard(BoardReadCds, &zero, 1, true,
               [this, address, command](RelayOutcome outcome, uint8_t status) {
                 const bool answered = outcome == RelayOutcome::Answered;
                 if (answered) status = ScaleCdsReading(status);  // percent of the sensor's range
                 SendStatusReply(address, command, status);
                 if (Setup.FlagPacketLogView == 0) {
                   const AnsiString text = QStringToCp949(Language.Text("Message", "LogMessage29"));
                   if (answered)
                     WriteLog("", text, kLogBlack);
                   else
                     WriteLog("", FailureLogText(text), kLogRed);
                 }
               });
}

TFormMain::RelayDone TFormMain::StatusReplyOf(const _STRxFrame& request) {
  const uint8_t address = request.FrameAddr, command = request.FrameCmd;
  return [this, address, command](RelayOutcome, uint8_t status) {
    SendStatusReply(address, command, status);
  };
}

// The host's screen geometry and brightness commands.  Both screen commands leave one default
// schedule row and drop the message and environment pages laid out for the old size.
#include <QTime>
#include <QTimer>

#include "core/form_main.h"
#include "core/hour_bright.h"
#include "hostlink/board_commands.h"
#include "hostlink/frame_codec.h"
#include "hostlink/screen_logic.h"
#include "hostlink/screen_reset.h"
#include "platform/clock.h"
#include "platform/com_port.h"

namespace {

constexpr uint8_t kStatusNoAnswer = 0x80;
constexpr uint8_t kInfoExtendedType = 0xF1;  // d4 of the screen size: d3 is ZEBLType2

// Refused sizes change nothing; the red line says why.
bool AcceptSize(TFormMain& form, int rows, int columns) {
  const int limit = form.ScreenSideLimit;
  if (IsScreenSizeAccepted(rows, columns, limit)) return true;
  form.WriteLog("",
                "Screen size " + std::to_string(rows) + " x " + std::to_string(columns) +
                    " modules refused: 1 to " + std::to_string(limit) + " a side [FAIL]",
                kLogRed);
  return false;
}

void ApplyNewScreen(TFormMain& form) {
  form.LayoutMainWindow();
  ResetScheduleToDefault(form);
  PurgePageFiles(form);
}

}  // namespace

void TFormMain::CmdScreenSizeHandler() {
  const uint8_t address = HostRx.FrameAddr, command = HostRx.FrameCmd;
  const uint8_t colourType = RequestByte(0), rows = RequestByte(1), columns = RequestByte(2),
                typeValue = RequestByte(3), typeKind = RequestByte(4);
  if (Setup.FlagPacketLogView == 0)
    WriteLog("", QStringToCp949(Language.Text("Message", "LogMessage26")), kLogBlack);
  // The receiver sends no generic reply for this command; this one goes out in any case.
  const uint8_t received = StatusReceived;
  SendFrame(Setup.ComKind, address, command, 0, &received, 1);
  if (!AcceptSize(*this, rows, columns)) {
    SendStatusReply(address, command, kStatusNoAnswer);  // "not applied", as a silent board
    return;
  }
  const uint8_t size[2] = {columns, rows};
  RelayToBoard(BoardScreenSize, size, 2, true, [=, this](RelayOutcome outcome, uint8_t status) {
    SendStatusReply(address, command, status);
    if (outcome == RelayOutcome::NoAnswer) return;  // a silent board changes nothing
    Setup.ProgramType = colourType;
    ActiveProgramType = colourType;
    Setup.ModuleWidth = columns;
    Setup.ModuleHeight = rows;
    if (typeKind == kInfoExtendedType)
      Setup.ZEBLType2 = typeValue;
    else
      Setup.Direct = static_cast<decltype(Setup.Direct)>(typeValue);
    ApplyNewScreen(*this);
  });
}

void TFormMain::CmdScreenLayoutHandler() {
  const uint8_t rows = RequestByte(0), columns = RequestByte(1), colourType = RequestByte(2);
  if (!AcceptSize(*this, rows, columns)) return;
  Setup.ModuleHeight = rows;
  Setup.ModuleWidth = columns;
  Setup.ProgramType = colourType;
  ActiveProgramType = colourType;
  ApplyNewScreen(*this);
}

void TFormMain::CmdBrightnessHandler() {
  const uint8_t address = HostRx.FrameAddr, command = HostRx.FrameCmd;
  uint8_t d[13];
  for (int i = 0; i < 13; ++i) d[i] = RequestByte(i);
  const auto hours = DecodeBrightnessHours({d[4], d[5], d[6], d[7]});
  if (!hours) {
    // All or nothing: the periods, the table and the board stay as they were.
    WriteLog("", "Brightness hours are not hours of the day (packed BCD 00 to 23) [FAIL]", kLogRed);
    SendStatusReply(address, command, kStatusNoAnswer);
    return;
  }
  Setup.BrightnessAuto = d[8] != 0 ? 1 : 0;
  Setup.Bright1 = d[0];
  Setup.Bright2 = d[1];
  Setup.Bright3 = d[2];
  Setup.Bright4 = d[3];
  Setup.btTime1 = std::to_string((*hours)[0]);
  Setup.btTime2 = std::to_string((*hours)[1]);
  Setup.btTime3 = std::to_string((*hours)[2]);
  Setup.btTime4 = std::to_string((*hours)[3]);
  HourBright = BuildHourBright(Setup);

  const QTime now = Clock::Now().time();
  const int hour = now.isValid() ? now.hour() : 0;
  const std::array<uint8_t, 4> automatic = AutoBrightnessBytes(d[9], d[10], d[11], d[12]);
  const uint8_t manual = BoardBrightnessOf(HourBright[static_cast<size_t>(hour)]);
  // The mode first; once the board took it, the automatic levels or the hour's value.  The
  // host hears the last status.
  const RelayDone finish = [this, address, command](RelayOutcome, uint8_t status) {
    SendStatusReply(address, command, status);
    if (Setup.BrightnessAuto == 0)
      BrightTimerTimer();  // sends the hour's value when it changed, and keeps the timer going
    else
      BrightTimer->stop();
  };
  const uint8_t mode = d[8];
  RelayToBoard(BoardBrightnessMode, &mode, 1, true,
               [this, mode, automatic, manual, finish](RelayOutcome outcome, uint8_t status) {
                 if (outcome != RelayOutcome::Answered) {
                   finish(outcome, status);
                 } else if (mode == 1) {
                   RelayToBoard(BoardAutoBrightness, automatic.data(), 4, true, finish);
                 } else {
                   RelayToBoard(BoardBrightness, &manual, 1, true, finish);
                 }
               });
}

// The host's start and stop of playback (command 'E'): no board frame, generic reply only.
#include "core/form_main.h"

void TFormMain::CmdStartDisplayHandler() {
  const uint8_t mode = RequestByte(0);
  const bool start = mode != 0 && mode != 2;
  if (start) {
    // Restart from the first row of the schedule file as it is now.
    if (ShowPreview()) SetDisplayRunning(false);
    LoadSchedule(Setup.LastSchName);  // a missing file leaves the table as it is
    ScheduleIndex = 0;
    SetDisplayRunning(true);
  } else {
    SetDisplayRunning(false);
  }
  if (Setup.FlagPacketLogView == 0) {
    WriteLog("", QStringToCp949(Language.Text("Message", start ? "LogMessage46" : "LogMessage47")),
             kLogBlack);
  }
}

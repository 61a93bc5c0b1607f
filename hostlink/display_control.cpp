// The host's start and stop of playback (command 'E'): no board frame, generic reply only.
#include "core/form_main.h"

void TFormMain::CmdStartDisplayHandler() {
  const uint8_t mode = RequestByte(0);
  const bool start = mode != 0 && mode != 2;
  // A start begins again from row 0 of the schedule file as it is now.
  LandPlaybackWord(start, PlayWordFrom::Host, PlayBegin::FileFirstRow, HostFramePlace());
  if (Setup.FlagPacketLogView == 0) {
    WriteLogOncePerPass(
        Control.StartStopLog,
        QStringToCp949(Language.Text("Message", start ? "LogMessage46" : "LogMessage47")),
        kLogBlack);
  }
}

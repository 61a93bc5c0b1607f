// Screen hide and show, command 0x8F: from the host, which also stores the choice in
// MainFormHide and saves the settings, and from the board, which acts on the screen only.
#include "core/form_main.h"

namespace {

const char* ScreenControlText(bool hide) {
  return hide ? "ZEBL Display Screen Control [Hide]" : "ZEBL Display Screen Control [Show]";
}

// d0 1 hides (playback stopped first); any other value shows the window and restarts
// playback from row 0 of the schedule file.  Either is the latest word on playing, placed at
// `at`, the tick (ms) its frame came.
void ScreenStep(TFormMain& form, bool hide, PlayWordFrom from, int64_t at) {
  if (hide) {
    form.SayPlaybackWord(false, from, TFormMain::PlayBegin::AsSet, at);
    form.hide();
    return;
  }
  form.ShowMainWindow();  // made topmost, as at every showing, and brought back
  form.SayPlaybackWord(true, from, TFormMain::PlayBegin::FileFirstRow, at);
}

void LogScreenControl(TFormMain& form, bool hide) {
  if (form.Setup.FlagPacketLogView != 0) return;
  form.SentFrameText = ScreenControlText(hide);
  form.WriteLogOncePerPass(form.Control.ScreenControlLog, form.SentFrameText, kLogBlack);
}

}  // namespace

void TFormMain::CmdScreenControlHandler() {
  const bool hide = RequestByte(0) == 1;
  ScreenStep(*this, hide, PlayWordFrom::Host, HostRxFrameCameAt);
  // Only a hide is remembered for the next start; every other byte is a show.
  MainFormHide = hide ? 1 : 0;
  QueueSettingsSave();
  LogScreenControl(*this, hide);
}

void TFormMain::BoardScreenControlFrame(uint8_t d0, int64_t cameAt) {
  const bool hide = d0 == 1;
  // Its own time, also when it is read inside a wait of a host frame's handler.
  ScreenStep(*this, hide, PlayWordFrom::Board, cameAt);
  LogScreenControl(*this, hide);
}

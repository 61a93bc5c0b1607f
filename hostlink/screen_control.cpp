// Screen hide and show, command 0x8F: from the host, which also stores the choice in
// MainFormHide and saves the settings, and from the board, which acts on the screen only.
#include "core/form_main.h"

namespace {

const char* ScreenControlText(bool hide) {
  return hide ? "ZEBL Display Screen Control [Hide]" : "ZEBL Display Screen Control [Show]";
}

// d0 1 hides (playback stopped first); any other value shows the window and restarts
// playback from row 0 of the schedule file.  Either is the latest word on playing, placed at
// `place`, and sets the window unless a hide or show placed after it has set it already.
void ScreenStep(TFormMain& form, bool hide, PlayWordFrom from, WordPlace place) {
  const bool setsWindow = LandPlace(form.Play.windowPlaced, place);
  if (hide) {
    form.LandPlaybackWord(false, from, TFormMain::PlayBegin::AsSet, place);
    if (setsWindow) form.hide();
    return;
  }
  // The word's playing part, as LandPlaybackWord lands it, with one bringing back of the
  // window for the whole word (each costs X round trips): its window part, made topmost as at
  // every showing, or else, the window set by a later word, what a landing start brings back.
  const bool landed = LandWord(form.Play, true, from, place);
  if (setsWindow)
    form.ShowMainWindow();
  else if (landed)
    form.BringWindowBack();
  form.AskPlayDecision(TFormMain::PlayBegin::FileFirstRow, landed);
}

void LogScreenControl(TFormMain& form, bool hide) {
  if (form.Setup.FlagPacketLogView != 0) return;
  form.SentFrameText = ScreenControlText(hide);
  form.WriteLogOncePerPass(form.Control.ScreenControlLog, form.SentFrameText, kLogBlack);
}

}  // namespace

void TFormMain::CmdScreenControlHandler() {
  const bool hide = RequestByte(0) == 1;
  const WordPlace place = HostFramePlace();
  ScreenStep(*this, hide, PlayWordFrom::Host, place);
  // Only a hide is remembered for the next start; every other byte is a show.  A host's
  // screen word placed after this one (while this one waited behind its host's board
  // command) has saved its own already.
  if (LandPlace(Play.savedHidePlaced, place)) {
    MainFormHide = hide ? 1 : 0;
    QueueSettingsSave();
    SavedHideLanded(place);
  }
  LogScreenControl(*this, hide);
}

void TFormMain::BoardScreenControlFrame(uint8_t d0, WordPlace place) {
  const bool hide = d0 == 1;
  // Its own place, also when it is read inside a wait of a host frame's handler.
  ScreenStep(*this, hide, PlayWordFrom::Board, place);
  LogScreenControl(*this, hide);
}

// The main window's side of playback: creating and releasing the renderer, handing it one
// schedule row at a time, stepping through the table and wrapping at its end.
#include <QHash>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <utility>

#include "core/form_main.h"
#include "platform/clock.h"
#include "platform/fspath.h"
#include "playback/display_messages.h"
#include "playback/form_preview.h"

namespace {

// Pause between two passes of the table, in ms.
constexpr int kPassPause = 50;
// Pause after a pass in which no item played, in ms: items that cannot be shown are tried
// again about once a second, not several times a second for as long as they are missing.
constexpr int kIdlePassPause = 1000;

// A renderer that is replaced may still have one of its handlers on the stack (the display
// cycle runs inside its timer handler).  It is stopped at once and released once control is
// back in the event loop, after that handler has returned.
void ReleasePreview(TFormPreview* preview) {
  preview->Retire();
  preview->hide();
  preview->deleteLater();
}

// A checksum of the table's rows in use: whether the table changed since a pass.
size_t ScheduleSum(const _STItem* rows, int32_t count) {
  const int32_t n = std::clamp(count, 0, kScheduleRows);
  return qHashBits(rows, sizeof(_STItem) * static_cast<size_t>(n), static_cast<size_t>(n));
}

}  // namespace

intptr_t TFormMain::Dispatch(uint32_t message, intptr_t wParam, intptr_t lParam) {
  if (message == WM_PLAY_ITEM) {
    PlayCurrentItem(wParam, lParam);
  } else if (message == WM_ITEM_DONE) {
    AdvanceItem(lParam);
  }
  return 0;
}

bool TFormMain::ShowPreview() {
  if (!Preview) return false;
  Preview->setVisible(true);
  return true;
}

void TFormMain::StopForNewTable() {
  if (Preview) SetDisplayRunning(false);
  // Whatever was asked of a start before the change, the new table's own begin holds.
  PlayApplyBegin = PlayBegin::AsSet;
  PlayRestartDue = false;
  ScheduleTableSet = true;
}

namespace {

// How much of the table a start begins anew: the file's first row over the table's first row
// over the row as set.
int BeginStrength(PlayBegin begin) {
  switch (begin) {
    case PlayBegin::FileFirstRow:
      return 2;
    case PlayBegin::FirstRow:
      return 1;
    case PlayBegin::AsSet:
      break;
  }
  return 0;
}

void PrepareStart(TFormMain& form, PlayBegin begin) {
  // The first start since the launch plays the schedule file's table, whichever way it comes.
  if (begin == PlayBegin::FileFirstRow || !form.ScheduleTableSet) {
    form.LoadSchedule(form.Setup.LastSchName);  // a missing file leaves the table as it is
  }
  if (begin != PlayBegin::AsSet) form.ScheduleIndex = 0;
}

}  // namespace

void TFormMain::AskPlayDecision(PlayBegin begin, bool restart) {
  // The close stops playback itself; nothing starts on the way out.
  if (ClosingDown) return;
  if (BeginStrength(begin) > BeginStrength(PlayApplyBegin)) PlayApplyBegin = begin;
  PlayRestartDue = PlayRestartDue || restart;
  if (PlayApplyPosted) return;
  PlayApplyPosted = true;
  QMetaObject::invokeMethod(this, &TFormMain::CarryOutPlayDecision, Qt::QueuedConnection);
}

void TFormMain::CarryOutPlayDecision() {
  if (!PlayApplyPosted) return;
  PlayApplyPosted = false;
  const PlayBegin begin = std::exchange(PlayApplyBegin, PlayBegin::AsSet);
  const bool restart = std::exchange(PlayRestartDue, false);
  if (ClosingDown) return;
  const bool started = StartOrStopAsDecided(begin, restart);
  // What the uploads that ended before this pass did to playback is known now.
  const char* playback = started               ? "; playback restarts"
                         : DisplayRunning != 0 ? "; playback goes on"
                                               : "; playback stays stopped";
  for (const AnsiString& why : std::exchange(FirmwareAbandonsToSay, {}))
    WriteLog("", "Firmware upload abandoned: " + why + playback, kLogRed);
}

bool TFormMain::StartOrStopAsDecided(PlayBegin begin, bool restart) {
  if (!ShouldPlay(Play)) {
    if (DisplayRunning) SetDisplayRunning(false);
    return false;
  }
  if (DisplayRunning) {
    if (!restart) return false;
    // Made visible and stopped, then begun again from `begin`.
    ShowPreview();
    SetDisplayRunning(false);
  }
  PrepareStart(*this, begin);
  SetDisplayRunning(true);
  return true;
}

void TFormMain::SayPlaybackWord(bool play, PlayWordFrom from, PlayBegin begin, int64_t at) {
  LandPlaybackWord(play, from, begin, DecideWord(Play, at));
}

void TFormMain::LandPlaybackWord(bool play, PlayWordFrom from, PlayBegin begin, WordPlace place) {
  const bool landed = LandWord(Play, play, from, place);
  if (landed && play) BringWindowBack();
  AskPlayDecision(begin, landed && play);
}

void TFormMain::SetDisplayRunning(bool running) {
  ++PlaybackGeneration;
  if (running) {
    DisplayRunning = 1;
    // A start says again, once, what cannot be shown.
    PassPlayedSomething = false;
    PassesPlayNothing = false;
    if (Preview) {
      ReleasePreview(Preview);
      Preview = nullptr;
    }
    Preview = new TFormPreview(this, pnPreveiw);
    Preview->setGeometry(1, 1, Setup.ModuleWidth * 16 * Zoom + 6,
                         Setup.ModuleHeight * 16 * Zoom + 24);
    Preview->raise();
    Preview->show();
    Preview->repaint();
    RepeatNo = 1;
    RepeatCount = 1;
    Dispatch(WM_PLAY_ITEM, 1, 0);
    return;
  }
  DisplayRunning = 0;
  Dispatch(WM_PLAY_ITEM, 0, 0);
  pnPreveiw->raise();
  pnPreveiw->show();
  pnPreveiw->repaint();
  if (Preview) {
    if (FolderExists(Preview->TempFolder)) DeleteFolderTree(Preview->TempFolder);
    ReleasePreview(Preview);
    Preview = nullptr;
  }
}

void TFormMain::PlayCurrentItem(intptr_t wParam, intptr_t lParam) {
  if (!Preview) return;
  if (wParam != 0 && ScheduleCount <= 0) {
    // A table without rows has nothing to show, and the renderer stays empty until the next
    // play list or start.  Its zeroed first row would fail, end and be started again by the
    // next pass, a "No file found." line several times a second for as long as it lasts.
    if (!NothingToPlaySaid) WriteLog("", "Nothing to play: the play list has no rows", kLogBlack);
    NothingToPlaySaid = true;
    return;
  }
  if (wParam != 0) NothingToPlaySaid = false;
  // A stop reloads the row too: its FileType chooses the loader that tears the item down.
  const int32_t row = ScheduleIndex >= 0 && ScheduleIndex < kScheduleRows ? ScheduleIndex : 0;
  Preview->SetItemRecord(Schedule[row]);
  Preview->StartItem(wParam != 0, false, static_cast<int32_t>(lParam));
}

bool TFormMain::ItemLinesHeld() {
  if (PassesPlayNothing && ScheduleSum(Schedule.get(), ScheduleCount) != IdleScheduleSum)
    PassesPlayNothing = false;
  return PassesPlayNothing;
}

void TFormMain::AdvanceItem(intptr_t /*lParam*/) {
  if (!DisplayRunning) return;
  if (Preview && !Preview->ItemFailed) {
    PassPlayedSomething = true;
    PassesPlayNothing = false;
  }
  Dispatch(WM_PLAY_ITEM, 0, 0);
  if (ScheduleIndex + 1 < ScheduleCount) {
    ScheduleIndex += 1;
    RepeatNo = 1;
    RepeatCount = 1;
    if (Schedule[ScheduleIndex].FileType == FileType::Environment) OneShotPending = 1;
  } else if (ScheduleIndex >= 0 && ScheduleIndex < kScheduleRows &&
             Schedule[ScheduleIndex].FileType == FileType::Environment) {
    // The pass ended on an environment page: back to the regular schedule, which plays on.
    StopForNewTable();
    LoadSchedule(Setup.LastSchName);
    ScheduleIndex = 0;
    SetDisplayRunning(true);
    return;
  } else {
    // The pause between passes runs in the event loop, not here: this handler returns to the
    // renderer's timer at once, and a start or stop handled in the pause leaves this pass's
    // restart undone (the first item would start a second time, or on a stopped display).
    if (!PassPauseTimer) {
      PassPauseTimer = new QTimer(this);
      PassPauseTimer->setObjectName("PassPauseTimer");
      PassPauseTimer->setSingleShot(true);
      connect(PassPauseTimer, &QTimer::timeout, this, [this] { StartNextPass(); });
    }
    // A pass that played nothing: its lines were said, the next ones are held back and the
    // next pass does not start at once.
    const bool idle = !PassPlayedSomething;
    PassPlayedSomething = false;
    if (idle && !ItemLinesHeld()) {
      PassesPlayNothing = true;
      IdleScheduleSum = ScheduleSum(Schedule.get(), ScheduleCount);
    }
    PassPauseGeneration = PlaybackGeneration;
    PassPauseTimer->start(idle ? kIdlePassPause : kPassPause);
    return;
  }
  Dispatch(WM_PLAY_ITEM, 1, 1);
}

void TFormMain::StartNextPass() {
  // A start or stop handled in the pause whose decision is still posted goes first (on a
  // loaded machine the pause's timer can come before it): a restart or a stop it carries out
  // leaves this pass's restart undone, so the first item does not start twice.
  if (PlayApplyPosted) CarryOutPlayDecision();
  if (ClosingDown || PlaybackGeneration != PassPauseGeneration || !DisplayRunning) return;
  if (OneShotPending) {
    // Drop the environment pages shown in this pass; the other rows keep their order.
    int32_t kept = 0;
    const int32_t count = std::min(ScheduleCount, kScheduleRows);
    for (int32_t i = 0; i < count; ++i) {
      if (Schedule[i].FileType == FileType::Environment) continue;
      if (kept != i) std::memcpy(&Schedule[kept], &Schedule[i], sizeof(_STItem));
      ++kept;
    }
    for (int32_t i = kept; i < count; ++i) std::memset(&Schedule[i], 0, sizeof(_STItem));
    ScheduleCount = kept;
    OneShotPending = 0;
  }
  ScheduleIndex = 0;
  RepeatNo = 1;
  RepeatCount = 1;
  Dispatch(WM_PLAY_ITEM, 1, 1);
}

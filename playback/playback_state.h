#pragma once
// The playback subsystem's state: the schedule table and the position in it, the module
// buffer of the pixel formats, and the on/off and brightness control.  The main window
// inherits it, so the members keep their names.
#include <QDateTime>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/schedule_item.h"
#include "playback/play_decision.h"

class QTimer;
class TFormPreview;
struct TJpegDecoder;

// Where playback begins when it starts: row 0 of the schedule file named by LastSchName (a
// missing file leaves the table as it is), row 0 of the table as it is, or the row
// ScheduleIndex names.  Whatever the begin, the first start since the launch plays the
// schedule file's table (ScheduleTableSet).
enum class PlayBegin : uint8_t { FileFirstRow, FirstRow, AsSet };

struct PlaybackState {
  TFormPreview* Preview = nullptr;
  std::unique_ptr<_STItem[]> Schedule;  // kScheduleRows rows, zeroed
  // What plays: a renderer runs the table.  Set only by SetDisplayRunning, which
  // CarryOutPlayDecision calls when what should play (Play) differs.
  uint8_t DisplayRunning = 0;
  // Whether the screen should play: the latest word and the holds that stand.
  PlayDecision Play;
  // The place of the host frame being handled ({0, 0} while none is): the one stamped on its
  // bytes where they entered (the read, or the count of them waiting unread before it; see
  // HostLinkState::HostRxFrameRead), and given back while it is finished after the board's
  // answer.  Every word of the frame, and every effect of those words, takes this place.
  WordPlace HostRxFramePlace{};
  // The decision is to be applied from the event loop (AskPlayDecision posted it): where a
  // start begins (the most a request of this pass asked: the file's first row over the
  // table's over the row as set), and whether a word to play asked a playing screen to
  // begin again.  A change of the table (StopForNewTable) resets both.
  bool PlayApplyPosted = false;
  PlayBegin PlayApplyBegin = PlayBegin::AsSet;
  bool PlayRestartDue = false;
  // Why each firmware upload that ended early since the last pass ended: said by the pass,
  // with what it did to playback.
  std::vector<std::string> FirmwareAbandonsToSay;
  // The table holds the schedule file's rows or rows a host set since the launch: until then
  // a start loads the file, whatever its begin.
  bool ScheduleTableSet = false;
  // A command's save of the schedule waits for the end of the event-loop pass
  // (QueueScheduleSave, QueueScheduleRowUpdate), under the schedule file's name as the command
  // found it, with the rows the command made, taken when it was queued: a burst costs one
  // write, and whatever the table in memory becomes meanwhile (a page's own short table, the
  // background list, another file, hold times of the moment) is not written.  Whatever reads
  // that file first writes it (LoadSchedule).
  bool ScheduleSaveQueued = false;
  AnsiString ScheduleSaveQueuedPath;
  std::vector<_STItem> ScheduleSaveQueuedRows;
  // Counts every start and stop of playback: code that waited (the pause between passes)
  // sees whether a command started or stopped playback meanwhile, and then leaves it be.
  uint64_t PlaybackGeneration = 0;
  // Single shot, the pause between two passes of the table: the next pass starts from the
  // event loop when it runs out, unless playback was started or stopped since (the
  // PlaybackGeneration it was started at has moved on) or the program is closing.  Created
  // with the first pass that ends.
  QTimer* PassPauseTimer = nullptr;
  uint64_t PassPauseGeneration = 0;
  // Playback was started on a table with no rows: said once in the log, until an item plays.
  bool NothingToPlaySaid = false;
  // Why a message or environment page shows nothing or a part, each said (PageReasons in
  // playback/info_page_loader.cpp).
  std::set<std::string> PageReasonsSaid;
  // An item of the pass under way played (ended without failing).
  bool PassPlayedSomething = false;
  // The last whole pass played nothing: its items' lines were said once, and are held back
  // until an item plays, playback starts again or the table changes; each pass then waits
  // longer before the next.  IdleScheduleSum is the table's checksum when it began.
  bool PassesPlayNothing = false;
  size_t IdleScheduleSum = 0;
  int32_t ScheduleCount = 0;
  int32_t ScheduleIndex = 0;
  int32_t RepeatCount = 0;
  int32_t RepeatNo = 1;
  uint8_t OneShotPending = 0;  // an environment page was reached: drop it at the table's end
  int32_t ActiveProgramType = 0;
  // The weekly schedule's own last decision, carried out: 0 on, 1 off.  Only the schedule
  // (and the start-up's look at it) writes it; a host's word leaves it be, so the schedule's
  // next change acts once at its edge.
  uint8_t DisplayState = 0;
  // When the schedule was last looked at (its decision then was DisplayState): a change seen
  // later fell after it.  Local time and the millisecond tick.
  QDateTime ScheduleLookedAt;
  int64_t ScheduleLookedTick = 0;
  // A host changed the schedule's settings at this place (its frame's: the tick it came, ms,
  // and its order among the words of that millisecond) and the schedule has not been looked
  // at since: a change of decision it finds came then, not at its minute's start, nor when
  // the look gets to it.
  std::optional<WordPlace> ScheduleSettingsChangedPlace;
  // A change of the schedule's decision not taken yet: an edge found while a host word placed
  // before it was still held (TFormMain::WordHeldBefore), kept so that it is taken at its
  // place once the words before it have landed, or once one board wait has passed since that
  // place, whichever comes first; or the change the times in force gave when a host's new
  // times came (DecisionBeforeNewOnOffTimes), taken first if placed before them.  Cleared
  // whenever the decision is taken or the schedule's decision turns back to DisplayState: a
  // later edge takes a place of its own.
  struct HeldScheduleDecision {
    uint8_t decision = 0;
    WordPlace place{};
    // The on/off times it was decided from, as the log line names them ("08:00-20:00"):
    // times changed while it waits are not the ones it read.
    std::string times;
  };
  std::optional<HeldScheduleDecision> ScheduleDecisionHeld;
  // The schedule's last decision carried out (CarryOutDisplayDecision): 0 on, 1 off, its
  // place, and the saved hide (MainFormHide) it read.  A word placed before it that lands
  // later (it was held past the edge's wait) is taken in its place: the decision is taken
  // again with what that word changed (the saved hide, the on/off times).
  struct TakenScheduleDecision {
    uint8_t decision = 0;
    WordPlace place{};
    uint8_t hide = 0;
  };
  std::optional<TakenScheduleDecision> ScheduleDecisionTaken;
  std::array<uint8_t, 24> HourBright{};
  uint8_t LastBright = 0;
  std::unique_ptr<uint8_t[]> LedBuffer;
  int32_t LedBufferSize = 0;
  // Module buffer (LedBuffer): bytes actually allocated, which bounds every read of it.
  // Loaders that stage data for drawing use AllocateLedBuffer; only captures set LedBufferSize.
  size_t LedBufferAllocated = 0;
  uint8_t Zoom = 1;  // integer enlargement of every display pixel; always 1
  std::array<uint8_t, 57> FontInforData{};
  TJpegDecoder* JpegImage = nullptr;
};

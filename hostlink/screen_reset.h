#pragma once
// What a new screen geometry does to playback: the schedule falls back to one default row,
// and the message and environment pages, laid out for the old size, are dropped.
#include "core/schedule_item.h"

class TFormMain;

// The one row both screen commands leave: FileType 3, entry effect Test with no direction,
// speed 200, held one step of 500 ms; every other field zero.
_STItem DefaultScheduleRow();

// Playback stopped (when it runs), the table cleared to the default row, playback started
// from it when the screen plays (a stop or a hold that stands stays), and the table written
// to the file named by LastSchName (a failure is not reported).
void ResetScheduleToDefault(TFormMain& form);

// Deletes Sys/EnvData0..2.dat and Sys/MessageData<m><n>.dat (m 0 to 9, n 0 to 2) where they
// exist, and sets the display-control value of each of those page blocks to 0 in memory.
void PurgePageFiles(TFormMain& form);

#pragma once
// State of the display control and query commands that outlives one request.
#include "hostlink/display_control_logic.h"
#include "hostlink/flood_log.h"
#include "platform/cp949.h"

struct ControlState {
  // Setting StopGuardWord ([Main]): the four bytes, as eight hex digits, that the stop
  // command must carry.  Never shown in frame dumps.
  AnsiString StopGuardWord = kDefaultStopGuardWord;
  // Stops refused for their word: a host can send them at will, so they are logged once a
  // minute at most, with their count.
  FloodLog StopRefusedLog = NewFloodLog(0);
  // The lines of screen hide and show, and of start and stop: a burst of them costs a line or
  // two a pass.
  PassLog ScreenControlLog;
  PassLog StartStopLog;
};

// The weekly on/off control and the hourly brightness control of the display are not built
// yet.  Their two timer handlers stand here, empty, so that start-up and the timers have
// something to call; the real handlers replace these definitions.
#include "core/form_main.h"

// Not built yet: the weekly on/off decision.  It does nothing.  It never decides on or off,
// sends no power command to the board, never hides or shows the main window, and never
// starts or stops playback: in particular start-up does not start playback through it, so
// playback starts only when a host command starts it.  DisplayTimer keeps calling it every
// second.
void TFormMain::DisplayTimerTimer() {}

// Not built yet: the brightness of the hour.  It does nothing.  It never reads HourBright,
// sends no brightness to the board and leaves LastBright as it is.  It never starts
// BrightTimer, so start-up's direct call is the only one.
void TFormMain::BrightTimerTimer() {}

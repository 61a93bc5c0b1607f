// Stand-ins for routines of subsystems that are being built elsewhere.  Each does nothing
// but what start-up and shutdown need to go on; each is deleted (with its declaration in
// core/form_main.h) when the real routine lands.
#include "core/form_main.h"

// Replaced by the weekly on/off control of playback: the on/off decision.  Keeps the timer
// running as the real one does.
void TFormMain::DisplayTimerTimer() {}

// Replaced by the hourly brightness control of playback: sends the brightness of the hour.
void TFormMain::BrightTimerTimer() {}

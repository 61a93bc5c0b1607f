#pragma once
// What the host receiver asks of playback when a colour test ends: start the renderer again
// at the schedule's first row.
class TFormMain;

void RestartPlaybackAfterColourTest(TFormMain& form);

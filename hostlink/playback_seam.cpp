#include "hostlink/playback_seam.h"

#include "core/form_main.h"

// Starting the renderer belongs to playback; once SetDisplayRunning exists this becomes
// form.SetDisplayRunning(true).  Until then a finished colour test leaves playback stopped.
void RestartPlaybackAfterColourTest(TFormMain& /*form*/) {}

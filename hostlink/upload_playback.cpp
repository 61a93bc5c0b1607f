#include "hostlink/upload_playback.h"

#include "core/form_main.h"

// Starting and stopping the renderer belongs to playback.  Once SetDisplayRunning exists
// these become: the renderer (when there is one) made visible and SetDisplayRunning(false);
// and SetDisplayRunning(true).  Until then the schedule is reloaded and rewound by the caller
// and playback is left as it is.
void StopPlaybackForUpload(TFormMain& /*form*/) {}
void RestartPlaybackAfterUpload(TFormMain& /*form*/) {}

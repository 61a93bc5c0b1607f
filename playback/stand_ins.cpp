// Stand-ins for pieces of playback that are built with their own subsystems and replace these
// definitions: the video window (none can exist yet, so there is nothing to stop or destroy).

#include "core/form_main.h"
#include "playback/form_preview.h"

void TFormPreview::StopMovie() {}

void TFormPreview::DestroyMovie() {
  Movie = nullptr;
}

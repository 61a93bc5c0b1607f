#pragma once
// What a firmware upload asks of playback: stop while the upload runs, start again from the
// schedule's first row after its last block.
class TFormMain;

void StopPlaybackForUpload(TFormMain& form);
void RestartPlaybackAfterUpload(TFormMain& form);

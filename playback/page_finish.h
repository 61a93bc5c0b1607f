#pragma once
// Steps the renderer's loaders share; most serve the self-typeset pages (clock screens;
// measurement, message and environment pages).
#include <cstdint>

#include "platform/cp949.h"

class TFormMain;
class TFormPreview;

// Removes Sys/TempImage.bmp, the scratch file of the background composition of earlier
// versions, where one is left.
void RemoveCompositionScratch(const TFormMain& main);
// Deletes the page image with the bounce columns and the background data that go with it;
// with `freeLedBuffer` the module buffer too.  Nothing when there is no page image.
void ReleasePageImage(TFormPreview& r, bool freeLedBuffer);

// The item shows nothing and ends: PhaseEnd, DisplayTimer 100 ms and running.
void EndItemAfter100Ms(TFormPreview& r);
// Reduces the page image to the colours the screen can show: captured into the module buffer
// in the screen's colour mode (cols x rows modules of the page image's size) and drawn back.
void QuantisePageImage(TFormPreview& r);
// Copies the screen into SrcPImage for the push effect (DirType 11), Image1's size.
void KeepScreenForPush(TFormPreview& r);
// Draws the first effect step at once and starts the effect timer; the hold timer is armed
// with HoldTime x 500 ms (10 ms for 0) but not running.
void StartPageTimers(TFormPreview& r);
// A language text of section "Message", or its English default when the table has none.
AnsiString MessageText(const TFormPreview& r, const char* key, const char* englishDefault);

// The renderer window's visibility for the windows that may not reach the renderer itself.
#include "core/form_main.h"
#include "playback/form_preview.h"

void TFormMain::SetPreviewVisible(bool visible) {
  if (Preview) Preview->setVisible(visible);
}

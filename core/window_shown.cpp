// The main window reaches the screen even when the window manager lost the request to show
// it: a manager that was still starting when the window was shown may keep the map request
// until some other X event comes, and the display would stay blank for good.
#include <QTimer>
#include <QWindow>

#include "core/form_main.h"
#include "platform/window_mapping.h"

void TFormMain::CheckWindowShown() {
  const QWindow* window = windowHandle();
  // Hidden again (a host's hide), closing, or gone native: nothing is waiting to be shown.
  const WindowMapping mapping =
      ClosingDown || !isVisible() || !window ? WindowMapping::NotKnown : MappingOf(*window);
  if (mapping != WindowMapping::Unmapped) {
    // On the screen, or a platform that shows its windows itself (offscreen): done.
    ShowWatchTimer->stop();
    return;
  }
  if (!WindowNotShownSaid) {
    WindowNotShownSaid = true;
    WriteLog("",
             "The window manager has not shown the window yet: asking it again every second "
             "until it does",
             kLogBlack);
  }
  // The timer keeps running: asked again at every tick until the window is mapped.
  AskToMapAgain(*window);
}

// Start-up and shutdown of the main window.
#include <QCloseEvent>

#include "core/form_main.h"

void TFormMain::FormCreate() {
  LoadSettings();
  LayoutMainWindow();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  SaveSettings();
  event->accept();
}

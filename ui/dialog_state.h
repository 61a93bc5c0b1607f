#pragma once
// State of the popup menu, its keys and the dialogs it opens, kept by the main window.
#include <QString>
#include <functional>

class QFileDialog;
class TApplicationEvents;

struct DialogState {
  // Offers every key press of the program to the F3 to F6 handler.
  TApplicationEvents* ApplicationEvents1 = nullptr;
  // The main window's file dialogs, which the log window sets up before each use; made on
  // first use.
  QFileDialog* SaveDialog = nullptr;
  QFileDialog* OpenDialog = nullptr;
  // Test seam: when set, a file dialog is not shown; this gets it as it was set up and
  // returns the chosen file, empty for Cancel.
  std::function<QString(QFileDialog&)> FileDialogHook;
};

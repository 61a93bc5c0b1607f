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
  // Set by the first request to end the program (F6, the Exit item, SIGTERM); from then on no
  // dialog opens, and the close waits only for the open ones to unwind.
  bool ExitRequested = false;
  // A dialog item waits to run (its key or click is being delivered, or a wait is running).
  bool DialogQueued = false;
};

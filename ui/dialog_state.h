#pragma once
// State of the popup menu, its keys and the dialogs it opens, kept by the main window.
class QFileDialog;
class TApplicationEvents;

struct _STDialogState {
  // Offers every key press of the program to the F3 to F6 handler.
  TApplicationEvents* ApplicationEvents1 = nullptr;
  // The main window's file dialogs, which the log window sets up before each use; made on
  // first use.
  QFileDialog* SaveDialog = nullptr;
  QFileDialog* OpenDialog = nullptr;
};

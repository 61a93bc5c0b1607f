#pragma once
// The log window.  The log writer only needs its memo, which receives every entry while the
// window is open.
#include <QDialog>

class QTextEdit;

class TFormLog : public QDialog {
 public:
  using QDialog::QDialog;

  QTextEdit* RichEditLog = nullptr;  // the window's read-only log memo
  QTextEdit* LogMemo() const { return RichEditLog; }
};

#pragma once
// The communication-log window: today's log file, every new log line while it is open, Save
// Log and Open Log, and the two logging settings LogAutoSave and LogLife.  Log files are
// plain text in code page 949, each entry followed by an empty line, as the log writer
// appends them.
#include <QDialog>
#include <memory>

#include "platform/cp949.h"

namespace Ui {
class TFormLog;
}
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTextEdit;

class TFormLog : public QDialog {
  Q_OBJECT

 public:
  // Fills the window from the main window's settings and loads today's log file.
  explicit TFormLog(QWidget* owner = nullptr);
  ~TFormLog() override;

  QTextEdit* RichEditLog = nullptr;  // the window's read-only log view
  QCheckBox* CheckBoxAutoSave = nullptr;
  QLineEdit* EditLogLife = nullptr;
  QPushButton* btnLogSave = nullptr;
  QPushButton* btnLogOpen = nullptr;
  QPushButton* BitBtnOk = nullptr;
  // The view the log writer appends to while the window is open.
  QTextEdit* LogMemo() const { return RichEditLog; }

  void FormCreate();
  void btnLogSaveClick();
  void btnLogOpenClick();
  // Stores the two settings (LogLife -1 when the edit holds no number) and closes with OK.
  void BitBtnOkClick();
  // Takes LogLife from the edit when it lies in 1 to 365, else says so; nothing calls it.
  void CheckBoxAutoSaveClick();

  // AppDir + LogDir + "/" + today as "YYYYMMDD" + "_" + LogFileCnt + ".log".
  static AnsiString TodayLogFile();
  // The name with its extension replaced by ".log" (added when it has none).
  static QString WithLogExtension(const QString& path);
  // The view's lines as the log writer writes them, each followed by CR LF, replacing the file
  // whole; false, with a red log line and the old file kept, when it cannot be written.
  static bool SaveViewToFile(const QTextEdit* view, const QString& path);
  // Replaces the view's text by the file's; false (view unchanged) when it cannot be read.
  static bool LoadFileIntoView(QTextEdit* view, const QString& path);

 private:
  std::unique_ptr<Ui::TFormLog> ui_;
};

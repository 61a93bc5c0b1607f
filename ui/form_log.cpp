/*
 * Runs the communication-log window. On opening, it loads the two logging settings into its
 * checkbox and edit, has the main window purge the log folder, and makes sure today's log file
 * exists, creating it from the main window's log view when it is missing. It then shows that file
 * in its own view. Save Log writes the view's lines out in code page 949 with CR LF endings, and
 * Open Log replaces the view with another file's text. Both go through the main window's shared
 * file dialogs, whose answer a hook can supply instead. OK stores the settings in the main
 * window's Setup.
 */
#include "ui/form_log.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>

#include "core/form_main.h"
#include "platform/clock.h"
#include "platform/fspath.h"
#include "platform/whole_file.h"
#include "ui/dialog_support.h"
#include "ui/language_builtin.h"
#include "ui_form_log.h"

namespace {

const QStringList kLogFilters = {QStringLiteral("Log File (*.log)"),
                                 QStringLiteral("All Files (*.*)")};

// Texts come from the main window's loaded language, so they follow whichever language file was
// read; a key without a text gives an empty string.
QString Text(const char* section, const char* key) {
  return FormMain->Language.Text(QString::fromLatin1(section), QString::fromLatin1(key));
}

// The folder both file dialogs start in: the log folder under the program folder, passed through
// FsPath.
QString LogFolder() {
  return FsPath(FormMain->AppDir + WithSeparator(FormMain->LogDir));
}

// One Confirm button, black: the file of a Save Log or Open Log could not be used.
void FileErrorBox(const QString& message) {
  FormMain->ShowMessageBox("\r\n" + message + "\r\n",
                           FormMain->Language.Text("Message", "MessageButton04"), QString(),
                           QString(), static_cast<int32_t>(message.size()) / 2, 3, 1, kLogBlack);
}

// Asks before a Save Log replaces a file; true when the user agreed.
bool ConfirmReplace(const QString& path) {
  // The question is chosen here by the language setting, not read from the language file, so it
  // has no key there.
  const bool korean = UsesKoreanTexts(FormMain->Setup.Lang);
  const QString question = korean ? QStringLiteral("파일이 이미 있습니다. 바꾸시겠습니까?")
                                  : QStringLiteral("The file already exists. Replace it?");
  const QString name = QFileInfo(path).fileName();
  return FormMain->ShowMessageBox("\r\n" + name + "\r\n" + question + "\r\n",
                                  FormMain->Language.Text("Message", "MessageButton04"),
                                  FormMain->Language.Text("Message", "MessageButton03"), QString(),
                                  static_cast<int32_t>(question.size()), 4, 2, kLogBlack) == 6;
}

// Shows the file dialog modally; the chosen file, empty when the user cancelled.
QString RunFileDialog(QFileDialog* dialog) {
  // An installed hook answers in place of the dialog, and its result is returned as it is.
  // Otherwise a cancelled dialog or an empty selection gives an empty path, which both callers
  // treat as cancel.
  if (FormMain->Dialogs.FileDialogHook) return FormMain->Dialogs.FileDialogHook(*dialog);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().first();
}

}  // namespace

TFormLog::TFormLog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint |
                         Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TFormLog>()) {
  ui_->setupUi(this);
  // These public pointers refer to widgets that setupUi created as children of this dialog, so
  // they are valid only from here on and live as long as the dialog.
  RichEditLog = ui_->RichEditLog;
  CheckBoxAutoSave = ui_->CheckBoxAutoSave;
  EditLogLife = ui_->EditLogLife;
  btnLogSave = ui_->btnLogSave;
  btnLogOpen = ui_->btnLogOpen;
  BitBtnOk = ui_->BitBtnOk;
  // Three typed digits; a longer log life from the settings is shown, and kept by OK, whole.
  LimitTypedLength(EditLogLife, 3);

  setWindowTitle(Text("FormLog", "FormLogCaption"));
  CheckBoxAutoSave->setText(Text("FormLog", "FormLogcbAutoSave"));
  ui_->Label1->setText(Text("FormLog", "FormLogLabel1"));
  ui_->Label2->setText(Text("FormLog", "FormLogLabel2"));
  btnLogSave->setText(Text("FormLog", "FormLogBtnLogSave"));
  btnLogOpen->setText(Text("FormLog", "FormLogBtnLogOpen"));
  BitBtnOk->setText(Text("MainButton", "BtnCon"));

  connect(btnLogSave, &QPushButton::clicked, this, &TFormLog::btnLogSaveClick);
  connect(btnLogOpen, &QPushButton::clicked, this, &TFormLog::btnLogOpenClick);
  connect(BitBtnOk, &QPushButton::clicked, this, &TFormLog::BitBtnOkClick);
  // FormCreate runs after the texts are set and the buttons connected, so the window is filled
  // before anyone sees it.
  FormCreate();
}

TFormLog::~TFormLog() = default;

AnsiString TFormLog::TodayLogFile() {
  // The main window builds the name from today's date, formatted here as yyyyMMdd, so the same day
  // always maps to the same file.
  return FormMain->LogFileName(Clock::Now().date().toString("yyyyMMdd").toStdString());
}

QString TFormLog::WithLogExtension(const QString& path) {
  // Only a dot after the last slash starts an extension: "logs.d/run" has its dot in a folder name
  // and becomes "logs.d/run.log", while "dir/x.txt" becomes "dir/x.log".
  const qsizetype slash = path.lastIndexOf('/');
  const qsizetype dot = path.lastIndexOf('.');
  return (dot > slash ? path.left(dot) : path) + QStringLiteral(".log");
}

bool TFormLog::SaveViewToFile(const QTextEdit* view, const QString& path) {
  QByteArray bytes;
  const QTextDocument* doc = view->document();
  // An empty document still has one block, so without this check an empty view would write a lone
  // CR LF instead of an empty file.
  if (!doc->isEmpty()) {
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
      const AnsiString line = QStringToCp949(block.text());
      // Each block becomes one line plus CR LF, so a view whose last block is empty ends the file
      // with an extra CR LF, matching the log writer's blank line after each entry.
      bytes.append(line.data(), static_cast<qsizetype>(line.size()));
      bytes.append("\r\n");
    }
  }
  QString why;
  if (ReplaceFileWhole(path, bytes, why)) return true;
  // The file, if any, stays as it was.
  if (FormMain) {
    FormMain->WriteLog("", "Log Save [FAIL] " + QStringToCp949(path) + ": " + QStringToCp949(why),
                       kLogRed);
  }
  return false;
}

bool TFormLog::LoadFileIntoView(QTextEdit* view, const QString& path) {
  QFile file(path);
  // Failing to open or to read the file returns before setPlainText, so the view keeps its old
  // text.
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;
  QString text = Cp949ToQString(AnsiString(bytes.constData(), static_cast<size_t>(bytes.size())));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // The file's last line break ends the empty line of its last entry, which the view holds
  // as its last, empty line; new entries then follow as the log writer adds them.
  if (text.endsWith('\n')) text.chop(1);
  view->setPlainText(text);
  // Moving the cursor to the end scrolls the newest entry into view.
  view->moveCursor(QTextCursor::End);
  return true;
}

void TFormLog::FormCreate() {
  const _STSetup& s = FormMain->Setup;
  CheckBoxAutoSave->setChecked(s.LogAutoSave != 0);
  EditLogLife->setText(QString::number(s.LogLife));
  // The purge runs before today's file is looked up, so it acts on the folder as found.
  FormMain->PurgeOldLogs(FormMain->AppDir + WithSeparator(FormMain->LogDir));
  // Errors here leave the view as it is; the window opens in any case.
  const QString today = FsPath(TodayLogFile());
  // With no main log view, nothing is written, the load below fails, and the window simply opens
  // with an empty view.
  if (!QFileInfo::exists(today) && FormMain->RichEditLog) {
    SaveViewToFile(FormMain->RichEditLog, today);
  }
  LoadFileIntoView(RichEditLog, today);
}

void TFormLog::btnLogSaveClick() {
  QFileDialog* dialog = FormMain->SaveDialog();
  // The name is asked about below, once it has the extension under which it is written.
  dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(LogFolder());
  dialog->setNameFilters(kLogFilters);
  dialog->setDefaultSuffix(QString());
  dialog->setWindowTitle(QStringLiteral("Log File Save"));
  // Today's file name is offered as the default choice.
  dialog->selectFile(QFileInfo(FsPath(TodayLogFile())).fileName());
  const QString chosen = RunFileDialog(dialog);
  if (chosen.isEmpty()) return;
  // The dialog has already returned at this point, so the extension actually written comes from
  // WithLogExtension on the next line.
  dialog->setDefaultSuffix(QStringLiteral("log"));
  // For example, "notes" and "notes.txt" both become "notes.log", so the existence check and the
  // question below concern the file that will really be written.
  const QString path = WithLogExtension(chosen);
  // Declining the replace returns without touching the file.
  if (QFileInfo::exists(path) && !ConfirmReplace(path)) return;
  if (!SaveViewToFile(RichEditLog, path)) {
    FileErrorBox(QStringLiteral("Cannot create file \"%1\".").arg(path));
  }
}

void TFormLog::btnLogOpenClick() {
  QFileDialog* dialog = FormMain->OpenDialog();
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // ExistingFile mode lets only files that exist be chosen, so a failure below comes from opening
  // or reading the file, not from a missing name.
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setDirectory(LogFolder());
  dialog->setNameFilters(kLogFilters);
  dialog->setDefaultSuffix(QStringLiteral("log"));
  dialog->setWindowTitle(QStringLiteral("Log File Open"));
  dialog->selectFile(QFileInfo(FsPath(TodayLogFile())).fileName());
  const QString path = RunFileDialog(dialog);
  if (path.isEmpty()) return;
  if (!LoadFileIntoView(RichEditLog, path)) {
    FileErrorBox(QStringLiteral("Cannot open file \"%1\".").arg(path));
  }
}

void TFormLog::BitBtnOkClick() {
  FormMain->Setup.LogAutoSave = CheckBoxAutoSave->isChecked() ? 1 : 0;
  FormMain->Setup.LogLife = IntegerOr(EditLogLife->text(), -1);
  accept();
}

void TFormLog::CheckBoxAutoSaveClick() {
  const int32_t days = IntegerOr(EditLogLife->text(), -1);
  // Only 1 to 365 days are taken. For example, "400" fails, and so does an empty edit, which
  // IntegerOr reads as -1; both show the Message51 box and leave LogLife as it was.
  if (days >= 1 && days <= 365) {
    FormMain->Setup.LogLife = days;
    return;
  }
  const QString text = FormMain->Language.Text("Message", "Message51");
  FormMain->ShowMessageBox("\r\n" + text + "\r\n",
                           FormMain->Language.Text("Message", "MessageButton04"), QString(),
                           QString(), static_cast<int32_t>(text.size()) / 2, 3, 1, kLogBlack);
  // Focus returns to the edit with its text selected, so the user can type over the rejected value
  // at once.
  EditLogLife->setFocus();
  EditLogLife->selectAll();
}

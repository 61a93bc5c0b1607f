/*
 * Provides the number parsing, error boxes, serial-port list, serial-tool launch, dialog placement
 * and typed-length limit that the dialogs share. ParseInteger underlies IntegerOr and
 * IntegerOrErrorBox. The error boxes go through the main window's ShowMessageBox, with a Confirm
 * caption taken from its Language texts. The serial-port pieces all start from QSerialPortInfo or
 * the fixed tool path, and the pieces keep no state between calls.
 */
#include "ui/dialog_support.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QValidator>
#include <algorithm>
#include <limits>

#include "core/form_main.h"
#include "platform/shell_execute.h"

// The button setup and the launcher both read this one path, so an enabled button always points at
// the program that will be started.
const char kSerialPortTool[] = "/usr/bin/cutecom";

// Skips leading spaces only (a tab is refused), reads one sign, then digits into a 64-bit value.
// Holding up to INT32_MAX + 1 lets "-2147483648" pass, while "2147483648" is refused after the
// sign is applied. "", "-" and "12 " give nothing.
std::optional<int32_t> ParseInteger(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
    // Stopping here keeps a long run of digits from overflowing the 64-bit accumulator.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t IntegerOr(const QString& text, int32_t fallback) {
  return ParseInteger(text).value_or(fallback);
}

// isSpace also drops tabs and line ends, not only blanks.
QString TrimRight(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text[end - 1].isSpace()) --end;
  return text.left(end);
}

std::optional<int32_t> IntegerOrErrorBox(TFormMain& form, const QString& text) {
  const std::optional<int32_t> value = ParseInteger(text);
  if (!value) {
    const QString message = QStringLiteral("'%1' is not a valid integer value.").arg(text);
    // Passes half the message's length, rounded down: "'abc' is not a valid integer value." has 35
    // characters and gives 17.
    form.ShowMessageBox("\r\n" + message + "\r\n", form.Language.Text("Message", "MessageButton04"),
                        QString(), QString(), static_cast<int32_t>(message.size()) / 2, 3, 1,
                        kLogBlack);
  }
  return value;
}

void PortErrorBox(TFormMain& form, const QString& field, int32_t value, int32_t lowest,
                  int32_t highest) {
  const QString message = QStringLiteral("%1: '%2' is not a port from %3 to %4.")
                              .arg(field)
                              .arg(value)
                              .arg(lowest)
                              .arg(highest);
  form.ShowMessageBox("\r\n" + message + "\r\n", form.Language.Text("Message", "MessageButton04"),
                      QString(), QString(), static_cast<int32_t>(message.size()) / 2, 3, 1,
                      kLogBlack);
}

// This is plain string order, so the fallback sorts as COM1, COM10, COM2, and so on.
QStringList SerialPortList(const QStringList& found) {
  QStringList list = found;
  if (list.isEmpty()) {
    for (int n = 1; n <= 10; ++n) list << QStringLiteral("COM%1").arg(n);
  }
  std::sort(list.begin(), list.end());
  return list;
}

void RefreshComPortList(QComboBox* combo) {
  QStringList found;
  for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) found << port.portName();
  // clear() would also empty the edit text, so the text is saved first and put back, even when it
  // is not in the new list.
  const QString text = combo->currentText();
  combo->clear();
  combo->addItems(SerialPortList(found));
  combo->setEditText(text);
}

void SetUpSerialPortToolButton(QPushButton* button) {
  // Also false when the file does not exist.
  const bool installed = QFileInfo(QString::fromLatin1(kSerialPortTool)).isExecutable();
  button->setEnabled(installed);
  button->setToolTip(installed ? QString()
                               : QStringLiteral("%1 is not installed").arg(kSerialPortTool));
}

void StartSerialPortTool(TFormMain& form) {
  const QString tool = QString::fromLatin1(kSerialPortTool);
  const QString folder = QFileInfo(tool).path();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (StartDetachedProgram(tool, {}, folder)) return;
  }
  // The same box appears whatever made both starts fail.
  form.ShowMessageBox("\r\ndevmgmt.msc File Not Open.\r\n",
                      form.Language.Text("Message", "MessageButton04"), QString(), QString(), 14, 3,
                      1, kLogBlack);
}

void PlaceAtBottomCentre(QWidget* dialog) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // The width comes from the primary screen and the height from the whole virtual desktop: with a
  // 1920x1080 desktop and a 400x300 dialog, the dialog goes to (760, 780).
  const int left = (screen->geometry().width() - dialog->width()) / 2;
  const int top = screen->virtualGeometry().height() - dialog->height();
  dialog->move(left, top);
}

namespace {

// Refuses an edit by a person that leaves more than `maxChars` characters, so QLineEdit undoes
// the keystroke, paste or drop.  A text set by the program leaves the edit unmodified and
// passes whatever its length: QLineEdit undoes a refused edit only when the text before it
// passed, so a long text from the program must pass for the limit to hold after it.
class TypedLengthValidator : public QValidator {
 public:
  // Parented to the edit, so the validator is deleted with it.
  TypedLengthValidator(QLineEdit* edit, int maxChars)
      : QValidator(edit), edit_(edit), maxChars_(maxChars) {}
  State validate(QString& text, int&) const override {
    // The program's setText clears isModified, so "240" set by the program passes a limit of 2,
    // while a third typed character is refused.
    if (!edit_->isModified() || text.size() <= maxChars_) return Acceptable;
    return Invalid;
  }

 private:
  const QLineEdit* edit_;
  int maxChars_;
};

}  // namespace

void LimitTypedLength(QLineEdit* edit, int maxChars) {
  edit->setMaxLength(32767);  // QLineEdit's own limit: any text the program sets fits
  edit->setValidator(new TypedLengthValidator(edit, maxChars));
}

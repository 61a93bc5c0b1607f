#pragma once
// Pieces the three dialogs share: number conversion as the dialogs take numbers, the serial
// port list, the serial-port tool button, and the placement of a dialog.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;
class TFormMain;

// A decimal integer: leading blanks, an optional sign and at least one digit, nothing after
// (a trailing blank is refused); empty when the text holds none or leaves the 32-bit range.
std::optional<int32_t> ParseInteger(const QString& text);
// ParseInteger, or `fallback` when the text holds no integer.
int32_t IntegerOr(const QString& text, int32_t fallback);
// The text without its trailing blanks.
QString TrimRight(const QString& text);

// The integer of `text`, or, when it holds none, the error box for it (one Confirm button)
// and nothing; the caller then stops where it is.
std::optional<int32_t> IntegerOrErrorBox(TFormMain& form, const QString& text);

// The error box (one Confirm button) for a number outside `lowest` to `highest`, naming the
// field it was typed in.
void PortErrorBox(TFormMain& form, const QString& field, int32_t value, int32_t lowest,
                  int32_t highest);

// The port names found, sorted; "COM1" to "COM10", sorted the same way, when none is.
QStringList SerialPortList(const QStringList& found);
// Refills the combo's list with the serial ports of this machine; its text stays.
void RefreshComPortList(QComboBox* combo);

// The serial-port tool that stands in for the system's device manager: a graphical serial
// terminal that lists the machine's serial ports.  Only this fixed program is ever started;
// nothing of it comes from the settings.
extern const char kSerialPortTool[];
// Enabled when the tool is installed; otherwise disabled, with a tooltip saying why.
void SetUpSerialPortToolButton(QPushButton* button);
// Starts the tool; two tries, then the message box "devmgmt.msc File Not Open.".
void StartSerialPortTool(TFormMain& form);

// Horizontally centred on the primary screen, its lower edge on the lower edge of the
// desktop: left = (screen width - width) / 2, top = desktop height - height.
void PlaceAtBottomCentre(QWidget* dialog);

// Limits what a person types into `edit` to `maxChars` characters, as a Windows edit's text
// limit does, while a text the program sets is shown whole.  (QLineEdit's maxLength cuts the
// program's text too: a width of 240 set by an arrow would show, and be read back, as 24.)
void LimitTypedLength(QLineEdit* edit, int maxChars);

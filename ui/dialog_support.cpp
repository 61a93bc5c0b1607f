#include "ui/dialog_support.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <algorithm>
#include <limits>

#include "core/form_main.h"

const char kSerialPortTool[] = "/usr/bin/cutecom";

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
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t IntegerOr(const QString& text, int32_t fallback) {
  return ParseInteger(text).value_or(fallback);
}

QString TrimRight(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text[end - 1].isSpace()) --end;
  return text.left(end);
}

std::optional<int32_t> IntegerOrErrorBox(TFormMain& form, const QString& text) {
  const std::optional<int32_t> value = ParseInteger(text);
  if (!value) {
    const QString message = QStringLiteral("'%1' is not a valid integer value.").arg(text);
    form.ShowMessageBox("\r\n" + message + "\r\n", form.Language.Text("Message", "MessageButton04"),
                        QString(), QString(), static_cast<int32_t>(message.size()) / 2, 3, 1,
                        kLogBlack);
  }
  return value;
}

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
  const QString text = combo->currentText();
  combo->clear();
  combo->addItems(SerialPortList(found));
  combo->setEditText(text);
}

void SetUpSerialPortToolButton(QPushButton* button) {
  const bool installed = QFileInfo(QString::fromLatin1(kSerialPortTool)).isExecutable();
  button->setEnabled(installed);
  button->setToolTip(installed ? QString()
                               : QStringLiteral("%1 is not installed").arg(kSerialPortTool));
}

void StartSerialPortTool(TFormMain& form) {
  const QString tool = QString::fromLatin1(kSerialPortTool);
  const QString folder = QFileInfo(tool).path();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (QProcess::startDetached(tool, {}, folder)) return;
  }
  form.ShowMessageBox("\r\ndevmgmt.msc File Not Open.\r\n",
                      form.Language.Text("Message", "MessageButton04"), QString(), QString(), 14, 3,
                      1, kLogBlack);
}

void PlaceAtBottomCentre(QWidget* dialog) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const int left = (screen->geometry().width() - dialog->width()) / 2;
  const int top = screen->virtualGeometry().height() - dialog->height();
  dialog->move(left, top);
}

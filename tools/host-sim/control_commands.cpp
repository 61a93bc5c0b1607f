#include "control_commands.h"

#include <QDate>
#include <QTime>

namespace hostsim {

namespace {

bool Byte(const QString& word, uint8_t& value) {
  bool ok = false;
  const int v =
      word.startsWith("0x", Qt::CaseInsensitive) ? word.mid(2).toInt(&ok, 16) : word.toInt(&ok, 10);
  if (!ok || v < 0 || v > 255) return false;
  value = static_cast<uint8_t>(v);
  return true;
}

uint8_t Bcd(int value) {
  return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

bool Hex(const QString& text, QByteArray& bytes) {
  QString compact = text;
  compact.remove(' ');
  for (QChar c : compact)
    if (!QString("0123456789abcdefABCDEF").contains(c)) return false;
  if (compact.size() % 2) return false;
  bytes = QByteArray::fromHex(compact.toLatin1());
  return true;
}

}  // namespace

bool IsControlAction(const QString& action) {
  static const QStringList actions = {"stop",     "power",       "fill",         "fill-mode",
                                      "dday",     "on-off-time", "board-params", "board-switch",
                                      "read-cds", "screen"};
  return actions.contains(action);
}

bool BuildControlRequest(const QString& action, const QStringList& words, ControlRequest& request,
                         QString& error) {
  request = {};
  auto bytes = [&](int from, int count) {
    for (int i = from; i < from + count; ++i) {
      uint8_t b = 0;
      if (i >= words.size() || !Byte(words[i], b)) return false;
      request.data.append(static_cast<char>(b));
    }
    return true;
  };
  if (action == "stop") {
    request.command = 0x3F;
    if (words.size() != 1 || words[0].size() != 8 || !Hex(words[0], request.data)) {
      error = "stop takes the guard word as eight hex digits";
      return false;
    }
    return true;
  }
  if (action == "power") {
    request = {0x41, QByteArray(1, words.value(0) == "on" ? '\1' : '\0'), true};
    if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) {
      error = "power takes on or off";
      return false;
    }
    return true;
  }
  if (action == "fill") {
    request = {0x42, QByteArray(1, '\0'), true};
    if (words.size() != 3 || !bytes(0, 3)) {
      error = "fill takes red, green and blue (0 to 255)";
      return false;
    }
    return true;
  }
  if (action == "fill-mode") {
    request = {0x42, {}, true};
    if (words.isEmpty() || words.size() > 4 || !bytes(0, static_cast<int>(words.size()))) {
      error = "fill-mode takes one to four bytes";
      return false;
    }
    return true;
  }
  if (action == "dday") {
    request.command = 0x43;
    const QStringList parts = words.value(0).split('-');
    bool y = false, m = false, d = false;
    const int year = parts.value(0).toInt(&y), month = parts.value(1).toInt(&m),
              day = parts.value(2).toInt(&d);
    if (words.size() != 1 || parts.size() != 3 || !y || !m || !d || year < 2000 || year > 2255 ||
        month < 0 || month > 255 || day < 0 || day > 255) {
      error = "dday takes YYYY-MM-DD (year 2000 to 2255)";
      return false;
    }
    // Sent as typed, also when it is no date: the display is the one to refuse it.
    for (int b : {year - 2000, month, day}) request.data.append(static_cast<char>(b));
    return true;
  }
  if (action == "on-off-time") {
    request.command = 0x46;
    uint8_t mask = 0;
    const QTime on = QTime::fromString(words.value(1), "H:mm");
    const QTime off = QTime::fromString(words.value(2), "H:mm");
    if (words.size() != 3 || !Byte(words[0], mask) || !on.isValid() || !off.isValid()) {
      error = "on-off-time takes MASK HH:MM HH:MM";
      return false;
    }
    request.data.append(static_cast<char>(mask));
    for (int b : {on.hour(), on.minute(), off.hour(), off.minute()})
      request.data.append(static_cast<char>(Bcd(b)));
    return true;
  }
  if (action == "board-params") {
    request = {0x49, {}, true};
    if (!Hex(words.join(' '), request.data) || request.data.size() != 7) {
      error = "board-params takes seven bytes in hex";
      return false;
    }
    return true;
  }
  if (action == "board-switch") {
    request = {0x4E, {}, true};
    if (words.size() != 2 || !bytes(0, 2)) {
      error = "board-switch takes two bytes";
      return false;
    }
    return true;
  }
  if (action == "read-cds") {
    request = {0x69, QByteArray(1, '\0'), true};
    if (!words.isEmpty()) {
      error = "read-cds takes nothing";
      return false;
    }
    return true;
  }
  // screen
  request.command = 0x8F;
  if (words.size() != 1 || (words[0] != "hide" && words[0] != "show")) {
    error = "screen takes hide or show";
    return false;
  }
  request.data = QByteArray(1, words[0] == "hide" ? '\1' : '\0');
  return true;
}

QString DescribeStatus(uint8_t command, uint8_t status) {
  const QString hex =
      QString("status %1 ").arg(QString::number(status, 16).rightJustified(2, '0').toUpper());
  if (status == 0x80) return hex + "no answer from the board";
  if (command == 0x69) {
    return status == 0 ? hex + "board port closed (or a dark sensor)"
                       : hex + QString("light %1%").arg(status);
  }
  if (status == 0x00) return hex + "board port closed (or the board's status 0)";
  return hex + "the board's status";
}

}  // namespace hostsim

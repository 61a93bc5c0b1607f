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
  for (const ControlActionHelp& help : ControlActions())
    if (action == help.name) return true;
  return false;
}

const std::vector<ControlActionHelp>& ControlActions() {
  static const std::vector<ControlActionHelp> actions = {
      {"stop", "WORD", "0x3F stop playback; WORD: the guard word, eight hex digits"},
      {"power", "on|off", "0x41 display on or off"},
      {"fill", "R G B", "0x42 fill the screen with a colour (0 to 255 each)"},
      {"fill-mode", "D0 [D1 D2 D3]", "0x42 with the data bytes as given (modes 2 and 8)"},
      {"dday", "YYYY-MM-DD", "0x43 the D-day date"},
      {"on-off-time", "MASK HH:MM HH:MM", "0x46 off days (bit 0 Monday), on and off time"},
      {"board-params", "HEX", "0x49 seven parameter bytes for the board"},
      {"board-switch", "A B", "0x4E the board's switch"},
      {"read-cds", "", "0x69 the light sensor"},
      {"screen", "hide|show", "0x8F hide or show the display window"},
      {"read-clock", "", "0x66 the display's clock"},
      {"system-info", "ext WINDOW | COLOUR [C]", "0x67 system information"},
      {"system-info-noack", "ext WINDOW | COLOUR [C]", "0x6B the same, no generic reply"},
      {"version", "[ext]", "0x6F the program's version"},
      {"version-notice", "", "0x84 the version notice"},
      {"screen-size", "COLOUR ROWS COLUMNS VALUE [ext]", "0x40 screen size, relayed to the board"},
      {"screen-layout", "ROWS COLUMNS COLOUR", "0x4A rows, columns and colour type"},
      {"brightness", "B1 B2 B3 B4 H1 H2 H3 H4 AUTO SMIN SMAX LOW HIGH",
       "0x44 four brightness periods (hours 0 to 23), automatic mode"},
  };
  return actions;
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
    request = {0x41, QByteArray(1, words.value(0) == "on" ? '\1' : '\0'), true, true, 1};
    if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) {
      error = "power takes on or off";
      return false;
    }
    return true;
  }
  if (action == "fill") {
    request = {0x42, QByteArray(1, '\0'), true, true, 1};
    if (words.size() != 3 || !bytes(0, 3)) {
      error = "fill takes red, green and blue (0 to 255)";
      return false;
    }
    return true;
  }
  if (action == "fill-mode") {
    request = {0x42, {}, true, true, 1};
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
    request = {0x49, {}, true, true, 1};
    if (!Hex(words.join(' '), request.data) || request.data.size() != 7) {
      error = "board-params takes seven bytes in hex";
      return false;
    }
    return true;
  }
  if (action == "board-switch") {
    request = {0x4E, {}, true, true, 1};
    if (words.size() != 2 || !bytes(0, 2)) {
      error = "board-switch takes two bytes";
      return false;
    }
    return true;
  }
  if (action == "read-cds") {
    request = {0x69, QByteArray(1, '\0'), true, true, 1};
    if (!words.isEmpty()) {
      error = "read-cds takes nothing";
      return false;
    }
    return true;
  }
  if (action == "read-clock") {
    request.command = 0x66;
    request.data = QByteArray(1, '\0');
    request.genericReply = false;
    request.answers = 1;
    return words.isEmpty() || (error = "read-clock takes nothing", false);
  }
  if (action == "system-info" || action == "system-info-noack") {
    request.command = action == "system-info" ? 0x67 : 0x6B;
    request.genericReply = request.command == 0x67;
    request.answers = 1;
    uint8_t value = 0;
    if (words.size() == 2 && words[0] == "ext" && Byte(words[1], value)) {
      request.data = QByteArray(6, '\0');
      request.data[0] = '\xF1';
      request.data[5] = static_cast<char>(value);
      return true;
    }
    if ((words.size() == 1 || (words.size() == 2 && words[1] == "C")) && Byte(words[0], value)) {
      request.data = QByteArray(4, '\0');
      request.data[2] = static_cast<char>(value);
      if (words.size() == 2) request.data[3] = 'C';
      return true;
    }
    error = action + " takes ext WINDOW, or COLOUR [C]";
    return false;
  }
  if (action == "version") {
    request.command = 0x6F;
    request.genericReply = false;
    const bool extended = words.size() == 1 && words[0] == "ext";
    request.data = QByteArray(1, extended ? '\xF1' : '\0');
    request.answers = extended ? 2 : 1;  // the extended form sends its own 0x03 first
    return words.isEmpty() || extended || (error = "version takes nothing or ext", false);
  }
  if (action == "version-notice") {
    request.command = 0x84;
    request.data = QByteArray(1, '\0');
    return words.isEmpty() || (error = "version-notice takes nothing", false);
  }
  if (action == "screen-size") {
    request = {0x40, {}, true, false, 2};  // its own 0x03, then the status
    const bool extended = words.size() == 5 && words[4] == "ext";
    if ((words.size() != 4 && !extended) || !bytes(0, 4)) {
      error = "screen-size takes COLOUR ROWS COLUMNS VALUE [ext]";
      return false;
    }
    request.data.append(extended ? '\xF1' : '\0');
    return true;
  }
  if (action == "screen-layout") {
    request.command = 0x4A;
    if (words.size() != 3 || !bytes(0, 3)) {
      error = "screen-layout takes ROWS COLUMNS COLOUR";
      return false;
    }
    return true;
  }
  if (action == "brightness") {
    request = {0x44, {}, true, true, 1};
    if (words.size() != 13 || !bytes(0, 13)) {
      error = "brightness takes B1 B2 B3 B4 H1 H2 H3 H4 AUTO SMIN SMAX LOW HIGH";
      return false;
    }
    for (int i = 4; i < 8; ++i)
      request.data[i] = static_cast<char>(Bcd(static_cast<uint8_t>(request.data[i])));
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

QString DescribeAnswer(uint8_t command, const QByteArray& data) {
  auto text = [](const QByteArray& bytes) {
    QString t = QString::fromLatin1(
        bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0')));
    return "\"" + t.replace("\r", "\\r") + "\"";
  };
  auto bcd = [&data](int i) {
    return QString::number(static_cast<uint8_t>(data[i]), 16).rightJustified(2, '0');
  };
  if (command == 0x66 && data.size() == 7) {
    return QString("clock 20%1-%2-%3 %4:%5:%6 weekday %7")
        .arg(bcd(0), bcd(1), bcd(2), bcd(4), bcd(5), bcd(6))
        .arg(static_cast<int>(data[3]));
  }
  if ((command == 0x67 || command == 0x6B) && data.size() == 6) {
    return QString("system extended: colour type %1, version %2.%3, window %4")
        .arg(static_cast<uint8_t>(data[1]))
        .arg(bcd(2), bcd(3))
        .arg(static_cast<uint8_t>(data[5]));
  }
  if ((command == 0x67 || command == 0x6B) && data.size() == 72)
    return QString("system: colour type %1, %2")
        .arg(static_cast<uint8_t>(data[0]))
        .arg(text(data.mid(1)));
  if (command == 0x6F && (data.size() == 61 || data.size() == 115))
    return QString("version %1: %2")
        .arg(data.size() == 61 ? "extended" : "classic", text(data.mid(1)));
  return {};
}

}  // namespace hostsim

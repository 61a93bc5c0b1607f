#include "page_commands.h"

#include <QFile>
#include <QMap>

#include "file_commands.h"
#include "platform/cp949.h"

namespace hostsim {

namespace {

constexpr int kClockScreenSize = 253;
constexpr int kAnalogNameAt = 183;
constexpr int kFontDirectorySize = 57;
constexpr int kFontNameSize = 50;

bool ParseByte(const QString& text, int& value) {
  bool ok = false;
  value =
      text.startsWith("0x", Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
  return ok && value >= 0 && value <= 255;
}

bool ReadFile(const QString& path, QByteArray& bytes, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = "cannot read " + path;
    return false;
  }
  bytes = file.readAll();
  return true;
}

// TEXT: "@FILE" for a file's bytes, else the text in code page 949.
bool ReadText(const QString& argument, QByteArray& bytes, QString& error) {
  if (argument.startsWith('@')) return ReadFile(argument.mid(1), bytes, error);
  const AnsiString text = QStringToCp949(argument);
  bytes = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
  return true;
}

bool ArgumentByte(const QStringList& args, int at, int& value, QString& error) {
  if (at >= args.size() || !ParseByte(args[at], value)) {
    error = "a number 0 to 255 is missing or wrong";
    return false;
  }
  return true;
}

}  // namespace

bool IsPageAction(const QString& action) {
  static const QStringList actions = {
      "env-data", "message-data", "clear-message", "message-count",   "time-set",
      "msg-info", "font-info",    "windows-fonts", "windows-fonts89", "select-block"};
  return actions.contains(action);
}

bool PageBlockData(int slot, int block, const QByteArray& text, const QStringList& settings,
                   QByteArray& data, QString& error) {
  // Header byte of each key; defaults: block on, shown at once, font size 1, plain show.
  static const QMap<QString, int> kOffsets = {
      {"control", 2}, {"type", 3},      {"code", 4},  {"font", 5},   {"enter", 6},
      {"exit", 7},    {"colortype", 8}, {"speed", 9}, {"delay", 10}, {"x1", 11},
      {"y1", 12},     {"x2", 13},       {"y2", 14},   {"bg", 15}};
  QByteArray header(16, '\0');
  header[0] = static_cast<char>(slot);
  header[1] = static_cast<char>(block);
  header[2] = 1;
  header[3] = 1;
  header[5] = 3;
  header[6] = 1;
  header[7] = 1;
  header[9] = 30;
  header[10] = 4;
  int color = 1, background = 0;
  for (const QString& setting : settings) {
    const QString key = setting.section('=', 0, 0);
    int value = 0;
    if (!setting.contains('=') || !ParseByte(setting.section('=', 1), value)) {
      error = "bad setting " + setting;
      return false;
    }
    if (key == "color" || key == "bgcolor") {
      if (value > 15) {
        error = key + " is a colour index 0 to 15";
        return false;
      }
      (key == "color" ? color : background) = value;
    } else if (kOffsets.contains(key)) {
      header[kOffsets[key]] = static_cast<char>(value);
    } else {
      error = "unknown setting " + key;
      return false;
    }
  }
  data = header + QByteArray(text.size(), static_cast<char>(background << 4 | color)) + text;
  return true;
}

QByteArray WindowsFontsData(const QStringList& names) {
  QByteArray data(600, '\0');
  for (int j = 0; j < names.size() && j < 3; ++j) {
    const AnsiString name = QStringToCp949(names[j]);
    data.replace(
        kFontNameSize * j, static_cast<qsizetype>(std::min<size_t>(name.size(), 50)),
        QByteArray(name.data(), static_cast<qsizetype>(std::min<size_t>(name.size(), 50))));
  }
  return data;
}

bool BuildPageRequest(const QString& action, const QStringList& args, uint8_t& command,
                      QByteArray& data, QString& error) {
  int slot = 0, block = 0, value = 0;
  QByteArray text;
  if (action == "env-data") {
    command = 0x94;
    return ArgumentByte(args, 0, block, error) && args.size() >= 2 &&
           ReadText(args[1], text, error) &&
           PageBlockData(0, block, text, args.mid(2), data, error);
  }
  if (action == "message-data") {
    command = 0x95;
    return ArgumentByte(args, 0, slot, error) && ArgumentByte(args, 1, block, error) &&
           args.size() >= 3 && ReadText(args[2], text, error) &&
           PageBlockData(slot, block, text, args.mid(3), data, error);
  }
  if (action == "clear-message") {
    command = 0x4B;
    if (args.size() == 1 && args[0] == "all") {
      value = 0x80;
    } else if (!ArgumentByte(args, 0, value, error)) {
      return false;
    }
    data = QByteArray(1, static_cast<char>(value));
    return args.size() == 1;
  }
  if (action == "message-count" || action == "select-block") {
    command = action == "message-count" ? 0x4C : 0x4F;
    if (!ArgumentByte(args, 0, value, error) || args.size() != 1) return false;
    data = QByteArray(1, static_cast<char>(value));
    return true;
  }
  if (action == "time-set") {
    command = 0x96;
    if (args.isEmpty() || args.size() > 2 || !ReadFile(args[0], data, error)) return false;
    data = data.left(kClockScreenSize);
    data.append(kClockScreenSize - data.size(), '\0');
    if (args.size() == 2) data.replace(kAnalogNameAt, 70, WideNameField(args[1]));
    return true;
  }
  if (action == "msg-info" || action == "font-info") {
    command = action == "msg-info" ? 0x97 : 0x4D;
    if (args.size() != 1 || !ReadFile(args[0], data, error)) return false;
    if (command == 0x4D) data = data.left(kFontDirectorySize);
    return true;
  }
  if (action == "windows-fonts" || action == "windows-fonts89") {
    command = action == "windows-fonts" ? 0x81 : 0x89;
    data = WindowsFontsData(args);
    return args.size() <= 3;
  }
  error = "unknown action " + action;
  return false;
}

}  // namespace hostsim

/*
 * Turns a page action and its words into a command code and data bytes, which main then frames
 * with BuildRequest. Build chooses the code for each action and fills the data, reading text or a
 * file where the action takes one. When Build fails without naming a bad word, BuildPageRequest
 * supplies a refusal that says what the action takes. PageBlockData lays out a block as a 16-byte
 * header, then one colour byte per text byte, then the text.
 */
#include "page_commands.h"

#include <QFile>
#include <QMap>

#include "file_commands.h"
#include "platform/cp949.h"
#include "tools/tool_args.h"

namespace hostsim {

namespace {

// The time-set data is always this long: the file is cut to it or padded with zeros.
constexpr int kClockScreenSize = 253;
// Offset of the 70-byte HANDS-NAME field written into the clock screens.
constexpr int kAnalogNameAt = 183;
constexpr int kFontDirectorySize = 57;
// Width of each of the three name fields in the windows-fonts data; a longer name is cut to it.
constexpr int kFontNameSize = 50;

// "010" reads as decimal ten here, and "0x" alone fails. `value` is set even when it is out of
// range, so callers must go by the return.
bool ParseByte(const QString& text, int& value) {
  bool ok = false;
  value =
      text.startsWith("0x", Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
  return ok && value >= 0 && value <= 255;
}

// `what` names the argument in the refusal: "time-set FILE".
bool ReadFile(const QString& what, const QString& path, QByteArray& bytes, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QString("%1 %2: cannot read it").arg(what, path);
    return false;
  }
  bytes = file.readAll();
  return true;
}

// TEXT: "@FILE" for a file's bytes, else the text in code page 949.
bool ReadText(const QString& what, const QString& argument, QByteArray& bytes, QString& error) {
  // A file's bytes go out unconverted; only text given inline is converted to code page 949.
  if (argument.startsWith('@')) return ReadFile(what, argument.mid(1), bytes, error);
  const AnsiString text = QStringToCp949(argument);
  bytes = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
  return true;
}

// Argument `at` of `action`, named `name` as its help names it, as a number 0 to 255.  A
// missing one sets no `error`: the refusal of the count of words says what the action takes.
bool ArgumentByte(const QString& action, const char* name, const QStringList& args, int at,
                  int& value, QString& error) {
  // Returns false and leaves `error` untouched, so BuildPageRequest falls back to its word-count
  // refusal.
  if (at >= args.size()) return false;
  if (!ParseByte(args[at], value)) {
    error = tool_args::NotInRange(action + " " + name, args[at], 0, 255);
    return false;
  }
  return true;
}

// The words each page action takes, as its refusal says them.
QString WordsOf(const QString& action) {
  if (action == "env-data") return "BLOCK TEXT [KEY=V...]";
  if (action == "message-data") return "PAGE BLOCK TEXT [KEY=V...]";
  if (action == "clear-message") return "PAGE or all";
  if (action == "message-count") return "N";
  if (action == "select-block") return "ROW";
  if (action == "time-set") return "FILE [HANDS-NAME]";
  if (action == "msg-info" || action == "font-info") return "FILE";
  return "up to three NAMEs";  // windows-fonts, windows-fonts89
}

}  // namespace

bool IsPageAction(const QString& action) {
  static const QStringList actions = {
      "env-data", "message-data", "clear-message", "message-count",   "time-set",
      "msg-info", "font-info",    "windows-fonts", "windows-fonts89", "select-block"};
  return actions.contains(action);
}

// Header byte 0 is the slot and byte 1 the block. For example, text "AB" with color=2 and
// bgcolor=1 gives 16 header bytes, then 0x12 0x12, then "AB": 20 bytes in all.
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
  // Settings are applied in order, so a key given twice keeps its last value.
  for (const QString& setting : settings) {
    const QString key = setting.section('=', 0, 0);
    int value = 0;
    if (key != "color" && key != "bgcolor" && !kOffsets.contains(key)) {
      error = setting +
              ": not a setting (control, type, code, font, enter, exit, colortype, "
              "speed, delay, x1, y1, x2, y2, bg, color, bgcolor)";
      return false;
    }
    const bool colour = key == "color" || key == "bgcolor";
    // A colour index must fit in one nibble of the shared colour byte, so it runs from 0 to 15.
    if (!setting.contains('=') || !ParseByte(setting.section('=', 1), value) ||
        (colour && value > 15)) {
      error = QString("%1: not a %2 from 0 to %3")
                  .arg(setting, colour ? "colour index" : "number")
                  .arg(colour ? 15 : 255);
      return false;
    }
    if (colour)
      (key == "color" ? color : background) = value;
    else
      header[kOffsets[key]] = static_cast<char>(value);
  }
  // The background index goes in the high nibble and the colour in the low one; the defaults give
  // 0x01.
  data = header + QByteArray(text.size(), static_cast<char>(background << 4 | color)) + text;
  return true;
}

QByteArray WindowsFontsData(const QStringList& names) {
  // Fields start at offsets 0, 50 and 100; every byte past the names stays zero.
  QByteArray data(600, '\0');
  for (int j = 0; j < names.size() && j < 3; ++j) {
    const AnsiString name = QStringToCp949(names[j]);
    data.replace(
        kFontNameSize * j, static_cast<qsizetype>(std::min<size_t>(name.size(), 50)),
        QByteArray(name.data(), static_cast<qsizetype>(std::min<size_t>(name.size(), 50))));
  }
  return data;
}

namespace {

// The request of a page action; false with `error` naming a word that is wrong, or left empty
// when the count of words is.
bool Build(const QString& action, const QStringList& args, uint8_t& command, QByteArray& data,
           QString& error) {
  // A wrong count of words returns false with `error` empty; a bad word sets `error`.
  int slot = 0, block = 0, value = 0;
  QByteArray text;
  if (action == "env-data") {
    command = 0x94;
    if (!ArgumentByte(action, "BLOCK", args, 0, block, error) || args.size() < 2 ||
        !ReadText(action + " TEXT", args[1], text, error))
      return false;
    // The environment page always goes in slot 0.
    if (PageBlockData(0, block, text, args.mid(2), data, error)) return true;
    error = action + " " + error;
    return false;
  }
  if (action == "message-data") {
    command = 0x95;
    if (!ArgumentByte(action, "PAGE", args, 0, slot, error) ||
        !ArgumentByte(action, "BLOCK", args, 1, block, error) || args.size() < 3 ||
        !ReadText(action + " TEXT", args[2], text, error))
      return false;
    if (PageBlockData(slot, block, text, args.mid(3), data, error)) return true;
    error = action + " " + error;
    return false;
  }
  if (action == "clear-message") {
    command = 0x4B;
    // "all" is accepted only as the sole word and is sent as 0x80; any other word must be a page
    // number.
    if (args.size() == 1 && args[0] == "all") {
      value = 0x80;
    } else if (!ArgumentByte(action, "PAGE", args, 0, value, error)) {
      return false;
    }
    data = QByteArray(1, static_cast<char>(value));
    // The data is filled in even when there are extra words, but returning false with an empty
    // `error` refuses them by count.
    return args.size() == 1;
  }
  if (action == "message-count" || action == "select-block") {
    command = action == "message-count" ? 0x4C : 0x4F;
    if (!ArgumentByte(action, command == 0x4C ? "N" : "ROW", args, 0, value, error) ||
        args.size() != 1)
      return false;
    data = QByteArray(1, static_cast<char>(value));
    return true;
  }
  if (action == "time-set") {
    command = 0x96;
    if (args.isEmpty() || args.size() > 2 || !ReadFile(action + " FILE", args[0], data, error))
      return false;
    // For example, a 300-byte file is cut to 253 bytes, and a 100-byte file gets 153 zeros
    // appended.
    data = data.left(kClockScreenSize);
    data.append(kClockScreenSize - data.size(), '\0');
    if (args.size() == 2) data.replace(kAnalogNameAt, 70, WideNameField(args[1]));
    return true;
  }
  if (action == "msg-info" || action == "font-info") {
    command = action == "msg-info" ? 0x97 : 0x4D;
    if (args.size() != 1 || !ReadFile(action + " FILE", args[0], data, error)) return false;
    // A longer font directory is cut to 57 bytes, but a shorter one is sent as it is, without
    // padding.
    if (command == 0x4D) data = data.left(kFontDirectorySize);
    return true;
  }
  if (action == "windows-fonts" || action == "windows-fonts89") {
    command = action == "windows-fonts" ? 0x81 : 0x89;
    data = WindowsFontsData(args);
    // Names beyond three are dropped from the data, and the false return refuses the request by
    // count.
    return args.size() <= 3;
  }
  error = "unknown action " + action;
  return false;
}

}  // namespace

bool BuildPageRequest(const QString& action, const QStringList& args, uint8_t& command,
                      QByteArray& data, QString& error) {
  // Cleared first so that text already held in `error` cannot suppress the word-count refusal.
  error.clear();
  if (Build(action, args, command, data, error)) return true;
  if (error.isEmpty()) error = action + " takes " + WordsOf(action) + " " + tool_args::Given(args);
  return false;
}

}  // namespace hostsim

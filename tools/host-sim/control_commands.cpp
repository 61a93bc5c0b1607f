/*
 * Turns the words a person types for a display control action into a ControlRequest, and turns the
 * display's replies back into one line of text. BuildControlRequest checks the action name and
 * fills in the command byte, the data bytes, and the shape of the reply: whether a generic reply
 * comes first, how many frames the command sends itself, and whether the last one is a status
 * byte. Every number goes through Number, which looks up the word's range in kWordRanges; the help
 * reads the same table through WordRangesOf. DescribeStatus and DescribeAnswer read the last reply
 * once it has arrived.
 */
#include "control_commands.h"

#include <QDate>
#include <QTime>

#include "tools/tool_args.h"

namespace hostsim {

namespace {

// The numbers the control actions take, one row per group of words of one range: the help
// prints these ranges, and an action refuses a word outside its range before anything is
// sent (the display would refuse it, and the host hear only a failure status).
struct WordRange {
  // Matched exactly against the action name by RangeOf and WordRangesOf.
  const char* action;
  // Space-separated word names that share one range; a lookup splits this on spaces, so a name
  // must not contain one.
  const char* words;
  // Inclusive bounds.
  int low, high;
};

// WordRangesOf lists an action's rows in this order, so for dday the help reads "YYYY: 2000 to
// 2255; MM: 1 to 12; DD: 1 to 31".
const WordRange kWordRanges[] = {
    {"fill", "R G B", 0, 255},
    {"fill-mode", "D0 D1 D2 D3", 0, 255},
    {"dday", "YYYY", 2000, 2255},
    {"dday", "MM", 1, 12},
    {"dday", "DD", 1, 31},
    {"on-off-time", "MASK", 0, 127},
    {"on-off-time", "HH", 0, 23},
    {"on-off-time", "MM", 0, 59},
    {"board-switch", "A B", 0, 255},
    {"system-info", "WINDOW COLOUR", 0, 255},
    {"system-info-noack", "WINDOW COLOUR", 0, 255},
    {"screen-size", "COLOUR VALUE", 0, 255},
    {"screen-size", "ROWS COLUMNS", 1, 255},
    {"screen-layout", "ROWS COLUMNS", 1, 255},
    {"screen-layout", "COLOUR", 0, 255},
    {"brightness", "B1 B2 B3 B4", 0, 255},
    {"brightness", "H1 H2 H3 H4", 0, 23},
    {"brightness", "AUTO", 0, 1},
    {"brightness", "SMIN SMAX LOW HIGH", 0, 255},
};

// Linear search that returns the first row whose action matches and whose word list contains
// `word`; the pointer is into the static table; nullptr means no row.
const WordRange* RangeOf(const QString& action, const QString& word) {
  for (const WordRange& range : kWordRanges) {
    if (action == range.action && QString(range.words).split(' ').contains(word)) return &range;
  }
  return nullptr;
}

// Word `word` of `action` (its name in the help) as a number in its range: decimal, or
// hexadecimal with 0x.  False with `error` set to the one line of the refusal.
bool Number(const QString& action, const QString& word, const QString& text, int& value,
            QString& error) {
  const WordRange* range = RangeOf(action, word);
  bool ok = false;
  // The 0x prefix is matched without regard to case, so "0X1f" gives 31; empty text, or text with
  // stray characters, leaves ok false.
  const int v =
      text.startsWith("0x", Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
  // A word with no row is held to 0 to 255.
  const int low = range ? range->low : 0, high = range ? range->high : 255;
  if (!ok || v < low || v > high) {
    error =
        QString("%1 %2 %3: not a number from %4 to %5").arg(action, word, text).arg(low).arg(high);
    return false;
  }
  value = v;
  return true;
}

// Packs two decimal digits into the two nibbles of one byte: 23 → 2*16+3 = 0x23; the callers'
// ranges keep the value within 0 to 59.
uint8_t Bcd(int value) {
  return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

// Spaces are dropped first, so "0a 1b" and "0a1b" give the same two bytes; an odd digit count or
// any other character fails, and empty text succeeds with no bytes.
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

// One "words: low to high" part per table row of `action`, joined by "; ".
QString WordRangesOf(const QString& action) {
  QStringList parts;
  for (const WordRange& range : kWordRanges) {
    if (action == range.action)
      parts << QString("%1: %2 to %3").arg(range.words).arg(range.low).arg(range.high);
  }
  return parts.join("; ");
}

// The help list below is the one list of action names.
bool IsControlAction(const QString& action) {
  for (const ControlActionHelp& help : ControlActions())
    if (action == help.name) return true;
  return false;
}

// Built once, on the first call; each effect text starts with the command byte it sends.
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
      {"system-info", "ext WINDOW | COLOUR [C]",
       "0x67 system information; C is the letter C itself: compressed uploads from now on "
       "(without it, plain)"},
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
  // Reset so that a branch that sets only some fields leaves the rest at the struct's defaults: no
  // status, a generic reply, zero own answers.
  request = {};
  // The words from `from` on, named as the help names them, each a number in its range.
  auto numbers = [&](int from, const QStringList& names) {
    // Appends one data byte per name; too few words returns false with error still empty, so
    // refuse supplies the usage line.
    for (int i = 0; i < names.size(); ++i) {
      int value = 0;
      if (from + i >= words.size()) return false;
      if (!Number(action, names[i], words[from + i], value, error)) return false;
      request.data.append(static_cast<char>(value));
    }
    return true;
  };
  // A refusal for the words keeps a range refusal's line, which is more precise; its own
  // line says what the action takes and what it was given.
  auto refuse = [&](const QString& usage) {
    // Writes the usage line only when no earlier check has already set error.
    if (error.isEmpty()) error = usage + " " + tool_args::Given(words);
    return false;
  };
  if (action == "stop") {
    request.command = 0x3F;
    // Eight digits give four data bytes; the length is counted before Hex drops spaces.
    if (words.size() != 1 || words[0].size() != 8 || !Hex(words[0], request.data))
      return refuse("stop takes the guard word as eight hex digits");
    return true;
  }
  if (action == "power") {
    // value(0) gives an empty string when there are no words, so building the request before the
    // check cannot index past the end.
    request = {0x41, QByteArray(1, words.value(0) == "on" ? '\1' : '\0'), true, true, 1};
    if (words.size() != 1 || (words[0] != "on" && words[0] != "off"))
      return refuse("power takes on or off");
    return true;
  }
  if (action == "fill") {
    // The leading zero byte stays in front of the colour: "fill 255 0 16" sends 00 FF 00 10.
    request = {0x42, QByteArray(1, '\0'), true, true, 1};
    if (words.size() != 3 || !numbers(0, {"R", "G", "B"}))
      return refuse("fill takes red, green and blue (0 to 255)");
    return true;
  }
  if (action == "fill-mode") {
    request = {0x42, {}, true, true, 1};
    // Only as many names as there are words, so "fill-mode 2 9" checks D0 and D1.
    if (words.isEmpty() || words.size() > 4 ||
        !numbers(0, QStringList{"D0", "D1", "D2", "D3"}.mid(0, words.size())))
      return refuse("fill-mode takes one to four bytes");
    return true;
  }
  if (action == "dday") {
    request.command = 0x43;
    // The date must be split before the range checks; an empty word list splits to one part and is
    // refused.
    const QStringList parts = words.value(0).split('-');
    int year = 0, month = 0, day = 0;
    if (words.size() != 1 || parts.size() != 3) return refuse("dday takes YYYY-MM-DD");
    if (!Number(action, "YYYY", parts[0], year, error) ||
        !Number(action, "MM", parts[1], month, error) ||
        !Number(action, "DD", parts[2], day, error))
      return false;
    // Each part can be in range while the day does not exist, for example day 31 of month 4.
    if (!QDate(year, month, day).isValid()) {
      error = "dday " + words[0] + ": no such day";
      return false;
    }
    // The year is sent as an offset from 2000, and the 2000 to 2255 range keeps it within one byte
    // (2255 → 255); the month and day go in binary, not BCD.
    for (int b : {year - 2000, month, day}) request.data.append(static_cast<char>(b));
    return true;
  }
  if (action == "on-off-time") {
    request.command = 0x46;
    int mask = 0;
    if (words.size() != 3) return refuse("on-off-time takes MASK HH:MM HH:MM");
    if (!Number(action, "MASK", words[0], mask, error)) return false;
    request.data.append(static_cast<char>(mask));
    // Data becomes MASK, on hour, on minute, off hour, off minute; "07:30" sends 0x07 0x30.
    for (int i = 1; i < 3; ++i) {
      const QStringList time = words[i].split(':');
      int hour = 0, minute = 0;
      if (time.size() != 2) return refuse("on-off-time takes MASK HH:MM HH:MM");
      if (!Number(action, "HH", time[0], hour, error) ||
          !Number(action, "MM", time[1], minute, error))
        return false;
      request.data.append(static_cast<char>(Bcd(hour)));
      request.data.append(static_cast<char>(Bcd(minute)));
    }
    return true;
  }
  if (action == "board-params") {
    request = {0x49, {}, true, true, 1};
    // The words are joined and then stripped of spaces, so the seven bytes may be typed as one
    // word or as several.
    if (!Hex(words.join(' '), request.data) || request.data.size() != 7)
      return refuse("board-params takes seven bytes in hex");
    return true;
  }
  if (action == "board-switch") {
    request = {0x4E, {}, true, true, 1};
    if (words.size() != 2 || !numbers(0, {"A", "B"})) return refuse("board-switch takes two bytes");
    return true;
  }
  if (action == "read-cds") {
    // The status reply is read as a light level by DescribeStatus.
    request = {0x69, QByteArray(1, '\0'), true, true, 1};
    if (!words.isEmpty()) return refuse("read-cds takes nothing");
    return true;
  }
  if (action == "read-clock") {
    request.command = 0x66;
    request.data = QByteArray(1, '\0');
    request.genericReply = false;
    request.answers = 1;
    // No status: the single answer is read by DescribeAnswer as the clock.
    return words.isEmpty() || refuse("read-clock takes nothing");
  }
  if (action == "system-info" || action == "system-info-noack") {
    request.command = action == "system-info" ? 0x67 : 0x6B;
    // Only 0x67 is answered with a generic reply first.
    request.genericReply = request.command == 0x67;
    request.answers = 1;
    int value = 0;
    // The extended form sends six bytes, 0xF1 first and the window last; DescribeAnswer reads the
    // six-byte answer.
    if (words.size() == 2 && words[0] == "ext") {
      if (!Number(action, "WINDOW", words[1], value, error)) return false;
      request.data = QByteArray(6, '\0');
      request.data[0] = '\xF1';
      request.data[5] = static_cast<char>(value);
      return true;
    }
    // COLOUR goes in byte 2 of four bytes; byte 3 is the letter C when it was given, else zero.
    if (words.size() == 1 || (words.size() == 2 && words[1] == "C")) {
      if (!Number(action, "COLOUR", words[0], value, error)) return false;
      request.data = QByteArray(4, '\0');
      request.data[2] = static_cast<char>(value);
      if (words.size() == 2) request.data[3] = 'C';
      return true;
    }
    return refuse(action + " takes ext WINDOW, or COLOUR [C] (C: the letter C)");
  }
  if (action == "version") {
    request.command = 0x6F;
    request.genericReply = false;
    // Only the single word ext selects the extended form; any other word is refused, although data
    // has already been set.
    const bool extended = words.size() == 1 && words[0] == "ext";
    request.data = QByteArray(1, extended ? '\xF1' : '\0');
    request.answers = extended ? 2 : 1;  // the extended form sends its own 0x03 first
    return words.isEmpty() || extended || refuse("version takes nothing or ext");
  }
  if (action == "version-notice") {
    // Left at the defaults: no status and no own answer, only the generic reply.
    request.command = 0x84;
    request.data = QByteArray(1, '\0');
    return words.isEmpty() || refuse("version-notice takes nothing");
  }
  if (action == "screen-size") {
    // No generic reply, two frames; the last is a status byte.
    request = {0x40, {}, true, false, 2};  // its own 0x03, then the status
    const bool extended = words.size() == 5 && words[4] == "ext";
    if ((words.size() != 4 && !extended) || !numbers(0, {"COLOUR", "ROWS", "COLUMNS", "VALUE"}))
      return refuse("screen-size takes COLOUR ROWS COLUMNS VALUE [ext]");
    // The four numbers are followed by a fifth byte: "screen-size 1 4 8 0 ext" sends 01 04 08 00
    // F1.
    request.data.append(extended ? '\xF1' : '\0');
    return true;
  }
  if (action == "screen-layout") {
    request.command = 0x4A;
    if (words.size() != 3 || !numbers(0, {"ROWS", "COLUMNS", "COLOUR"}))
      return refuse("screen-layout takes ROWS COLUMNS COLOUR");
    return true;
  }
  if (action == "brightness") {
    request = {0x44, {}, true, true, 1};
    if (words.size() != 13 || !numbers(0, {"B1", "B2", "B3", "B4", "H1", "H2", "H3", "H4", "AUTO",
                                           "SMIN", "SMAX", "LOW", "HIGH"}))
      return refuse("brightness takes B1 B2 B3 B4 H1 H2 H3 H4 AUTO SMIN SMAX LOW HIGH");
    // Bytes 4 to 7 are H1 to H4, range-checked as decimal 0 to 23 and only then turned into BCD:
    // 18 → 0x18.
    for (int i = 4; i < 8; ++i)
      request.data[i] = static_cast<char>(Bcd(static_cast<uint8_t>(request.data[i])));
    return true;
  }
  // screen
  request.command = 0x8F;
  // Reached by every action not matched above; only hide or show passes.
  if (words.size() != 1 || (words[0] != "hide" && words[0] != "show"))
    return refuse("screen takes hide or show");
  request.data = QByteArray(1, words[0] == "hide" ? '\1' : '\0');
  return true;
}

// The status is shown as two upper-case hex digits (7 → "status 07 ") and then as words.
QString DescribeStatus(uint8_t command, uint8_t status) {
  const QString hex =
      QString("status %1 ").arg(QString::number(status, 16).rightJustified(2, '0').toUpper());
  // Checked before any per-command reading, so 0x80 from read-cds is not taken as a light level.
  if (status == 0x80)
    return hex +
           "the display did not carry it out (it refused the request, or the board did "
           "not answer)";
  if (command == 0x69) {
    return status == 0 ? hex + "board port closed (or a dark sensor)"
                       : hex + QString("light %1%").arg(status);
  }
  // The display passes on the board's answer byte as it came; with its board port closed
  // it answers 0 itself, which the bytes cannot tell from a board's 0 (its log can).
  if (status == 0x00)
    return hex +
           "the board answered 0 (also the display's own answer while its board port is "
           "closed)";
  // The board's byte in decimal.
  return hex + QString("the board answered %1").arg(status);
}

QString DescribeAnswer(uint8_t command, const QByteArray& data) {
  // Latin-1 text up to the first zero byte, in quotes, with each CR shown as \r.
  auto text = [](const QByteArray& bytes) {
    QString t = QString::fromLatin1(
        bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0')));
    return "\"" + t.replace("\r", "\\r") + "\"";
  };
  // Prints a byte as two hex digits, which for BCD are its decimal digits: 0x24 → "24".
  auto bcd = [&data](int i) {
    return QString::number(static_cast<uint8_t>(data[i]), 16).rightJustified(2, '0');
  };
  // Byte layout: year, month, day, weekday (binary), hour, minute, second; the year is shown after
  // "20".
  if (command == 0x66 && data.size() == 7) {
    return QString("clock 20%1-%2-%3 %4:%5:%6 weekday %7")
        .arg(bcd(0), bcd(1), bcd(2), bcd(4), bcd(5), bcd(6))
        .arg(static_cast<int>(data[3]));
  }
  // Read from the same six-byte form the ext request asks for: colour type in byte 1, a BCD
  // version in bytes 2 and 3, the window in byte 5.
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
  // The answer's size tells the two forms apart: 61 bytes is extended, 115 is classic.
  if (command == 0x6F && (data.size() == 61 || data.size() == 115))
    return QString("version %1: %2")
        .arg(data.size() == 61 ? "extended" : "classic", text(data.mid(1)));
  return {};
}

}  // namespace hostsim

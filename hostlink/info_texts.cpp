/*
 * Builds the texts and bytes of the clock, information and version replies. Each model text joins
 * two module counts from ModuleCountText, a version part and a blank-padded colour word.
 * FixedReply then places such a text after a lead byte in a reply of fixed size, and
 * ClockReplyBytes packs a date and time into seven bytes through Bcd.
 */
#include "hostlink/info_texts.h"

#include <cstdio>

namespace {

// Keeps only the last two decimal digits, one per nibble: 59 gives 5*16+9 = 0x59, and 123 gives
// 0x23.
uint8_t Bcd(int value) {
  return static_cast<uint8_t>((value / 10 % 10) * 16 + value % 10);
}

}  // namespace

AnsiString ColourWord(int32_t programType) {
  switch (programType) {
    case 2:
      return "3COLOR" + AnsiString(11, ' ');
    case 3:
      return "8COLOR" + AnsiString(9, ' ');
    case 8:
      return "256COLOR" + AnsiString(9, ' ');
    default:
      return "FULLCOLOR" + AnsiString(8, ' ');
  }
}

AnsiString ModuleCountText(int32_t count) {
  char text[16];
  // Sixteen bytes hold any int32_t with its sign; "%02d" pads 5 to "05" but leaves 120 and -5 as
  // they are.
  std::snprintf(text, sizeof text, "%02d", count);
  return text;
}

AnsiString VersionV(const AnsiString& second, const AnsiString& third) {
  return second + third;
}

AnsiString VersionM(const AnsiString& first) {
  // A decimal number as a whole; anything else (empty, letters, overflow) counts as 1.
  int value = 1;
  // Nine digits at most keep parsed within int. A non-digit still runs through the loop, but its
  // sum is dropped, so "007" gives "07" and "7a" gives "01".
  if (!first.empty() && first.size() <= 9) {
    int parsed = 0;
    bool digits = true;
    for (char c : first) {
      if (c < '0' || c > '9') digits = false;
      parsed = parsed * 10 + (c - '0');
    }
    if (digits) value = parsed;
  }
  return ModuleCountText(value);
}

AnsiString InformationText(int32_t rows, int32_t columns, const AnsiString& v,
                           int32_t programType) {
  return "[ZEBL780]-" + ModuleCountText(rows) + "x" + ModuleCountText(columns) + "-001 SD V06." +
         v + " \r2014-01-29 ZUDIDARA_" + ColourWord(programType);
}

AnsiString ExtendedVersionText(int32_t rows, int32_t columns, const AnsiString& m,
                               const AnsiString& v, int32_t programType) {
  return "[ZEBL780]_" + ModuleCountText(rows) + "x" + ModuleCountText(columns) + "_001 SD V" + m +
         "." + v + " \r2014-11-19 ZUDIDARA_" + ColourWord(programType);
}

AnsiString ClassicVersionText(int32_t rows, int32_t columns, const AnsiString& v,
                              int32_t programType) {
  return "[ZEBL780]-" + ModuleCountText(rows) + ModuleCountText(columns) + "-001 SD V06." + v +
         " \r2014-01-29 ZUDIDARA_" + ColourWord(programType);
}

uint8_t HexTextLowByte(const AnsiString& text) {
  if (text.empty()) return 0;
  uint32_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    // One non-hexadecimal character anywhere makes the whole result 0. Beyond eight digits the
    // high ones shift out without touching the low byte: "1A2" gives 0xA2.
    if (digit < 0) return 0;
    value = (value << 4) | static_cast<uint32_t>(digit);  // only the low byte is kept
  }
  return static_cast<uint8_t>(value & 0xFF);
}

QByteArray FixedReply(uint8_t lead, const AnsiString& text, int size) {
  QByteArray reply(size, '\0');
  if (size <= 0) return reply;
  reply[0] = static_cast<char>(lead);
  // Text longer than size - 1 is cut, and shorter text leaves zeros: lead 0xF1, "AB" and size 6
  // give F1 41 42 00 00 00.
  const int count = std::min(static_cast<int>(text.size()), size - 1);
  for (int i = 0; i < count; ++i) reply[1 + i] = text[static_cast<size_t>(i)];
  return reply;
}

std::array<uint8_t, 7> ClockReplyBytes(const QDateTime& now) {
  const QDate d = now.date();
  const QTime t = now.time();
  const int weekday = d.isValid() ? d.dayOfWeek() : 1;  // Qt counts 1 Monday to 7 Sunday
  return {Bcd(d.year() % 100), Bcd(d.month()),  Bcd(d.day()),   static_cast<uint8_t>(weekday),
          Bcd(t.hour()),       Bcd(t.minute()), Bcd(t.second())};
}

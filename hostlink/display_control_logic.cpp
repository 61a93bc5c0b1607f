/*
 * Turns raw bytes of the host's display-control frames into checked values: fill colours and their
 * board codes, packed-BCD on/off times, the light-sensor percentage, the D-day date check, the
 * stop guard word and failure log texts. Each function works only on its arguments and keeps no
 * state, so callers can use it before touching any settings.
 */
#include "hostlink/display_control_logic.h"

#include <QDate>

FillColour FillScreenColour(uint8_t d0, uint8_t d1, uint8_t d2, uint8_t d3) {
  if (d0 == 2) {
    switch (d1) {
      case 0x55:
        return {255, 0, 0};
      case 0xAA:
        return {0, 255, 0};
      case 0xFF:
        return {255, 255, 0};
      case 0x00:
        return {0, 0, 0};
      default:
        return {1, 1, 1};
    }
  }
  // Example 3-3-2 byte 0xB5 (181): red 181&7=5 gives 191, green (181>>3)&7=6 gives 223, blue
  // 181>>6=2 gives 191.
  if (d0 == 8) {
    if (d1 == 1 && d2 == 1 && d3 == 1) return {1, 1, 1};
    // Three bits of red, three of green, two of blue; each lifted to the top of its step.
    return {static_cast<uint8_t>((d1 & 7) * 32 + 31),
            static_cast<uint8_t>(((d1 >> 3) & 7) * 32 + 31),
            static_cast<uint8_t>(((d1 >> 6) & 3) * 64 + 63)};
  }
  return {d1, d2, d3};
}

// Only exact matches get a code, so yellow (255,255,0) and the (1,1,1) fallback both give 0.
uint8_t BoardColourCode(const FillColour& colour) {
  if (colour == FillColour{255, 0, 0}) return 1;
  if (colour == FillColour{0, 255, 0}) return 2;
  if (colour == FillColour{0, 0, 255}) return 3;
  if (colour == FillColour{255, 255, 255}) return 4;
  if (colour == FillColour{0, 0, 0}) return 5;
  return 0;
}

// Example 0x59 gives 5*10+9=59; 0x5A gives nullopt because its low digit is 10.
std::optional<int> DecodeBcd(uint8_t byte) {
  const int high = byte >> 4, low = byte & 0x0F;
  if (high > 9 || low > 9) return std::nullopt;
  return high * 10 + low;
}

std::optional<OnOffTimes> DecodeOnOffTimes(uint8_t startHour, uint8_t startMinute, uint8_t endHour,
                                           uint8_t endMinute) {
  const auto sh = DecodeBcd(startHour), sm = DecodeBcd(startMinute);
  const auto eh = DecodeBcd(endHour), em = DecodeBcd(endMinute);
  if (!sh || !sm || !eh || !em) return std::nullopt;
  // BCD alone lets 0x99 through as 99, so hours and minutes need their own range check here.
  if (*sh > 23 || *eh > 23 || *sm > 59 || *em > 59) return std::nullopt;
  return OnOffTimes{*sh, *sm, *eh, *em};
}

// The product is computed in int, so 255 gives 25500/255=100 and the result always fits a byte.
uint8_t ScaleCdsReading(uint8_t reading) {
  return static_cast<uint8_t>(reading * 100 / 255);
}

bool IsValidDDay(int year, int month, int day) {
  return QDate::isValid(year, month, day);
}

std::optional<GuardWord> ParseGuardWord(const AnsiString& text) {
  if (text.size() != 8) return std::nullopt;
  GuardWord word{};
  for (size_t i = 0; i < 8; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    // Two hex digits make one byte, the first shifted up by 16: "1F" gives 1*16+15=31.
    word[i / 2] = static_cast<uint8_t>(word[i / 2] * 16 + digit);
  }
  return word;
}

AnsiString FailureLogText(const AnsiString& okText) {
  AnsiString text = okText;
  const AnsiString claim = " [OK]";
  // Both " [OK]" and a bare "[OK]" are dropped and trailing spaces trimmed, so "Done [OK]" becomes
  // "Done [FAIL]".
  if (text.size() >= claim.size() &&
      text.compare(text.size() - claim.size(), claim.size(), claim) == 0)
    text.resize(text.size() - claim.size());
  else if (text.size() >= 4 && text.compare(text.size() - 4, 4, "[OK]") == 0)
    text.resize(text.size() - 4);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + " [FAIL]";
}

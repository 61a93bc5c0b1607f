/*
 * Turns the raw bytes of the host's page-command frames into the values the settings store. The
 * size that really arrived bounds every layout, and the block length splits the tail into an
 * attribute half and a text half. Small pure functions map header bytes, colour nibbles, speed and
 * delay texts and clock-field codes; they share no state and can be called in any order.
 */
#include "hostlink/page_data.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "hostlink/rx_step.h"

namespace pagedata {

int ReceivedDataSize(const _STRxFrame& rx) {
  return std::clamp(RxReceivedDataCount(rx), 0, kFrameDataSize);
}

// With 40 data bytes, (40 - 16) / 2 gives 12 attribute bytes and 12 text bytes; 41 also gives 12,
// leaving the odd byte unused; 17 gives 0 because only one byte follows the header.
int PageTextLength(int dataSize) {
  return dataSize - kBlockHeaderSize >= 2 ? (dataSize - kBlockHeaderSize) / 2 : 0;
}

// The caller must supply at least 16 readable bytes; PageRequestBytes pads short frames with zeros
// so this read stays inside the buffer.
PageBlockHeader ReadPageBlockHeader(const uint8_t* d) {
  return {d[0], d[1], d[2],  d[3],  d[4],  d[5],  d[6],  d[7],
          d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]};
}

int32_t EnvironmentControl(uint8_t byte) {
  return byte & 0x7F;
}

int32_t MessageControl(uint8_t byte) {
  if (byte == 0) return 0;
  if (byte == 99) return 1;
  // For example, 5 is stored as 6, while 99 is stored as 1.
  return byte + 1;
}

int32_t BackgroundRow(uint8_t byte) {
  // For example, 200 gives 20 and 255 gives 75.
  return byte >= 200 ? byte - 180 : byte;
}

AnsiString ColourDigits(const uint8_t* attributes, int count, bool background) {
  static const char kDigits[] = "0123456789ABCDEF";
  AnsiString text;
  text.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    // An attribute byte of 0x3A gives 'A' as its text colour and '3' as its background colour.
    text += kDigits[background ? attributes[i] >> 4 : attributes[i] & 0x0F];
  }
  return text;
}

AnsiString SpeedText(uint8_t speed, const AnsiString& fastest, const AnsiString& slowest) {
  if (speed == 0) return "0(" + fastest + ")";
  if (speed == 255) return "255(" + slowest + ")";
  return std::to_string(speed);
}

int32_t StayTimeOfDelay(const AnsiString& delay) {
  // "12(s)" keeps "12"; a text with no "(" makes find return npos, so substr keeps the whole text.
  AnsiString number = delay.substr(0, delay.find('('));
  const size_t first = number.find_first_not_of(' ');
  if (first == AnsiString::npos) return 0;
  number = number.substr(first, number.find_last_not_of(' ') - first + 1);
  // A decimal number with an optional sign, as a whole; anything else gives 0.
  size_t digits = number[0] == '-' || number[0] == '+' ? 1 : 0;
  if (digits >= number.size()) return 0;
  int64_t value = 0;
  for (size_t i = digits; i < number.size(); ++i) {
    if (number[i] < '0' || number[i] > '9') return 0;
    value = value * 10 + (number[i] - '0');
    // The check runs after each digit, so the int64 value never overflows; "-5" gives -5, and a
    // lone "+" has already returned 0.
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(number[0] == '-' ? -value : value);
}

int32_t ClockFieldType(uint8_t code) {
  struct Row {
    uint8_t code;
    uint8_t field;
  };
  // Every clock field 1 to 43 has exactly one code; codes in runs map to runs of fields.
  static constexpr Row kRows[] = {
      {9, 27},  {10, 35}, {11, 36}, {12, 37}, {13, 38},  {14, 39},  {15, 40},  {16, 1},  {17, 2},
      {18, 3},  {19, 5},  {20, 7},  {21, 9},  {22, 11},  {23, 13},  {24, 15},  {25, 41}, {26, 42},
      {27, 17}, {28, 18}, {29, 34}, {31, 21}, {32, 22},  {33, 43},  {34, 24},  {35, 25}, {36, 31},
      {37, 32}, {38, 26}, {39, 33}, {40, 16}, {41, 23},  {42, 28},  {43, 29},  {44, 30}, {45, 19},
      {58, 20}, {146, 4}, {147, 6}, {148, 8}, {149, 10}, {150, 12}, {151, 14},
  };
  for (const Row& row : kRows) {
    if (row.code == code) return row.field;
  }
  // Codes missing from the table, such as 0 or 30, give 0.
  return 0;
}

AnsiString ZeroEndedText(const uint8_t* field, int limit) {
  const auto* text = reinterpret_cast<const char*>(field);
  // When there is no zero byte, strnlen stops at limit, so the text never reaches past the field;
  // a negative limit gives an empty text.
  return AnsiString(text, strnlen(text, static_cast<size_t>(std::max(limit, 0))));
}

}  // namespace pagedata

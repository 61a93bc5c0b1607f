/*
 * Turns stored link settings into serial and network parameters: a baud index into its rate and
 * display text, and flow-control numbers into their enums. IsUdpHostName tells a name from a
 * dotted number, and SameAddress compares two addresses after NormalAddressText strips their
 * leading zeros.
 */
#include "hostlink/link_params.h"

#include <QHostAddress>
#include <QString>
#include <array>
#include <charconv>
#include <string>

namespace {
struct BaudEntry {
  int32_t rate;
  const char* text;
};
constexpr std::array<BaudEntry, 7> kBaudTable{{
    {2400, ": 2,400bps"},
    {4800, ": 4,800bps"},
    {9600, ": 9,600bps"},
    {19200, ": 19,200bps"},
    {38400, ": 38,400bps"},
    {57600, ": 57,600bps"},
    {115200, ": 115,200bps"},
}};
const BaudEntry& EntryOf(uint8_t index) {
  // An index past the table falls back to the last entry, so 9 gives 115200 and its text.
  return index < kBaudTable.size() ? kBaudTable[index] : kBaudTable.back();
}
}  // namespace

int32_t BaudRateOfIndex(uint8_t index) {
  return EntryOf(index).rate;
}

AnsiString BaudRateText(uint8_t index) {
  return EntryOf(index).text;
}

TDTRFlowControl DtrModeOf(uint8_t mode) {
  // Mode numbers 0 to 2 become the enumerator of that value by cast, and any other number becomes
  // Disable; RtsModeOf does the same for 0 to 3.
  return mode <= 2 ? static_cast<TDTRFlowControl>(mode) : TDTRFlowControl::Disable;
}

TRTSFlowControl RtsModeOf(uint8_t mode) {
  return mode <= 3 ? static_cast<TRTSFlowControl>(mode) : TRTSFlowControl::Disable;
}

bool IsUdpHostName(const AnsiString& text) {
  const size_t dot = text.find('.');
  const AnsiString head = dot == AnsiString::npos ? AnsiString() : text.substr(0, dot);
  size_t start = head.find_first_not_of(' ');  // a number may be preceded by blanks
  if (start == AnsiString::npos) return true;
  if (head[start] == '+') ++start;
  int32_t value = -1;
  const char* first = head.data() + start;
  const char* last = head.data() + head.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || first == last) return true;
  return value < 0;
}

AnsiString NormalAddressText(const AnsiString& text) {
  std::array<uint32_t, 4> octets{};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return text;
      ++at;
    }
    // At most three digits: "0256" must not pass as 256 modulo anything, nor as octal.
    const char* digits = at;
    while (at != end && at - digits < 4 && *at >= '0' && *at <= '9') ++at;
    if (at == digits || at - digits > 3) return text;
    std::from_chars(digits, at, octets[i]);
    if (octets[i] > 255) return text;
  }
  if (at != end) return text;
  return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
         std::to_string(octets[2]) + "." + std::to_string(octets[3]);
}

bool SameAddress(const AnsiString& a, const AnsiString& b) {
  const QHostAddress first(QString::fromStdString(NormalAddressText(a)));
  const QHostAddress second(QString::fromStdString(NormalAddressText(b)));
  if (first.isNull() || second.isNull()) return a == b;
  return first.isEqual(second, QHostAddress::ConvertV4MappedToIPv4);
}

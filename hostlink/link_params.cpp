#include "hostlink/link_params.h"

#include <array>
#include <charconv>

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

/*
 * Reads the four period start hours through HourOf, then paints each period's low-byte brightness
 * over the hours from its start to the next period's start, in period order. Hours no period
 * reaches stay zero.
 */
#include "core/hour_bright.h"

#include <algorithm>

#include "platform/inifile.h"

namespace {

int HourOf(const AnsiString& text, int def) {
  int32_t value = 0;
  if (!TIniFile::ParseInteger(text, value)) value = def;
  return std::clamp(value, 0, 24);
}

}  // namespace

std::array<uint8_t, 24> BuildHourBright(const _STSetup& setup) {
  const int hours[4] = {HourOf(setup.btTime1, 6), HourOf(setup.btTime2, 10),
                        HourOf(setup.btTime3, 18), HourOf(setup.btTime4, 22)};
  const int bright[4] = {setup.Bright1, setup.Bright2, setup.Bright3, setup.Bright4};
  std::array<uint8_t, 24> table{};
  for (int p = 0; p < 4; ++p) {
    const int a = hours[p];
    const int b = hours[(p + 1) % 4];
    const auto v = static_cast<uint8_t>(bright[p] & 0xFF);
    // With the default hours, period 4 runs from 22 to 6: b is not after a, so hours 22, 23 and 0
    // to 5 take Bright4.
    if (b > a) {
      for (int h = a; h < b; ++h) table[h] = v;
    } else {
      for (int h = a; h < 24; ++h) table[h] = v;
      for (int h = 0; h < b; ++h) table[h] = v;
    }
  }
  return table;
}

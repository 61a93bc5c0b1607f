/*
 * Pure conversions and checks for the screen size and brightness commands, free of any window
 * state, each mapping input bytes or percents straight to values.
 */
#include "hostlink/screen_logic.h"

#include "hostlink/display_control_logic.h"

bool IsScreenSizeAccepted(int rows, int columns, int limit) {
  return rows >= 1 && columns >= 1 && rows <= limit && columns <= limit;
}

std::optional<std::array<int, 4>> DecodeBrightnessHours(const std::array<uint8_t, 4>& bcd) {
  std::array<int, 4> hours{};
  for (size_t i = 0; i < bcd.size(); ++i) {
    const auto hour = DecodeBcd(bcd[i]);
    // One bad byte rejects all four hours, so a partly filled array is never returned.
    if (!hour || *hour > 23) return std::nullopt;
    hours[i] = *hour;
  }
  return hours;
}

std::array<uint8_t, 4> AutoBrightnessBytes(uint8_t sensorMin, uint8_t sensorMax, uint8_t brightLow,
                                           uint8_t brightHigh) {
  // The uint8_t operands widen to int before multiplying, so 100 gives 255 and 63 with no
  // overflow.
  return {static_cast<uint8_t>(sensorMin * 255 / 100), static_cast<uint8_t>(sensorMax * 255 / 100),
          static_cast<uint8_t>(brightLow * 63 / 100), static_cast<uint8_t>(brightHigh * 63 / 100)};
}

uint8_t BoardBrightnessOf(uint8_t percent) {
  return static_cast<uint8_t>(percent * 63 / 100);
}

#include "effects/fade_table.h"

#include <cmath>

int32_t BrightnessValue(int32_t index, int32_t percent) {
  // The scale is held in single precision, the square in double: 10 percent of 255 is 25.5
  // and maps 255 to 25.
  const float scale = static_cast<float>(percent * 0.01 * 255);
  const double normalised = static_cast<double>(index) / 255.0;
  return static_cast<int32_t>(std::trunc(normalised * normalised * static_cast<double>(scale)));
}

void BuildBrightnessTable(FadeTableArray& table, int32_t percent) {
  for (int32_t i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = BrightnessValue(i, percent);
}

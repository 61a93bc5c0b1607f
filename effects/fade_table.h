#pragma once
// The brightness table of the fade effects: index = a colour channel 0..255, entry = the
// faded channel.  It squares the normalised channel, so even at 100 percent middle values
// come out darker (128 -> 64).
#include <array>
#include <cstdint>

using FadeTableArray = std::array<int32_t, 256>;

// trunc((index / 255)^2 * q), q = percent * 0.01 * 255 rounded to single precision.
int32_t BrightnessValue(int32_t index, int32_t percent);
void BuildBrightnessTable(FadeTableArray& table, int32_t percent);

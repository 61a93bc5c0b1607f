#pragma once
// The hourly brightness table from the four brightness periods of the settings.
#include <array>
#include <cstdint>

#include "core/setup.h"

// Entry h is the brightness percent (low 8 bits of Bright1..Bright4) for the hour h:00 to
// h:59.  Period n runs from btTime<n> to the start of the next period (period 4 wraps to
// btTime1); a period whose end is not after its start wraps past midnight, so one that
// starts where it ends covers the whole day.  Later periods overwrite earlier ones.
// An hour text that is no number takes its default (6, 10, 18, 22); hours are bounded to
// 0..24, 24 meaning the end of the day.
std::array<uint8_t, 24> BuildHourBright(const _STSetup& setup);

#pragma once
// The curved scroll's column map: content runs through a strip (RunOut columns wide, one per
// step) and the area shows the strip through a map that squeezes the outer columns of each
// side into narrowing bands, as if the strip ran round a drum.  Pure functions.
#include <cstdint>

// The column (0..15) of a 16-column strip module that position `b` (0..a-1) of a band `a`
// screen columns wide shows: q = 15b div (a - 1), plus 1 from the middle of the band on,
// at most 15.  `a` is 3, 5, 8 or 12; a band of 1 or less shows column 0.
int32_t BandLevel(int32_t a, int32_t b);

// Areas this wide or wider use the wide band set (12, 8, 5, 3 columns at each side, 28 in
// all); narrower ones the small set (8, 5, 3: 16 in all).
constexpr int32_t kCurvedWideSetWidth = 80;

// The strip column that screen column `i` (0..w-1) of an area `w` wide shows, for a strip of
// `runOut` columns.  Left bands take precedence over right bands on areas too narrow for
// both; the middle shows the strip one to one.
int32_t CurvedStripColumn(int32_t i, int32_t w, int32_t runOut);

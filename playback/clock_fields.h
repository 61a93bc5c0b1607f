#pragma once
// Clock fields: one field of a clock-screen line (a date or time component, a name, a
// separator, a fixed number, a symbol glyph, the D-day counter or a Korean unit word) drawn at
// a pixel position in one colour and size; DrawClockField returns the width it took so the
// caller places the next field right of it.  Characters go through the bitmap glyphs or,
// when the host chose them, the Windows fonts.
#include <QDateTime>
#include <QImage>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/cp949.h"
#include "platform/raster.h"
#include "playback/bitmap_glyphs.h"

// Field types; the host's field codes are turned into these by the time-set command.
enum class ClockField : int32_t {
  None = 0,
  Year4 = 1,       // "yyyy"
  Year2 = 2,       // "yy"
  Month2 = 3,      // "01".."12"
  MonthBlank = 4,  // " 1".."12"
  Day2 = 5,
  DayBlank = 6,
  Hour2 = 7,  // 00..23
  HourBlank = 8,
  Hour12 = 9,  // 12, 01..11 (00:xx is 12)
  Hour12Blank = 10,
  Minute2 = 11,
  MinuteBlank = 12,
  Second2 = 13,
  SecondBlank = 14,
  AmPm = 15,         // "AM" / "PM"
  AmPmLower = 16,    // "am" / "pm"
  WeekdayName = 17,  // "SUN".."SAT"
  MonthName = 18,    // "JAN".."DEC"
  Dash = 19,
  Colon = 20,
  Colon2 = 21,
  Blank = 22,
  Slash = 23,
  FixedValueA = 24,         // " 23"
  FixedValueADecimal = 25,  // " 23.0"
  SymbolPairA = 26,         // glyphs 1 and 2
  SymbolSingle = 27,        // glyph 0
  FixedValueB = 28,         // " 100"
  FixedValueBDecimal = 29,  // " 100.4"
  SymbolPairB = 30,         // glyphs 1 and 3, or "13" in the Windows font
  FixedValueC = 31,         // "50"
  FixedValueCDecimal = 32,  // "50.0"
  Percent = 33,
  DDay = 34,  // sign and three places
  KoreanYear = 35,
  KoreanMonth = 36,
  KoreanDay = 37,
  KoreanHour = 38,
  KoreanMinute = 39,
  KoreanSecond = 40,
  KoreanAmPm = 41,          // "오전" / "오후"
  KoreanWeekday = 42,       // one of "일월화수목금토"
  KoreanWeekdayParen = 43,  // "(", weekday, ")"
};

// What the clock fields read besides their arguments.
struct ClockFieldContext {
  GlyphSource glyphs;
  bool fontCheck1 = false;  // Latin characters in the Windows font fontName11
  AnsiString fontName11;
  bool fontCheck2 = false;  // Hangul syllables in the Windows font fontName12
  AnsiString fontName12;
  int32_t dDayYear = 0;  // D-day target (full year, month, day); 0 until the host sets it
  int32_t dDayMonth = 0;
  int32_t dDayDay = 0;
};

// The month lengths, January first; FebruaryDays rewrites the February entry.
extern std::array<int32_t, 12> MonthDays;
// 29 in a leap year (divisible by 4 and not by 100, or by 400), else 28; stored in MonthDays.
int32_t FebruaryDays(int32_t year);
// Day number on the proleptic Gregorian calendar, 1 January of year 1 being day 1.  A month
// below 1 adds no month, one above 12 counts as 12; a day past its month's end is added as it
// is.  Only differences of day numbers mean anything.
int32_t DayNumber(int32_t year, int32_t month, int32_t day);
// The four characters of the D-day counter on `today` for the target date.
AnsiString DDayText(const QDate& today, int32_t targetYear, int32_t targetMonth, int32_t targetDay);

// One character of a field and the route that draws it.
struct ClockGlyph {
  enum class Route { Latin, Hangul, Symbol };
  Route route = Route::Latin;
  char32_t character = 0;  // Latin and Hangul: the character; Symbol: the glyph code 0..3
  int32_t cell = 0;        // its left edge in cells of the field
};
struct ClockFieldLayout {
  int32_t cells = 0;  // the field's width in cells; 0: no field
  std::vector<ClockGlyph> glyphs;
};
// The characters of a field at `now`.  `fontCheck1` only decides field 30 (symbols or the
// Latin "1" and "3").
ClockFieldLayout LayOutClockField(int32_t field, const QDateTime& now,
                                  const ClockFieldContext& context);

// Cell width of size index s (1 or more): max(8, (4s + 8) / 2).
int32_t ClockCellWidth(int32_t s);

// Draws field `field` with its first cell's top-left at (x, y) at the time of the clock
// (Clock::Now) and returns its width in pixels: cells x ClockCellWidth(s).  A size index of
// 0 or less or a field outside 1..43 draws nothing and returns 0.  The background is black.
int32_t DrawClockField(const ClockFieldContext& context, QImage& target, TColor colour, int32_t s,
                       int32_t field, int32_t x, int32_t y);

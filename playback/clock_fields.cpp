/*
 * Turns a clock field number into text for the current date and time and draws it.
 * LayOutClockField maps the field to glyphs, each with a cell index and a route: Latin, Hangul or
 * Symbol. It also returns the field's width in cells. DrawClockField reads the clock, lays out the
 * field and draws each glyph at x + cell x cell width. Depending on the context's font switches, a
 * glyph is drawn with a Windows font or from the bitmap glyph file. DayNumber and DDayText compute
 * day counts, and they share the month table with FebruaryDays.
 */
#include "playback/clock_fields.h"

#include <QRect>
#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "playback/win_font_glyphs.h"

// Shared table: FebruaryDays rewrites February for whichever year it was last given, so it is
// valid only right after that call.
std::array<int32_t, 12> MonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

constexpr const char* kWeekdayNames[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
constexpr const char* kMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// Indexed like kWeekdayNames, Sunday first.
constexpr char32_t kKoreanWeekdays[7] = {U'일', U'월', U'화', U'수', U'목', U'금', U'토'};

bool IsLeap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

AnsiString TwoDigits(int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

// The number without a leading zero, one blank in front when it is 9 or less.
AnsiString BlankPadded(int v) {
  // Example: 5 gives " 5", and 12 gives "12".
  return (v <= 9 ? " " : "") + std::to_string(v);
}

// Sunday 0 .. Saturday 6.
int WeekdayIndex(const QDate& date) {
  // Qt numbers Monday 1 to Sunday 7, so the remainder makes Sunday 0.
  return date.dayOfWeek() % 7;
}

// One glyph per byte, one cell each, from firstCell on. The byte goes through uint8_t so values
// above 127 do not become negative.
void AddLatin(ClockFieldLayout& layout, const AnsiString& text, int32_t firstCell = 0) {
  for (size_t k = 0; k < text.size(); ++k) {
    layout.glyphs.push_back({ClockGlyph::Route::Latin,
                             static_cast<char32_t>(static_cast<uint8_t>(text[k])),
                             firstCell + static_cast<int32_t>(k)});
  }
}

}  // namespace

int32_t FebruaryDays(int32_t year) {
  // Writes the shared table as well as returning the count.
  MonthDays[1] = IsLeap(year) ? 29 : 28;
  return MonthDays[1];
}

// Example: 1 March 2024 gives 365 x 2023 + 505 - 20 + 5 = 738885, plus 31 + 29 for January and
// February, plus 1, which is 738946.
int32_t DayNumber(int32_t year, int32_t month, int32_t day) {
  int64_t days = 0;
  if (year > 1) {
    // Every year before this one: 365 days and one more for each leap year.
    const int64_t y = static_cast<int64_t>(year) - 1;
    days = 365 * y + y / 4 - y / 100 + y / 400;
  }
  FebruaryDays(year);
  // Months outside 1..12 never index the table (a host's D-day month is any byte).
  const int32_t months = std::clamp(month, 1, 12) - 1;
  for (int32_t m = 0; m < months; ++m) days += MonthDays[static_cast<size_t>(m)];
  // The day itself is not range-checked.
  days += day;
  return static_cast<int32_t>(days);
}

AnsiString DDayText(const QDate& today, int32_t targetYear, int32_t targetMonth,
                    int32_t targetDay) {
  const int64_t target = DayNumber(targetYear, targetMonth, targetDay);
  const int64_t now = DayNumber(today.year(), today.month(), today.day());
  // Positive once the target date has passed.
  const int64_t d = now - target;
  char text[16];
  // Zero is written as "-  0", with blanks instead of zeros.
  if (d == 0) {
    std::snprintf(text, sizeof text, "-%3d", 0);
  } else {
    // Past 999 days the count stays at 999.
    const int n = static_cast<int>(std::min<int64_t>(d < 0 ? -d : d, 999));
    std::snprintf(text, sizeof text, d < 0 ? "-%03d" : "+%03d", n);
  }
  // The leading zero after the sign becomes a blank: 5 days after the target reads "+ 05", and 120
  // days before it reads "-120".
  if (text[1] == '0') text[1] = ' ';
  return text;
}

int32_t ClockCellWidth(int32_t s) {
  // The same width as the bitmap font's 8 x 16 cell: s = 4 gives 12.
  return std::max(8, (4 * s + 8) / 2);
}

ClockFieldLayout LayOutClockField(int32_t field, const QDateTime& now,
                                  const ClockFieldContext& context) {
  ClockFieldLayout layout;
  const QDate date = now.date();
  const QTime time = now.time();
  const int hour = time.hour();
  const bool morning = hour < 12;
  // Example: hour 0 gives 12, and hour 13 gives 1.
  const int hour12 = hour == 0 ? 12 : (hour <= 12 ? hour : hour - 12);
  auto latin = [&](const AnsiString& text, int32_t cells) {
    AddLatin(layout, text);
    layout.cells = cells;
  };
  auto hangul = [&](char32_t syllable) {
    layout.glyphs.push_back({ClockGlyph::Route::Hangul, syllable, 0});
    layout.cells = 2;
  };
  auto symbols = [&](std::initializer_list<char32_t> codes) {
    int32_t cell = 0;
    for (char32_t code : codes) layout.glyphs.push_back({ClockGlyph::Route::Symbol, code, cell++});
    layout.cells = cell;
  };
  char text[32];
  switch (static_cast<ClockField>(field)) {
    case ClockField::Year4:
      std::snprintf(text, sizeof text, "%04d", date.year());
      latin(text, 4);
      break;
    case ClockField::Year2:
      // Adding 100 before the second remainder keeps the result from 0 to 99 even for a negative
      // year.
      latin(TwoDigits(((date.year() % 100) + 100) % 100), 2);
      break;
    case ClockField::Month2:
      latin(TwoDigits(date.month()), 2);
      break;
    case ClockField::MonthBlank:
      latin(BlankPadded(date.month()), 2);
      break;
    case ClockField::Day2:
      latin(TwoDigits(date.day()), 2);
      break;
    case ClockField::DayBlank:
      latin(BlankPadded(date.day()), 2);
      break;
    case ClockField::Hour2:
      latin(TwoDigits(hour), 2);
      break;
    case ClockField::HourBlank:
      latin(BlankPadded(hour), 2);
      break;
    case ClockField::Hour12:
      latin(TwoDigits(hour12), 2);
      break;
    case ClockField::Hour12Blank:
      latin(BlankPadded(hour12), 2);
      break;
    case ClockField::Minute2:
      latin(TwoDigits(time.minute()), 2);
      break;
    case ClockField::MinuteBlank:
      latin(BlankPadded(time.minute()), 2);
      break;
    case ClockField::Second2:
      latin(TwoDigits(time.second()), 2);
      break;
    case ClockField::SecondBlank:
      latin(BlankPadded(time.second()), 2);
      break;
    case ClockField::AmPm:
      latin(morning ? "AM" : "PM", 2);
      break;
    case ClockField::AmPmLower:
      latin(morning ? "am" : "pm", 2);
      break;
    case ClockField::WeekdayName:
      latin(kWeekdayNames[WeekdayIndex(date)], 3);
      break;
    case ClockField::MonthName:
      latin(kMonthNames[std::clamp(date.month(), 1, 12) - 1], 3);
      break;
    case ClockField::Dash:
      latin("-", 1);
      break;
    case ClockField::Colon:
    case ClockField::Colon2:
      latin(":", 1);
      break;
    case ClockField::Blank:
      latin(" ", 1);
      break;
    case ClockField::Slash:
      latin("/", 1);
      break;
    case ClockField::FixedValueA:
      // The fixed-value fields always print the same numbers, and their cell counts match the text
      // lengths: " 23" has 3 characters, " 23.0" has 5.
      std::snprintf(text, sizeof text, " %2d", 23);
      latin(text, 3);
      break;
    case ClockField::FixedValueADecimal:
      std::snprintf(text, sizeof text, " %2.1f", 23.0);
      latin(text, 5);
      break;
    case ClockField::SymbolPairA:
      symbols({1, 2});
      break;
    case ClockField::SymbolSingle:
      symbols({0});
      break;
    case ClockField::FixedValueB:
      std::snprintf(text, sizeof text, " %3d", 100);
      latin(text, 4);
      break;
    case ClockField::FixedValueBDecimal:
      std::snprintf(text, sizeof text, " %3.1f", 100.4);
      latin(text, 6);
      break;
    case ClockField::SymbolPairB:
      // With the Windows font switched on, this pair is shown as the text "13" instead.
      if (context.fontCheck1) {
        latin("13", 2);
      } else {
        symbols({1, 3});
      }
      break;
    case ClockField::FixedValueC:
      std::snprintf(text, sizeof text, "%2d", 50);
      latin(text, 2);
      break;
    case ClockField::FixedValueCDecimal:
      std::snprintf(text, sizeof text, "%2.1f", 50.0);
      latin(text, 4);
      break;
    case ClockField::Percent:
      latin("%", 1);
      break;
    case ClockField::DDay:
      latin(DDayText(date, context.dDayYear, context.dDayMonth, context.dDayDay), 4);
      break;
    case ClockField::KoreanYear:
      hangul(U'년');
      break;
    case ClockField::KoreanMonth:
      hangul(U'월');
      break;
    case ClockField::KoreanDay:
      hangul(U'일');
      break;
    case ClockField::KoreanHour:
      hangul(U'시');
      break;
    case ClockField::KoreanMinute:
      hangul(U'분');
      break;
    case ClockField::KoreanSecond:
      hangul(U'초');
      break;
    case ClockField::KoreanAmPm:
      layout.glyphs.push_back({ClockGlyph::Route::Hangul, U'오', 0});
      // Each syllable takes two cells, so the second one starts at cell 2 and the field is 4 cells
      // wide.
      layout.glyphs.push_back({ClockGlyph::Route::Hangul, morning ? U'전' : U'후', 2});
      layout.cells = 4;
      break;
    case ClockField::KoreanWeekday:
      hangul(kKoreanWeekdays[WeekdayIndex(date)]);
      break;
    case ClockField::KoreanWeekdayParen:
      AddLatin(layout, "(", 0);
      // Here "(" takes cell 0, the syllable cells 1 and 2, and ")" cell 3.
      layout.glyphs.push_back({ClockGlyph::Route::Hangul, kKoreanWeekdays[WeekdayIndex(date)], 1});
      AddLatin(layout, ")", 3);
      layout.cells = 4;
      break;
    default:
      break;  // no field: nothing drawn, width 0
  }
  return layout;
}

int32_t DrawClockField(const ClockFieldContext& context, QImage& target, TColor colour, int32_t s,
                       int32_t field, int32_t x, int32_t y) {
  // A size index of 0 or less draws nothing and has width 0.
  if (s <= 0) return 0;
  const int32_t w = ClockCellWidth(s);
  // The clock is read on each call, so each drawing shows the time at that moment.
  const ClockFieldLayout layout = LayOutClockField(field, Clock::Now(), context);
  if (layout.cells == 0) return 0;
  for (const ClockGlyph& g : layout.glyphs) {
    const int32_t c = x + g.cell * w;
    const QString character = QString::fromUcs4(&g.character, 1);
    switch (g.route) {
      case ClockGlyph::Route::Latin:
        if (context.fontCheck1) {
          // The Windows font draws into a w by 2w box; the bitmap path passes 0 as the background
          // colour.
          DrawWinFontChar(character, target, 2, w, 0, TFont{context.fontName11, colour},
                          QRect(c, y, w, 2 * w));
        } else {
          DrawAsciiGlyph(context.glyphs, target, static_cast<int32_t>(g.character), s, colour, 0, c,
                         y);
        }
        break;
      case ClockGlyph::Route::Hangul:
        if (context.fontCheck2) {
          // A syllable's box is two cells wide, 2w by 2w.
          DrawWinFontChar(character, target, 2, 4 * s + 8, 0, TFont{context.fontName12, colour},
                          QRect(c, y, 2 * w, 2 * w));
        } else {
          DrawJohabSyllable(context.glyphs, target, UnicodeToJohab(g.character), s, colour, 0, c,
                            y);
        }
        break;
      case ClockGlyph::Route::Symbol:
        // Symbol codes are drawn as the bitmap font's 8 x 16 glyphs for those codes, whatever the
        // font switches say.
        DrawAsciiGlyph(context.glyphs, target, static_cast<int32_t>(g.character), s, colour, 0, c,
                       y);
        break;
    }
  }
  // Example: Hour2 at s = 4 is 2 x 12 = 24 pixels wide.
  return layout.cells * w;
}

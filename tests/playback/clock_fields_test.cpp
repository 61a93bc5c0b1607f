// Clock fields at fixed times: their texts and widths, the D-day counter and the day
// arithmetic, and where DrawClockField puts each character.
#include "playback/clock_fields.h"

#include <gtest/gtest.h>

#include <QRect>
#include <string>

#include "glyph_fixture.h"
#include "platform/clock.h"
#include "playback/win_font_glyphs.h"
#include "temp_app_dir.h"

namespace {

using F = ClockField;

// Local date and time with no time zone given.
QDateTime At(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// The characters of a layout: Latin and Hangul as themselves, symbols as <code>.
std::string Text(const ClockFieldLayout& layout) {
  // Symbols print as <code> because their codes are small control values; other characters go
  // through UCS-4 to UTF-8 so Hangul compares with the literals in the cases.
  std::string text;
  for (const ClockGlyph& g : layout.glyphs) {
    if (g.route == ClockGlyph::Route::Symbol) {
      text += "<" + std::to_string(static_cast<int>(g.character)) + ">";
    } else {
      text += QString::fromUcs4(&g.character, 1).toStdString();
    }
  }
  return text;
}

struct FieldCase {
  // cells is the field's width in character cells, two for each Hangul syllable.
  const char* name;
  QDateTime now;
  F field;
  const char* text;
  int cells;
};

void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << c.name;
}

class ClockFieldTexts : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ClockFieldTexts, ShowTheirValueInTheirCells) {
  const FieldCase& c = GetParam();
  // An empty context selects no Windows fonts, so SymbolPair fields stay symbols.
  const ClockFieldLayout layout = LayOutClockField(static_cast<int32_t>(c.field), c.now, {});
  EXPECT_EQ(Text(layout), c.text);
  EXPECT_EQ(layout.cells, c.cells);
}

// 2026-12-13 is a Sunday, 2026-12-16 a Wednesday, 2024-02-29 a Thursday.
const QDateTime kHalfPastMidnight = At(2026, 12, 13, 0, 30, 0);
const QDateTime kNoon = At(2026, 12, 16, 12, 0, 0);
const QDateTime kFivePastOne = At(2026, 12, 16, 13, 5, 0);
const QDateTime kEarlyMay = At(2026, 5, 5, 5, 7, 9);
const QDateTime kOctober = At(2026, 10, 17, 21, 40, 50);
const QDateTime kYearEnd = At(2026, 12, 31, 23, 59, 59);
const QDateTime kNewYear = At(2027, 1, 1, 0, 0, 0);
// One second before noon, so it tests the AM side at the latest moment.
const QDateTime kLeapDay = At(2024, 2, 29, 11, 59, 59);

// At 00:30 Hour12 gives 12 and HourBlank " 0"; at 13:05 Hour12 gives "01" but Hour12Blank " 1",
// blanking a leading zero only; "(일)" takes 1 + 2 + 1 = 4 cells; codes 0, 44 and -1 give an empty
// layout of 0 cells.
INSTANTIATE_TEST_SUITE_P(
    FixedTimes, ClockFieldTexts,
    ::testing::Values(
        FieldCase{"Hour12AfterMidnightIs12", kHalfPastMidnight, F::Hour12, "12", 2},
        FieldCase{"Hour12BlankAfterMidnightIs12", kHalfPastMidnight, F::Hour12Blank, "12", 2},
        FieldCase{"AmAfterMidnight", kHalfPastMidnight, F::AmPm, "AM", 2},
        FieldCase{"Hour2AfterMidnight", kHalfPastMidnight, F::Hour2, "00", 2},
        FieldCase{"HourBlankAfterMidnight", kHalfPastMidnight, F::HourBlank, " 0", 2},
        FieldCase{"Hour12AtNoon", kNoon, F::Hour12, "12", 2},
        FieldCase{"PmAtNoon", kNoon, F::AmPm, "PM", 2},
        FieldCase{"LowerPmAtNoon", kNoon, F::AmPmLower, "pm", 2},
        FieldCase{"KoreanPmAtNoon", kNoon, F::KoreanAmPm, "오후", 4},
        FieldCase{"KoreanAmBeforeNoon", kLeapDay, F::KoreanAmPm, "오전", 4},
        FieldCase{"LowerAmBeforeNoon", kLeapDay, F::AmPmLower, "am", 2},
        FieldCase{"Hour12AfterOne", kFivePastOne, F::Hour12, "01", 2},
        FieldCase{"Hour12BlankAfterOne", kFivePastOne, F::Hour12Blank, " 1", 2},
        FieldCase{"Hour2AfterOne", kFivePastOne, F::Hour2, "13", 2},
        FieldCase{"HourBlankAfterOne", kFivePastOne, F::HourBlank, "13", 2},
        FieldCase{"Minute2", kEarlyMay, F::Minute2, "07", 2},
        FieldCase{"MinuteBlank", kEarlyMay, F::MinuteBlank, " 7", 2},
        FieldCase{"Second2", kEarlyMay, F::Second2, "09", 2},
        FieldCase{"SecondBlank", kEarlyMay, F::SecondBlank, " 9", 2},
        FieldCase{"Month2InMay", kEarlyMay, F::Month2, "05", 2},
        FieldCase{"MonthBlankInMay", kEarlyMay, F::MonthBlank, " 5", 2},
        FieldCase{"Day2", kEarlyMay, F::Day2, "05", 2},
        FieldCase{"DayBlank", kEarlyMay, F::DayBlank, " 5", 2},
        FieldCase{"Month2InOctober", kOctober, F::Month2, "10", 2},
        FieldCase{"MonthBlankInOctober", kOctober, F::MonthBlank, "10", 2},
        FieldCase{"MonthNameInOctober", kOctober, F::MonthName, "OCT", 3},
        FieldCase{"MinuteBlankTwoDigits", kOctober, F::MinuteBlank, "40", 2},
        FieldCase{"Year4", kYearEnd, F::Year4, "2026", 4},
        FieldCase{"Year2", kYearEnd, F::Year2, "26", 2},
        FieldCase{"LastDayOfTheYear", kYearEnd, F::Day2, "31", 2},
        FieldCase{"LastHourOfTheYear", kYearEnd, F::Hour12, "11", 2},
        FieldCase{"LastSecondOfTheYear", kYearEnd, F::Second2, "59", 2},
        FieldCase{"MonthNameInDecember", kYearEnd, F::MonthName, "DEC", 3},
        FieldCase{"NewYear", kNewYear, F::Year4, "2027", 4},
        FieldCase{"NewYearMonth", kNewYear, F::MonthBlank, " 1", 2},
        FieldCase{"NewYearDay", kNewYear, F::Day2, "01", 2},
        FieldCase{"NewYearHour12", kNewYear, F::Hour12, "12", 2},
        FieldCase{"NewYearMonthName", kNewYear, F::MonthName, "JAN", 3},
        FieldCase{"LeapDay", kLeapDay, F::Day2, "29", 2},
        FieldCase{"LeapDayMonthName", kLeapDay, F::MonthName, "FEB", 3},
        FieldCase{"LeapDayWeekday", kLeapDay, F::WeekdayName, "THU", 3},
        FieldCase{"Sunday", kHalfPastMidnight, F::WeekdayName, "SUN", 3},
        FieldCase{"KoreanSunday", kHalfPastMidnight, F::KoreanWeekday, "일", 2},
        FieldCase{"KoreanSundayInParentheses", kHalfPastMidnight, F::KoreanWeekdayParen, "(일)", 4},
        FieldCase{"Wednesday", kNoon, F::WeekdayName, "WED", 3},
        FieldCase{"KoreanWednesday", kNoon, F::KoreanWeekday, "수", 2},
        FieldCase{"Dash", kNoon, F::Dash, "-", 1}, FieldCase{"Colon", kNoon, F::Colon, ":", 1},
        FieldCase{"Colon2", kNoon, F::Colon2, ":", 1}, FieldCase{"Blank", kNoon, F::Blank, " ", 1},
        FieldCase{"Slash", kNoon, F::Slash, "/", 1},
        FieldCase{"Percent", kNoon, F::Percent, "%", 1},
        FieldCase{"FixedValueA", kNoon, F::FixedValueA, " 23", 3},
        FieldCase{"FixedValueADecimal", kNoon, F::FixedValueADecimal, " 23.0", 5},
        FieldCase{"FixedValueB", kNoon, F::FixedValueB, " 100", 4},
        FieldCase{"FixedValueBDecimal", kNoon, F::FixedValueBDecimal, " 100.4", 6},
        FieldCase{"FixedValueC", kNoon, F::FixedValueC, "50", 2},
        FieldCase{"FixedValueCDecimal", kNoon, F::FixedValueCDecimal, "50.0", 4},
        FieldCase{"SymbolPairA", kNoon, F::SymbolPairA, "<1><2>", 2},
        FieldCase{"SymbolSingle", kNoon, F::SymbolSingle, "<0>", 1},
        FieldCase{"SymbolPairB", kNoon, F::SymbolPairB, "<1><3>", 2},
        FieldCase{"KoreanYear", kNoon, F::KoreanYear, "년", 2},
        FieldCase{"KoreanMonth", kNoon, F::KoreanMonth, "월", 2},
        FieldCase{"KoreanDay", kNoon, F::KoreanDay, "일", 2},
        FieldCase{"KoreanHour", kNoon, F::KoreanHour, "시", 2},
        FieldCase{"KoreanMinute", kNoon, F::KoreanMinute, "분", 2},
        FieldCase{"KoreanSecond", kNoon, F::KoreanSecond, "초", 2},
        FieldCase{"NoField0", kNoon, F::None, "", 0},
        FieldCase{"NoField44", kNoon, static_cast<F>(44), "", 0},
        FieldCase{"NoFieldNegative", kNoon, static_cast<F>(-1), "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Collects each glyph's starting cell; a syllable starting at cell 0 pushes the next glyph to cell
// 2.
TEST(ClockFieldLayouts, PlaceSyllablesInTwoCells) {
  auto cells = [](const ClockFieldLayout& l) {
    std::vector<int32_t> c;
    for (const ClockGlyph& g : l.glyphs) c.push_back(g.cell);
    return c;
  };
  // Field 41 is two syllables, field 43 "(", a syllable and ")", and field 1 four digits of one
  // cell each.
  EXPECT_EQ(cells(LayOutClockField(41, kNoon, {})), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(cells(LayOutClockField(43, kNoon, {})), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(cells(LayOutClockField(1, kNoon, {})), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(ClockFieldLayouts, SymbolPairBIsLatinWithTheWindowsFont) {
  ClockFieldContext context;
  // With fontCheck1 set, field 30 lays out as the Latin "13" rather than the symbols <1><3>.
  context.fontCheck1 = true;
  const ClockFieldLayout layout = LayOutClockField(30, kNoon, context);
  EXPECT_EQ(Text(layout), "13");
  EXPECT_EQ(layout.glyphs[0].route, ClockGlyph::Route::Latin);
}

// ---- D-day and days ---------------------------------------------------------------------

struct DDayCase {
  const char* name;
  // today is passed in; year, month and day are the target as stored, unchecked.
  QDate today;
  int32_t year, month, day;
  const char* text;
};

void PrintTo(const DDayCase& c, std::ostream* os) {
  *os << c.name;
}

class DDayCounter : public ::testing::TestWithParam<DDayCase> {};

// A target ahead gives "-" and one behind "+"; zero shows "-  0" and other values three places
// with spaces and zeros as the cases show.
TEST_P(DDayCounter, ShowsASignAndThreePlaces) {
  const DDayCase& c = GetParam();
  EXPECT_EQ(DDayText(c.today, c.year, c.month, c.day), c.text);
}

const QDate kToday(2026, 12, 12);

// 2026-12-12 to 2027-04-11 counts 19 + 31 + 28 + 31 + 11 = 120; months 13 and 255 count as
// December, and 2026-12-01 is 11 days back; November 42 runs on past the 30th to December 12,
// giving 0; a year of 0 gives "+999".
INSTANTIATE_TEST_SUITE_P(
    Targets, DDayCounter,
    ::testing::Values(DDayCase{"TargetToday", kToday, 2026, 12, 12, "-  0"},
                      DDayCase{"FiveDaysBefore", kToday, 2026, 12, 17, "- 05"},
                      DDayCase{"FortyTwoDaysAfter", kToday, 2026, 10, 31, "+ 42"},
                      DDayCase{"AcrossTheYearAndFebruary", kToday, 2027, 4, 11, "-120"},
                      DDayCase{"LongAgoStopsAt999", kToday, 2022, 11, 3, "+999"},
                      DDayCase{"FarAheadStopsAt999", kToday, 2030, 1, 1, "-999"},
                      DDayCase{"UnsetTarget", kToday, 0, 0, 0, "+999"},
                      DDayCase{"MonthAbove12CountsAs12", kToday, 2026, 13, 1, "+ 11"},
                      DDayCase{"MonthByte255CountsAs12", kToday, 2026, 255, 1, "+ 11"},
                      DDayCase{"AfterALeapFebruary", QDate(2025, 1, 1), 2024, 3, 1, "+306"},
                      DDayCase{"DayPastTheMonthEnd", kToday, 2026, 11, 42, "-  0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DayArithmetic, CountsFromTheFirstDayOfYearOne) {
  EXPECT_EQ(DayNumber(1, 1, 1), 1);
  // FebruaryDays also stores its result in MonthDays[1], so each MonthDays check must follow its
  // call; 1900 and 2100 are not leap years, 2000 is.
  EXPECT_EQ(FebruaryDays(1900), 28);
  EXPECT_EQ(MonthDays[1], 28);
  EXPECT_EQ(FebruaryDays(2000), 29);
  EXPECT_EQ(MonthDays[1], 29);
  EXPECT_EQ(FebruaryDays(2024), 29);
  EXPECT_EQ(FebruaryDays(2100), 28);
  EXPECT_EQ(DayNumber(2025, 1, 1) - DayNumber(2024, 3, 1), 306);
  // Leap 2024 has 365 days from its first to its last, 2023 has 364.
  EXPECT_EQ(DayNumber(2024, 12, 31) - DayNumber(2024, 1, 1), 365);
  EXPECT_EQ(DayNumber(2023, 12, 31) - DayNumber(2023, 1, 1), 364);
}

// Every day of four centuries around today has the day number of the calendar.
TEST(DayArithmetic, AgreesWithTheCalendarOnEveryDay) {
  const QDate first(1899, 1, 1);
  // base shifts DayNumber onto Julian day numbers, so every later day must match with the same
  // offset.
  const int64_t base = first.toJulianDay() - DayNumber(1899, 1, 1);
  for (QDate d = first; d.year() < 2301; d = d.addDays(1)) {
    // ASSERT stops at the first wrong day instead of reporting every day after it.
    ASSERT_EQ(DayNumber(d.year(), d.month(), d.day()) + base, d.toJulianDay())
        << d.toString(Qt::ISODate).toStdString();
  }
}

// ---- drawing ----------------------------------------------------------------------------

class DrawClockFields : public ::testing::Test {
 protected:
  void SetUp() override {
    // The glyph file and a jamo directory let syllable fields draw; the clock is fixed at noon.
    context.glyphs.glyphFilePath = glyph_fixture::WritePatternFile(dir, 6144 + 360 * 32);
    context.glyphs.directory = glyph_fixture::Directory({6, 0x8861, 0});
    SetNow(kNoon);
  }
  // Clears the fixed time so later tests see the real clock.
  void TearDown() override { Clock::SetNowSource(nullptr); }
  void SetNow(const QDateTime& t) {
    Clock::SetNowSource([t] { return t; });
  }
  // Drawn and expected images both start from this black canvas, so equal images mean the same
  // pixels were written.
  static QImage Canvas() { return MakeBitmap(200, 40, qRgb(0, 0, 0)); }

  TempAppDir dir;
  ClockFieldContext context;
};

// Red in the low byte plus green gives yellow.
constexpr TColor kYellow = 0x00FFFF;

TEST_F(DrawClockFields, CellWidthsFollowTheSizeIndex) {
  QImage canvas = Canvas();
  // Cell widths for sizes 1 to 6; index 0 only pads the table.
  const int32_t widths[] = {0, 8, 8, 10, 12, 14, 16};
  for (int32_t s = 1; s <= 6; ++s) {
    EXPECT_EQ(ClockCellWidth(s), widths[s]) << s;
    for (int32_t f = 1; f <= 43; ++f) {
      const int cells = LayOutClockField(f, kNoon, context).cells;
      // For every size and field 1 to 43 the returned width is the layout's cell count times the
      // cell width.
      EXPECT_EQ(DrawClockField(context, canvas, kYellow, s, f, 0, 0), cells * widths[s])
          << s << " " << f;
    }
  }
  EXPECT_EQ(DrawClockField(context, canvas, kYellow, 3, 1, 0, 0), 40);  // Year4 at size 3
}

TEST_F(DrawClockFields, NoSizeOrNoFieldDrawsNothing) {
  QImage canvas = Canvas();
  // Sizes 0 and -1 draw nothing for every field, in range or not.
  for (int32_t f = -1; f <= 44; ++f) {
    EXPECT_EQ(DrawClockField(context, canvas, kYellow, 0, f, 4, 4), 0) << f;
    EXPECT_EQ(DrawClockField(context, canvas, kYellow, -1, f, 4, 4), 0) << f;
  }
  EXPECT_EQ(DrawClockField(context, canvas, kYellow, 2, 0, 4, 4), 0);
  EXPECT_EQ(DrawClockField(context, canvas, kYellow, 2, 44, 4, 4), 0);
  // The canvas must still equal a fresh one, so nothing was drawn.
  EXPECT_EQ(canvas, Canvas());
}

// Each character of a field is the glyph routine's cell at its place: Latin characters and
// symbols one cell each, syllables two.
TEST_F(DrawClockFields, DrawEachCharacterAtItsCell) {
  const GlyphSource& g = context.glyphs;
  struct Case {
    const char* name;
    QDateTime now;
    int32_t field, s;
    std::function<void(QImage&, int32_t x, int32_t w)> expected;
  };
  // Each case builds its expected image by calling the glyph routines directly at the cell
  // positions DrawClockField should use.
  const Case cases[] = {
      {"Hour2", kFivePastOne, 7, 2,
       [&](QImage& e, int32_t x, int32_t w) {
         DrawAsciiGlyph(g, e, '1', 2, kYellow, 0, x, 5);
         DrawAsciiGlyph(g, e, '3', 2, kYellow, 0, x + w, 5);
       }},
      {"KoreanPm", kNoon, 41, 3,
       [&](QImage& e, int32_t x, int32_t w) {
         DrawJohabSyllable(g, e, UnicodeToJohab(U'오'), 3, kYellow, 0, x, 5);
         // The first syllable takes two cells, so the second starts at x + 2w.
         DrawJohabSyllable(g, e, UnicodeToJohab(U'후'), 3, kYellow, 0, x + 2 * w, 5);
       }},
      {"KoreanSundayInParentheses", kHalfPastMidnight, 43, 4,
       [&](QImage& e, int32_t x, int32_t w) {
         DrawAsciiGlyph(g, e, '(', 4, kYellow, 0, x, 5);
         DrawJohabSyllable(g, e, UnicodeToJohab(U'일'), 4, kYellow, 0, x + w, 5);
         DrawAsciiGlyph(g, e, ')', 4, kYellow, 0, x + 3 * w, 5);
       }},
      {"SymbolPairB", kNoon, 30, 1,
       [&](QImage& e, int32_t x, int32_t w) {
         // The symbols are ASCII glyph codes 1 and 3, not digits.
         DrawAsciiGlyph(g, e, 1, 1, kYellow, 0, x, 5);
         DrawAsciiGlyph(g, e, 3, 1, kYellow, 0, x + w, 5);
       }},
      {"DDay", kNoon, 34, 2,
       [&](QImage& e, int32_t x, int32_t w) {
         const char* text = "- 04";  // target 2026-12-20, four days ahead
         for (int k = 0; k < 4; ++k) DrawAsciiGlyph(g, e, text[k], 2, kYellow, 0, x + k * w, 5);
       }},
  };
  // The D-day target is 2026-12-20, four days after the noon clock of 2026-12-16.
  context.dDayYear = 2026;
  context.dDayMonth = 12;
  context.dDayDay = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetNow(c.now);
    QImage drawn = Canvas(), expected = Canvas();
    const int32_t width = DrawClockField(context, drawn, kYellow, c.s, c.field, 7, 5);
    c.expected(expected, 7, ClockCellWidth(c.s));
    EXPECT_EQ(width, LayOutClockField(c.field, c.now, context).cells * ClockCellWidth(c.s));
    EXPECT_EQ(drawn, expected);
    // Keeps the case from passing when both images are left blank.
    EXPECT_NE(drawn, Canvas());
  }
}

// With the Windows fonts chosen, Latin characters fill a cell w wide and 2w high and
// syllables one 2w square.
TEST_F(DrawClockFields, WindowsFontsDrawIntoCellsOfTheFieldWidth) {
  // fontCheck1 with fontName11 covers Latin characters, and fontCheck2 with fontName12, given as
  // CP949 bytes, covers syllables.
  context.fontCheck1 = true;
  context.fontName11 = "MS Gothic";
  context.fontCheck2 = true;
  context.fontName12 = QStringToCp949(QStringLiteral("굴림"));
  SetNow(kHalfPastMidnight);
  QImage drawn = Canvas(), expected = Canvas();
  // Size 3 gives w = 10, so the four cells of "(일)" span 40 pixels.
  const int32_t w = ClockCellWidth(3);
  EXPECT_EQ(DrawClockField(context, drawn, kYellow, 3, 43, 7, 5), 4 * w);
  DrawWinFontChar("(", expected, 2, w, 0, TFont{"MS Gothic", kYellow}, QRect(7, 5, w, 2 * w));
  DrawWinFontChar(QStringLiteral("일"), expected, 2, 4 * 3 + 8, 0,
                  TFont{context.fontName12, kYellow}, QRect(7 + w, 5, 2 * w, 2 * w));
  DrawWinFontChar(")", expected, 2, w, 0, TFont{"MS Gothic", kYellow},
                  QRect(7 + 3 * w, 5, w, 2 * w));
  EXPECT_EQ(drawn, expected);
  EXPECT_NE(drawn, Canvas());
}

}  // namespace

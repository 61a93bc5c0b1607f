// The typesetting of message and environment lines, with no window: where each character
// goes (wrapping to rows and pages), its glyph route and its colours.
#include "playback/info_line.h"

#include <gtest/gtest.h>

#include <functional>

#include "glyph_fixture.h"
#include "playback/pixel_formats.h"
#include "temp_app_dir.h"

namespace {

using glyph_fixture::Directory;

class InfoLines : public ::testing::Test {
 protected:
  void SetUp() override {
    t.glyphs.glyphFilePath = glyph_fixture::WritePatternFile(dir, 524288 + 0xE010 * 32);
    // Jamo at 6 KiB; user glyphs at 64 KiB (or, with the switch, every code at 512 KiB).
    t.glyphs.directory = Directory({6, 0x8861, 0}, {64, 0xE000, 0});
    t.moduleWidth = 8;
    t.moduleHeight = 5;
    t.programType = 24;
    line.FontSize = 1;  // size index 2: cells 16 high, narrow 8 wide
  }
  QImage Screen() const { return MakeBitmap(128, 80); }
  int32_t LayOut(QImage& image, const QByteArray& text, int32_t firstPage = 0) {
    int32_t pen = 0;
    const int32_t page = LayOutInfoLine(
        t, image, text, line, InfoLineBox(line, t.moduleWidth, t.moduleHeight), pen, firstPage);
    lastPen = pen;
    return page;
  }
  TColor Colour(uint8_t index) const { return ColorIndexToTColor(index, t.programType); }

  TempAppDir dir;
  InfoTypesetting t;
  InfoLineSettings line;
  int32_t lastPen = 0;
};

TEST_F(InfoLines, BoxesInUnitsOfFourPixelsEndAtTheScreenEdgeForZero) {
  line.StartXPos = 2;
  line.StartYPos = 3;
  EXPECT_EQ(InfoLineBox(line, 8, 5), (std::array<int32_t, 4>{8, 12, 128, 80}));
  line.EndXPos = 20;
  line.EndYPos = 10;
  EXPECT_EQ(InfoLineBox(line, 8, 5), (std::array<int32_t, 4>{8, 12, 80, 40}));
}

// The whole 128 x 80 screen at cells of 16: sixteen narrow characters a row, rows at 0 to 64,
// and the 81st character starts page 1.
TEST_F(InfoLines, WrapToRowsAndThenToPages) {
  line.Color = std::string(81, '7');
  QImage drawn = Screen(), expected = Screen();
  const QByteArray text(81, 'A');
  EXPECT_EQ(LayOut(drawn, text), 1);
  EXPECT_EQ(lastPen, 8);
  for (int k = 0; k < 80; ++k)
    DrawAsciiGlyph(t.glyphs, expected, 'A', 2, Colour(7), 0, (k % 16) * 8, (k / 16) * 16);
  EXPECT_EQ(drawn, expected);
  // Page 1 drawn on the first screen column: the 81st character alone, top left.
  QImage second = Screen(), secondExpected = Screen();
  EXPECT_EQ(LayOut(second, text, 1), 1);
  DrawAsciiGlyph(t.glyphs, secondExpected, 'A', 2, Colour(7), 0, 0, 0);
  EXPECT_EQ(second, secondExpected);
}

// A box 40 pixels high holds three rows of 16 (the third reaching below it).
TEST_F(InfoLines, ARowIsUsedWhileItsTopIsInsideTheBox) {
  line.EndXPos = 8;   // 32 pixels: four narrow characters a row
  line.EndYPos = 10;  // 40 pixels
  line.Color = std::string(13, '2');
  QImage drawn = Screen(), expected = Screen();
  EXPECT_EQ(LayOut(drawn, QByteArray(13, 'B')), 1);
  for (int k = 0; k < 12; ++k)
    DrawAsciiGlyph(t.glyphs, expected, 'B', 2, Colour(2), 0, (k % 4) * 8, (k / 4) * 16);
  DrawAsciiGlyph(t.glyphs, expected, 'B', 2, Colour(2), 0, 128, 0);  // outside: page 1
  EXPECT_EQ(drawn, expected);
}

TEST_F(InfoLines, ACharacterWiderThanTheBoxStillStartsARowAndIsDrawn) {
  line.EndXPos = 1;  // 4 pixels
  line.Color = "33";
  QImage drawn = Screen(), expected = Screen();
  EXPECT_EQ(LayOut(drawn, "CD"), 0);
  DrawAsciiGlyph(t.glyphs, expected, 'C', 2, Colour(3), 0, 0, 16);
  DrawAsciiGlyph(t.glyphs, expected, 'D', 2, Colour(3), 0, 0, 32);
  EXPECT_EQ(drawn, expected);
}

struct RouteCase {
  const char* name;
  QByteArray text;
  int32_t codeKind;
  bool fullWidth;
  const char* colours;  // glyph colour string
  const char* backgrounds;
  // The expected drawing of the text into a black screen.
  std::function<void(const InfoTypesetting&, QImage&)> expected;
};

void PrintTo(const RouteCase& c, std::ostream* os) {
  *os << c.name;
}

class InfoLineRoutes : public InfoLines, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(InfoLineRoutes, DrawEachKindWithItsGlyphsAndColours) {
  const RouteCase& c = GetParam();
  line.CodeKind = c.codeKind;
  line.Color = c.colours;
  line.BGColor = c.backgrounds;
  if (c.fullWidth) t.glyphs.directory = Directory({6, 0x8861, 0}, {512, 0, 0xD7A3});
  t.fullWidth = FullWidthSwitch(t.glyphs.directory);
  ASSERT_EQ(t.fullWidth, c.fullWidth);
  QImage drawn = Screen(), expected = Screen();
  LayOut(drawn, c.text);
  c.expected(t, expected);
  EXPECT_EQ(drawn, expected);
}

TColor C(uint8_t index) {
  return ColorIndexToTColor(index, 24);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InfoLineRoutes,
    ::testing::Values(
        RouteCase{"SingleBytes", "Hi", 0, false, "12", "00",
                  [](const InfoTypesetting& t, QImage& e) {
                    DrawAsciiGlyph(t.glyphs, e, 'H', 2, C(1), C(0), 0, 0);
                    DrawAsciiGlyph(t.glyphs, e, 'i', 2, C(2), C(0), 8, 0);
                  }},
        // 가 in code page 949 composed from jamo, coloured by position 1 (the letter a).
        RouteCase{"DoubleByteTakesTheColoursOfItsFirstByte", "\xB0\xA1Z", 0, false, "a9F", "4",
                  [](const InfoTypesetting& t, QImage& e) {
                    DrawJohabSyllable(t.glyphs, e, 0x8861, 2, C(10), C(4), 0, 0);
                    DrawAsciiGlyph(t.glyphs, e, 'Z', 2, C(15), C(0), 16, 0);
                  }},
        RouteCase{"PastTheColourStringBlackOnBlack", "XY", 0, false, "5", "",
                  [](const InfoTypesetting& t, QImage& e) {
                    DrawAsciiGlyph(t.glyphs, e, 'X', 2, C(5), C(0), 0, 0);
                  }},
        RouteCase{"UserGlyphIsWideWithEitherCoding",
                  QByteArray("\xE0\x05"
                             "A",
                             3),
                  0, false, "3x6", "",
                  [](const InfoTypesetting& t, QImage& e) {
                    DrawWideGlyph(t.glyphs, e, 0xE005, 0, 2, C(3), 0, 0, 0);
                    DrawAsciiGlyph(t.glyphs, e, 'A', 2, C(6), 0, 16, 0);
                  }},
        RouteCase{"CodeKindOneNarrowWithoutTheSwitch", QByteArray("\x00\x41\xE0\x01", 4), 1, false,
                  "1122", "",
                  [](const InfoTypesetting& t, QImage& e) {
                    DrawAsciiGlyph(t.glyphs, e, 0x41, 2, C(1), 0, 0, 0);
                    DrawWideGlyph(t.glyphs, e, 0xE001, 0, 2, C(2), 0, 8, 0);
                  }},
        RouteCase{"CodeKindOneWideWithTheSwitch", QByteArray("\x00\x41\xAC\x00", 4), 1, true,
                  "1122", "",
                  [](const InfoTypesetting& t, QImage& e) {
                    DrawWideGlyph(t.glyphs, e, 0x0041, 1, 2, C(1), 0, 0, 0);
                    DrawWideGlyph(t.glyphs, e, 0xAC00, 1, 2, C(2), 0, 16, 0);
                  }},
        RouteCase{"CodeKindOneHangulIsAlwaysWide", QByteArray("\xAC\x00", 2), 1, false, "4", "",
                  [](const InfoTypesetting& t, QImage& e) {
                    DrawWideGlyph(t.glyphs, e, 0xAC00, 1, 2, C(4), 0, 0, 0);
                  }},
        // A lead byte or user-glyph byte at the very end reads its missing byte as 0.
        RouteCase{"LoneLeadByteAtTheEnd", "A\xB0", 0, false, "11", "02",
                  [](const InfoTypesetting& t, QImage& e) {
                    DrawAsciiGlyph(t.glyphs, e, 'A', 2, C(1), 0, 0, 0);
                    DrawJohabSyllable(t.glyphs, e, 0, 2, C(1), C(2), 8, 0);
                  }},
        RouteCase{"LoneUserByteAtTheEnd", "\xE0", 0, false, "1", "",
                  [](const InfoTypesetting& t, QImage& e) {
                    DrawWideGlyph(t.glyphs, e, 0xE000, 0, 2, C(1), 0, 0, 0);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

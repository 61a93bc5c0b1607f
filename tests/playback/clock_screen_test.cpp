// Clock screens without a window: the settings of a screen, the hand frames of the analog
// clock and the layout of the clock lines.
#include "playback/clock_screen.h"

#include <gtest/gtest.h>

#include "glyph_fixture.h"
#include "platform/clock.h"
#include "playback/pixel_formats.h"
#include "temp_app_dir.h"

namespace {

TEST(AnalogHands, FollowTheTwelveHourClock) {
  struct Case {
    QTime time;
    int32_t hour, minute, second;
  };
  const Case cases[] = {
      {QTime(15, 47, 30), 18, 107, 150},
      {QTime(0, 10, 5), 0, 70, 125},
      {QTime(12, 59, 59), 4, 119, 179},
      {QTime(23, 0, 0), 55, 60, 120},
  };
  for (const Case& c : cases) {
    const AnalogHandFrames f = HandFramesAt(c.time);
    EXPECT_EQ(f.hour, c.hour) << c.time.toString().toStdString();
    EXPECT_EQ(f.minute, c.minute) << c.time.toString().toStdString();
    EXPECT_EQ(f.second, c.second) << c.time.toString().toStdString();
  }
}

QByteArray AnalogHeader(int frames, int width, int height, int mode, int fps) {
  QByteArray h(16, '\0');
  h[2] = static_cast<char>(frames & 0xFF);
  h[3] = static_cast<char>(frames >> 8);
  h[4] = static_cast<char>(width);
  h[6] = static_cast<char>(height);
  h[8] = static_cast<char>(mode);
  h[9] = static_cast<char>(fps);
  return h;
}

TEST(AnalogHands, AreDrawnOnlyFrom180SquareFramesOfTheThreeSizes) {
  EXPECT_TRUE(AnalogHandsDrawable(ReadAnalogClockHeader(AnalogHeader(180, 32, 32, 24, 1))));
  EXPECT_TRUE(AnalogHandsDrawable(ReadAnalogClockHeader(AnalogHeader(180, 48, 48, 2, 1))));
  EXPECT_TRUE(AnalogHandsDrawable(ReadAnalogClockHeader(AnalogHeader(180, 64, 64, 3, 1))));
  EXPECT_FALSE(AnalogHandsDrawable(ReadAnalogClockHeader(AnalogHeader(120, 32, 32, 24, 20))));
  EXPECT_FALSE(AnalogHandsDrawable(ReadAnalogClockHeader(AnalogHeader(180, 32, 48, 24, 1))));
  EXPECT_FALSE(AnalogHandsDrawable(ReadAnalogClockHeader(AnalogHeader(180, 40, 40, 24, 1))));
  EXPECT_FALSE(ReadAnalogClockHeader(AnalogHeader(180, 32, 32, 24, 1).left(15)).valid);
  // 48 x 48 two-colour frames are 576 bytes: the hour frame 18 starts at byte 10,368.
  EXPECT_EQ(AnalogFrameBytes(ReadAnalogClockHeader(AnalogHeader(180, 48, 48, 2, 1))) * 18, 10368);
  EXPECT_EQ(AnalogFrameBytes(ReadAnalogClockHeader(AnalogHeader(180, 32, 32, 8, 1))), 1024);
  EXPECT_EQ(AnalogFrameBytes(ReadAnalogClockHeader(AnalogHeader(180, 32, 32, 24, 1))), 3072);
}

TEST(ClockScreenSettings, AreThoseOfTheScreenShown) {
  TempAppDir dir;
  auto form = dir.makeForm();
  _STSetup& setup = form->Setup;
  setup.TimeSet.XPos2[1] = 7;
  setup.TimeSet.Code2[1][2] = 11;
  setup.TimeSet.Count2[1][2] = 3;
  setup.TimeSet.Color2[1][2] = 0x105;
  setup.TimeSet.Line2[1] = 1;
  setup.TimeSet.Analog2 = 1;
  setup.TimeSet.AnalogXPos2 = 20;
  setup.TimeSet.Code1[1][2] = 99;
  EXPECT_EQ(ClockScreenNumber(21), 2);
  EXPECT_EQ(ClockScreenNumber(22), 3);
  for (uint8_t t : {20, 23, 24}) EXPECT_EQ(ClockScreenNumber(t), 1);
  const ClockScreenState s = ClockScreenOf(*form, 2);
  EXPECT_EQ(s.ClockX[1], 7);
  EXPECT_EQ(s.ClockCode[1][2], 11);
  EXPECT_EQ(s.ClockGap[1][2], 3);
  EXPECT_EQ(s.ClockColor[1][2], 0x105);
  EXPECT_EQ(s.ClockLineOn[1], 1);
  EXPECT_EQ(s.AnalogOn, 1);
  EXPECT_EQ(s.AnalogX, 20);
  EXPECT_EQ(ClockScreenOf(*form, 1).ClockCode[1][2], 99);
}

class ClockLines : public ::testing::Test {
 protected:
  void SetUp() override {
    context.glyphs.glyphFilePath = glyph_fixture::WritePatternFile(dir, 6144 + 360 * 32);
    Clock::SetNowSource([] { return QDateTime(QDate(2026, 12, 16), QTime(15, 47, 30)); });
  }
  void TearDown() override { Clock::SetNowSource(nullptr); }

  TempAppDir dir;
  ClockFieldContext context;
};

// Fields follow one another from the line's start, each after its gap; the first code of 0
// ends the line; a line of size 0 moves its pen by the gaps but draws nothing.
TEST_F(ClockLines, PlaceFieldsAfterTheirGapsUntilTheFirstEmptyCode) {
  ClockScreenState s;
  s.ClockLineOn = {1, 1, 1, 0};
  s.ClockX = {1, 2, 0, 0};
  s.ClockY = {1, 6, 12, 0};
  s.ClockFont = {3, 1, 0, 2};
  const int32_t line1[6] = {16, 20, 0, 11, 0, 0};  // am/pm, colon, then the end
  const int32_t line2[6] = {7, 7, 0, 0, 0, 0};
  for (int k = 0; k < 6; ++k) {
    s.ClockCode[0][k] = line1[k];
    s.ClockCode[1][k] = line2[k];
    s.ClockCode[2][k] = line2[k];
    s.ClockCode[3][k] = line2[k];
    s.ClockColor[0][k] = 0x200 + 3;  // the low byte is the colour index
    s.ClockColor[1][k] = 2;
  }
  s.ClockGap[0][0] = 2;  // 2 x 12 pixels at size 3
  s.ClockGap[1][1] = 1;  // 8 pixels at size 1: the gap unit is the cell width there
  s.ClockGap[2][0] = 3;  // size 0: 3 x 8 pixels, nothing drawn

  QImage drawn = MakeBitmap(200, 80), expected = MakeBitmap(200, 80);
  DrawClockLines(s, context, drawn, 24);
  const TColor yellow = ColorIndexToTColor(3, 24), green = ColorIndexToTColor(2, 24);
  // Line 1 at size 3 (cells 10): gap 24 from x 4, "pm" 20 wide, then ":".
  DrawClockField(context, expected, yellow, 3, 16, 4 + 24, 4);
  DrawClockField(context, expected, yellow, 3, 20, 4 + 24 + 20, 4);
  // Line 2 at size 1 (cells 8): "15" at 8, then a gap of 8, "15" again.
  DrawClockField(context, expected, green, 1, 7, 8, 24);
  DrawClockField(context, expected, green, 1, 7, 8 + 16 + 8, 24);
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(s.ClockPenX[0], 4 + 24 + 20 + 10);
  EXPECT_EQ(s.ClockPenX[1], 8 + 16 + 8 + 16);
  EXPECT_EQ(s.ClockPenX[2], 24);  // gaps only
  EXPECT_EQ(s.ClockPenX[3], 0);   // off: its start
}

}  // namespace

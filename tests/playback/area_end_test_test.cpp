// The last step drawn of each effect, as the display tick ends it.
#include "playback/area_end_test.h"

#include <gtest/gtest.h>

#include "effects/effect_types.h"

namespace {

struct Area {
  int index = 0;
  bool info = false;
  int32_t widths[3] = {128, 128, 0};
  int32_t heights[3] = {32, 32, 0};
  int32_t pageHeight = 32;
  int32_t hold = 0;
};

// Runs the tick's end test from step `first` until the effect ends; the last step drawn.
int LastStep(const Area& a, _STEffectPair pair, int first = 1, int* passesOut = nullptr) {
  const AreaEndLengths len = AreaLengthsFor(a.index, a.info, a.widths, a.heights, a.pageHeight);
  int32_t step = first;
  int32_t passes = 0;
  uint8_t dir = 0;
  int drawn = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    ++drawn;
    const int32_t s = step;
    if (TestAreaEnd(a.index, pair, len, a.hold, step, passes, dir).ended) {
      if (passesOut) *passesOut = drawn;
      return s;
    }
  }
  return -1;
}

_STEffectPair P(int type, int dir) {
  return _STEffectPair{static_cast<uint8_t>(type), static_cast<uint8_t>(dir)};
}

TEST(AreaEndTest, LastStepsOfTheEndTable) {
  struct Case {
    int type, dir, area, want;
  };
  // Main area 128 x 32 of a whole-screen page whose content moves over 128 pixels; area 2
  // of an information page 96 x 24; area 3 40 x 12.
  const Case cases[] = {
      {0, 1, 0, 12},   {0, 2, 0, 12},   {0, 3, 0, 41},   {0, 4, 0, 41},  {0, 0, 0, 2},
      {0, 34, 0, 2},   {0, 9, 1, 2},    {2, 5, 0, 128},  {2, 6, 0, 128}, {2, 35, 0, 128},
      {2, 11, 0, 128}, {2, 36, 0, 128}, {2, 7, 0, 32},   {2, 8, 0, 32},  {3, 37, 0, 32},
      {2, 5, 1, 96},   {2, 11, 1, 24},  {2, 36, 1, 24},  {2, 8, 2, 12},  {11, 5, 0, 128},
      {4, 5, 0, 16},   {4, 7, 0, 16},   {4, 7, 1, 17},   {4, 7, 2, 14},  {5, 16, 0, 64},
      {5, 18, 0, 16},  {5, 17, 1, 48},  {5, 20, 1, 48},  {5, 29, 2, 20}, {5, 19, 1, 12},
      {5, 20, 0, 64},  {6, 5, 0, 50},   {7, 14, 2, 50},  {8, 22, 0, 12}, {9, 30, 0, 91},
      {9, 26, 0, 81},  {10, 30, 1, 91}, {10, 29, 2, 81}, {12, 5, 0, 17}, {12, 8, 0, 17},
      {12, 14, 0, 32}, {12, 0, 0, 84},  {12, 5, 1, 96},  {13, 0, 0, 1},  {255, 8, 0, 32},
      {1, 31, 0, 32},
  };
  for (const Case& c : cases) {
    Area a;
    a.index = c.area;
    if (c.area > 0) {
      a.info = true;
      a.widths[0] = 32;
      a.heights[0] = 32;
      a.widths[1] = 96;
      a.heights[1] = 24;
      a.widths[2] = 40;
      a.heights[2] = 12;
    }
    EXPECT_EQ(LastStep(a, P(c.type, c.dir)), c.want)
        << "type " << c.type << " dir " << c.dir << " area " << c.area;
  }
}

TEST(AreaEndTest, BlindStripsAndBounceHold) {
  Area a;
  a.widths[1] = 80;  // move width of the main area
  EXPECT_EQ(LastStep(a, P(4, 7)), 16);
  a.widths[1] = 40;
  EXPECT_EQ(LastStep(a, P(4, 7)), 13);
  a.widths[1] = 0;  // no content width: one strip, no division by zero
  EXPECT_EQ(LastStep(a, P(4, 7)), 1);
  a.hold = 4;
  EXPECT_EQ(LastStep(a, P(13, 0)), 41);
}

TEST(AreaEndTest, TallPagesAndTheUpDownPasses) {
  Area a;
  a.heights[0] = 160;
  a.pageHeight = 200;
  EXPECT_EQ(LastStep(a, P(2, 8)), 40);  // any other DirType: P - h
  int ticks = 0;
  EXPECT_EQ(LastStep(a, P(2, 10), 1, &ticks), 40);
  EXPECT_EQ(ticks, 5 * 40);
  Area fits;
  EXPECT_EQ(LastStep(fits, P(2, 10), 1, &ticks), 32);
  EXPECT_EQ(ticks, 160);
  // An exit starts at step 0 and draws one frame more.
  EXPECT_EQ(LastStep(fits, P(2, 5), 0, &ticks), 128);
  EXPECT_EQ(ticks, 129);
}

TEST(AreaEndTest, PassCountersFollowTheDirections) {
  Area a;
  const AreaEndLengths len = AreaLengthsFor(0, false, a.widths, a.heights, a.pageHeight);
  int32_t step = 1, passes = 0;
  uint8_t dir = 0;
  std::vector<std::pair<int, int>> turns;
  for (int i = 0; i < 200; ++i) {
    const int32_t before = passes;
    if (TestAreaEnd(0, P(2, 10), len, 0, step, passes, dir).ended) break;
    if (passes != before) turns.push_back({passes, dir});
  }
  const std::vector<std::pair<int, int>> want = {{1, 1}, {2, 0}, {3, 1}, {4, 0}};
  EXPECT_EQ(turns, want);
}

}  // namespace

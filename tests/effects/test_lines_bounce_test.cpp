// Test lines and bouncing columns on small screens, against the patterns' formulas.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "effects/compose.h"
#include "frame_helpers.h"

namespace {

using namespace coded;

constexpr QRgb kWhite = 0xFFFFFFFFu;
constexpr QRgb kYellow = 0xFFFFFF00u;

_STEffectPair TestPair(DirType d) {
  return MakePair(EffectType::Test, d);
}

// The lit pixels of one pattern at step s on a w x h screen, from the pattern table.
std::set<std::pair<int, int>> Lit(DirType dir, int s, int w, int h) {
  std::set<std::pair<int, int>> lit;
  const int cols = w / 16, rows = h / 16;
  auto vertical = [&](int t) {
    for (int i = 0; i < cols; ++i)
      for (int y = 0; y < h; ++y) lit.insert({16 * i + 15 - t, y});
  };
  auto horizontal = [&](int t) {
    for (int j = 0; j < rows; ++j)
      for (int x = 0; x < w; ++x) lit.insert({x, 16 * j + t});
  };
  // A 45-degree line from (x0, y0) toward (x1, y1), without its end point.
  auto line = [&](int x0, int y0, int x1, int y1) {
    const int n = std::abs(x1 - x0);
    const int dx = x1 > x0 ? 1 : -1, dy = y1 > y0 ? 1 : -1;
    for (int k = 0; k < n; ++k) lit.insert({x0 + dx * k, y0 + dy * k});
  };
  auto slant = [&](int t) {
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < cols; ++i) {
        if (t <= 16)
          line(16 * i + t - 1, 16 * j, 16 * i - 1, 16 * j + t);
        else
          line(16 * i + 15, 16 * j + t - 16, 16 * i + t - 17, 16 * j + 16);
      }
  };
  switch (dir) {
    case DirType::Left:
      vertical(s);
      break;
    case DirType::Down:
      horizontal(s);
      break;
    case DirType::RightDown:
      slant(s);
      break;
    case DirType::NoDir:
      if (s <= 15) vertical(s);
      if (s >= 26 && s <= 41) horizontal(s - 26);
      if (s >= 52) slant(s - 52);
      break;
    default:
      break;
  }
  return lit;
}

struct LinesCase {
  const char* name;
  DirType dir;
  int step;
};

void PrintTo(const LinesCase& c, std::ostream* os) {
  *os << c.name;
}

class TestLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(TestLines, PatternOnBlack) {
  const LinesCase& c = GetParam();
  Scene sc;
  sc.Draw(TestPair(c.dir), c.step, kShow);
  const auto lit = Lit(c.dir, c.step, kW, kH);
  EXPECT_EQ(Mismatches(sc.screen,
                       [&](int x, int y) {
                         return lit.count({x, y}) ? kWhite : kBlack;
                       }),
            "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, TestLines,
    ::testing::Values(
        LinesCase{"VerticalStep1", DirType::Left, 1},
        LinesCase{"VerticalStep16", DirType::Left, 16},
        LinesCase{"VerticalStep17", DirType::Left, 17},
        LinesCase{"HorizontalStep1", DirType::Down, 1},
        LinesCase{"HorizontalStep15", DirType::Down, 15},
        LinesCase{"SlantStep1", DirType::RightDown, 1},
        LinesCase{"SlantStep16", DirType::RightDown, 16},
        LinesCase{"SlantStep17", DirType::RightDown, 17},
        LinesCase{"SlantStep31", DirType::RightDown, 31},
        LinesCase{"SlantStep32", DirType::RightDown, 32},
        LinesCase{"AllVertical", DirType::NoDir, 3}, LinesCase{"AllPause1", DirType::NoDir, 16},
        LinesCase{"AllPause1End", DirType::NoDir, 25},
        LinesCase{"AllHorizontal", DirType::NoDir, 30}, LinesCase{"AllPause2", DirType::NoDir, 42},
        LinesCase{"AllPause2End", DirType::NoDir, 51}, LinesCase{"AllSlant", DirType::NoDir, 60},
        LinesCase{"AllLastStep", DirType::NoDir, 84}, LinesCase{"Right", DirType::Right, 5},
        LinesCase{"Up", DirType::Up, 5}, LinesCase{"LeftUp", DirType::LeftUp, 5},
        LinesCase{"LeftDown", DirType::LeftDown, 5}, LinesCase{"RightUp", DirType::RightUp, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TestLinesPattern, WorkedPositions) {
  Scene one;
  one.Draw(TestPair(DirType::Left), 1, kShow);
  for (int x : {14, 30, 46, 126}) EXPECT_EQ(one.screen.pixel(x, 0), kWhite) << x;
  EXPECT_EQ(one.screen.pixel(15, 0), kBlack);
  Scene sixteen;
  sixteen.Draw(TestPair(DirType::Left), 16, kShow);
  for (int x : {15, 31, 47}) EXPECT_EQ(sixteen.screen.pixel(x, 31), kWhite) << x;
  EXPECT_EQ(sixteen.screen.pixel(0, 0), kBlack);  // the first line lies outside
}

TEST(TestLinesPattern, YellowOnThreeColourScreensAndNoBackground) {
  Scene sc;
  EffectFrame f = sc.Whole(TestPair(DirType::Down), 4, kShow);
  f.programType = 2;
  f.compose = [](QImage& image) { image.fill(Qt::red); };
  RenderFrame(f);
  const auto lit = Lit(DirType::Down, 4, kW, kH);
  EXPECT_EQ(Mismatches(sc.screen,
                       [&](int x, int y) {
                         return lit.count({x, y}) ? kYellow : kBlack;
                       }),
            "");
}

TEST(TestLinesPattern, DivisionAreaShowsItsPartOfThePage) {
  Scene sc;
  EffectFrame f = sc.Whole(TestPair(DirType::Left), 3, kShow);
  f.divMode = 1;
  f.fileType = 100;
  f.areas[0].rect = QRect(0, 0, 64, 32);
  f.areas[1].rect = QRect(64, 0, 64, 32);
  f.areas[1].effect = Stop(DirType::NoDir);
  f.areas[1].done = 1;
  RenderFrame(f);
  EXPECT_EQ(
      Mismatches(sc.screen, [](int x, int y) { return x < 64 ? Code(Page, x, y) : 0xFF445566u; }),
      "");
}

// ---- Bouncing columns ------------------------------------------------------------------

// A screen of `wide` x `high` modules whose 2 x `wide` gaps start as StartItem makes them: all
// growing, all different while the range 0 .. 2 x (high - 4) - 1 has values left.
struct Bounce {
  int w, h, moduleHeight;
  Scene sc;
  std::vector<int32_t> offsets;
  std::vector<uint8_t> dirs;
  Bounce(int wide, int high) : w(16 * wide), h(16 * high), moduleHeight(high) {
    sc.page = Make(Page, w, h);
    sc.screen = Filled(w, h, 0xFF445566u);
    sc.snapshot = Make(Snapshot, w, h);
    const int range = 2 * (high - 4);
    for (int c = 0; c < 2 * wide; ++c) {
      offsets.push_back(range > 0 ? c % range : 0);
      dirs.push_back(0);
    }
  }
  EffectFrame Frame(int step) {
    EffectFrame f = sc.Whole(MakePair(EffectType::ColumnBounce, DirType::NoDir), step, kShow);
    f.moduleHeight = moduleHeight;
    f.bounceOffsets = &offsets;
    f.bounceDirs = &dirs;
    return f;
  }
};

struct BounceCase {
  const char* name;
  int wide, high;
};

void PrintTo(const BounceCase& c, std::ostream* os) {
  *os << c.name;
}

class ColumnBounceScreens : public ::testing::TestWithParam<BounceCase> {};

// Each frame against the block copies it is made of: a black screen; the page's rows 0..31;
// column c's page rows from 32 + 8 x offset down to the screen's height - 32; and the page's
// rows 96..127, whatever the screen's height.  A gap swings from 0 to 2 x (high - 4) units
// and back, so the steps below see every gap at both of its turns.
TEST_P(ColumnBounceScreens, ColumnsMoveUnderGapsBetweenTheFixedBands) {
  const BounceCase& c = GetParam();
  Bounce b(c.wide, c.high);
  std::vector<int32_t> o = b.offsets;
  std::vector<uint8_t> d = b.dirs;
  const int turn = 2 * (c.high - 4);
  for (int step = 1; step <= 2 * turn + 3; ++step) {
    // The rule, written out: move by one, turn at 2 x (high - 4) and at 0.
    for (size_t i = 0; i < o.size(); ++i) {
      o[i] += d[i] == 0 ? 1 : -1;
      if (o[i] >= turn)
        d[i] = 1;
      else if (o[i] <= 0)
        d[i] = 0;
    }
    EffectFrame f = b.Frame(step);
    RenderFrame(f);
    ASSERT_EQ(b.offsets, o) << "step " << step;
    ASSERT_EQ(b.dirs, d) << "step " << step;
    EXPECT_EQ(Mismatches(b.sc.screen,
                         [&](int x, int y) {
                           if (y < 32 || (y >= 96 && y < 128)) return Code(Page, x, y);
                           const int gapEnd = 32 + 8 * o[size_t(x / 8)];
                           return y >= gapEnd && y < b.h - 32 ? Code(Page, x, y) : kBlack;
                         }),
              "")
        << "step " << step;
    for (int32_t v : b.offsets) EXPECT_TRUE(v >= 0 && v <= turn);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ColumnBounceScreens,
                         ::testing::Values(BounceCase{"Rows80", 8, 5}, BounceCase{"Rows128", 8, 8},
                                           BounceCase{"Rows160", 6, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// Worked rows: on 160 rows the last 32 rows stay black and rows 96..127 show the page even
// under a gap that reaches them; on 80 rows everything below row 47 stays black.
TEST(ColumnBounce, BottomBandIsRows96To127OnAnyHeight) {
  struct Case {
    int wide, high;
    int32_t offset;  // every gap's before the step, which adds one
    int x;
    std::vector<std::pair<int, bool>> rows;  // row, whether it shows the page
  };
  const Case cases[] = {
      // Gaps down to row 32 + 8 x 12 = 128.
      {6, 10, 11, 3, {{95, false}, {100, true}, {127, true}, {128, false}, {159, false}}},
      // No gap: the columns from row 32 on.
      {8, 5, -1, 5, {{32, true}, {47, true}, {48, false}, {79, false}}},
  };
  for (const Case& c : cases) {
    Bounce b(c.wide, c.high);
    b.offsets.assign(b.offsets.size(), c.offset);
    EffectFrame f = b.Frame(1);
    RenderFrame(f);
    for (const auto& [y, page] : c.rows)
      EXPECT_EQ(b.sc.screen.pixel(c.x, y), page ? Code(Page, c.x, y) : kBlack)
          << b.h << " rows, row " << y;
  }
}

TEST(ColumnBounce, OverABackgroundThePageSlidesDownAndTheGapsStay) {
  Bounce b(8, 5);
  const std::vector<int32_t> before = b.offsets;
  EffectFrame f = b.Frame(20);
  f.compose = [](QImage&) {};
  RenderFrame(f);
  EXPECT_EQ(b.offsets, before);
  EXPECT_EQ(
      Mismatches(b.sc.screen, [](int x, int y) { return y < 20 ? Code(Page, x, y + 60) : kBlack; }),
      "");
}

TEST(ColumnBounce, WithoutGapsThePageShowsPlainly) {
  Bounce b(8, 5);
  b.offsets.clear();
  b.dirs.clear();
  EffectFrame f = b.Frame(3);
  RenderFrame(f);
  EXPECT_EQ(Mismatches(b.sc.screen, [](int x, int y) { return Code(Page, x, y); }), "");
}

}  // namespace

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

struct Bounce {
  static constexpr int kBW = 128, kBH = 80;  // 8 x 5 modules
  Scene sc;
  std::vector<int32_t> offsets;
  std::vector<uint8_t> dirs;
  Bounce() {
    sc.page = Make(Page, kBW, kBH);
    sc.screen = Filled(kBW, kBH, 0xFF445566u);
    sc.snapshot = Make(Snapshot, kBW, kBH);
    for (int c = 0; c < 16; ++c) {  // start gaps below 2 x (5 - 4), growing
      offsets.push_back(c % 2);
      dirs.push_back(0);
    }
  }
  EffectFrame Frame(int step) {
    EffectFrame f = sc.Whole(MakePair(EffectType::ColumnBounce, DirType::NoDir), step, kShow);
    f.moduleHeight = 5;
    f.bounceOffsets = &offsets;
    f.bounceDirs = &dirs;
    return f;
  }
};

TEST(ColumnBounce, ColumnsMoveUnderGapsBetweenFixedBands) {
  Bounce b;
  std::vector<int32_t> o = b.offsets;
  std::vector<uint8_t> d = b.dirs;
  for (int step = 1; step <= 12; ++step) {
    // The rule, written out: move by one, turn at 2 x (5 - 4) = 2 and at 0.
    for (size_t c = 0; c < o.size(); ++c) {
      o[c] += d[c] == 0 ? 1 : -1;
      if (o[c] >= 2)
        d[c] = 1;
      else if (o[c] <= 0)
        d[c] = 0;
    }
    EffectFrame f = b.Frame(step);
    RenderFrame(f);
    ASSERT_EQ(b.offsets, o) << "step " << step;
    ASSERT_EQ(b.dirs, d) << "step " << step;
    EXPECT_EQ(Mismatches(b.sc.screen,
                         [&](int x, int y) {
                           // Top band rows 0..31, bottom band the last 32 rows (48..79).
                           if (y < 32 || y >= Bounce::kBH - 32) return Code(Page, x, y);
                           const int gapEnd = 32 + 8 * o[size_t(x / 8)];
                           return y >= gapEnd ? Code(Page, x, y) : kBlack;
                         }),
              "")
        << "step " << step;
    for (int32_t v : b.offsets) EXPECT_TRUE(v >= 0 && v <= 2);
  }
}

TEST(ColumnBounce, OverABackgroundThePageSlidesDownAndTheGapsStay) {
  Bounce b;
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
  Bounce b;
  b.offsets.clear();
  b.dirs.clear();
  EffectFrame f = b.Frame(3);
  RenderFrame(f);
  EXPECT_EQ(Mismatches(b.sc.screen, [](int x, int y) { return Code(Page, x, y); }), "");
}

}  // namespace

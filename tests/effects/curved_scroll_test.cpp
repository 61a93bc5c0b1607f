// The curved scroll: BandLevel, the column map at the worked steps, and whole frames
// checked column by column against the strip the content must form.
#include "effects/curved_scroll.h"

#include <gtest/gtest.h>

#include <vector>

#include "effects/compose.h"
#include "frame_helpers.h"

namespace {

using namespace coded;

constexpr QRgb kOld = 0xFF445566u;

_STEffectPair Curved(DirType d = DirType::Left) {
  return MakePair(EffectType::Effect3D, d);
}

TEST(CurvedScroll, BandLevelVectors) {
  const std::vector<std::pair<int, std::vector<int>>> table = {
      {3, {0, 8, 15}},
      {5, {0, 4, 8, 12, 15}},
      {8, {0, 2, 5, 7, 9, 11, 13, 15}},
      {12, {0, 1, 2, 4, 5, 7, 9, 10, 11, 13, 14, 15}},
  };
  for (const auto& [a, want] : table) {
    std::vector<int> got;
    for (int b = 0; b < a; ++b) got.push_back(BandLevel(a, b));
    EXPECT_EQ(got, want) << "band " << a;
  }
}

// The zone table, written out: screen column i of an area w wide shows strip column m.
int MapColumn(int i, int w, int runOut) {
  static const int b3[] = {0, 8, 15}, b5[] = {0, 4, 8, 12, 15}, b8[] = {0, 2, 5, 7, 9, 11, 13, 15},
                   b12[] = {0, 1, 2, 4, 5, 7, 9, 10, 11, 13, 14, 15};
  const bool wide = w >= 80;
  if (i <= 2) return b3[i];
  if (i <= 7) return 16 + b5[i - 3];
  if (i <= 15) return 32 + b8[i - 8];
  if (wide && i <= 27) return 48 + b12[i - 16];
  if (wide && i >= w - 28 && i <= w - 17) return runOut - 64 + b12[i - (w - 28)];
  if (i >= w - 16 && i <= w - 9) return runOut - 48 + b8[i - (w - 16)];
  if (i >= w - 8 && i <= w - 4) return runOut - 32 + b5[i - (w - 8)];
  if (i >= w - 3) return runOut - 16 + b3[i - (w - 3)];
  return wide ? i + 36 : i + 32;
}

TEST(CurvedScroll, ColumnMapOfBothSets) {
  for (int w : {20, 31, 32, 64, 79, 80, 128, 200}) {
    const int runOut = w >= 80 ? w + 72 : w + 64;
    for (int i = 0; i < w; ++i)
      ASSERT_EQ(CurvedStripColumn(i, w, runOut), MapColumn(i, w, runOut)) << w << " " << i;
  }
  // Worked examples: band of 3 and band of 8 on the left.
  EXPECT_EQ(CurvedStripColumn(1, 64, 128), 8);
  EXPECT_EQ(CurvedStripColumn(2, 64, 128), 15);
  EXPECT_EQ(CurvedStripColumn(8, 64, 128), 32);
  EXPECT_EQ(CurvedStripColumn(15, 64, 128), 47);
  // Small set: the middle is screen columns 16..47 showing strip columns 48..79.
  EXPECT_EQ(CurvedStripColumn(16, 64, 128), 48);
  EXPECT_EQ(CurvedStripColumn(47, 64, 128), 79);
  EXPECT_EQ(CurvedStripColumn(48, 64, 128), 128 - 48);
}

// What screen column i of a whole screen w wide shows at entry step s: page column
// m(i) - (RunOut - s) while that lies in the page's first s columns, else black.
std::optional<QRgb> WholeEntry(int x, int y, int w, int runOut, int s, int pageW) {
  const int m = MapColumn(x, w, runOut);
  const int c = m - (runOut - s);
  if (m < 0 || m >= runOut || c < 0 || c >= s || c >= pageW) return kBlack;
  return Code(Page, c, y);
}

TEST(CurvedScroll, EightModuleScreenAtTheWorkedSteps) {
  // 128 pixels wide: wide set, RunOut 200.
  for (int s : {1, 64, 65, 136, 200, 328}) {
    Scene sc;
    sc.runOut = 200;
    sc.Draw(Curved(), s, kShow);
    EXPECT_EQ(Mismatches(sc.screen, [&](int x, int y) { return WholeEntry(x, y, kW, 200, s, kW); }),
              "")
        << "step " << s;
  }
  // Page column 0 where the worked steps put it.
  const std::pair<int, int> at[] = {{1, 127}, {64, 100}, {65, 99}, {136, 28}};
  for (auto [s, x] : at) {
    Scene sc;
    sc.runOut = 200;
    sc.Draw(Curved(), s, kShow);
    EXPECT_EQ(sc.screen.pixel(x, 3), Code(Page, 0, 3)) << "step " << s;
  }
  Scene first;
  first.runOut = 200;
  first.Draw(Curved(), 1, kShow);
  for (int x = 0; x < 127; ++x) ASSERT_EQ(first.screen.pixel(x, 0), kBlack) << x;
  Scene last;
  last.runOut = 200;
  last.Draw(Curved(), 328, kShow);
  EXPECT_EQ(Mismatches(last.screen, [](int, int) { return kBlack; }), "");
}

TEST(CurvedScroll, FourModuleScreenUsesTheSmallSet) {
  Scene sc;
  sc.page = Make(Page, 64, kH);
  sc.screen = Filled(64, kH, kOld);
  sc.snapshot = Make(Snapshot, 64, kH);
  sc.runOut = 128;
  sc.Draw(Curved(), 100, kShow);
  EXPECT_EQ(Mismatches(sc.screen, [](int x, int y) { return WholeEntry(x, y, 64, 128, 100, 64); }),
            "");
  // Middle: screen 16..47 shows strip 48..79, page columns 20..51 at step 100.
  EXPECT_EQ(sc.screen.pixel(16, 0), Code(Page, 20, 0));
  EXPECT_EQ(sc.screen.pixel(47, 0), Code(Page, 51, 0));
}

TEST(CurvedScroll, WidePageScrollsThroughAsOneBand) {
  // A text page three screens wide: its first s columns, however far they reach.
  Scene sc;
  sc.page = Make(Page, 3 * kW, kH);
  sc.runOut = 200;
  sc.Draw(Curved(), 300, kShow);
  EXPECT_EQ(
      Mismatches(sc.screen, [](int x, int y) { return WholeEntry(x, y, kW, 200, 300, 3 * kW); }),
      "");
}

// Exit: SrcPImage at RunOut - s - w, SrcPImage2 at RunOut - s - 2w, the page at RunOut - s.
TEST(CurvedScroll, ExitCarriesBothSnapshotsAndTheNextPage) {
  for (int s : {0, 40, 150, 300}) {
    Scene sc;
    const QImage snapshot2 = Make(Background, kW, kH);  // coded as a third source
    sc.runOut = 200;
    EffectFrame f = sc.Whole(Curved(), s, kExit);
    f.snapshot2 = &snapshot2;
    RenderFrame(f);
    EXPECT_EQ(Mismatches(sc.screen,
                         [&](int x, int y) -> std::optional<QRgb> {
                           const int m = MapColumn(x, kW, 200);
                           const int at = m - (200 - s);
                           if (at >= 0) return at < s && at < kW ? Code(Page, at, y) : kBlack;
                           if (at >= -kW) return Code(Snapshot, at + kW, y);
                           if (at >= -2 * kW) return Code(Background, at + 2 * kW, y);
                           return kBlack;
                         }),
              "")
        << "step " << s;
  }
}

TEST(CurvedScroll, ExitStepZeroShowsTheLastPageWhereTheEntryLeftIt) {
  // The last entry frame of a multi-page first page (step w) and the first exit frame match.
  Scene entry;
  entry.runOut = 200;
  entry.snapshot = entry.page;
  entry.Draw(Curved(), kW, kShow);
  Scene exit;
  exit.runOut = 200;
  exit.snapshot = exit.page;
  exit.Draw(Curved(), 0, kExit);
  EXPECT_EQ(Mismatches(exit.screen, [&](int x, int y) { return entry.screen.pixel(x, y); }), "");
}

// An exit without a curved entry has no RunOut: the strip is made as the entry's would be.
TEST(CurvedScroll, ExitWithoutRunOutGetsTheEntrysStrip) {
  for (int s : {0, 1, 64, 128}) {
    Scene sc;
    sc.runOut = 0;
    sc.Draw(Curved(), s, kExit);
    EXPECT_EQ(Mismatches(sc.screen,
                         [&](int x, int y) -> std::optional<QRgb> {
                           const int at = MapColumn(x, kW, 200) - (200 - s);
                           if (at >= 0) return at < s ? Code(Page, at, y) : kBlack;
                           return at >= -kW ? Code(Snapshot, at + kW, y) : kBlack;
                         }),
              "")
        << "step " << s;
  }
}

TEST(CurvedScroll, OtherDirTypesLeaveTheScreenAsItWas) {
  for (DirType d : {DirType::NoDir, DirType::Right, DirType::Up, DirType::Down}) {
    for (bool background : {false, true}) {
      Scene sc;
      sc.runOut = 200;
      EffectFrame f = sc.Whole(Curved(d), 50, kShow);
      if (background) f.compose = [](QImage& image) { image.fill(Qt::red); };
      RenderFrame(f);
      EXPECT_EQ(Mismatches(sc.screen, [](int, int) { return kOld; }), "") << int(d);
    }
  }
}

// A divided area: its own region of the page, never more than its width; during an exit
// new content only while the line runs into further widths.
struct AreaCase {
  const char* name;
  QRect rect;
  int32_t phase;
  int32_t extraPages;
  int step;
};

void PrintTo(const AreaCase& c, std::ostream* os) {
  *os << c.name;
}

class CurvedScrollArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(CurvedScrollArea, DrawsTheStripInsideTheArea) {
  const AreaCase& c = GetParam();
  Scene sc;
  EffectFrame f = sc.Whole(Stop(DirType::NoDir), 1, c.phase);
  f.fileType = 100;
  f.divMode = 1;
  f.areas[0].rect = QRect(0, 0, 1, 1);
  f.areas[0].done = 1;
  f.areas[1].rect = c.rect;
  f.areas[1].effect = Curved();
  f.areas[1].step = c.step;
  f.areas[1].extraPages = c.extraPages;
  RenderFrame(f);
  const int w = c.rect.width();
  const int runOut = w >= 80 ? w + 72 : w + 64;
  EXPECT_EQ(sc.runOut, runOut);
  const bool fresh = c.phase != kExit || c.extraPages > 0;
  EXPECT_EQ(Mismatches(sc.screen,
                       [&](int x, int y) -> std::optional<QRgb> {
                         if (!c.rect.contains(x, y)) return kOld;
                         const int at = MapColumn(x - c.rect.x(), w, runOut) - (runOut - c.step);
                         if (at >= 0)
                           return fresh && at < std::min(c.step, w) ? Code(Page, c.rect.x() + at, y)
                                                                    : kBlack;
                         if (c.phase == kExit && at >= -w)
                           return Code(Snapshot, c.rect.x() + at + w, y);
                         return kBlack;  // the black snapshot 2 and beyond
                       }),
            "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurvedScrollArea,
    ::testing::Values(AreaCase{"Wide80Entry", QRect(48, 0, 80, 16), kShow, 0, 100},
                      AreaCase{"Small79Entry", QRect(49, 8, 79, 16), kShow, 0, 100},
                      AreaCase{"EntryPastTheWidth", QRect(40, 8, 50, 20), kShow, 0, 90},
                      AreaCase{"ExitOfAFittingLine", QRect(32, 0, 96, 16), kExit, 0, 60},
                      AreaCase{"ExitOfARunningLine", QRect(32, 0, 96, 16), kExit, 2, 60},
                      AreaCase{"NarrowerThanTheBands", QRect(10, 4, 20, 12), kShow, 0, 70},
                      AreaCase{"NarrowExit", QRect(100, 4, 12, 12), kExit, 0, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CurvedScroll, DividedAreaOverABackgroundDrawsIntoTheComposition) {
  Scene sc;
  EffectFrame f = sc.Whole(Stop(DirType::NoDir), 1, kShow);
  f.fileType = 100;
  f.divMode = 1;
  f.areas[0].rect = QRect(0, 0, 128, 16);
  f.areas[0].done = 1;
  f.areas[1].rect = QRect(0, 16, 128, 16);
  f.areas[1].effect = Curved();
  f.areas[1].step = 150;
  f.compose = [](QImage&) {};
  RenderFrame(f);
  EXPECT_EQ(Mismatches(sc.screen,
                       [](int x, int y) -> std::optional<QRgb> {
                         if (y < 16) return Code(Page, x, y);  // finished line, redrawn
                         const int at = MapColumn(x, kW, 200) - (200 - 150);
                         return at >= 0 && at < kW ? Code(Page, at, y) : kBlack;
                       }),
            "");
}

}  // namespace

// ZoomOut and ZoomIn: the rectangles of every step against the worked numbers, and frames on
// small coded screens whose geometry is checked pixel by pixel (where a scale factor is
// exact, against the page pixels themselves).
#include <gtest/gtest.h>

#include "area_frames.h"
#include "effects/stretch.h"
#include "effects/zoom_geometry.h"

namespace {

using namespace coded;

_STEffectPair ZoomOut(DirType d) {
  return MakePair(EffectType::ZoomOut, d);
}
_STEffectPair ZoomIn(DirType d) {
  return MakePair(EffectType::ZoomIn, d);
}
uint8_t D(DirType d) {
  return static_cast<uint8_t>(d);
}

TEST(ZoomGeometry, SharesAreSinglePrecisionFiftieths) {
  EXPECT_EQ(static_cast<double>(ZoomShare(128, 50)), 2.559999942779541);
  EXPECT_EQ(static_cast<double>(ZoomShare(160, 50)), 3.200000047683716);
}

TEST(ZoomGeometry, ZoomOutRectanglesOfTheWorkedExamples) {
  const QRect screen(0, 0, 128, 32);
  struct Case {
    int step;
    int width;
  };
  for (const Case& c : {Case{1, 253}, Case{25, 192}, Case{49, 130}, Case{50, 128}})
    EXPECT_EQ(ZoomOutRect(screen, D(DirType::Left), c.step, false), QRect(0, 0, c.width, 32))
        << c.step;
  EXPECT_EQ(ZoomOutRect(screen, D(DirType::Right), 1, false), QRect(-125, 0, 253, 32));
  for (int s = 1; s <= 50; ++s) {  // the right edge stays on the screen's right edge
    const QRect r = ZoomOutRect(screen, D(DirType::Right), s, false);
    EXPECT_EQ(r.x() + r.width(), 128) << s;
  }
  EXPECT_EQ(ZoomOutRect(QRect(0, 0, 160, 32), D(DirType::Left), 50, false).width(), 159);
  // Exit form in a division area: the right edge stays, the page shrinks to nothing.
  EXPECT_EQ(ZoomOutRect(screen, D(DirType::Right), 25, true), QRect(64, 0, 64, 32));
  EXPECT_TRUE(ZoomOutRect(screen, D(DirType::LeftUp), 50, true).isEmpty());
  // fh = 0.32 in single precision is a little less: 25 fh = 7.9999998, so the top is
  // trunc(40 + 7.9999998 - 16) = 31, not 32, and the height trunc(24.0000002) = 24.
  EXPECT_EQ(ZoomOutRect(QRect(10, 40, 64, 16), D(DirType::Down), 25, false), QRect(10, 31, 64, 24));
  EXPECT_EQ(ZoomOutRect(QRect(10, 40, 64, 16), D(DirType::Up), 25, true), QRect(10, 40, 64, 8));
  EXPECT_TRUE(ZoomOutRect(screen, D(DirType::UpDown), 5, false).isEmpty());
}

TEST(ZoomGeometry, ZoomInRectanglesOfTheWorkedExamples) {
  const QRect screen(0, 0, 128, 32);
  struct Case {
    int step;
    int width;
  };
  for (const Case& c : {Case{1, 2}, Case{25, 63}, Case{49, 125}, Case{50, 127}})
    EXPECT_EQ(ZoomInRect(screen, D(DirType::Right), c.step, false, 50), QRect(0, 0, c.width, 32))
        << c.step;
  EXPECT_EQ(ZoomInRect(screen, D(DirType::Left), 1, false, 50), QRect(125, 0, 2, 32));
  EXPECT_EQ(ZoomInRect(screen, D(DirType::Left), 50, false, 50), QRect(0, 0, 127, 32));
  EXPECT_EQ(ZoomInRect(QRect(0, 0, 160, 32), D(DirType::Right), 50, false, 50).width(), 160);
  EXPECT_EQ(ZoomInRect(screen, D(DirType::Right), 0, true, 50), QRect(0, 0, 128, 32));
  EXPECT_EQ(ZoomInRect(screen, D(DirType::Right), 50, true, 50), QRect(0, 0, 255, 32));
  EXPECT_EQ(ZoomInRect(screen, D(DirType::Left), 0, true, 50).x(), 128);
  EXPECT_EQ(ZoomInRect(screen, D(DirType::Left), 25, true, 50), QRect(64, 0, 191, 32));
  EXPECT_EQ(ZoomInRect(screen, D(DirType::Left), 50, true, 50), QRect(0, 0, 255, 32));
  // The main area of a page laid out in bands grows in 51 shares.
  EXPECT_EQ(ZoomInRect(screen, D(DirType::Right), 50, false, 51).width(), 125);
  EXPECT_EQ(ZoomInRect(screen, D(DirType::RightDown), 25, false, 50), QRect(0, 0, 63, 15));
  EXPECT_TRUE(ZoomInRect(screen, D(DirType::LeftUp), 25, false, 50).isEmpty());
}

// A page whose left half is one colour and right half another: the frame must show the first
// colour from R's left edge, the second from R's middle (one blended column allowed at the
// seam), and black outside R.
QImage TwoColourPage(int w, int h) {
  QImage page = Filled(w, h, 0xFFC00000u);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) page.setPixel(x, y, 0xFF00C000u);
  return page;
}

std::string CheckTwoColours(const QImage& screen, const QRect& area, const QRect& r) {
  return Mismatches(screen, [&](int x, int y) -> std::optional<QRgb> {
    if (!area.contains(x, y)) return std::nullopt;
    if (!r.contains(x, y)) return kBlack;
    const double mid = r.x() + r.width() / 2.0;
    if (x + 1 <= mid - 1) return 0xFFC00000u;
    if (x >= mid + 1) return 0xFF00C000u;
    return std::nullopt;  // the seam
  });
}

TEST(ZoomEffect, EveryStepDrawsItsRectangle) {
  struct Case {
    _STEffectPair pair;
    int32_t phase;
  };
  const Case cases[] = {
      {ZoomOut(DirType::Left), kShow},     {ZoomOut(DirType::Right), kShow},
      {ZoomOut(DirType::LeftUp), kShow},   {ZoomOut(DirType::LeftUp), kExit},
      {ZoomIn(DirType::Left), kShow},      {ZoomIn(DirType::Right), kShow},
      {ZoomIn(DirType::RightDown), kShow}, {ZoomIn(DirType::Left), kExit},
      {ZoomIn(DirType::Right), kExit},     {ZoomIn(DirType::RightDown), kExit},
  };
  const QRect screen(0, 0, kW, kH);
  for (const Case& c : cases)
    for (bool background : {false, true}) {
      AreaScene sc;
      sc.background = background;
      sc.page = TwoColourPage(kW, kH);
      for (int s = c.phase == kExit ? 0 : 1; s <= 50; ++s) {
        sc.Draw(c.pair, s, c.phase);
        const bool out = SignedEffectType(c.pair) == int(EffectType::ZoomOut);
        const QRect r = out ? ZoomOutRect(screen, c.pair.DirType, s, c.phase == kExit)
                            : ZoomInRect(screen, c.pair.DirType, s, c.phase == kExit, 50);
        std::string bad = CheckTwoColours(sc.screen, screen, r);
        if (background)  // the background lies over the frame where it is not black
          bad = Mismatches(sc.screen, [&](int x, int y) -> std::optional<QRgb> {
            if (sc.bg.pixel(x, y) != kBlack) return sc.bg.pixel(x, y);
            if (!r.contains(x, y)) return kBlack;
            return std::nullopt;
          });
        if (!bad.empty()) {
          ADD_FAILURE() << int(c.pair.EffectType) << "," << int(c.pair.DirType) << " phase "
                        << c.phase << " background " << background << " step " << s << ": " << bad;
          break;
        }
      }
    }
}

// Where the scale is exact the pixels are the page's own: the whole-screen ZoomOut exit
// starts at twice the width (it replays the entry), the last ZoomOut Left step of a 128-wide
// screen is the page itself, and a 50-wide area magnified by 50 shares doubles every column.
TEST(ZoomEffect, ExactScalesShowThePagePixels) {
  AreaScene replay;
  replay.Draw(ZoomOut(DirType::Left), 0, kExit);
  EXPECT_EQ(replay.Check([](int x, int y) { return PageAt(x / 2, y); }), "");
  replay.Draw(ZoomOut(DirType::Left), 50, kExit);
  EXPECT_EQ(replay.Check(PageAt), "");
  AreaScene up;
  up.Draw(ZoomOut(DirType::Up), 0, kExit);  // twice the height: rows doubled
  EXPECT_EQ(up.Check([](int x, int y) { return PageAt(x, y / 2); }), "");

  AreaScene area;
  const QRect r(20, 4, 50, 20);
  area.DrawDivided({{QRect(0, 0, 1, 1), Stop(DirType::NoDir), 1}, {r, ZoomIn(DirType::Right), 50}},
                   kExit);
  EXPECT_EQ(
      area.CheckAreas({QRect(0, 0, 1, 1), r},
                      {PageAt, [&](int x, int y) { return PageAt(r.x() + x / 2, r.y() + y); }},
                      kOldScreen),
      "");
}

// The odd steps the Parts keep: DirTypes without a drawing only blank (ZoomOut at the main
// area's first step, ZoomIn's whole screen at every step); division areas 2 and 3 show the
// exact page at ZoomOut's step 50; an exit that shrinks to nothing leaves black.
TEST(ZoomEffect, BlanksLastStepsAndEmptyRectangles) {
  AreaScene out;
  out.Draw(ZoomOut(DirType::UpDown), 1, kShow);
  EXPECT_EQ(out.Check([](int, int) { return kBlack; }), "");
  out.screen.fill(kOldScreen);
  out.Draw(ZoomOut(DirType::UpDown), 2, kShow);
  EXPECT_EQ(out.Check([](int, int) { return kOldScreen; }), "");

  AreaScene in;
  in.Draw(ZoomIn(DirType::LeftUp), 7, kShow);
  EXPECT_EQ(in.Check([](int, int) { return kBlack; }), "");

  const QRect mainArea(0, 0, 64, 16), side(64, 0, 64, 16), third(0, 16, 128, 16);
  AreaScene divided;
  divided.DrawDivided({{mainArea, ZoomOut(DirType::Left), 50},
                       {side, ZoomOut(DirType::UpDown), 50},
                       {third, ZoomOut(DirType::Right), 50}},
                      kExit);
  EXPECT_EQ(divided.CheckAreas(
                {mainArea, side, third},
                {[](int, int) { return kBlack; }, [](int x, int y) { return PageAt(64 + x, y); },
                 [](int x, int y) { return PageAt(x, 16 + y); }},
                kOldScreen),
            "");
  // ZoomIn in a division area blanks only at the main area's first step.
  AreaScene quiet;
  quiet.DrawDivided({{mainArea, Stop(DirType::NoDir), 3}, {side, ZoomIn(DirType::Center), 3}},
                    kShow);
  EXPECT_EQ(
      quiet.CheckAreas({mainArea, side}, {PageAt, [](int, int) { return kOldScreen; }}, kOldScreen),
      "");
}

TEST(Stretch, ExactCasesAndClipping) {
  const QImage src = Make(Page, 8, 4);
  QImage dst = Filled(20, 10, kOldScreen);
  // Twice the size, clipped to a window: only the window is written, black outside r.
  StretchHalftoneInto(dst, QRect(2, 1, 12, 6), QRect(4, 2, 16, 8), src, QRect(0, 0, 8, 4));
  EXPECT_EQ(Mismatches(dst,
                       [](int x, int y) -> std::optional<QRgb> {
                         if (!QRect(2, 1, 12, 6).contains(x, y)) return kOldScreen;
                         if (!QRect(4, 2, 16, 8).contains(x, y)) return kBlack;
                         return Code(Page, (x - 4) / 2, (y - 2) / 2);
                       }),
            "");
  // Half the size: each pixel the rounded mean of two columns; a block that leaves the image
  // reads black there; an empty or inverted target leaves the window black.
  QImage grey = Filled(4, 1, 0xFF000000u);
  grey.setPixel(0, 0, qRgb(100, 10, 0));
  grey.setPixel(1, 0, qRgb(201, 30, 0));
  grey.setPixel(2, 0, qRgb(50, 50, 50));
  grey.setPixel(3, 0, qRgb(50, 50, 50));
  QImage half = Filled(3, 1, kOldScreen);
  StretchHalftoneInto(half, half.rect(), QRect(0, 0, 3, 1), grey, QRect(0, 0, 6, 1));
  EXPECT_EQ(half.pixel(0, 0), qRgb(151, 20, 0));  // (100 + 201) / 2 rounded
  EXPECT_EQ(half.pixel(1, 0), qRgb(50, 50, 50));
  EXPECT_EQ(half.pixel(2, 0), qRgb(0, 0, 0));  // beyond the image
  for (QRect to : {QRect(0, 0, 0, 1), QRect(2, 0, -2, 1)}) {
    QImage none = Filled(3, 1, kOldScreen);
    StretchHalftoneInto(none, none.rect(), to, grey, QRect(0, 0, 4, 1));
    EXPECT_EQ(Mismatches(none, [](int, int) { return kBlack; }), "");
  }
}

// Scales whose weights are exact halves, quarters or whole pixels, on rows long enough for the
// vector paths: each pixel is the rounded mean the area average gives.
TEST(Stretch, LongRowsGiveTheExactMeans) {
  QImage src(240, 4, QImage::Format_RGB32);
  uint32_t seed = 12345;
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      seed = seed * 1103515245u + 12345u;
      src.setPixel(x, y, 0xFF000000u | (seed >> 8));
    }
  auto mean = [](std::initializer_list<QRgb> px) {
    int r = 0, g = 0, b = 0;
    for (QRgb p : px) r += qRed(p), g += qGreen(p), b += qBlue(p);
    const int n = static_cast<int>(px.size());
    return qRgb((r * 256 / n + 128) >> 8, (g * 256 / n + 128) >> 8, (b * 256 / n + 128) >> 8);
  };
  auto at = [&](int x, int y) { return src.pixel(x, y); };
  QImage half = Filled(120, 4, kOldScreen);
  StretchHalftoneInto(half, half.rect(), half.rect(), src, src.rect());
  EXPECT_EQ(Mismatches(half,
                       [&](int x, int y) {
                         return mean({at(2 * x, y), at(2 * x + 1, y)});
                       }),
            "");
  QImage quarter = Filled(60, 2, kOldScreen);
  StretchHalftoneInto(quarter, quarter.rect(), quarter.rect(), src, src.rect());
  // Both axes scaled: each source row is averaged first, rounded to whole channel values,
  // then the rows.
  EXPECT_EQ(
      Mismatches(
          quarter,
          [&](int x, int y) {
            auto row = [&](int r) {
              return mean({at(4 * x, r), at(4 * x + 1, r), at(4 * x + 2, r), at(4 * x + 3, r)});
            };
            return mean({row(2 * y), row(2 * y + 1)});
          }),
      "");
  // Two source pixels onto three: the first, their mean, the second.
  QImage wide = Filled(360, 4, kOldScreen);
  StretchHalftoneInto(wide, wide.rect(), wide.rect(), src, src.rect());
  EXPECT_EQ(Mismatches(wide,
                       [&](int x, int y) -> std::optional<QRgb> {
                         const int k = x / 3 * 2;
                         if (x % 3 == 0) return at(k, y);
                         if (x % 3 == 2) return at(k + 1, y);
                         return mean({at(k, y), at(k + 1, y)});
                       }),
            "");
}

}  // namespace

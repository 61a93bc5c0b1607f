// The Curtain on a 128 x 32 screen and in division areas, frame by frame as the display tick
// draws them, against where each pixel must come from.
#include <gtest/gtest.h>

#include "area_frames.h"

namespace {

using namespace coded;

_STEffectPair Curtain(DirType d) {
  return MakePair(EffectType::Curtain, d);
}

bool Vertical(DirType d) {
  return d == DirType::VertSide || d == DirType::VertCenter;
}
bool FromCentre(DirType d) {
  return d == DirType::HoriSide || d == DirType::VertSide;
}

// The Curtain's picture at step s (at most half the size) in an area w x h at (ax, ay).
// `entry`: the entry pattern from the page; else the exit pattern from the snapshot.
AreaExpect CurtainFrame(DirType dir, bool entry, int s, int ax, int ay, int w, int h) {
  return [=](int x, int y) -> std::optional<QRgb> {
    const bool vertical = Vertical(dir);
    const int size = vertical ? h : w;
    const int half = size / 2;
    const int at = vertical ? y : x;  // position along the moving axis
    std::optional<int> from;          // source position along that axis
    if (entry && FromCentre(dir)) {
      if (at >= half - s && at < half) from = at - (half - s);  // page [0, s)
      if (at >= half && at < half + s) from = size - s + (at - half);
    } else if (entry) {
      if (at < s) from = half - s + at;  // page [half - s, half) at the near edge
      if (at >= size - s) from = half + (at - (size - s));
    } else if (FromCentre(dir)) {
      if (at < half - s) from = at + s;  // the halves leave at the edges
      if (at >= half + s && at < 2 * half) from = at - s;
    } else {
      if (at >= s && at < half) from = at - s;  // the halves vanish into the centre
      if (at >= half && at < 2 * half - s) from = at + s;
    }
    if (!from) return kBlack;
    const int sx = ax + (vertical ? x : *from);
    const int sy = ay + (vertical ? *from : y);
    return entry ? PageAt(sx, sy) : SnapAt(sx, sy);
  };
}

TEST(CurtainEffect, WorkedExamples) {
  AreaScene entry;
  entry.Draw(Curtain(DirType::HoriCenter), 1, kShow);
  EXPECT_EQ(entry.Check([](int x, int y) -> std::optional<QRgb> {
    if (x == 0) return PageAt(63, y);
    if (x == 127) return PageAt(64, y);
    return kBlack;
  }),
            "");
  for (int s = 2; s <= 64; ++s) entry.Draw(Curtain(DirType::HoriCenter), s, kShow);
  EXPECT_EQ(entry.Check(PageAt), "");

  AreaScene exit;
  exit.Draw(Curtain(DirType::VertSide), 0, kExit);
  EXPECT_EQ(exit.Check(SnapAt), "");
  exit.Draw(Curtain(DirType::VertSide), 5, kExit);
  EXPECT_EQ(exit.Check([](int x, int y) -> std::optional<QRgb> {
    if (y <= 10) return SnapAt(x, y + 5);
    if (y >= 21) return SnapAt(x, y - 5);
    return kBlack;
  }),
            "");
  exit.Draw(Curtain(DirType::VertSide), 16, kExit);
  EXPECT_EQ(exit.Check([](int, int) { return kBlack; }), "");
}

// Every frame of every pattern, entry and exit, with and without a background; DirTypes 20
// and 29 (play-list codes 28 and 29) and any other value draw as HoriCenter.
TEST(CurtainEffect, EveryFrameOfEveryPatternOnTheWholeScreen) {
  struct Case {
    DirType dir;
    DirType drawnAs;
  };
  const Case cases[] = {{DirType::HoriSide, DirType::HoriSide},
                        {DirType::HoriCenter, DirType::HoriCenter},
                        {DirType::VertSide, DirType::VertSide},
                        {DirType::VertCenter, DirType::VertCenter},
                        {DirType::HoriSideCenter, DirType::HoriCenter},
                        {DirType::White, DirType::HoriCenter},
                        {DirType::Left, DirType::HoriCenter}};
  for (const Case& c : cases)
    EXPECT_EQ(SweepWholeScreen(Curtain(c.dir), (Vertical(c.drawnAs) ? kH : kW) / 2,
                               [&](int32_t phase, int s) {
                                 return CurtainFrame(c.drawnAs, phase != kExit, s, 0, 0, kW, kH);
                               }),
              "")
        << "dir " << int(c.dir);
}

// Areas of odd and even sizes with different patterns and their own last steps; an area 7
// pixels wide ends its HoriCenter entry at step 3 with its middle column black and the page's
// last column unseen.  Nothing is drawn outside the areas.
TEST(CurtainEffect, DivisionAreasRunSideBySide) {
  const std::vector<QRect> rects = {QRect(3, 2, 7, 12), QRect(20, 0, 61, 21), QRect(84, 6, 40, 25)};
  const DirType dirs[] = {DirType::HoriCenter, DirType::HoriSide, DirType::VertCenter};
  const auto at = [&](size_t k, int t, int32_t phase) {
    const QRect& r = rects[k];
    const int s = std::min(t, (Vertical(dirs[k]) ? r.height() : r.width()) / 2);
    return std::pair{AreaRun{r, Curtain(dirs[k]), s},
                     CurtainFrame(dirs[k], phase != kExit, s, r.x(), r.y(), r.width(), r.height())};
  };
  const auto after = [](const AreaScene& sc, int32_t phase, bool background) {
    if (phase != kShow || background) return;
    EXPECT_EQ(sc.screen.pixel(3 + 3, 5), kBlack);  // the 7-wide area's middle column
    for (int x = 0; x < 7; ++x) EXPECT_NE(sc.screen.pixel(3 + x, 5), PageAt(3 + 6, 5));
  };
  EXPECT_EQ(RunAreasSideBySide(rects, 30, at, after), "");
}

// On a later page of a multi-page item a division area brings the next page in with the
// entry pattern during the exit; the whole screen draws the exit pattern.  Steps past the half
// keep the last frame.
TEST(CurtainEffect, NextPageAndStepsPastTheHalf) {
  const QRect mainArea(0, 0, 64, 32);
  const QRect area(64, 0, 64, 32);
  AreaScene divided;
  divided.pageTurns = 1;
  for (int s = 0; s <= 9; ++s)
    divided.DrawDivided(
        {{mainArea, Curtain(DirType::HoriSide), s}, {area, Curtain(DirType::VertCenter), s}},
        kExit);
  EXPECT_EQ(divided.CheckAreas({mainArea, area},
                               {CurtainFrame(DirType::HoriSide, true, 9, 0, 0, 64, 32),
                                CurtainFrame(DirType::VertCenter, true, 9, 64, 0, 64, 32)},
                               kOldScreen),
            "");
  AreaScene whole;
  whole.pageTurns = 1;
  whole.Draw(Curtain(DirType::HoriSide), 9, kExit);
  EXPECT_EQ(whole.Check(CurtainFrame(DirType::HoriSide, false, 9, 0, 0, kW, kH)), "");
  // A scroll width beyond the screen (a curved-scroll entry before): the exit stays black
  // after the half, the entry keeps the whole page.
  whole.Draw(Curtain(DirType::HoriCenter), 100, kExit);
  EXPECT_EQ(whole.Check([](int, int) { return kBlack; }), "");
  AreaScene entry;
  for (int s = 1; s <= 100; ++s) entry.Draw(Curtain(DirType::HoriSide), s, kShow);
  EXPECT_EQ(entry.Check(PageAt), "");
}

}  // namespace

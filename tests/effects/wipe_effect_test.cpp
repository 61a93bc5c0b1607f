// The Wipe on a 128 x 32 screen and in division areas, frame by frame as the display tick
// draws them, against where each pixel must come from.
#include <gtest/gtest.h>

#include "area_frames.h"

namespace {

using namespace coded;

_STEffectPair Wipe(DirType d) {
  return MakePair(EffectType::Wipe, d);
}

// The Wipe's picture at step s in an area w x h at (ax, ay): the swept part shows the page
// (entry), the part not yet swept the snapshot (exit), the rest black.
AreaExpect WipeFrame(DirType dir, bool exit, int s, int ax, int ay, int w, int h) {
  return [=](int x, int y) -> std::optional<QRgb> {
    bool swept = false;
    switch (dir) {
      case DirType::Left:
        swept = x >= w - s;
        break;
      case DirType::Right:
        swept = x < s;
        break;
      case DirType::Down:
        swept = y < s;
        break;
      default:  // Up and every other DirType
        swept = y >= h - s;
        break;
    }
    if (exit) return swept ? kBlack : SnapAt(ax + x, ay + y);
    return swept ? PageAt(ax + x, ay + y) : kBlack;
  };
}

bool AlongWidth(DirType d) {
  return d == DirType::Left || d == DirType::Right;
}

TEST(WipeEffect, LeftEntryOfTheWorkedExample) {
  AreaScene sc;
  for (int s = 1; s <= kW; ++s) {
    sc.Draw(Wipe(DirType::Left), s, kShow);
    if (s != 1 && s != 64 && s != kW) continue;
    // Step 1 shows page column 127 alone, step 64 columns 64 to 127, step 128 all.
    EXPECT_EQ(sc.Check([&](int x, int y) -> std::optional<QRgb> {
      return x >= kW - s ? PageAt(x, y) : kBlack;
    }),
              "")
        << "step " << s;
  }
  EXPECT_EQ(sc.Check(PageAt), "");  // the last step shows the whole page
}

TEST(WipeEffect, DownExitOfTheWorkedExample) {
  AreaScene sc;
  for (int s = 0; s <= kH; ++s) {
    sc.Draw(Wipe(DirType::Down), s, kExit);
    if (s == 0) {
      EXPECT_EQ(sc.Check(SnapAt), "");
    } else if (s == 5) {
      EXPECT_EQ(sc.Check([](int x, int y) { return y >= 5 ? SnapAt(x, y) : kBlack; }), "");
    }
  }
  EXPECT_EQ(sc.Check([](int, int) { return kBlack; }), "");
}

// Every frame of every direction, entry and exit, with and without a background.
TEST(WipeEffect, EveryFrameOfEveryDirectionOnTheWholeScreen) {
  const DirType dirs[] = {DirType::Left,  DirType::Right,  DirType::Up,     DirType::Down,
                          DirType::NoDir, DirType::LeftUp, DirType::UpDown, DirType::HoriSide};
  for (DirType dir : dirs)
    EXPECT_EQ(SweepWholeScreen(Wipe(dir), AlongWidth(dir) ? kW : kH,
                               [&](int32_t phase, int s) {
                                 return WipeFrame(dir, phase == kExit, s, 0, 0, kW, kH);
                               }),
              "")
        << "dir " << int(dir);
}

// Three areas that leave gaps, each with its own DirType and step: every area draws its own
// sweep and nothing lands outside the areas.
TEST(WipeEffect, DivisionAreasRunSideBySide) {
  const std::vector<QRect> rects = {QRect(8, 4, 40, 12), QRect(56, 0, 48, 20),
                                    QRect(0, 22, 100, 10)};
  const DirType dirs[] = {DirType::Left, DirType::Down, DirType::Up};
  EXPECT_EQ(RunAreasSideBySide(rects, 40,
                               [&](size_t k, int t, int32_t phase) {
                                 const QRect& r = rects[k];
                                 // Each area stops at its own last step, as the tick ends it.
                                 const int s =
                                     std::min(t, AlongWidth(dirs[k]) ? r.width() : r.height());
                                 return std::pair{AreaRun{r, Wipe(dirs[k]), s},
                                                  WipeFrame(dirs[k], phase == kExit, s, r.x(),
                                                            r.y(), r.width(), r.height())};
                               }),
            "");
}

// On a later page of a multi-page item the next page comes in behind the edge in a division
// area; the whole screen still leaves black.
TEST(WipeEffect, NextPageFollowsTheEdgeOnlyInDivisionAreas) {
  const QRect area(64, 0, 64, 16);
  AreaScene divided;
  divided.pageTurns = 1;
  for (int s = 0; s <= 20; ++s)
    divided.DrawDivided(
        {{QRect(0, 0, 64, 16), Stop(DirType::NoDir), 1}, {area, Wipe(DirType::Right), s}}, kExit);
  const QRect mainArea(0, 0, 64, 16);
  EXPECT_EQ(
      divided.CheckAreas(
          {mainArea, area},
          {PageAt, [&](int x, int y) { return x < 20 ? PageAt(64 + x, y) : SnapAt(64 + x, y); }},
          kOldScreen),
      "");
  AreaScene whole;
  whole.pageTurns = 1;
  for (int s = 0; s <= 20; ++s) whole.Draw(Wipe(DirType::Right), s, kExit);
  EXPECT_EQ(whole.Check(WipeFrame(DirType::Right, true, 20, 0, 0, kW, kH)), "");
}

// A page taller than the screen ends its vertical Wipe past the screen's height: those steps
// keep the frame of the step that reached the edge and draw nothing outside.
TEST(WipeEffect, StepsPastTheAreaKeepTheLastFrame) {
  for (DirType dir : {DirType::Up, DirType::Down}) {
    AreaScene sc;
    sc.page = Make(Page, kW, 48);
    for (int s = 1; s <= 16 + kH; ++s) sc.Draw(Wipe(dir), s, kShow);
    EXPECT_EQ(sc.Check(PageAt), "") << int(dir);
  }
  AreaScene area;
  const QRect r(40, 8, 30, 10);
  for (int s = 1; s <= 25; ++s)
    area.DrawDivided({{QRect(0, 0, 1, 1), Stop(DirType::NoDir), 1}, {r, Wipe(DirType::Up), s}},
                     kShow);
  EXPECT_EQ(area.CheckAreas({QRect(0, 0, 1, 1), r},
                            {PageAt, [&](int x, int y) { return PageAt(r.x() + x, r.y() + y); }},
                            kOldScreen),
            "");
}

}  // namespace

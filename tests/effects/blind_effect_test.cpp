// The Blind on a 128 x 32 screen and in division areas, frame by frame as the display tick
// draws them, against where each pixel must come from.
#include <gtest/gtest.h>

#include "area_frames.h"

namespace {

using namespace coded;

constexpr int kModule = 16;

_STEffectPair Blind(DirType d) {
  return MakePair(EffectType::Blind, d);
}

bool Columns(DirType d) {
  return d == DirType::Left || d == DirType::Right;
}

// The Blind's picture at step s in an area w x h at (ax, ay): in every whole module the strip
// of the page (growing) or of the snapshot (shrinking), black elsewhere; the part beyond the
// last whole module is never drawn (black after the first step's blanking).
AreaExpect BlindFrame(DirType dir, bool growing, int s, int ax, int ay, int w, int h) {
  return [=](int x, int y) -> std::optional<QRgb> {
    const int along = Columns(dir) ? x : y;
    const int size = Columns(dir) ? w : h;
    if (along >= size / kModule * kModule) return kBlack;
    const int m = along % kModule;  // position inside the module
    const int shown = std::min(s, kModule);
    bool strip = false;
    switch (dir) {
      case DirType::Left:  // grows from the module's right edge
        strip = growing ? m >= kModule - shown : m < kModule - shown;
        break;
      case DirType::Right:
        strip = growing ? m < shown : m >= shown;
        break;
      case DirType::Down:
        strip = growing ? m < shown : m >= shown;
        break;
      default:  // Up and every other DirType: from the bottom edge
        strip = growing ? m >= kModule - shown : m < kModule - shown;
        break;
    }
    if (!strip) return kBlack;
    return growing ? PageAt(ax + x, ay + y) : SnapAt(ax + x, ay + y);
  };
}

TEST(BlindEffect, EveryFrameOfEveryDirectionOnTheWholeScreen) {
  const DirType dirs[] = {DirType::Left,  DirType::Right,    DirType::Up,     DirType::Down,
                          DirType::NoDir, DirType::HoriSide, DirType::LeftUp, DirType::Clockwise};
  for (DirType dir : dirs)
    EXPECT_EQ(SweepWholeScreen(Blind(dir), kModule,
                               [&](int32_t phase, int s) {
                                 return BlindFrame(dir, phase != kExit, s, 0, 0, kW, kH);
                               }),
              "")
        << "dir " << int(dir);
}

TEST(BlindEffect, FirstAndLastStepsOfTheWholeScreen) {
  AreaScene entry;
  entry.Draw(Blind(DirType::Right), 1, kShow);
  // Step 1 blanks the screen and shows one column per module, module column 0 at x = 0.
  EXPECT_EQ(entry.Check([](int x, int y) { return x % 16 == 0 ? PageAt(x, y) : kBlack; }), "");
  for (int s = 2; s <= kModule; ++s) entry.Draw(Blind(DirType::Right), s, kShow);
  EXPECT_EQ(entry.Check(PageAt), "");
  AreaScene exit;
  exit.Draw(Blind(DirType::Up), 0, kExit);
  EXPECT_EQ(exit.Check(SnapAt), "");
  exit.Draw(Blind(DirType::Up), kModule, kExit);
  EXPECT_EQ(exit.Check([](int, int) { return kBlack; }), "");
}

// Division areas: a 100-pixel-wide area has six module columns and keeps its last four
// columns black; the areas' own steps run side by side; an area blanks itself only at its
// first entry step, so the strips add up; the step one past the module (areas 2 and 3 draw
// it) looks like the full module and nothing is drawn outside the areas.
TEST(BlindEffect, DivisionAreasRunSideBySide) {
  const std::vector<QRect> rects = {QRect(4, 0, 100, 14), QRect(108, 0, 20, 32),
                                    QRect(0, 14, 96, 18)};
  const DirType dirs[] = {DirType::Left, DirType::Down, DirType::Up};
  EXPECT_EQ(RunAreasSideBySide(rects, kModule + 1,
                               [&](size_t k, int t, int32_t phase) {
                                 const QRect& r = rects[k];
                                 // The main area ends at 100 div 7.
                                 const int s = k == 0 ? std::min(t, 14) : t;
                                 return std::pair{AreaRun{r, Blind(dirs[k]), s},
                                                  BlindFrame(dirs[k], phase != kExit, s, r.x(),
                                                             r.y(), r.width(), r.height())};
                               }),
            "");
}

// On a later page of a multi-page item a division area's exit grows the next page in; the
// whole screen still shrinks the old one.
TEST(BlindEffect, NextPageGrowsInOnlyInDivisionAreas) {
  const QRect mainArea(0, 0, 64, 32);
  const QRect area(64, 0, 64, 32);
  AreaScene divided;
  divided.pageTurns = 1;
  for (int s = 0; s <= 6; ++s)
    divided.DrawDivided({{mainArea, Blind(DirType::Left), s}, {area, Blind(DirType::Down), s}},
                        kExit);
  EXPECT_EQ(divided.CheckAreas({mainArea, area},
                               {BlindFrame(DirType::Left, true, 6, 0, 0, 64, 32),
                                BlindFrame(DirType::Down, true, 6, 64, 0, 64, 32)},
                               kOldScreen),
            "");
  AreaScene whole;
  whole.pageTurns = 1;
  whole.Draw(Blind(DirType::Left), 6, kExit);
  EXPECT_EQ(whole.Check(BlindFrame(DirType::Left, false, 6, 0, 0, kW, kH)), "");
}

// Areas narrower or lower than a module have no strip (the first step only blanks them), and
// empty or inverted areas draw nothing at all.
TEST(BlindEffect, NarrowAndEmptyAreasDrawNoStrips) {
  for (QRect r : {QRect(10, 4, 12, 20), QRect(10, 4, 0, 20), QRect(30, 4, -5, 20)}) {
    AreaScene sc;
    sc.DrawDivided({{QRect(0, 0, 1, 1), Stop(DirType::NoDir), 1}, {r, Blind(DirType::Right), 1}},
                   kShow);
    EXPECT_EQ(sc.Check([&](int x, int y) -> std::optional<QRgb> {
      if (x == 0 && y == 0) return PageAt(0, 0);
      return r.width() > 0 && r.contains(x, y) ? kBlack : kOldScreen;
    }),
              "")
        << r.width();
  }
}

}  // namespace

// The Shift kinds on a 128 x 32 screen, checked against where each pixel must come from.
#include <gtest/gtest.h>

#include "frame_helpers.h"

namespace {

using namespace coded;

std::optional<QRgb> PageAt(int x, int y) {
  return Code(Page, x, y);
}
std::optional<QRgb> SnapAt(int x, int y) {
  return Code(Snapshot, x, y);
}

TEST(ShiftEffect, LeftEntryBringsThePageInAtTheRightEdge) {
  for (int s : {1, 64, 128}) {
    Scene sc;
    sc.Draw(Shift(DirType::Left), s, kShow);
    // Screen column c shows page column c - (128 - s) once it is reached, black before.
    EXPECT_EQ(Mismatches(sc.screen,
                         [&](int x, int y) -> std::optional<QRgb> {
                           return x >= kW - s ? PageAt(x - (kW - s), y) : kBlack;
                         }),
              "")
        << "step " << s;
  }
}

TEST(ShiftEffect, DownExitMovesTheSnapshotOutAtTheBottom) {
  for (int s : {0, 5, 32}) {
    Scene sc;
    sc.Draw(Shift(DirType::Down), s, kExit);
    EXPECT_EQ(Mismatches(sc.screen,
                         [&](int x, int y) -> std::optional<QRgb> {
                           return y >= s ? SnapAt(x, y - s) : kBlack;
                         }),
              "")
        << "step " << s;
  }
}

TEST(ShiftEffect, EdgeKindsAtEveryPhase) {
  struct Case {
    DirType dir;
    int32_t phase;
    int s;
    std::function<std::optional<QRgb>(int, int, int)> want;
  };
  const Case cases[] = {
      {DirType::Left, kExit, 30,
       [](int x, int y, int s) { return x < kW - s ? SnapAt(x + s, y) : kBlack; }},
      {DirType::Right, kShow, 30,
       [](int x, int y, int s) { return x < s ? PageAt(x + kW - s, y) : kBlack; }},
      {DirType::Right, kExit, 30,
       [](int x, int y, int s) { return x >= s ? SnapAt(x - s, y) : kBlack; }},
      {DirType::Up, kShow, 10,
       [](int x, int y, int s) { return y >= kH - s ? PageAt(x, y - (kH - s)) : kBlack; }},
      {DirType::Up, kExit, 10,
       [](int x, int y, int s) { return y < kH - s ? SnapAt(x, y + s) : kBlack; }},
      {DirType::Down, kShow, 10,
       [](int x, int y, int s) { return y < s ? PageAt(x, y + kH - s) : kBlack; }},
      // Kinds the whole screen does not push: drawn as Up.
      {DirType::ShiftRight, kShow, 10,
       [](int x, int y, int s) { return y >= kH - s ? PageAt(x, y - (kH - s)) : kBlack; }},
      {DirType::LeftUp, kExit, 10,
       [](int x, int y, int s) { return y < kH - s ? SnapAt(x, y + s) : kBlack; }},
  };
  for (const Case& c : cases) {
    Scene sc;
    sc.Draw(Shift(c.dir), c.s, c.phase);
    EXPECT_EQ(Mismatches(sc.screen, [&](int x, int y) { return c.want(x, y, c.s); }), "")
        << "dir " << int(c.dir) << " phase " << c.phase;
  }
}

TEST(ShiftEffect, ShiftLeftPushesTheSnapshotOut) {
  for (DirType dir : {DirType::ShiftLeft, DirType::LeftToAdd}) {
    for (int32_t phase : {kShow, kExit}) {
      Scene sc;
      sc.Draw(Shift(dir), 28, phase);
      EXPECT_EQ(
          Mismatches(sc.screen,
                     [](int x, int y) { return x < 100 ? SnapAt(x + 28, y) : PageAt(x - 100, y); }),
          "");
    }
  }
}

TEST(ShiftEffect, FirstExitFrameShowsTheWholeSnapshot) {
  for (DirType dir : {DirType::Left, DirType::Right, DirType::Up, DirType::Down, DirType::ShiftLeft,
                      DirType::LeftToAdd}) {
    Scene sc;
    sc.Draw(Shift(dir), 0, kExit);
    EXPECT_EQ(Mismatches(sc.screen, SnapAt), "") << "dir " << int(dir);
  }
}

TEST(ShiftEffect, LastStepShowsThePageOrBlack) {
  Scene entry;
  entry.Draw(Shift(DirType::Right), kW, kShow);
  EXPECT_EQ(Mismatches(entry.screen, PageAt), "");
  Scene exit;
  exit.Draw(Shift(DirType::Left), kW, kExit);
  EXPECT_EQ(Mismatches(exit.screen, [](int, int) { return kBlack; }), "");
}

TEST(ShiftEffect, StepsBeyondTheAreaKeepTheLastFrame) {
  // A page 48 rows high on a 32-row screen: the Down entry runs to step 16 + ..., past the
  // screen's height; the frame stays that of step 32 and nothing is drawn outside.
  Scene sc;
  sc.page = Make(Page, kW, 48);
  sc.Draw(Shift(DirType::Down), 40, kShow);
  EXPECT_EQ(Mismatches(sc.screen, [](int x, int y) { return PageAt(x, y); }), "");
}

TEST(ShiftEffect, WidePageScrollsThroughOnTheWholeScreen) {
  // Content 640 pixels wide: at step 400 the screen shows content columns 272..399.
  Scene sc;
  sc.page = Make(Page, 640, kH);
  sc.Draw(Shift(DirType::Left), 400, kShow);
  EXPECT_EQ(Mismatches(sc.screen, [](int x, int y) { return PageAt(x + 272, y); }), "");
  sc.Draw(Shift(DirType::Left), 700, kShow);  // past the content: its last screen
  EXPECT_EQ(Mismatches(sc.screen, [](int x, int y) { return PageAt(x + 512, y); }), "");
}

TEST(ShiftEffect, TallPageExitScrollsUpTheOwnPage) {
  Scene sc;
  sc.page = Make(Page, kW, 48);
  for (int s : {0, 1, 16, 30}) {
    sc.Draw(Shift(DirType::Up), s, kExit);
    const int top = std::min(s, 16);  // the last row reaches the bottom at step 16
    EXPECT_EQ(Mismatches(sc.screen, [&](int x, int y) { return PageAt(x, y + top); }), "")
        << "step " << s;
  }
}

// The display tick's pass rule, written out: five passes of `travel` steps.
struct Pass {
  int passes;
  int dir;
  int step;
};
std::vector<Pass> UpDownSteps(int travel) {
  std::vector<Pass> out;
  for (int p = 0; p < 5; ++p)
    for (int s = 1; s <= travel; ++s) out.push_back({p, p % 2, s});
  return out;
}

void DrawUpDown(Scene& sc, const Pass& p, bool background) {
  EffectFrame f = sc.Whole(Shift(DirType::UpDown), p.step, kShow);
  f.areas[0].tallPasses = p.passes;
  f.areas[0].tallDir = static_cast<uint8_t>(p.dir);
  if (background) f.compose = [](QImage&) {};  // a background of black only
  RenderFrame(f);
}

TEST(ShiftEffect, UpDownOnAPageThatFits) {
  const auto steps = UpDownSteps(kH);
  ASSERT_EQ(steps.size(), 160u);
  for (bool background : {true, false}) {
    Scene sc;
    for (const Pass& p : steps) {
      DrawUpDown(sc, p, background);
      if (p.passes == 1 && p.step == 8) {
        // Pass 2 rolls down: rows 8..31 show page rows 0..23, rows 0..7 page rows 24..31.
        EXPECT_EQ(
            Mismatches(sc.screen,
                       [](int x, int y) { return y >= 8 ? PageAt(x, y - 8) : PageAt(x, y + 24); }),
            "")
            << "background " << background;
      }
      if (p.passes == 0 && p.step == 8 && background) {
        EXPECT_EQ(Mismatches(sc.screen,
                             [](int x, int y) { return y >= 24 ? PageAt(x, y - 24) : kBlack; }),
                  "");
      }
      if (p.passes == 2 && p.step == 5) {
        EXPECT_EQ(Mismatches(sc.screen, [](int x, int y) { return PageAt(x, (y + 5) % kH); }), "")
            << "background " << background;
      }
    }
    EXPECT_EQ(Mismatches(sc.screen, PageAt), "") << "ends upright, background " << background;
  }
}

TEST(ShiftEffect, UpDownFirstPassPushesTheOldScreenUp) {
  Scene sc;
  sc.screen = Make(Snapshot, kW, kH);  // what the screen showed before
  for (int s = 1; s <= 8; ++s) DrawUpDown(sc, {0, 0, s}, false);
  EXPECT_EQ(Mismatches(sc.screen,
                       [](int x, int y) { return y >= 24 ? PageAt(x, y - 24) : SnapAt(x, y + 8); }),
            "");
}

TEST(ShiftEffect, UpDownOnAPageTwiceTheScreenHeight) {
  for (bool background : {true, false}) {
    Scene sc;
    sc.page = Make(Page, kW, 2 * kH);
    for (const Pass& p : UpDownSteps(kH)) {
      DrawUpDown(sc, p, background);
      if (p.step == kH && p.passes > 0) {
        // Passes 2 and 4 end at the top of the page, 3 and 5 at its bottom.
        const int top = p.passes % 2 ? 0 : kH;
        EXPECT_EQ(Mismatches(sc.screen, [&](int x, int y) { return PageAt(x, y + top); }), "")
            << "pass " << p.passes + 1 << " background " << background;
      }
      if (p.passes == 3 && p.step == 10) {  // rolling back up: page rows 22..53
        EXPECT_EQ(Mismatches(sc.screen, [](int x, int y) { return PageAt(x, y + 22); }), "");
      }
      if (p.passes == 2 && p.step == 10) {  // moving down the page: page rows 10..41
        EXPECT_EQ(Mismatches(sc.screen, [](int x, int y) { return PageAt(x, y + 10); }), "");
      }
    }
  }
}

}  // namespace

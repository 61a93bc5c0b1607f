// The frame renderer: whole screen and divided pages, the background rule, clipping.
#include <gtest/gtest.h>

#include "effects/compose.h"
#include "frame_helpers.h"

namespace {

using namespace coded;

// Every pixel a frame leaves undrawn must still hold this colour afterwards.
constexpr QRgb kOld = 0xFF445566u;  // the screen's previous content

// A background with a few non-black columns: every eighth column is coded, the rest black.
QImage StripedBackground() {
  QImage bg = Filled(kW, kH, 0xFF000000u);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; x += 8) bg.setPixel(x, y, Code(Background, x, y));
  return bg;
}

// The environment page of a 128 x 32 screen in three lines (keys in units of 4 pixels):
// line 1 (0, 0)-(64, 16), line 2 (64, 0)-(right edge, 16), line 3 (0, 16)-(128, bottom).
struct Divided : Scene {
  QImage bg = StripedBackground();
  EffectFrame Frame(int32_t phase) {
    EffectFrame f = Whole(Shift(DirType::Left), 10, phase);
    f.fileType = 100;
    f.divMode = 3;
    // Keys are in 4-pixel units with 8 by 2 modules: (0, 0, 16, 4) gives (0, 0)-(64, 16), and a 0
    // end key means the screen edge.
    f.areas[0].rect = AreaFromKeys(0, 0, 16, 4, 8, 2, 1);
    f.areas[1].rect = AreaFromKeys(16, 0, 0, 4, 8, 2, 1);
    f.areas[2].rect = AreaFromKeys(0, 4, 32, 0, 8, 2, 1);
    f.areas[1].effect = Stop(DirType::HoriMirror);
    f.areas[1].step = 2;
    f.areas[2].effect = Shift(DirType::Down);
    f.areas[2].step = 6;
    return f;
  }
};

TEST(EffectFrame, AreaKeysGiveRectanglesWithEdgesForZero) {
  EXPECT_EQ(AreaFromKeys(0, 0, 16, 4, 8, 2, 1), QRect(0, 0, 64, 16));
  EXPECT_EQ(AreaFromKeys(16, 0, 0, 4, 8, 2, 1), QRect(64, 0, 64, 16));
  EXPECT_EQ(AreaFromKeys(0, 4, 32, 0, 8, 2, 1), QRect(0, 16, 128, 16));
  // A start key past its end key gives an empty rectangle, not a wrapped or swapped one.
  EXPECT_TRUE(AreaFromKeys(20, 0, 10, 4, 8, 2, 1).isEmpty());  // inverted
}

TEST(EffectFrame, DividedEnvironmentPageDrawsEachAreaWithItsOwnEffect) {
  Divided sc;
  EffectFrame f = sc.Frame(kShow);
  RenderFrame(f);
  EXPECT_EQ(Mismatches(sc.screen,
                       [](int x, int y) -> std::optional<QRgb> {
                         if (y < 16 && x < 64)  // Left entry, step 10, in a 64-wide area
                           return x >= 54 ? Code(Page, x - 54, y) : kBlack;
                         // Stop with HoriMirror reverses the area's columns: screen column 64
                         // shows page column 127 and column 127 shows page column 64.
                         if (y < 16)  // mirror step 2: columns 64..127 reversed
                           return Code(Page, 64 + 127 - x, y);
                         // Down entry, step 6: rows 16..21 show page rows 26..31
                         return y < 22 ? Code(Page, x, y + 10) : kBlack;
                       }),
            "");
}

TEST(EffectFrame, DividedPageOverBackgroundAndFinishedAreas) {
  struct Case {
    int32_t phase;
    int32_t shown;
    uint8_t keeps;
    bool pageShows;
  };
  const Case cases[] = {
      {kShow, 1, 0, true}, {kExit, 1, 0, false}, {kExit, 1, 1, true}, {kShow, 0, 1, false}};
  for (const Case& c : cases) {
    Divided sc;
    EffectFrame f = sc.Frame(c.phase);
    f.areas[2].done = 1;
    f.areas[2].shown = c.shown;
    f.areas[2].keepsPage = c.keeps;
    // A finished line that keeps its page is redrawn as the plain page under the background, with
    // no mirror.
    f.areas[1].done = 1;  // line 2 shown and kept: always redrawn
    f.areas[1].keepsPage = 1;
    const QImage bg = sc.bg;
    // Setting compose puts the background over the frame, so the coded columns lie above every
    // area.
    f.compose = [bg](QImage& image) { ComposeUnderBackground(image, bg); };
    RenderFrame(f);
    EXPECT_EQ(Mismatches(sc.screen,
                         [&](int x, int y) -> std::optional<QRgb> {
                           if (x % 8 == 0) return Code(Background, x, y);  // lies over all
                           if (y < 16 && x < 64)
                             return c.phase == kExit ? (x < 54 ? Code(Snapshot, x + 10, y) : kBlack)
                                                     : (x >= 54 ? Code(Page, x - 54, y) : kBlack);
                           if (y < 16) return Code(Page, x, y);
                           return c.pageShows ? Code(Page, x, y) : kBlack;
                         }),
              "")
        << "phase " << c.phase << " shown " << c.shown << " keeps " << int(c.keeps);
  }
}

TEST(EffectFrame, FinishedAreaWithoutBackgroundKeepsItsLastFrame) {
  Divided sc;
  EffectFrame f = sc.Frame(kShow);
  f.areas[0].done = 1;
  f.areas[1].done = 1;
  RenderFrame(f);
  EXPECT_EQ(Mismatches(sc.screen,
                       [](int x, int y) -> std::optional<QRgb> {
                         if (y < 16) return kOld;
                         return y < 22 ? Code(Page, x, y + 10) : kBlack;
                       }),
            "");
}

TEST(EffectFrame, AreaTwoAndThreeOnlyWhereTheDivisionHasThem) {
  Divided sc;
  EffectFrame f = sc.Frame(kShow);
  f.divMode = 1;
  RenderFrame(f);
  for (int x = 0; x < kW; ++x) EXPECT_EQ(sc.screen.pixel(x, 20), kOld);
}

TEST(EffectFrame, WholeScreenOverBackground) {
  Scene sc;
  const QImage bg = StripedBackground();
  EffectFrame f = sc.Whole(Shift(DirType::Left), 64, kShow);
  f.compose = [bg](QImage& image) { ComposeUnderBackground(image, bg); };
  RenderFrame(f);
  EXPECT_EQ(Mismatches(sc.screen,
                       [](int x, int y) {
                         if (x % 8 == 0) return Code(Background, x, y);
                         // Step 64 on a 128-wide screen moves the page halfway in, so column 64
                         // shows page column 0.
                         return x >= 64 ? Code(Page, x - 64, y) : kBlack;
                       }),
            "");
}

TEST(EffectFrame, BlackInThePageShowsTheBackground) {
  QImage frame = Filled(4, 1, 0xFF000000u);
  frame.setPixel(1, 0, 0xFF0000FFu);
  frame.setPixel(2, 0, 0xFF00FF00u);
  QImage bg = Filled(4, 1, 0xFF000000u);
  bg.setPixel(0, 0, 0xFFFF0000u);
  // A background pixel covers the page unless it is exactly 0xFF000000; pixel 2 shows the page
  // green, and pixel 3 stays black.
  bg.setPixel(1, 0, 0xFF010101u);  // dark, but not black: covers the page
  ComposeUnderBackground(frame, bg);
  EXPECT_EQ(frame.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(frame.pixel(1, 0), 0xFF010101u);
  EXPECT_EQ(frame.pixel(2, 0), 0xFF00FF00u);
  EXPECT_EQ(frame.pixel(3, 0), 0xFF000000u);
}

TEST(EffectFrame, HostRectanglesAreClippedToTheScreen) {
  struct Case {
    QRect rect;
    QRect drawn;
  };
  // Host rectangles are cut to the 128 x 32 screen: (100, 20, 60, 30) keeps only its 28 x 12
  // on-screen part, and zero, negative or off-screen sizes draw nothing.
  const Case cases[] = {
      {QRect(100, 20, 60, 30), QRect(100, 20, 28, 12)},  // runs off the right and bottom
      {QRect(-8, -4, 20, 10), QRect(0, 0, 12, 6)},
      {QRect(50, 0, -10, 16), QRect()},  // inverted: nothing drawn
      {QRect(50, 0, 0, 16), QRect()},
      {QRect(200, 40, 10, 10), QRect()},  // off the screen
  };
  for (const Case& c : cases) {
    for (_STEffectPair pair :
         {Stop(DirType::NoDir), Stop(DirType::BrightOn), Stop(DirType::VertMirror),
          Shift(DirType::UpDown), Shift(DirType::ShiftDown),
          MakePair(EffectType::Test, DirType::Left)}) {
      Scene sc;
      EffectFrame f = sc.Whole(Stop(DirType::NoDir), 1, kShow);
      f.divMode = 1;
      f.areas[0].done = 1;
      f.areas[0].rect = QRect(0, 0, 1, 1);
      f.areas[1].rect = c.rect;
      f.areas[1].effect = pair;
      f.areas[1].step = 2;
      RenderFrame(f);
      EXPECT_EQ(Mismatches(sc.screen,
                           [&](int x, int y) -> std::optional<QRgb> {
                             // Pixels inside the drawn rectangle are not checked, because their
                             // content depends on the effect under test.
                             if (c.drawn.contains(x, y)) return std::nullopt;
                             return kOld;
                           }),
                "")
          << "pair " << int(pair.EffectType) << "," << int(pair.DirType);
    }
  }
}

TEST(EffectFrame, AnimationFrames) {
  Scene plain;
  EffectFrame f = plain.Whole(Shift(DirType::Left), 1, kShow);
  // File type 4 without compose shows the whole page even at step 1 of a Left shift; with any
  // compose set, the screen must be left untouched.
  f.fileType = 4;
  RenderFrame(f);
  EXPECT_EQ(Mismatches(plain.screen, [](int x, int y) { return Code(Page, x, y); }), "");
  Scene over;
  EffectFrame g = over.Whole(Shift(DirType::Left), 1, kShow);
  g.fileType = 4;
  g.compose = [](QImage&) {};
  RenderFrame(g);
  EXPECT_EQ(Mismatches(over.screen, [](int, int) { return kOld; }), "");
}

TEST(EffectFrame, EachEffect3DAreaGetsItsOwnRunOut) {
  std::vector<int32_t> seen;
  Divided sc;
  EffectFrame f = sc.Frame(kShow);
  f.divMode = 2;
  f.curEffect = MakePair(EffectType::Effect3D, DirType::Left);
  f.areas[0].rect = QRect(0, 0, 50, 16);
  f.areas[1].rect = QRect(50, 0, 78, 16);
  f.areas[1].effect = MakePair(EffectType::Effect3D, DirType::Left);
  // The value left behind is that of the last area drawn; each area's own is checked alone.
  RenderFrame(f);
  // Area 1 is drawn last: a width of 78 leaves 78 + 64, and moving it to width 96 leaves 96 + 72.
  EXPECT_EQ(sc.runOut, 78 + 64);
  f.areas[1].rect = QRect(32, 0, 96, 16);
  RenderFrame(f);
  EXPECT_EQ(sc.runOut, 96 + 72);
  f.areas[1].effect = Stop(DirType::NoDir);
  RenderFrame(f);
  // Once area 1 stops using Effect3D, the value left is area 0's, from its width of 50.
  EXPECT_EQ(sc.runOut, 50 + 64);
}

}  // namespace

// Plain show, fade and mirror, against the table and the mirror formulas.
#include <gtest/gtest.h>

#include "frame_helpers.h"

namespace {

using namespace coded;

// A page of grey levels, so the fade's per-channel table shows: pixel (x, y) = (x, y, x + y).
QImage GreyPage() {
  // Red rises by 2 across the columns, green by 8 down the rows, and blue is x + y kept to its low
  // byte, so all three channels take many different levels.
  QImage page(kW, kH, QImage::Format_RGB32);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) page.setPixel(x, y, qRgb(x * 2, y * 8, (x + y) & 0xFF));
  return page;
}

// (i / 255)^2 x percent% x 255, written out independently of the drawing code.
int Faded(int channel, int percent) {
  // The scale is narrowed to float and back, so the expected value carries float rounding; at 50
  // percent it is exactly 127.5.
  const double scale = static_cast<float>(percent / 100.0 * 255.0);
  // The result is truncated, not rounded: channel 128 at 50 percent gives (128/255)^2 x 127.5 =
  // 32.13, so 32.
  return static_cast<int>(channel / 255.0 * (channel / 255.0) * scale);
}

TEST(StopEffect, FadeFramesFollowTheBrightnessTable) {
  struct Case {
    DirType dir;
    int32_t phase;
    int step;
    int percent;  // -1: the page unchanged
  };
  // BrightOn step s expects 10 x s percent and BrightOff expects 100 - 10 x s. Steps past 10
  // expect the page unchanged, and the step-0 exit frame expects black for BrightOn and the full
  // page for BrightOff.
  const Case cases[] = {
      {DirType::BrightOn, kShow, 1, 10},   {DirType::BrightOn, kShow, 5, 50},
      {DirType::BrightOn, kShow, 10, 100}, {DirType::BrightOn, kShow, 11, -1},
      {DirType::BrightOn, kShow, 12, -1},  {DirType::BrightOn, kExit, 0, 0},
      {DirType::BrightOff, kShow, 1, 90},  {DirType::BrightOff, kExit, 0, 100},
      {DirType::BrightOff, kShow, 10, 0},  {DirType::BrightOff, kShow, 12, -1},
  };
  for (const Case& c : cases) {
    Scene sc;
    sc.page = GreyPage();
    sc.Draw(Stop(c.dir), c.step, c.phase);
    int bad = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const QRgb p = sc.page.pixel(x, y);
        const QRgb want = c.percent < 0
                              ? p
                              : qRgb(Faded(qRed(p), c.percent), Faded(qGreen(p), c.percent),
                                     Faded(qBlue(p), c.percent));
        // Mismatches are counted, so each case reports one total.
        bad += sc.screen.pixel(x, y) != want;
      }
    EXPECT_EQ(bad, 0) << "dir " << int(c.dir) << " step " << c.step;
  }
}

TEST(StopEffect, MirrorStepsInAnAreaAwayFromTheCorner) {
  // Area 2 of a divided page at (40, 8), 24 x 16.
  const QRect area(40, 8, 24, 16);
  for (DirType dir : {DirType::HoriMirror, DirType::VertMirror}) {
    for (int s : {1, 2, 3, 4, 5, 6, 41}) {
      Scene sc;
      EffectFrame f = sc.Whole(MakePair(EffectType::Stop, DirType::NoDir), 1, kShow);
      // Area 0 is marked done, so only area 1 draws; every pixel outside it keeps the scene's
      // initial fill.
      f.divMode = 1;
      f.areas[0].done = 1;
      f.areas[0].rect = QRect(0, 0, 40, 32);
      f.areas[1].rect = area;
      f.areas[1].effect = Stop(dir);
      f.areas[1].step = s;
      RenderFrame(f);
      // Steps 2, 3 and 6 expect the mirrored area, while steps 1, 4, 5 and 41 (41 % 4 = 1) expect
      // it upright.
      const bool mirrored = s % 4 == 2 || s % 4 == 3;
      EXPECT_EQ(Mismatches(sc.screen,
                           [&](int x, int y) -> std::optional<QRgb> {
                             if (!area.contains(x, y)) return 0xFF445566u;  // untouched
                             if (!mirrored) return Code(Page, x, y);
                             if (dir == DirType::HoriMirror)
                               return Code(Page, 40 + 63 - x, y);  // columns 40..63 reversed
                             return Code(Page, x, 8 + 23 - y);     // rows 8..23 reversed
                           }),
                "")
          << "dir " << int(dir) << " step " << s;
    }
  }
}

TEST(StopEffect, OtherDirTypesAndNoEffectShowThePage) {
  // Unknown values such as effect 200 are included; they are expected to show the page unchanged
  // at step 1.
  for (_STEffectPair pair :
       {Stop(DirType::NoDir), Stop(DirType::None2), Stop(DirType::Left),
        MakePair(EffectType::NoEffect, DirType::NoDir),
        MakePair(EffectType::Random, DirType::Sequential), _STEffectPair{200, 3}}) {
    Scene sc;
    sc.Draw(pair, 1, kShow);
    EXPECT_EQ(Mismatches(sc.screen, [](int x, int y) { return Code(Page, x, y); }), "")
        << int(pair.EffectType) << "," << int(pair.DirType);
  }
}

}  // namespace

// Frames over a background drawn in the kept composition image, frame after frame, against
// a fresh image per frame composed pixel by pixel; fades against the brightness table at
// every channel value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/compose.h"
#include "frame_helpers.h"

namespace {

using namespace coded;

// The rule written out: a background pixel that is not black replaces the frame's.
void ComposeByPixel(QImage& image, const QImage& bg) {
  for (int y = 0; y < std::min(image.height(), bg.height()); ++y)
    for (int x = 0; x < std::min(image.width(), bg.width()); ++x)
      if ((bg.pixel(x, y) & 0xFFFFFFu) != 0) image.setPixel(x, y, bg.pixel(x, y));
}

// Narrower and shorter than the screen, not a whole number of 32-pixel blocks wide, with
// black, lit and mixed stretches in every row.
QImage MixedBackground() {
  QImage bg = Filled(kW - 11, kH - 5, kBlack);
  for (int y = 0; y < bg.height(); ++y)
    for (int x = 0; x < bg.width(); ++x) {
      const bool lit = (x >= 32 && x < 64) || (x >= 70 && (x + y) % 5 == 0) || x == bg.width() - 1;
      if (lit) bg.setPixel(x, y, Code(Background, x, y));
    }
  return bg;
}

struct Step {
  _STEffectPair pair;
  int32_t step;
  int32_t phase;
  int width;  // of the drawn area; the rest of the screen shows black under the background
};

std::string Name(const Step& s) {
  return "effect " + std::to_string(s.pair.EffectType) + " dir " + std::to_string(s.pair.DirType) +
         " step " + std::to_string(s.step) + " width " + std::to_string(s.width);
}

TEST(Composition, KeptImageFrameAfterFrameMatchesAFreshComposition) {
  const Step steps[] = {
      {Stop(DirType::NoDir), 1, kShow, kW},
      {Shift(DirType::Left), 40, kShow, kW},
      {Stop(DirType::NoDir), 1, kShow, 77},  // a smaller area: no stale pixels beside it
      {Stop(DirType::BrightOn), 3, kShow, kW},
      {MakePair(EffectType::Effect3D, DirType::Right), 8, kShow, kW},  // keeps the screen
      {Stop(DirType::HoriMirror), 2, kShow, 90},
      {MakePair(EffectType::Wipe, DirType::Up), 9, kExit, kW},
      {MakePair(EffectType::Blind, DirType::Left), 5, kShow, kW},
      {Stop(DirType::VertMirror), 3, kShow, kW},
      {Shift(DirType::Down), 7, kExit, kW},
      {Stop(DirType::BrightOff), 4, kShow, kW},
      // Zooms and turns write their whole area when they draw; the kinds that draw nothing,
      // and the last column of halves of an odd width, show black under the background.
      {MakePair(EffectType::ZoomOut, DirType::LeftUp), 20, kShow, kW},
      {MakePair(EffectType::ZoomOut, DirType::RightDown), 20, kShow, kW},
      {MakePair(EffectType::ZoomIn, DirType::RightDown), 30, kExit, 101},
      {MakePair(EffectType::ZoomIn, DirType::LeftUp), 30, kShow, kW},
      {MakePair(EffectType::Rotate, DirType::Clockwise), 4, kShow, kW},
      {Stop(DirType::NoDir), 1, kShow, kW},
      {MakePair(EffectType::Rotate, DirType::Counter2), 1, kShow, kW - 1},
      {MakePair(EffectType::Rotate, DirType::Clockwise2), 5, kShow, kW},
      {MakePair(EffectType::Rotate, DirType::Left), 2, kShow, kW},
  };
  Scene kept;
  Scene fresh;
  QImage composition;
  QImage bg = MixedBackground();
  int n = 0;
  for (const Step& s : steps) {
    // Every third frame the background changes, so what was found in it cannot stay.
    if (++n % 3 == 0) bg.setPixel(n, n % bg.height(), Code(Background, 0, n));
    EffectFrame f = kept.Whole(s.pair, s.step, s.phase);
    f.width = s.width;
    f.compose = [&bg](QImage& image) { ComposeUnderBackground(image, bg); };
    f.composition = &composition;
    RenderFrame(f);
    // Each frame twice: the second sees the background's blocks already found.
    RenderFrame(f);
    EffectFrame g = fresh.Whole(s.pair, s.step, s.phase);
    g.width = s.width;
    g.compose = [&bg](QImage& image) { ComposeByPixel(image, bg); };
    RenderFrame(g);
    EXPECT_EQ(Mismatches(kept.screen, [&](int x, int y) { return fresh.screen.pixel(x, y); }), "")
        << Name(s);
  }
}

// A screen shared with a copy elsewhere: the copy keeps its pixels.
TEST(Composition, ACopyOfTheScreenKeepsItsPixels) {
  Scene sc;
  QImage composition;
  const QImage bg = MixedBackground();
  for (int i = 0; i < 3; ++i) {
    const QImage before = sc.screen;
    const QImage pixels = before.copy();
    EffectFrame f = sc.Whole(Shift(DirType::Left), 10 + 20 * i, kShow);
    f.compose = [&bg](QImage& image) { ComposeUnderBackground(image, bg); };
    f.composition = &composition;
    RenderFrame(f);
    EXPECT_EQ(before, pixels) << "frame " << i;
    EXPECT_NE(sc.screen, pixels) << "frame " << i;
  }
}

// Every channel value, at every step a fade can be given (steps outside 1..10 included), in
// an area wider than the page and a width that is not a whole number of vectors.
TEST(Composition, FadeFollowsTheTableAtEveryChannelValue) {
  constexpr int kPageW = 257;
  constexpr int kAreaW = 263;
  QImage page(kPageW, 2, QImage::Format_RGB32);
  for (int x = 0; x < kPageW; ++x) {
    const int c = x % 256;
    page.setPixel(x, 0, qRgb(c, 255 - c, (c * 7) & 0xFF));
    page.setPixel(x, 1, qRgb((c * 3) & 0xFF, c, 255 - c));
  }
  for (const DirType dir : {DirType::BrightOn, DirType::BrightOff})
    for (int32_t step = -2; step <= 12; ++step) {
      Scene sc;
      sc.page = page;
      sc.screen = Filled(kAreaW, 3, 0xFF445566u);
      sc.Draw(Stop(dir), step, kShow);
      const int32_t percent = dir == DirType::BrightOn ? step * 10 : (10 - step) * 10;
      auto faded = [&](int c) { return BrightnessValue(c, percent) & 0xFF; };
      EXPECT_EQ(Mismatches(sc.screen,
                           [&](int x, int y) -> QRgb {
                             const QRgb p = x < kPageW && y < 2 ? page.pixel(x, y) : kBlack;
                             if (step > 10) return p;
                             return qRgb(faded(qRed(p)), faded(qGreen(p)), faded(qBlue(p)));
                           }),
                "")
          << "dir " << int(dir) << " step " << step;
    }
}

}  // namespace

// Rotate: the exact turn of the rule on small bitmaps, and the frames of every kind, against
// where each pixel must come from.
#include <gtest/gtest.h>

#include <cmath>

#include "area_frames.h"
#include "effects/rotate_bitmap.h"

namespace {

using namespace coded;

_STEffectPair Rotate(DirType d) {
  return MakePair(EffectType::Rotate, d);
}

// The source pixel of destination (i, j) in a w x h turn, straight from the rule.
std::optional<std::pair<int, int>> RuleSource(int w, int h, double angle, int sense, int i, int j) {
  while (angle >= 360) angle -= 360;
  const double r = -angle * 0.017453292519943295;
  const double c = std::cos(r), n = std::sin(r);
  const int cx = w / 2, cy = h / 2;
  const double u = i - cx, v = j - cy;
  double fx, fy;
  if (sense == 0) {
    fx = u * c - v * n;
    fy = u * n + v * c;
  } else {
    fx = u * c + v * n;
    fy = v * c - u * n;
  }
  const int sx = static_cast<int>(std::ceil(fx)) + cx;
  const int sy = static_cast<int>(std::ceil(fy)) + cy;
  if (sx < 0 || sy < 0 || sx >= w || sy >= h) return std::nullopt;
  return std::make_pair(sx, sy);
}

TEST(RotateBitmap, FourByFourAtNinetyDegrees) {
  const QImage src = Make(Page, 4, 4);
  QImage dst = Filled(4, 4, kOldScreen);
  RotateBitmap(src, dst, 90, 0);
  const QRgb B = kBlack;
  auto P = [](int x, int y) { return Code(Page, x, y); };
  const QRgb want[4][4] = {{B, P(0, 3), P(0, 2), P(0, 1)},
                           {B, P(1, 3), P(1, 2), P(2, 1)},
                           {B, P(2, 3), P(2, 2), P(3, 1)},
                           {B, P(3, 3), P(3, 3), P(3, 2)}};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(Describe(dst.pixel(i, j)), Describe(want[j][i])) << i << "," << j;
}

// Every angle of the effect, both senses, sizes odd and even and wider than the fast path's
// four columns: each pixel is the one the rule names.
TEST(RotateBitmap, EveryStepFollowsTheRule) {
  for (QSize size : {QSize(37, 23), QSize(16, 16), QSize(5, 4), QSize(64, 9)})
    for (int sense : {0, 1})
      for (int k = 0; k <= 13; ++k) {
        const int w = size.width(), h = size.height();
        const QImage src = Make(Page, w, h);
        QImage dst = Filled(w, h, kOldScreen);
        RotateBitmap(src, dst, 30.0 * k, static_cast<uint8_t>(sense));
        EXPECT_EQ(Mismatches(dst,
                             [&](int i, int j) -> std::optional<QRgb> {
                               const auto s = RuleSource(w, h, 30.0 * k, sense, i, j);
                               return s ? Code(Page, s->first, s->second) : kBlack;
                             }),
                  "")
            << w << "x" << h << " sense " << sense << " step " << k;
      }
}

// Blocks wide, tall and square, long enough for the turned rows to leave and re-enter the
// block many times, taken from inside a larger image (rows longer than the block) and from a
// block partly outside it (black there); each turn twice, the second drawn from the source
// offsets the first recorded.
TEST(RotateBitmap, LargeBlocksAtAnOffsetFollowTheRule) {
  const QImage page = Make(Page, 260, 240);
  for (QRect block : {QRect(3, 5, 203, 77), QRect(40, 1, 77, 203), QRect(0, 0, 130, 130),
                      QRect(150, 200, 100, 60)})
    for (int sense : {0, 1})
      for (int k = 0; k <= 27; ++k) {
        const int w = block.width(), h = block.height();
        QImage dst = Filled(w + 4, h + 2, kOldScreen);
        const QRect to(2, 1, w, h);
        RotateInto(dst, to, page, block.topLeft(), 30.0 * (k % 14), static_cast<uint8_t>(sense));
        EXPECT_EQ(Mismatches(dst,
                             [&](int x, int y) -> std::optional<QRgb> {
                               if (!to.contains(x, y)) return kOldScreen;
                               const auto s =
                                   RuleSource(w, h, 30.0 * (k % 14), sense, x - 2, y - 1);
                               if (!s) return kBlack;
                               const QPoint p = block.topLeft() + QPoint(s->first, s->second);
                               return page.rect().contains(p) ? Code(Page, p.x(), p.y()) : kBlack;
                             }),
                  "")
            << w << "x" << h << " sense " << sense << " step " << k;
      }
}

// The turn of a block of `page` at `from` onto `to` of a screen: every form against the rule,
// at angles on and within 1e-9 of the right angles (where nearly every position lies on a
// whole number), between them, past 360 and below 0, both senses; each turn made twice (the
// second may be drawn from the offsets the first recorded).
struct TurnCase {
  const char* name;
  QSize page;
  QRect from;  // the turned block in the page (may leave it)
  QRect to;    // where it goes on the screen (may leave it)
  QSize screen;
};

void PrintTo(const TurnCase& c, std::ostream* os) {
  *os << c.name;
}

class RotateReference : public testing::TestWithParam<TurnCase> {};

TEST_P(RotateReference, EveryFormFollowsTheRule) {
  const TurnCase& c = GetParam();
  const QImage page = Make(Page, c.page.width(), c.page.height());
  const int w = c.to.width(), h = c.to.height();
  const double kAngles[] = {0,          1e-9, 30,         45,    90 - 1e-9,  90,  90 + 1e-9,  120,
                            180 - 1e-9, 180,  180 + 1e-9, 200.5, 270 - 1e-9, 270, 270 + 1e-9, 359.5,
                            360 - 1e-9, 390,  840,        -30};
  for (int bits : {512, 256, 0}) {
    LimitRotateVectorBits(bits);
    for (double angle : kAngles)
      for (int sense : {0, 1})
        for (int round : {1, 2}) {
          QImage dst = Filled(c.screen.width(), c.screen.height(), kOldScreen);
          RotateInto(dst, c.to, page, c.from.topLeft(), angle, static_cast<uint8_t>(sense));
          EXPECT_EQ(Mismatches(dst,
                               [&](int x, int y) -> std::optional<QRgb> {
                                 if (!c.to.contains(x, y)) return kOldScreen;
                                 const auto s = RuleSource(w, h, angle, sense, x - c.to.left(),
                                                           y - c.to.top());
                                 if (!s) return kBlack;
                                 const QPoint p = c.from.topLeft() + QPoint(s->first, s->second);
                                 return page.rect().contains(p) ? Code(Page, p.x(), p.y()) : kBlack;
                               }),
                    "")
              << bits << "-bit forms, angle " << angle << " sense " << sense << " turn " << round;
        }
  }
  LimitRotateVectorBits(512);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, RotateReference,
    testing::Values(
        TurnCase{"WideOddInside", {260, 240}, {3, 5, 203, 77}, {2, 1, 203, 77}, {207, 79}},
        TurnCase{"TallOddInside", {260, 240}, {40, 1, 77, 203}, {0, 0, 77, 203}, {77, 203}},
        TurnCase{"Tiny", {9, 9}, {1, 2, 5, 3}, {1, 1, 5, 3}, {7, 5}},
        TurnCase{"SourceLeavesRightAndBottom",
                 {260, 240},
                 {150, 200, 131, 61},
                 {1, 1, 131, 61},
                 {133, 63}},
        TurnCase{"SourceLeavesLeftAndTop", {100, 90}, {-7, -5, 41, 33}, {0, 0, 41, 33}, {41, 33}},
        TurnCase{"ScreenCutsTheBlock", {260, 240}, {10, 10, 99, 45}, {-5, 7, 99, 45}, {80, 40}}),
    [](const testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

TEST(RotateEffect, UprightStepsCentreAndSense) {
  for (DirType dir : {DirType::Counter, DirType::Clockwise, DirType::Counter2, DirType::Clockwise2})
    for (int32_t phase : {kShow, kExit}) {
      AreaScene sc;
      sc.Draw(Rotate(dir), 12, phase);
      EXPECT_EQ(sc.Check(PageAt), "") << int(dir);
      sc.screen.fill(kOldScreen);
      sc.Draw(Rotate(dir), 0, phase);  // the first exit frame: a turn by 0 degrees
      EXPECT_EQ(sc.Check(PageAt), "") << int(dir);
    }
  // Turned by 90 degrees: 22 clockwise, 23 counter-clockwise on the screen (y down).  A point
  // 10 pixels above the centre (64, 16) lands 10 pixels right of it for 22, left for 23.
  for (int k = 1; k < 12; ++k) {
    AreaScene cw;
    cw.Draw(Rotate(DirType::Counter), k, kShow);
    EXPECT_EQ(cw.screen.pixel(64, 16), Code(Page, 64, 16)) << "centre, step " << k;
  }
  AreaScene cw, ccw;
  cw.Draw(Rotate(DirType::Counter), 3, kShow);
  ccw.Draw(Rotate(DirType::Clockwise), 3, kShow);
  auto near = [](QRgb got, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (got == Code(Page, x + dx, y + dy)) return true;
    return false;
  };
  EXPECT_TRUE(near(cw.screen.pixel(74, 16), 64, 6)) << Describe(cw.screen.pixel(74, 16));
  EXPECT_TRUE(near(ccw.screen.pixel(54, 16), 64, 6)) << Describe(ccw.screen.pixel(54, 16));
}

// The halves turn each about its own centre, in an area of odd width whose last column is not
// drawn; the whole-area kinds turn the area's block; other DirTypes draw nothing; over a
// background the corners no source reaches show it.
TEST(RotateEffect, AreasHalvesAndBackground) {
  const QRect mainArea(0, 0, 64, 32), side(65, 3, 41, 20);
  for (int k : {1, 4, 7}) {
    AreaScene sc;
    sc.DrawDivided(
        {{mainArea, Rotate(DirType::Clockwise), k}, {side, Rotate(DirType::Counter2), k}}, kShow);
    const auto turned = [&](const QRect& r, int sense) -> AreaExpect {
      return [=](int i, int j) -> std::optional<QRgb> {
        const auto s = RuleSource(r.width(), r.height(), 30.0 * k, sense, i, j);
        return s ? PageAt(r.x() + s->first, r.y() + s->second) : kBlack;
      };
    };
    const QRect left(65, 3, 20, 20), right(85, 3, 20, 20), last(105, 3, 1, 20);
    EXPECT_EQ(sc.CheckAreas({mainArea, left, right, last},
                            {turned(mainArea, 1), turned(left, 0), turned(right, 0),
                             [](int, int) { return kOldScreen; }},
                            kOldScreen),
              "")
        << "step " << k;
  }
  AreaScene none;
  none.Draw(Rotate(DirType::Left), 3, kShow);
  EXPECT_EQ(none.Check([](int, int) { return kOldScreen; }), "");
  AreaScene over;
  over.background = true;
  over.Draw(Rotate(DirType::Counter), 3, kShow);
  EXPECT_EQ(over.Check([](int i, int j) -> std::optional<QRgb> {
    const auto s = RuleSource(kW, kH, 90, 0, i, j);
    return s ? PageAt(s->first, s->second) : kBlack;
  }),
            "");
}

}  // namespace

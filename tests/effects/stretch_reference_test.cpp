// The fast stretch against the area average written out plainly, pixel by pixel, on sizes
// odd and long enough for every vector path (shrinking by a little, by two, by several and by
// many pixels at once, enlarging, one to one), clipped, and with blocks leaving the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "area_frames.h"
#include "effects/stretch.h"

namespace {

using namespace coded;

// The weights of destination pixel o of an axis of dw pixels over sw source pixels: 1/256
// parts of the pixel's area, the rounding remainder on the first biggest.
std::vector<std::pair<int, int>> Taps(int dw, int sw, int o) {
  const int64_t a = int64_t{o} * sw, b = a + sw;
  std::vector<std::pair<int, int>> taps;
  int sum = 0;
  size_t biggest = 0;
  for (int64_t k = a / dw; k <= (b - 1) / dw; ++k) {
    const int64_t overlap = std::min(b, (k + 1) * dw) - std::max(a, k * dw);
    taps.emplace_back(static_cast<int>(k), static_cast<int>(overlap * 256 / sw));
    sum += taps.back().second;
    if (taps.back().second > taps[biggest].second) biggest = taps.size() - 1;
  }
  taps[biggest].second += 256 - sum;
  return taps;
}

// Channel-wise weighted mean, rounded.
QRgb Mean(const std::vector<std::pair<QRgb, int>>& px) {
  int r = 128, g = 128, b = 128;
  for (const auto& [p, w] : px) r += qRed(p) * w, g += qGreen(p) * w, b += qBlue(p) * w;
  return qRgb(r >> 8, g >> 8, b >> 8);
}

QRgb Reference(const QImage& src, const QRect& from, const QRect& to, int x, int y) {
  auto at = [&](int sx, int sy) {
    const QPoint p = from.topLeft() + QPoint(sx, sy);
    return src.rect().contains(p) ? src.pixel(p) : 0xFF000000u;
  };
  // Rows first, rounded, then the columns.
  auto row = [&](int sy) {
    std::vector<std::pair<QRgb, int>> px;
    for (const auto& [k, w] : Taps(to.width(), from.width(), x - to.left()))
      px.emplace_back(at(k, sy), w);
    return Mean(px);
  };
  std::vector<std::pair<QRgb, int>> rows;
  for (const auto& [k, w] : Taps(to.height(), from.height(), y - to.top()))
    rows.emplace_back(row(k), w);
  return Mean(rows);
}

struct Case {
  const char* name;
  QSize source;
  QRect from, to, clip;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class StretchReference : public testing::TestWithParam<Case> {};

TEST_P(StretchReference, MatchesThePlainAreaAverage) {
  const Case& c = GetParam();
  QImage src(c.source, QImage::Format_RGB32);
  uint32_t seed = 2024;
  for (int y = 0; y < src.height(); ++y)
    for (int x = 0; x < src.width(); ++x) {
      seed = seed * 1103515245u + 12345u;
      src.setPixel(x, y, 0xFF000000u | (seed >> 8));
    }
  const QRect screen = c.clip.united(c.to).intersected(QRect(0, 0, 1100, 600));
  // Every vector width the stretch has, so a machine with the widest checks the narrower too.
  for (int bits : {512, 256, 128}) {
    SCOPED_TRACE(testing::Message() << bits << "-bit forms");
    LimitStretchVectorBits(bits);
    QImage dst = Filled(screen.right() + 3, screen.bottom() + 3, kOldScreen);
    StretchHalftoneInto(dst, c.clip, c.to, src, c.from);
    EXPECT_EQ(Mismatches(dst,
                         [&](int x, int y) -> std::optional<QRgb> {
                           if (!c.clip.contains(x, y)) return kOldScreen;
                           if (!c.to.contains(x, y)) return kBlack;
                           return Reference(src, c.from, c.to, x, y);
                         }),
              "");
  }
  LimitStretchVectorBits(512);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StretchReference,
    testing::Values(
        Case{"ShrinkByTwo", {1024, 3}, {0, 0, 1024, 3}, {0, 0, 512, 3}, {0, 0, 512, 3}},
        Case{"ShrinkByTwoBothAxes", {206, 9}, {0, 0, 206, 9}, {1, 0, 103, 4}, {0, 0, 110, 5}},
        Case{"ShrinkALittle", {333, 2}, {0, 0, 333, 2}, {0, 0, 301, 2}, {0, 0, 301, 2}},
        Case{"ShrinkByNearlyTwo", {1021, 2}, {0, 0, 1021, 2}, {3, 0, 517, 2}, {0, 0, 530, 2}},
        Case{"ShrinkByTwoAndAHalf", {997, 2}, {0, 0, 997, 2}, {0, 0, 401, 2}, {0, 0, 401, 2}},
        Case{"ShrinkByThreeAndMore", {1000, 2}, {0, 0, 1000, 2}, {0, 0, 283, 2}, {0, 0, 283, 2}},
        Case{"ShrinkBySeven", {999, 3}, {0, 0, 999, 3}, {0, 0, 141, 3}, {0, 0, 141, 3}},
        Case{"ShrinkByFifty", {1024, 51}, {0, 0, 1024, 51}, {0, 0, 20, 1}, {0, 0, 20, 1}},
        Case{"ShrinkClippedLeftAndRight",
             {777, 2},
             {0, 0, 777, 2},
             {-100, 0, 400, 2},
             {13, 0, 250, 2}},
        Case{"ShrinkBlockLeavingTheImage",
             {300, 4},
             {-17, -1, 330, 6},
             {0, 0, 150, 3},
             {0, 0, 150, 3}},
        Case{"ShrinkBlockAtTheRightEdge", {300, 2}, {5, 0, 295, 2}, {0, 0, 139, 2}, {0, 0, 139, 2}},
        Case{"EnlargeRowsShrinkColumns",
             {263, 31},
             {0, 0, 263, 31},
             {0, 0, 517, 13},
             {0, 0, 517, 13}},
        Case{"OneToOneColumns", {131, 17}, {0, 0, 131, 17}, {2, 1, 131, 7}, {0, 0, 135, 9}},
        Case{"EnlargeByNearlyTwo", {259, 3}, {0, 0, 259, 3}, {0, 0, 511, 5}, {0, 0, 511, 5}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

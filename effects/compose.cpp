#include "effects/compose.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Four pixels at a time: one SSE2 register, the x86-64 baseline.
using Pixels4 = uint32_t __attribute__((vector_size(16)));
constexpr int kLanes = 4;
constexpr uint32_t kColourBits = 0x00FFFFFFu;

bool Lit(QRgb p) {
  return (p & kColourBits) != 0;
}

// The runs of pixels that are not black in each row of a background.  Backgrounds are
// black over most of the screen, and there the frame stays as it is: the composition only
// copies these runs.  Found once per picture (QImage::cacheKey changes with every write
// access to its pixels), not at every frame.
struct BackgroundRuns {
  qint64 key = -1;
  QSize size;
  std::vector<int32_t> rowStart;  // row y's runs are runs[rowStart[y] .. rowStart[y + 1])
  std::vector<std::pair<int32_t, int32_t>> runs;  // [first, end) columns
};

// The first column at or after `x` whose pixel is (lit == true) lit or (false) black.
int NextWhere(const QRgb* row, int x, int w, bool lit) {
  // Whole vectors of the other kind are passed over without looking at each pixel.
  for (; x + kLanes <= w; x += kLanes) {
    Pixels4 v;
    std::memcpy(&v, row + x, sizeof v);
    const Pixels4 on = (v & kColourBits) != 0;
    const Pixels4 match = lit ? on : ~on;
    if ((match[0] | match[1] | match[2] | match[3]) != 0) break;
  }
  while (x < w && Lit(row[x]) != lit) ++x;
  return x;
}

void FindRuns(BackgroundRuns& r, const QImage& bg) {
  r.key = bg.cacheKey();
  r.size = bg.size();
  r.rowStart.assign(static_cast<size_t>(bg.height()) + 1, 0);
  r.runs.clear();
  const int w = bg.width();
  for (int y = 0; y < bg.height(); ++y) {
    r.rowStart[static_cast<size_t>(y)] = static_cast<int32_t>(r.runs.size());
    const QRgb* row = reinterpret_cast<const QRgb*>(bg.constScanLine(y));
    for (int x = NextWhere(row, 0, w, true); x < w;) {
      const int end = NextWhere(row, x, w, false);
      r.runs.emplace_back(x, end);
      x = NextWhere(row, end, w, true);
    }
  }
  r.rowStart.back() = static_cast<int32_t>(r.runs.size());
}

const BackgroundRuns& RunsOf(const QImage& bg) {
  thread_local BackgroundRuns cache;
  if (cache.key != bg.cacheKey() || cache.size != bg.size()) FindRuns(cache, bg);
  return cache;
}

}  // namespace

void ComposeUnderBackground(QImage& image, const QImage& background) {
  if (background.isNull() || image.isNull()) return;
  const QImage bg = background.format() == QImage::Format_RGB32
                        ? background
                        : background.convertToFormat(QImage::Format_RGB32);
  const BackgroundRuns& runs = RunsOf(bg);
  const int w = std::min(image.width(), bg.width());
  const int h = std::min(image.height(), bg.height());
  if (runs.runs.empty() || w <= 0) return;
  // One detach check for the whole image, then plain row pointers.
  uchar* const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  for (int y = 0; y < h; ++y) {
    const auto first = static_cast<size_t>(runs.rowStart[static_cast<size_t>(y)]);
    const auto last = static_cast<size_t>(runs.rowStart[static_cast<size_t>(y) + 1]);
    if (first == last) continue;
    QRgb* out = reinterpret_cast<QRgb*>(bits + y * stride);
    const QRgb* over = reinterpret_cast<const QRgb*>(bg.constScanLine(y));
    for (size_t k = first; k < last; ++k) {
      const int from = runs.runs[k].first;
      const int to = std::min(runs.runs[k].second, w);
      if (from >= w) break;
      std::memcpy(out + from, over + from, static_cast<size_t>(to - from) * sizeof(QRgb));
    }
  }
}

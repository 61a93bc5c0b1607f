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
// Backgrounds are looked at in blocks of this many pixels of a row.
constexpr int kBlock = 32;

enum BlockKind : uint8_t { kAllBlack, kAllLit, kMixed };

// Which blocks of a background are all black (the frame stays), all lit (the background
// replaces the frame) or mixed.  Backgrounds are mostly black, and a background stays for
// many frames: the kinds are found once per picture (QImage::cacheKey changes with every
// write access to its pixels), not at every frame.
struct BackgroundBlocks {
  qint64 key = -1;
  // A picture met for the first time is composed pixel by pixel and only remembered here:
  // an animation frame that is shown once is not worth looking at twice.
  qint64 seenOnce = -1;
  QSize size;
  int perRow = 0;
  std::vector<uint8_t> kinds;
};

uint8_t KindOf(const QRgb* p, int n) {
  Pixels4 any{}, all = Pixels4{} - 1;
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    Pixels4 v;
    std::memcpy(&v, p + x, sizeof v);
    const Pixels4 lit = (v & kColourBits) != 0;
    any |= lit;
    all &= lit;
  }
  bool anyLit = (any[0] | any[1] | any[2] | any[3]) != 0;
  bool allLit = (all[0] & all[1] & all[2] & all[3]) != 0;
  for (; x < n; ++x) {
    const bool lit = (p[x] & kColourBits) != 0;
    anyLit = anyLit || lit;
    allLit = allLit && lit;
  }
  return !anyLit ? kAllBlack : allLit ? kAllLit : kMixed;
}

// The blocks of `bg`, or null the first time a picture is met.
const BackgroundBlocks* BlocksOf(const QImage& bg) {
  thread_local BackgroundBlocks cache;
  if (cache.key == bg.cacheKey() && cache.size == bg.size()) return &cache;
  if (cache.seenOnce != bg.cacheKey()) {
    cache.seenOnce = bg.cacheKey();
    return nullptr;
  }
  cache.key = bg.cacheKey();
  cache.size = bg.size();
  const int w = bg.width();
  cache.perRow = (w + kBlock - 1) / kBlock;
  cache.kinds.resize(static_cast<size_t>(cache.perRow) * static_cast<size_t>(bg.height()));
  uint8_t* kind = cache.kinds.data();
  for (int y = 0; y < bg.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(bg.constScanLine(y));
    for (int x = 0; x < w; x += kBlock) *kind++ = KindOf(row + x, std::min(kBlock, w - x));
  }
  return &cache;
}

// out[x] = over[x] wherever over[x] is not black.
void ComposeRun(QRgb* out, const QRgb* over, int n) {
  int x = 0;
  for (; x + kLanes <= n; x += kLanes) {
    Pixels4 o, f;
    std::memcpy(&o, over + x, sizeof o);
    std::memcpy(&f, out + x, sizeof f);
    const Pixels4 keepOver = (o & kColourBits) != 0;  // all ones where the background shows
    f = (o & keepOver) | (f & ~keepOver);
    std::memcpy(out + x, &f, sizeof f);
  }
  for (; x < n; ++x)
    if ((over[x] & kColourBits) != 0) out[x] = over[x];
}

}  // namespace

void ComposeUnderBackground(QImage& image, const QImage& background) {
  if (background.isNull() || image.isNull()) return;
  const QImage bg = background.format() == QImage::Format_RGB32
                        ? background
                        : background.convertToFormat(QImage::Format_RGB32);
  const int w = std::min(image.width(), bg.width());
  const int h = std::min(image.height(), bg.height());
  if (w <= 0) return;
  const BackgroundBlocks* blocks = BlocksOf(bg);
  // One sharing check for the whole image, then plain row pointers.
  uchar* const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  if (!blocks) {
    for (int y = 0; y < h; ++y)
      ComposeRun(reinterpret_cast<QRgb*>(bits + y * stride),
                 reinterpret_cast<const QRgb*>(bg.constScanLine(y)), w);
    return;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* kind = blocks->kinds.data() + static_cast<size_t>(y) * blocks->perRow;
    QRgb* out = nullptr;
    const QRgb* over = nullptr;
    for (int x = 0; x < w; x += kBlock, ++kind) {
      if (*kind == kAllBlack) continue;
      if (!out) {
        out = reinterpret_cast<QRgb*>(bits + y * stride);
        over = reinterpret_cast<const QRgb*>(bg.constScanLine(y));
      }
      const int n = std::min(kBlock, w - x);
      if (*kind == kAllLit)
        std::memcpy(out + x, over + x, static_cast<size_t>(n) * sizeof(QRgb));
      else
        ComposeRun(out + x, over + x, n);
    }
  }
}

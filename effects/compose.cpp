#include "effects/compose.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Four pixels at a time: one SSE2 register, the x86-64 baseline.
using Pixels4 = uint32_t __attribute__((vector_size(16)));
constexpr int kLanes = 4;
constexpr uint32_t kColourBits = 0x00FFFFFFu;

// out[x] = over[x] wherever over[x] is not black.
void ComposeRow(QRgb* out, const QRgb* over, int w) {
  int x = 0;
  for (; x + kLanes <= w; x += kLanes) {
    Pixels4 o, f;
    std::memcpy(&o, over + x, sizeof o);
    std::memcpy(&f, out + x, sizeof f);
    const Pixels4 keepOver = (o & kColourBits) != 0;  // all ones where the background shows
    f = (o & keepOver) | (f & ~keepOver);
    std::memcpy(out + x, &f, sizeof f);
  }
  for (; x < w; ++x)
    if ((over[x] & kColourBits) != 0) out[x] = over[x];
}

}  // namespace

void ComposeUnderBackground(QImage& image, const QImage& background) {
  if (background.isNull()) return;
  const QImage bg = background.format() == QImage::Format_RGB32
                        ? background
                        : background.convertToFormat(QImage::Format_RGB32);
  const int w = std::min(image.width(), bg.width());
  const int h = std::min(image.height(), bg.height());
  for (int y = 0; y < h; ++y)
    ComposeRow(reinterpret_cast<QRgb*>(image.scanLine(y)),
               reinterpret_cast<const QRgb*>(bg.constScanLine(y)), w);
}

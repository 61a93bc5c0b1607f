#include "effects/compose.h"

#include <algorithm>

void ComposeUnderBackground(QImage& image, const QImage& background) {
  if (background.isNull()) return;
  const QImage bg = background.format() == QImage::Format_RGB32
                        ? background
                        : background.convertToFormat(QImage::Format_RGB32);
  const int w = std::min(image.width(), bg.width());
  const int h = std::min(image.height(), bg.height());
  for (int y = 0; y < h; ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    const QRgb* over = reinterpret_cast<const QRgb*>(bg.constScanLine(y));
    // A mask instead of a branch so the loop vectorises: every pixel of the screen passes
    // here at every tick.
    for (int x = 0; x < w; ++x) {
      const QRgb covered = 0u - static_cast<QRgb>((over[x] & 0x00FFFFFFu) != 0);
      out[x] = (over[x] & covered) | (out[x] & ~covered);
    }
  }
}

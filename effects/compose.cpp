#include "effects/compose.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time: a frame is half a million pixels and is composed at every tick.
    const __m128i rgbMask = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 4 <= w; x += 4) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(over + x));
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
      const __m128i black = _mm_cmpeq_epi32(_mm_and_si128(b, rgbMask), _mm_setzero_si128());
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                       _mm_or_si128(_mm_and_si128(black, p), _mm_andnot_si128(black, b)));
    }
#endif
    for (; x < w; ++x)
      if ((over[x] & 0x00FFFFFFu) != 0) out[x] = over[x];
  }
}

#include "effects/rotate_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZEBL_ROTATE_AVX2 1
#endif

namespace {

constexpr QRgb kBlack = 0xFF000000u;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// ceil() of a double well inside the int range, exactly: truncate, then step up when the
// value lay above the truncation.
inline int CeilToInt(double d) {
  const int t = static_cast<int>(d);
  return t + (static_cast<double>(t) < d ? 1 : 0);
}

// What one call needs: the block's size and centre, the per-column products, the source.
struct Turn {
  int w = 0, h = 0, cx = 0, cy = 0;
  double c = 1, n = 0;
  bool counter = false;        // sense not 0
  std::vector<double> uc, un;  // (i - cx) * c and (i - cx) * n, per column
  const QRgb* base = nullptr;  // source block origin (inside the image when direct)
  qsizetype stride = 0;        // source pixels per row
  bool direct = false;         // the whole block lies inside the source image
  const QImage* src = nullptr;
  QPoint origin;
};

// Source position of column i in the row whose products are vn = v * n, vc = v * c; every
// sum is rounded to a double before the ceiling, as the rule says.
inline void SourceOf(const Turn& t, int i, double vn, double vc, int& sx, int& sy) {
  const size_t k = static_cast<size_t>(i);
  if (!t.counter) {
    sx = CeilToInt(t.uc[k] - vn) + t.cx;
    sy = CeilToInt(t.un[k] + vc) + t.cy;
  } else {
    sx = CeilToInt(t.uc[k] + vn) + t.cx;
    sy = CeilToInt(vc - t.un[k]) + t.cy;
  }
}

inline QRgb PixelAt(const Turn& t, int sx, int sy) {
  if (sx < 0 || sy < 0 || sx >= t.w || sy >= t.h) return kBlack;
  if (t.direct) return t.base[sy * t.stride + sx] | kBlack;
  const int x = t.origin.x() + sx, y = t.origin.y() + sy;
  if (x < 0 || y < 0 || x >= t.src->width() || y >= t.src->height()) return kBlack;
  return reinterpret_cast<const QRgb*>(t.src->constScanLine(y))[x] | kBlack;
}

// Columns [from, to) of one row, one at a time.
void RowPlain(const Turn& t, QRgb* out, int from, int to, double vn, double vc) {
  for (int i = from; i < to; ++i) {
    int sx = 0, sy = 0;
    SourceOf(t, i, vn, vc, sx, sy);
    out[i] = PixelAt(t, sx, sy);
  }
}

#if defined(ZEBL_ROTATE_AVX2)
// Four columns at a time with the exact same arithmetic (the sums in double, ceil), giving
// each column's source offset in the block, or -1 where no source pixel lies; the pixels are
// then read one by one, which beats the gather instruction on the machines measured.
// Returns the first column it did not do.
__attribute__((target("avx2"))) int RowAvx2(const Turn& t, QRgb* out, int from, int to, double vn,
                                            double vc, int32_t* offsets) {
  const __m256d vnv = _mm256_set1_pd(vn), vcv = _mm256_set1_pd(vc);
  const __m128i cx = _mm_set1_epi32(t.cx), cy = _mm_set1_epi32(t.cy);
  const __m128i w = _mm_set1_epi32(t.w), h = _mm_set1_epi32(t.h);
  const __m128i minusOne = _mm_set1_epi32(-1);
  const __m128i stride = _mm_set1_epi32(static_cast<int>(t.stride));
  int i = from;
  for (; i + 4 <= to; i += 4) {
    const __m256d uc = _mm256_loadu_pd(&t.uc[static_cast<size_t>(i)]);
    const __m256d un = _mm256_loadu_pd(&t.un[static_cast<size_t>(i)]);
    const __m256d fx = t.counter ? _mm256_add_pd(uc, vnv) : _mm256_sub_pd(uc, vnv);
    const __m256d fy = t.counter ? _mm256_sub_pd(vcv, un) : _mm256_add_pd(un, vcv);
    const __m128i sx = _mm_add_epi32(_mm256_cvttpd_epi32(_mm256_ceil_pd(fx)), cx);
    const __m128i sy = _mm_add_epi32(_mm256_cvttpd_epi32(_mm256_ceil_pd(fy)), cy);
    const __m128i inside =
        _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(sx, minusOne), _mm_cmplt_epi32(sx, w)),
                      _mm_and_si128(_mm_cmpgt_epi32(sy, minusOne), _mm_cmplt_epi32(sy, h)));
    const __m128i index = _mm_add_epi32(_mm_mullo_epi32(sy, stride), sx);
    // -1 outside: the index where inside, all ones elsewhere.
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(offsets + i),
        _mm_or_si128(_mm_and_si128(inside, index), _mm_andnot_si128(inside, minusOne)));
  }
  for (int k = from; k < i; ++k) out[k] = offsets[k] < 0 ? kBlack : (t.base[offsets[k]] | kBlack);
  return i;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void RotateInto(QImage& dst, const QRect& to, const QImage& srcIn, const QPoint& srcOrigin,
                double angleDegrees, uint8_t sense) {
  if (to.width() <= 0 || to.height() <= 0 || dst.isNull()) return;
  const QImage src =
      srcIn.format() == QImage::Format_RGB32 ? srcIn : srcIn.convertToFormat(QImage::Format_RGB32);
  double a = angleDegrees;
  while (a >= 360) a -= 360;  // a negative angle is left as it is
  const double r = -a * kRadiansPerDegree;
  Turn t;
  t.w = to.width();
  t.h = to.height();
  t.cx = t.w / 2;
  t.cy = t.h / 2;
  t.c = std::cos(r);
  t.n = std::sin(r);
  t.counter = sense != 0;
  t.uc.resize(static_cast<size_t>(t.w));
  t.un.resize(static_cast<size_t>(t.w));
  for (int i = 0; i < t.w; ++i) {
    t.uc[static_cast<size_t>(i)] = (i - t.cx) * t.c;
    t.un[static_cast<size_t>(i)] = (i - t.cx) * t.n;
  }
  t.src = &src;
  t.origin = srcOrigin;
  t.direct = !src.isNull() && srcOrigin.x() >= 0 && srcOrigin.y() >= 0 &&
             srcOrigin.x() + t.w <= src.width() && srcOrigin.y() + t.h <= src.height();
  if (t.direct) {
    t.stride = src.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    t.base =
        reinterpret_cast<const QRgb*>(src.constBits()) + srcOrigin.y() * t.stride + srcOrigin.x();
  }
  // Only the part of `to` on the destination is written.  The work goes in tiles so that the
  // source pixels one tile reads stay in the cache (a turned row crosses many source rows).
  const QRect shown = to.intersected(dst.rect());
  if (shown.isEmpty()) return;
  constexpr int kTileRows = 32, kTileColumns = 64;
  std::vector<int32_t> offsets(static_cast<size_t>(t.w));
  const int i0 = shown.left() - to.left(), i1 = shown.right() + 1 - to.left();
  const int j0 = shown.top() - to.top(), j1 = shown.bottom() + 1 - to.top();
  for (int tj = j0; tj < j1; tj += kTileRows)
    for (int ti = i0; ti < i1; ti += kTileColumns) {
      const int iEnd = std::min(ti + kTileColumns, i1);
      for (int j = tj; j < std::min(tj + kTileRows, j1); ++j) {
        const double v = j - t.cy;
        const double vn = v * t.n, vc = v * t.c;
        // out[i] is column i of the block.
        QRgb* out = reinterpret_cast<QRgb*>(dst.scanLine(to.top() + j)) + to.left();
        int done = ti;
#if defined(ZEBL_ROTATE_AVX2)
        if (t.direct && HasAvx2()) done = RowAvx2(t, out, ti, iEnd, vn, vc, offsets.data());
#endif
        RowPlain(t, out, done, iEnd, vn, vc);
      }
    }
}

void RotateBitmap(const QImage& source, QImage& dest, double angleDegrees, uint8_t sense) {
  RotateInto(dest, dest.rect(), source, QPoint(0, 0), angleDegrees, sense);
}

#include "effects/rotate_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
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
  std::vector<double> vc, vn;  // (j - cy) * c and (j - cy) * n, per row
  // Per row, the columns [sureFrom, sureTo) whose source surely lies inside the block and the
  // columns [mayFrom, mayTo) outside which it surely does not (only the rest is checked).
  std::vector<int> sureFrom, sureTo, mayFrom, mayTo;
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

// The source offset of column i of row j in a block inside the source (-1: black).
inline int32_t OffsetOf(const Turn& t, int i, int j) {
  int sx = 0, sy = 0;
  SourceOf(t, i, t.vn[static_cast<size_t>(j)], t.vc[static_cast<size_t>(j)], sx, sy);
  if (sx < 0 || sy < 0 || sx >= t.w || sy >= t.h) return -1;
  return static_cast<int32_t>(sy * t.stride + sx);
}

// The columns i where lo < s (i - cx) + k <= hi holds for the real numbers: [from, to), within
// [-1, w + 1].
void RealSpan(const Turn& t, double s, double k, double lo, double hi, int& from, int& to) {
  double a = -1, b = t.w + 1;
  if (s > 0) {
    a = t.cx + (lo - k) / s;
    b = t.cx + (hi - k) / s;
  } else if (s < 0) {
    a = t.cx + (hi - k) / s;
    b = t.cx + (lo - k) / s;
  } else if (!(lo < k && k <= hi)) {
    a = b = -1;
  }
  a = std::clamp(a, -1.0, t.w + 1.0);
  b = std::clamp(b, -1.0, t.w + 1.0);
  // Columns strictly beyond a (a column on it fails the strict bound) up to b.
  from = static_cast<int>(std::floor(a)) + 1;
  to = std::max(from, static_cast<int>(std::floor(b)) + 1);
}

// Per row, the spans of columns whose source lies inside the block surely (the bounds drawn
// in by a margin far above the rounding of the sums, so the rule's exact sums agree) and
// possibly (the bounds pushed out by it).  The source column is inside when its sum f has
// -cx - 1 < f <= w - 1 - cx (its ceiling lies in [-cx, w - 1 - cx]), the row likewise.
void Spans(Turn& t) {
  constexpr double kMargin = 1e-6;  // the sums are exact to about 1e-12 here
  const size_t h = static_cast<size_t>(t.h);
  t.sureFrom.resize(h);
  t.sureTo.resize(h);
  t.mayFrom.resize(h);
  t.mayTo.resize(h);
  const double xLo = -t.cx - 1.0, xHi = t.w - 1.0 - t.cx;
  const double yLo = -t.cy - 1.0, yHi = t.h - 1.0 - t.cy;
  // Column slopes and row terms of the two sums.
  const double sx = t.c, sy = t.counter ? -t.n : t.n;
  for (size_t r = 0; r < h; ++r) {
    const double kx = t.counter ? t.vn[r] : -t.vn[r];
    const double ky = t.vc[r];
    int a0, b0, a1, b1;
    RealSpan(t, sx, kx, xLo + kMargin, xHi - kMargin, a0, b0);
    RealSpan(t, sy, ky, yLo + kMargin, yHi - kMargin, a1, b1);
    t.sureFrom[r] = std::max(a0, a1);
    t.sureTo[r] = std::max(t.sureFrom[r], std::min(b0, b1));
    RealSpan(t, sx, kx, xLo - kMargin, xHi + kMargin, a0, b0);
    RealSpan(t, sy, ky, yLo - kMargin, yHi + kMargin, a1, b1);
    t.mayFrom[r] = std::max(a0, a1);
    t.mayTo[r] = std::max(t.mayFrom[r], std::min(b0, b1));
  }
}

int g_vectorBitsLimit = 512;

#if defined(ZEBL_ROTATE_AVX2)
// The ceilings of four sums, as 32-bit integers.
__attribute__((target("avx2"), always_inline)) inline __m128i Ceil4(__m256d sum) {
  return _mm256_cvttpd_epi32(_mm256_ceil_pd(sum));
}

// Eight columns from i with the exact arithmetic of the rule (each sum in double, then its
// ceiling), gathered; `checked`: black where the source position lies outside the block.
// With `map`, the eight source offsets go to map[i..] too (-1 outside).
template <bool checked>
__attribute__((target("avx2"), always_inline)) inline void Block8(const Turn& t, QRgb* row, int i,
                                                                  __m256d vnv, __m256d vcv,
                                                                  int32_t* map) {
  const size_t k = static_cast<size_t>(i);
  const __m256d uc0 = _mm256_loadu_pd(&t.uc[k]), uc1 = _mm256_loadu_pd(&t.uc[k + 4]);
  const __m256d un0 = _mm256_loadu_pd(&t.un[k]), un1 = _mm256_loadu_pd(&t.un[k + 4]);
  __m128i x0, x1, y0, y1;
  if (t.counter) {
    x0 = Ceil4(_mm256_add_pd(uc0, vnv));
    x1 = Ceil4(_mm256_add_pd(uc1, vnv));
    y0 = Ceil4(_mm256_sub_pd(vcv, un0));
    y1 = Ceil4(_mm256_sub_pd(vcv, un1));
  } else {
    x0 = Ceil4(_mm256_sub_pd(uc0, vnv));
    x1 = Ceil4(_mm256_sub_pd(uc1, vnv));
    y0 = Ceil4(_mm256_add_pd(un0, vcv));
    y1 = Ceil4(_mm256_add_pd(un1, vcv));
  }
  const __m256i sx = _mm256_add_epi32(_mm256_set_m128i(x1, x0), _mm256_set1_epi32(t.cx));
  const __m256i sy = _mm256_add_epi32(_mm256_set_m128i(y1, y0), _mm256_set1_epi32(t.cy));
  const __m256i index =
      _mm256_add_epi32(_mm256_mullo_epi32(sy, _mm256_set1_epi32(static_cast<int>(t.stride))), sx);
  const __m256i black = _mm256_set1_epi32(static_cast<int>(kBlack));
  const int* base = reinterpret_cast<const int*>(t.base);
  __m256i px;
  if constexpr (checked) {
    // Inside the block: 0 <= s <= size - 1 as unsigned numbers.
    const __m256i lastX = _mm256_set1_epi32(t.w - 1), lastY = _mm256_set1_epi32(t.h - 1);
    const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(sx, lastX), sx),
                                            _mm256_cmpeq_epi32(_mm256_min_epu32(sy, lastY), sy));
    px = _mm256_mask_i32gather_epi32(black, base, index, inside, 4);
    if (map)
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(map + i),
          _mm256_or_si256(index, _mm256_cmpeq_epi32(inside, _mm256_setzero_si256())));
  } else {
    px = _mm256_i32gather_epi32(base, index, 4);
    if (map) _mm256_storeu_si256(reinterpret_cast<__m256i*>(map + i), index);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_or_si256(px, black));
}

// Columns [i0, i1) of rows [j0, j1) of the block; `out` is its column 0 of row 0 in the
// destination.  Columns whose source surely lies outside are filled black, those surely
// inside gathered unchecked, the rest checked; the last few columns of a run go one by one.
// With `map` (w x h, row by row), every pixel's source offset is recorded there too.
__attribute__((target("avx2"))) void TileAvx2(const Turn& t, QRgb* out, qsizetype outStride, int i0,
                                              int i1, int j0, int j1, int32_t* map) {
  for (int j = j0; j < j1; ++j) {
    const size_t r = static_cast<size_t>(j);
    QRgb* row = out + j * outStride;
    int32_t* mapRow = map ? map + r * static_cast<size_t>(t.w) : nullptr;
    const int p = std::clamp(t.mayFrom[r], i0, i1), q = std::clamp(t.mayTo[r], p, i1);
    std::fill(row + i0, row + p, kBlack);
    std::fill(row + q, row + i1, kBlack);
    if (mapRow) {
      std::fill(mapRow + i0, mapRow + p, -1);
      std::fill(mapRow + q, mapRow + i1, -1);
    }
    const int a = t.sureFrom[r], b = t.sureTo[r];
    const __m256d vnv = _mm256_set1_pd(t.vn[r]), vcv = _mm256_set1_pd(t.vc[r]);
    int i = p;
    for (; i + 8 <= q; i += 8) {
      if (i >= a && i + 8 <= b)
        Block8<false>(t, row, i, vnv, vcv, mapRow);
      else
        Block8<true>(t, row, i, vnv, vcv, mapRow);
    }
    RowPlain(t, row, i, q, t.vn[r], t.vc[r]);
    if (mapRow)
      for (; i < q; ++i) mapRow[i] = OffsetOf(t, i, j);
  }
}

// Stores eight columns of eight rows (col[c] lane l: row l of column c) as their rows at
// (i, j), black added.
__attribute__((target("avx2"), always_inline)) inline void StoreTransposed(const __m256i* col,
                                                                           QRgb* out,
                                                                           qsizetype outStride,
                                                                           int i, int j) {
  const __m256i black = _mm256_set1_epi32(static_cast<int>(kBlack));
  // Transpose: col[c] lane l is row l of column c.
  __m256i a[8], b[8];
  for (int c = 0; c < 8; c += 2) {
    a[c] = _mm256_unpacklo_epi32(col[c], col[c + 1]);
    a[c + 1] = _mm256_unpackhi_epi32(col[c], col[c + 1]);
  }
  for (int c = 0; c < 8; c += 4) {
    b[c] = _mm256_unpacklo_epi64(a[c], a[c + 2]);
    b[c + 1] = _mm256_unpackhi_epi64(a[c], a[c + 2]);
    b[c + 2] = _mm256_unpacklo_epi64(a[c + 1], a[c + 3]);
    b[c + 3] = _mm256_unpackhi_epi64(a[c + 1], a[c + 3]);
  }
  // b[0..3] hold columns 0-3 of rows (0, 4), (1, 5), (2, 6), (3, 7); b[4..7] columns 4-7.
  for (int l = 0; l < 4; ++l) {
    const __m256i low = _mm256_permute2x128_si256(b[l], b[l + 4], 0x20);
    const __m256i high = _mm256_permute2x128_si256(b[l], b[l + 4], 0x31);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (j + l) * outStride + i),
                        _mm256_or_si256(low, black));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (j + l + 4) * outStride + i),
                        _mm256_or_si256(high, black));
  }
}

// Eight columns of eight rows from (i, j) where the turned rows run down the source columns:
// each destination column's eight rows are gathered together (they lie along a source row, a
// cache line or two), then the block is transposed into its rows.  Exact arithmetic as above.
// With `map` (column by column, h per column), the offsets are recorded there too.
__attribute__((target("avx2"))) void SteepBlock8x8(const Turn& t, QRgb* out, qsizetype outStride,
                                                   int i, int j, int32_t* map) {
  const size_t r = static_cast<size_t>(j);
  const __m256d vn0 = _mm256_loadu_pd(&t.vn[r]), vn1 = _mm256_loadu_pd(&t.vn[r + 4]);
  const __m256d vc0 = _mm256_loadu_pd(&t.vc[r]), vc1 = _mm256_loadu_pd(&t.vc[r + 4]);
  const __m256i cx = _mm256_set1_epi32(t.cx), cy = _mm256_set1_epi32(t.cy);
  const __m256i lastX = _mm256_set1_epi32(t.w - 1), lastY = _mm256_set1_epi32(t.h - 1);
  const __m256i stride = _mm256_set1_epi32(static_cast<int>(t.stride));
  const __m256i black = _mm256_set1_epi32(static_cast<int>(kBlack));
  const int* base = reinterpret_cast<const int*>(t.base);
  __m256i col[8];
  for (int c = 0; c < 8; ++c) {
    const size_t k = static_cast<size_t>(i + c);
    const __m256d uc = _mm256_set1_pd(t.uc[k]), un = _mm256_set1_pd(t.un[k]);
    __m128i x0, x1, y0, y1;
    if (t.counter) {
      x0 = Ceil4(_mm256_add_pd(uc, vn0));
      x1 = Ceil4(_mm256_add_pd(uc, vn1));
      y0 = Ceil4(_mm256_sub_pd(vc0, un));
      y1 = Ceil4(_mm256_sub_pd(vc1, un));
    } else {
      x0 = Ceil4(_mm256_sub_pd(uc, vn0));
      x1 = Ceil4(_mm256_sub_pd(uc, vn1));
      y0 = Ceil4(_mm256_add_pd(un, vc0));
      y1 = Ceil4(_mm256_add_pd(un, vc1));
    }
    const __m256i sx = _mm256_add_epi32(_mm256_set_m128i(x1, x0), cx);
    const __m256i sy = _mm256_add_epi32(_mm256_set_m128i(y1, y0), cy);
    const __m256i inside = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(sx, lastX), sx),
                                            _mm256_cmpeq_epi32(_mm256_min_epu32(sy, lastY), sy));
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(sy, stride), sx);
    if (map)
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(map + k * static_cast<size_t>(t.h) + r),
          _mm256_or_si256(index, _mm256_cmpeq_epi32(inside, _mm256_setzero_si256())));
    col[c] = _mm256_testz_si256(inside, inside)
                 ? black
                 : _mm256_mask_i32gather_epi32(black, base, index, inside, 4);
  }
  StoreTransposed(col, out, outStride, i, j);
}

// Steep turns: strips of eight columns, eight rows at a time down each; the columns and rows
// left over go one by one.
__attribute__((target("avx2"))) void SteepAvx2(const Turn& t, QRgb* out, qsizetype outStride,
                                               int i0, int i1, int j0, int j1, int32_t* map) {
  const int iEnd = i0 + (i1 - i0) / 8 * 8, jEnd = j0 + (j1 - j0) / 8 * 8;
  // Bands of sixteen rows: the two blocks one above the other use whole source lines.
  int j = j0;
  for (; j + 16 <= jEnd; j += 16)
    for (int i = i0; i < iEnd; i += 8) {
      SteepBlock8x8(t, out, outStride, i, j, map);
      SteepBlock8x8(t, out, outStride, i, j + 8, map);
    }
  for (; j < jEnd; j += 8)
    for (int i = i0; i < iEnd; i += 8) SteepBlock8x8(t, out, outStride, i, j, map);
  for (int j = j0; j < j1; ++j) {
    const size_t r = static_cast<size_t>(j);
    const int from = j < jEnd ? iEnd : i0;
    RowPlain(t, out + j * outStride, from, i1, t.vn[r], t.vc[r]);
    if (map)
      for (int i = from; i < i1; ++i)
        map[static_cast<size_t>(i) * static_cast<size_t>(t.h) + r] = OffsetOf(t, i, j);
  }
}

// Eight source offsets (-1: black) gathered.
__attribute__((target("avx2"), always_inline)) inline __m256i GatherOffsets(const Turn& t,
                                                                            const int32_t* at) {
  const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i inside = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(-1));
  const __m256i black = _mm256_set1_epi32(static_cast<int>(kBlack));
  if (_mm256_testz_si256(inside, inside)) return black;
  return _mm256_mask_i32gather_epi32(black, reinterpret_cast<const int*>(t.base), index, inside, 4);
}

inline QRgb PixelOf(const Turn& t, int32_t offset) {
  return offset < 0 ? kBlack : t.base[offset] | kBlack;
}

// A steep block drawn again from its offsets (recorded column by column).
__attribute__((target("avx2"))) inline void ReplayBlock8x8(const Turn& t, const int32_t* map,
                                                           QRgb* out, qsizetype outStride, int i,
                                                           int j) {
  __m256i col[8];
  for (int c = 0; c < 8; ++c)
    col[c] = GatherOffsets(
        t, map + static_cast<size_t>(i + c) * static_cast<size_t>(t.h) + static_cast<size_t>(j));
  StoreTransposed(col, out, outStride, i, j);
}

// Sixteen vectors transposed: lane l of out[k] is lane k of in[l].
__attribute__((target("avx512f"), always_inline)) inline void Transpose16(__m512i* v) {
  // The masked forms with every lane set: the plain ones leave GCC 12 warning about their
  // undefined pass-through register.
  const __mmask16 all = 0xFFFF;
  const __mmask8 all8 = 0xFF;
  __m512i a[16], b[16];
  for (int m = 0; m < 16; m += 2) {
    a[m] = _mm512_maskz_unpacklo_epi32(all, v[m], v[m + 1]);
    a[m + 1] = _mm512_maskz_unpackhi_epi32(all, v[m], v[m + 1]);
  }
  for (int m = 0; m < 16; m += 4) {
    b[m] = _mm512_maskz_unpacklo_epi64(all8, a[m], a[m + 2]);
    b[m + 1] = _mm512_maskz_unpackhi_epi64(all8, a[m], a[m + 2]);
    b[m + 2] = _mm512_maskz_unpacklo_epi64(all8, a[m + 1], a[m + 3]);
    b[m + 3] = _mm512_maskz_unpackhi_epi64(all8, a[m + 1], a[m + 3]);
  }
  // b[4m + k], 128-bit lane q: element 4q + k of vectors 4m .. 4m + 3.
  for (int k = 0; k < 4; ++k) {
    const __m512i x0 = _mm512_maskz_shuffle_i32x4(all, b[k], b[4 + k], 0x88);
    const __m512i y0 = _mm512_maskz_shuffle_i32x4(all, b[8 + k], b[12 + k], 0x88);
    const __m512i x1 = _mm512_maskz_shuffle_i32x4(all, b[k], b[4 + k], 0xDD);
    const __m512i y1 = _mm512_maskz_shuffle_i32x4(all, b[8 + k], b[12 + k], 0xDD);
    v[k] = _mm512_maskz_shuffle_i32x4(all, x0, y0, 0x88);
    v[8 + k] = _mm512_maskz_shuffle_i32x4(all, x0, y0, 0xDD);
    v[4 + k] = _mm512_maskz_shuffle_i32x4(all, x1, y1, 0x88);
    v[12 + k] = _mm512_maskz_shuffle_i32x4(all, x1, y1, 0xDD);
  }
}

// A steep block of sixteen columns by sixteen rows drawn again from its offsets, sixteen rows
// of a column a gather (they lie along a source row), then transposed into its rows.
__attribute__((target("avx512f"))) void ReplayBlock16x16(const Turn& t, const int32_t* map,
                                                         QRgb* out, qsizetype outStride, int i,
                                                         int j) {
  const __m512i black = _mm512_set1_epi32(static_cast<int>(kBlack));
  __m512i v[16];
  for (int c = 0; c < 16; ++c) {
    const __m512i index = _mm512_loadu_si512(
        map + static_cast<size_t>(i + c) * static_cast<size_t>(t.h) + static_cast<size_t>(j));
    const __mmask16 inside = _mm512_cmpgt_epi32_mask(index, _mm512_set1_epi32(-1));
    v[c] = inside == 0 ? black : _mm512_mask_i32gather_epi32(black, inside, index, t.base, 4);
  }
  Transpose16(v);
  for (int r = 0; r < 16; ++r)
    _mm512_storeu_si512(out + (j + r) * outStride + i, _mm512_or_si512(v[r], black));
}

bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has && g_vectorBitsLimit >= 512;
}

// A turn drawn again from its recorded offsets, in the same order as it was made.
__attribute__((target("avx2"))) void ReplayAvx2(const Turn& t, bool steep, const int32_t* map,
                                                QRgb* out, qsizetype outStride, int tileRows,
                                                int tileColumns) {
  const __m256i black = _mm256_set1_epi32(static_cast<int>(kBlack));
  const size_t w = static_cast<size_t>(t.w), h = static_cast<size_t>(t.h);
  if (steep) {
    const int iEnd = t.w / 8 * 8, jEnd = t.h / 8 * 8;
    int j = 0;
    if (HasAvx512()) {
      // Sixteen rows of a column a gather where the machine has the 512-bit forms.
      const int iEnd16 = t.w / 16 * 16;
      for (; j + 16 <= jEnd; j += 16) {
        int i = 0;
        for (; i < iEnd16; i += 16) ReplayBlock16x16(t, map, out, outStride, i, j);
        for (; i < iEnd; i += 8) {
          ReplayBlock8x8(t, map, out, outStride, i, j);
          ReplayBlock8x8(t, map, out, outStride, i, j + 8);
        }
      }
    }
    // In the order the turn was made.
    for (; j + 16 <= jEnd; j += 16)
      for (int i = 0; i < iEnd; i += 8) {
        ReplayBlock8x8(t, map, out, outStride, i, j);
        ReplayBlock8x8(t, map, out, outStride, i, j + 8);
      }
    for (; j < jEnd; j += 8)
      for (int i = 0; i < iEnd; i += 8) ReplayBlock8x8(t, map, out, outStride, i, j);
    for (int j = 0; j < t.h; ++j)
      for (int i = j < jEnd ? iEnd : 0; i < t.w; ++i)
        out[j * outStride + i] =
            PixelOf(t, map[static_cast<size_t>(i) * h + static_cast<size_t>(j)]);
    return;
  }
  for (int tj = 0; tj < t.h; tj += tileRows)
    for (int ti = 0; ti < t.w; ti += tileColumns) {
      const int i1 = std::min(ti + tileColumns, t.w);
      for (int j = tj; j < std::min(tj + tileRows, t.h); ++j) {
        const int32_t* mapRow = map + static_cast<size_t>(j) * w;
        QRgb* row = out + j * outStride;
        int i = ti;
        for (; i + 8 <= i1; i += 8)
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i),
                              _mm256_or_si256(GatherOffsets(t, mapRow + i), black));
        for (; i < i1; ++i) row[i] = PixelOf(t, mapRow[i]);
      }
    }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && g_vectorBitsLimit >= 256;
}
#endif

// The source offsets of turns already made, by block size, source row length, angle and
// sense: each step of the effect turns by its own angle, and the same angles come back at
// every run of the effect (and for both halves).  Kept up to a memory budget, the least
// recently used dropped first.
//
// Where the 512-bit forms are used, a map is kept in a quarter of the room: the offset of
// column i, row j is column[i] + row[j] + one of nine small corrections (a pixel left or right,
// a row up or down, from rounding), and only the correction's number is kept per pixel.  The
// offsets read back are exactly the recorded ones; a map that does not fit this form (it
// cannot happen for the sums of the rule, but nothing depends on that) is kept whole.
struct CompactOffsets {
  static constexpr uint8_t kOutside = 15;  // code of a black pixel
  std::vector<int32_t> column;             // per column, source pixels
  std::vector<int32_t> row;                // per row, source pixels
  std::vector<uint8_t> code;  // per pixel, in the map's order: 3 (dy + 1) + dx + 1, or kOutside
};

struct TurnMap {
  int w = 0, h = 0;
  qsizetype stride = 0;
  double angle = 0;
  uint8_t sense = 0;
  bool wide = false;            // made for the 512-bit forms (kept compact when it fits)
  bool steep = false;           // recorded column by column
  std::vector<int32_t> offset;  // w x h; -1: black (empty when compact)
  bool compact = false;
  CompactOffsets parts;
  bool Same(const TurnMap& o) const {
    return w == o.w && h == o.h && stride == o.stride && angle == o.angle && sense == o.sense &&
           wide == o.wide;
  }
};

#if defined(ZEBL_ROTATE_AVX2)
// The offsets of a recorded map as column and row parts plus a correction per pixel; false
// when some offset is not within one pixel and one row of its parts' sum.  The parts are the
// rounded products of the rule's sums, so the ceiling of each sum lies within one of them.
bool MakeCompact(const Turn& t, TurnMap& m) {
  if (t.stride < 3) return false;  // the nine corrections must differ
  CompactOffsets c;
  const size_t w = static_cast<size_t>(t.w), h = static_cast<size_t>(t.h);
  c.column.resize(w);
  c.row.resize(h);
  const int64_t stride = t.stride;
  const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  for (size_t i = 0; i < w; ++i) {
    const int64_t x = std::llround(t.uc[i]) + t.cx;
    const int64_t y = (t.counter ? -std::llround(t.un[i]) : std::llround(t.un[i])) + t.cy;
    if (!fits(y * stride + x)) return false;
    c.column[i] = static_cast<int32_t>(y * stride + x);
  }
  for (size_t j = 0; j < h; ++j) {
    const int64_t x = t.counter ? std::llround(t.vn[j]) : -std::llround(t.vn[j]);
    const int64_t y = std::llround(t.vc[j]);
    if (!fits(y * stride + x)) return false;
    c.row[j] = static_cast<int32_t>(y * stride + x);
  }
  c.code.resize(w * h);
  for (size_t i = 0; i < w; ++i)
    for (size_t j = 0; j < h; ++j) {
      const size_t k = m.steep ? i * h + j : j * w + i;
      const int32_t o = m.offset[k];
      if (o < 0) {
        c.code[k] = CompactOffsets::kOutside;
        continue;
      }
      const int64_t d = int64_t{o} - c.column[i] - c.row[j];
      bool found = false;
      for (int64_t dy = -1; dy <= 1 && !found; ++dy) {
        const int64_t dx = d - dy * stride;
        if (dx < -1 || dx > 1) continue;
        c.code[k] = static_cast<uint8_t>(3 * (dy + 1) + dx + 1);
        found = true;
      }
      if (!found) return false;
    }
  m.parts = std::move(c);
  m.compact = true;
  m.offset.clear();
  m.offset.shrink_to_fit();
  return true;
}

// The offset a compact map gives for column i, row j (-1: black).
inline int32_t CompactOffsetOf(const Turn& t, const TurnMap& m, int i, int j) {
  const size_t w = static_cast<size_t>(t.w), h = static_cast<size_t>(t.h);
  const size_t ci = static_cast<size_t>(i), rj = static_cast<size_t>(j);
  const uint8_t code = m.parts.code[m.steep ? ci * h + rj : rj * w + ci];
  if (code == CompactOffsets::kOutside) return -1;
  const uint32_t delta =
      static_cast<uint32_t>((code / 3 - 1) * t.stride) + static_cast<uint32_t>(code % 3 - 1);
  return static_cast<int32_t>(static_cast<uint32_t>(m.parts.column[ci]) +
                              static_cast<uint32_t>(m.parts.row[rj]) + delta);
}

// Sixteen pixels from their codes and the sums of their parts: the correction added by a
// lookup in `lut` (the nine corrections), gathered where the code is not kOutside.
__attribute__((target("avx512f"), always_inline)) inline __m512i CompactGather16(const Turn& t,
                                                                                 __m512i parts,
                                                                                 const uint8_t* at,
                                                                                 __m512i lut) {
  const __mmask16 all = 0xFFFF;
  const __m512i black = _mm512_set1_epi32(static_cast<int>(kBlack));
  const __m512i codes =
      _mm512_maskz_cvtepu8_epi32(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  const __mmask16 inside =
      _mm512_cmpneq_epi32_mask(codes, _mm512_set1_epi32(CompactOffsets::kOutside));
  if (inside == 0) return black;
  const __m512i index = _mm512_add_epi32(parts, _mm512_maskz_permutexvar_epi32(all, codes, lut));
  return _mm512_or_si512(_mm512_mask_i32gather_epi32(black, inside, index, t.base, 4), black);
}

// A whole turn drawn again from a compact map, in the order it was made: steep turns in 16 x 16
// blocks (sixteen rows of a column a gather, then transposed into rows), the others along the
// rows in tiles; the pixels outside whole blocks one by one.
__attribute__((target("avx512f"))) void ReplayCompact(const Turn& t, const TurnMap& m, QRgb* out,
                                                      qsizetype outStride, int tileRows,
                                                      int tileColumns) {
  int32_t corrections[16] = {};
  for (int k = 0; k < 9; ++k)
    corrections[k] = static_cast<int32_t>((k / 3 - 1) * t.stride + (k % 3 - 1));
  const __m512i lut = _mm512_loadu_si512(corrections);
  const size_t w = static_cast<size_t>(t.w), h = static_cast<size_t>(t.h);
  const int32_t* column = m.parts.column.data();
  const int32_t* row = m.parts.row.data();
  const uint8_t* code = m.parts.code.data();
  if (m.steep) {
    const int iEnd = t.w / 16 * 16, jEnd = t.h / 16 * 16;
    for (int j = 0; j < jEnd; j += 16)
      for (int i = 0; i < iEnd; i += 16) {
        const __m512i rows = _mm512_loadu_si512(row + j);
        __m512i v[16];
        for (int c = 0; c < 16; ++c) {
          const size_t k = static_cast<size_t>(i + c);
          v[c] = CompactGather16(t, _mm512_add_epi32(rows, _mm512_set1_epi32(column[k])),
                                 code + k * h + static_cast<size_t>(j), lut);
        }
        Transpose16(v);
        for (int r = 0; r < 16; ++r) _mm512_storeu_si512(out + (j + r) * outStride + i, v[r]);
      }
    for (int j = 0; j < t.h; ++j)
      for (int i = j < jEnd ? iEnd : 0; i < t.w; ++i)
        out[j * outStride + i] = PixelOf(t, CompactOffsetOf(t, m, i, j));
    return;
  }
  for (int tj = 0; tj < t.h; tj += tileRows)
    for (int ti = 0; ti < t.w; ti += tileColumns) {
      const int i1 = std::min(ti + tileColumns, t.w);
      for (int j = tj; j < std::min(tj + tileRows, t.h); ++j) {
        const __m512i rowPart = _mm512_set1_epi32(row[j]);
        const uint8_t* codeRow = code + static_cast<size_t>(j) * w;
        QRgb* line = out + j * outStride;
        int i = ti;
        for (; i + 16 <= i1; i += 16)
          _mm512_storeu_si512(
              line + i,
              CompactGather16(t, _mm512_add_epi32(_mm512_loadu_si512(column + i), rowPart),
                              codeRow + i, lut));
        for (; i < i1; ++i) line[i] = PixelOf(t, CompactOffsetOf(t, m, i, j));
      }
    }
}
#endif

class TurnMaps {
 public:
  std::shared_ptr<const TurnMap> Find(const TurnMap& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = maps_.begin(); it != maps_.end(); ++it)
      if ((*it)->Same(key)) {
        maps_.splice(maps_.begin(), maps_, it);
        return maps_.front();
      }
    return nullptr;
  }
  void Add(std::shared_ptr<const TurnMap> map) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_ += Bytes(*map);
    maps_.push_front(std::move(map));
    while (bytes_ > kBudget && maps_.size() > 1) {
      bytes_ -= Bytes(*maps_.back());
      maps_.pop_back();
    }
  }

 private:
  static constexpr size_t kBudget = size_t{64} << 20;  // 16 turns of 1024 x 1024
  static size_t Bytes(const TurnMap& m) {
    return m.offset.size() * sizeof(int32_t) +
           (m.parts.column.size() + m.parts.row.size()) * sizeof(int32_t) + m.parts.code.size();
  }
  std::mutex mutex_;
  std::list<std::shared_ptr<const TurnMap>> maps_;
  size_t bytes_ = 0;
};

TurnMaps& Maps() {
  static TurnMaps maps;
  return maps;
}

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
  t.vc.resize(static_cast<size_t>(t.h));
  t.vn.resize(static_cast<size_t>(t.h));
  for (int j = 0; j < t.h; ++j) {
    t.vc[static_cast<size_t>(j)] = (j - t.cy) * t.c;
    t.vn[static_cast<size_t>(j)] = (j - t.cy) * t.n;
  }
  // Only the part of `to` on the destination is written.
  const QRect shown = to.intersected(dst.rect());
  if (shown.isEmpty()) return;
  const qsizetype outStride = dst.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  QRgb* out = reinterpret_cast<QRgb*>(dst.bits()) + to.top() * outStride + to.left();
  const int i0 = shown.left() - to.left(), i1 = shown.right() + 1 - to.left();
  const int j0 = shown.top() - to.top(), j1 = shown.bottom() + 1 - to.top();
  // Where a turned row runs mostly along the source rows, rows go in wide tiles so that the
  // source pixels one tile reads stay in the cache; where it runs down the source columns
  // (each destination row would read one pixel of many source rows), blocks of eight
  // destination columns are read down their columns, along the source rows.
  const bool steep = std::fabs(t.n) > std::fabs(t.c);
#if defined(ZEBL_ROTATE_AVX2)
  if (t.direct && HasAvx2()) {
    constexpr int kTileRows = 16, kTileColumns = 256;
    // A whole block is drawn from the offsets of the same turn made before, or records them.
    std::shared_ptr<TurnMap> made;
    if (shown == to) {
      TurnMap key;
      key.w = t.w;
      key.h = t.h;
      key.stride = t.stride;
      key.angle = a;
      key.sense = sense;
      key.wide = HasAvx512();
      if (const auto known = Maps().Find(key)) {
        if (known->compact)
          ReplayCompact(t, *known, out, outStride, kTileRows, kTileColumns);
        else
          ReplayAvx2(t, known->steep, known->offset.data(), out, outStride, kTileRows,
                     kTileColumns);
        return;
      }
      made = std::make_shared<TurnMap>(key);
      made->steep = steep;
      made->offset.resize(static_cast<size_t>(t.w) * static_cast<size_t>(t.h));
    }
    int32_t* map = made ? made->offset.data() : nullptr;
    if (steep) {
      SteepAvx2(t, out, outStride, i0, i1, j0, j1, map);
    } else {
      Spans(t);
      for (int tj = j0; tj < j1; tj += kTileRows)
        for (int ti = i0; ti < i1; ti += kTileColumns)
          TileAvx2(t, out, outStride, ti, std::min(ti + kTileColumns, i1), tj,
                   std::min(tj + kTileRows, j1), map);
    }
    if (made) {
      if (made->wide) MakeCompact(t, *made);
      Maps().Add(std::move(made));
    }
    return;
  }
#endif
  for (int j = j0; j < j1; ++j)
    RowPlain(t, out + j * outStride, i0, i1, t.vn[static_cast<size_t>(j)],
             t.vc[static_cast<size_t>(j)]);
}

void RotateBitmap(const QImage& source, QImage& dest, double angleDegrees, uint8_t sense) {
  RotateInto(dest, dest.rect(), source, QPoint(0, 0), angleDegrees, sense);
}

void LimitRotateVectorBits(int bits) {
  g_vectorBitsLimit = bits;
}

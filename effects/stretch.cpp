#include "effects/stretch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/raster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kWeightOne = 256;  // one whole pixel
constexpr QRgb kBlack = 0xFF000000u;

// The source taps of the destination pixels [first, last) of one axis: destination pixel o
// (0 = the rectangle's first) covers [o sw, (o + 1) sw) on a grid where a source pixel is dw
// units wide.  Every pixel has `stride` weights (zero-padded), summing to 256.
struct AxisTaps {
  int first = 0;
  int stride = 1;
  bool identity = false;       // one source pixel per destination pixel, at the same offset
  std::vector<int32_t> start;  // first source index of each destination pixel
  std::vector<uint16_t> weight;
  int count() const { return static_cast<int>(start.size()); }
};

AxisTaps BuildTaps(int dw, int sw, int first, int last) {
  AxisTaps t;
  t.first = first;
  t.identity = dw == sw;
  const int n = last - first;
  t.start.resize(static_cast<size_t>(n));
  if (t.identity) {
    for (int i = 0; i < n; ++i) t.start[static_cast<size_t>(i)] = first + i;
    t.weight.assign(static_cast<size_t>(n), kWeightOne);
    return t;
  }
  // At most ceil(sw / dw) + 1 taps; padded to an even count for the two-pixel loads.
  const int64_t maxTaps = (int64_t{sw} + dw - 1) / dw + 1;
  t.stride = static_cast<int>((maxTaps + 1) / 2 * 2);
  t.weight.assign(static_cast<size_t>(n) * static_cast<size_t>(t.stride), 0);
  for (int i = 0; i < n; ++i) {
    const int64_t o = first + i;
    const int64_t a = o * sw, b = a + sw;
    const int64_t k0 = a / dw, k1 = (b - 1) / dw;
    t.start[static_cast<size_t>(i)] = static_cast<int32_t>(k0);
    uint16_t* w = &t.weight[static_cast<size_t>(i) * static_cast<size_t>(t.stride)];
    uint32_t sum = 0;
    int biggest = 0;
    for (int64_t k = k0; k <= k1; ++k) {
      const int64_t overlap = std::min(b, (k + 1) * dw) - std::max(a, k * dw);
      const int j = static_cast<int>(k - k0);
      w[j] = static_cast<uint16_t>(overlap * kWeightOne / sw);
      sum += w[j];
      if (w[j] > w[biggest]) biggest = j;
    }
    w[biggest] = static_cast<uint16_t>(w[biggest] + (kWeightOne - sum));  // rounding remainder
  }
  return t;
}

// The weighted sum of `count` pixels, channel by channel, rounded: red and blue share one
// 32-bit word, green another; no lane overflows since the weights sum to 256.
inline QRgb Blend(const QRgb* px, const uint16_t* w, int count) {
  uint32_t rb = 0x00800080u, g = 0x00008000u;
  for (int j = 0; j < count; ++j) {
    rb += (px[j] & 0x00FF00FFu) * w[j];
    g += (px[j] & 0x0000FF00u) * w[j];
  }
  return kBlack | ((rb >> 8) & 0x00FF00FFu) | ((g >> 8) & 0x0000FF00u);
}

// One destination row of the horizontal pass: out[i] for the destination pixels of `t`,
// from the source row `row` (index 0 = the block's first column) of which `readable`
// pixels may be read.
void HorizontalRow(QRgb* out, const QRgb* row, int readable, const AxisTaps& t) {
  const int n = t.count();
  if (t.identity) {
    std::memcpy(out, row + t.start[0], static_cast<size_t>(n) * sizeof(QRgb));
    return;
  }
  const int stride = t.stride;
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  for (; i < n && t.start[static_cast<size_t>(i)] + stride <= readable; ++i) {
    const QRgb* px = row + t.start[static_cast<size_t>(i)];
    const uint16_t* w = &t.weight[static_cast<size_t>(i) * static_cast<size_t>(stride)];
    __m128i acc = zero;
    for (int j = 0; j < stride; j += 2) {
      // Two source pixels as eight 16-bit channels, each times its pixel's weight.
      const __m128i two =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(px + j)), zero);
      const __m128i weights = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(w[j])),
                                                 _mm_set1_epi16(static_cast<int16_t>(w[j + 1])));
      acc = _mm_add_epi16(acc, _mm_mullo_epi16(two, weights));
    }
    acc = _mm_add_epi16(acc, _mm_shuffle_epi32(acc, 0x4E));  // the two pixels' halves
    acc = _mm_srli_epi16(_mm_add_epi16(acc, half), 8);
    out[i] = static_cast<QRgb>(_mm_cvtsi128_si32(_mm_packus_epi16(acc, acc))) | kBlack;
  }
#endif
  for (; i < n; ++i) {
    const int s = t.start[static_cast<size_t>(i)];
    const int count = std::min(stride, readable - s);
    out[i] = Blend(row + s, &t.weight[static_cast<size_t>(i) * static_cast<size_t>(stride)], count);
  }
}

// out = sum of rows[k] x weights[k] over `count` rows, `n` pixels.
void VerticalRow(QRgb* out, const QRgb* const* rows, const uint16_t* weights, int count, int n) {
  if (count == 1 && weights[0] == kWeightOne) {
    std::memcpy(out, rows[0], static_cast<size_t>(n) * sizeof(QRgb));
    return;
  }
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  for (; x + 4 <= n; x += 4) {
    __m128i lo = zero, hi = zero;
    for (int k = 0; k < count; ++k) {
      if (weights[k] == 0) continue;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
      const __m128i w = _mm_set1_epi16(static_cast<int16_t>(weights[k]));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), w));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), w));
    }
    lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 8);
    const __m128i px =
        _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(static_cast<int>(kBlack)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), px);
  }
#endif
  for (; x < n; ++x) {
    uint32_t rb = 0x00800080u, g = 0x00008000u;
    for (int k = 0; k < count; ++k) {
      rb += (rows[k][x] & 0x00FF00FFu) * weights[k];
      g += (rows[k][x] & 0x0000FF00u) * weights[k];
    }
    out[x] = kBlack | ((rb >> 8) & 0x00FF00FFu) | ((g >> 8) & 0x0000FF00u);
  }
}

// Source rows of the block, each with black outside the image where the block leaves it.
class SourceRows {
 public:
  SourceRows(const QImage& src, const QRect& from) : src_(src), from_(from) {
    inside_ = from.left() >= 0 && from.top() >= 0 && from.right() < src.width() &&
              from.bottom() < src.height();
  }
  // Row k of the block (0 = its top) and how many of its pixels may be read.
  const QRgb* Row(int k, int* readable) {
    if (inside_) {
      *readable = src_.width() - from_.x();
      return reinterpret_cast<const QRgb*>(src_.constScanLine(from_.y() + k)) + from_.x();
    }
    padded_.assign(static_cast<size_t>(from_.width()), kBlack);
    const int y = from_.y() + k;
    if (y >= 0 && y < src_.height()) {
      const QRgb* line = reinterpret_cast<const QRgb*>(src_.constScanLine(y));
      const int a = std::max(0, -from_.x());
      const int b = std::min(from_.width(), src_.width() - from_.x());
      if (b > a)
        std::memcpy(padded_.data() + a, line + from_.x() + a,
                    static_cast<size_t>(b - a) * sizeof(QRgb));
    }
    *readable = from_.width();
    return padded_.data();
  }

 private:
  const QImage& src_;
  QRect from_;
  bool inside_ = false;
  std::vector<QRgb> padded_;
};

}  // namespace

void StretchHalftoneInto(QImage& dst, const QRect& clip, const QRect& to, const QImage& srcIn,
                         const QRect& from) {
  const QRect area = clip.intersected(dst.rect());
  if (area.isEmpty()) return;
  const bool empty = to.width() <= 0 || to.height() <= 0 || from.width() <= 0 ||
                     from.height() <= 0 || srcIn.isNull();
  const QRect shown = empty ? QRect() : area.intersected(to);
  if (shown.isEmpty()) {
    FillBlack(dst, area);
    return;
  }
  // Black around the stretched part.
  FillBlack(dst, QRect(area.left(), area.top(), area.width(), shown.top() - area.top()));
  FillBlack(dst,
            QRect(area.left(), shown.bottom() + 1, area.width(), area.bottom() - shown.bottom()));
  FillBlack(dst, QRect(area.left(), shown.top(), shown.left() - area.left(), shown.height()));
  FillBlack(dst,
            QRect(shown.right() + 1, shown.top(), area.right() - shown.right(), shown.height()));

  const QImage src =
      srcIn.format() == QImage::Format_RGB32 ? srcIn : srcIn.convertToFormat(QImage::Format_RGB32);
  const AxisTaps xs =
      BuildTaps(to.width(), from.width(), shown.left() - to.left(), shown.right() + 1 - to.left());
  const AxisTaps ys =
      BuildTaps(to.height(), from.height(), shown.top() - to.top(), shown.bottom() + 1 - to.top());
  SourceRows source(src, from);
  const int n = shown.width();
  const int firstRow = ys.start.front();
  const int lastRow = ys.start.back() + ys.stride - 1;  // may pass the block: weight 0 there
  const int rowsUsed = std::min(lastRow, from.height() - 1) - firstRow + 1;

  if (ys.identity) {
    for (int i = 0; i < ys.count(); ++i) {
      int readable = 0;
      const QRgb* row = source.Row(ys.start[static_cast<size_t>(i)], &readable);
      HorizontalRow(reinterpret_cast<QRgb*>(dst.scanLine(shown.top() + i)) + shown.left(), row,
                    readable, xs);
    }
    return;
  }
  // Each source row's horizontal pass once, then the rows blended per destination row.
  std::vector<QRgb> passed(static_cast<size_t>(rowsUsed) * static_cast<size_t>(n));
  std::vector<uint8_t> ready(static_cast<size_t>(rowsUsed), 0);
  std::vector<const QRgb*> rows(static_cast<size_t>(ys.stride));
  for (int i = 0; i < ys.count(); ++i) {
    const int s = ys.start[static_cast<size_t>(i)];
    const uint16_t* w = &ys.weight[static_cast<size_t>(i) * static_cast<size_t>(ys.stride)];
    int count = 0;
    for (int k = 0; k < ys.stride && s + k < from.height(); ++k) {
      const int r = s + k - firstRow;
      QRgb* line = &passed[static_cast<size_t>(r) * static_cast<size_t>(n)];
      if (w[k] != 0 && !ready[static_cast<size_t>(r)]) {
        int readable = 0;
        const QRgb* row = source.Row(s + k, &readable);
        HorizontalRow(line, row, readable, xs);
        ready[static_cast<size_t>(r)] = 1;
      }
      rows[static_cast<size_t>(k)] = line;
      ++count;
    }
    VerticalRow(reinterpret_cast<QRgb*>(dst.scanLine(shown.top() + i)) + shown.left(), rows.data(),
                w, count, n);
  }
}

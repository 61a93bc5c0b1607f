#include "effects/stretch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/clip_blocks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZEBL_STRETCH_AVX2 1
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
  bool enlarging = false;      // at most two taps, and starts that grow by 0 or 1
  std::vector<int32_t> start;  // first source index of each destination pixel
  std::vector<uint16_t> weight;
  // The two weights of each block of eight enlarging pixels, four channels each, in the
  // order the byte unpacks leave the pixels (0, 1, 4, 5 then 2, 3, 6, 7): 64 per block.
  std::vector<int16_t> blockWeights;
  // The same for blocks of sixteen: per part (tap 0 and 1 of the low unpack, then of the
  // high one) the 16 weights of the first eight pixels, then those of the next eight.
  std::vector<int16_t> blockWeights16;
  // Shrinking rows, per block of eight pixels: how many taps its pixels use at most, and in
  // how many windows of eight source pixels from its first start they all lie (1 to 4; 0 when
  // they spread wider and each pixel is blended on its own).
  std::vector<uint8_t> blockTaps;
  std::vector<uint8_t> blockWindows;
  // Per block of eight pixels and per tap, the 32 weights in the unpack order above.
  std::vector<int16_t> tapWeights;
  // The same for blocks of sixteen (where the machine has 512-bit vectors): per tap the 64
  // weights of the low unpack half (the first eight pixels' 16, then the next eight's), then
  // of the high half; their tap count, and in how many 32-pixel tables from the first start
  // all taps lie (1 or 2; 0: the blocks of eight are used).
  std::vector<int16_t> tapWeights16;
  std::vector<uint8_t> taps16;
  std::vector<uint8_t> tables16;
  // Shrinking rows blended pixel by pixel: `chunks` groups of four taps per pixel, each
  // weight repeated for the four channels (16 per group).
  int chunks = 0;
  std::vector<int16_t> pixelWeights;
  int count() const { return static_cast<int>(start.size()); }
};

int g_vectorBitsLimit = 512;

bool HasAvx2() {
#if defined(ZEBL_STRETCH_AVX2)
  static const bool has = __builtin_cpu_supports("avx2");
  return has && g_vectorBitsLimit >= 256;
#else
  return false;
#endif
}

// The 512-bit forms do the same 16-bit sums per 128-bit lane as the 256-bit ones, so they
// give the same pixels; they are used where the machine has them.
bool HasAvx512() {
#if defined(ZEBL_STRETCH_AVX2)
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has && g_vectorBitsLimit >= 512;
#else
  return false;
#endif
}

AxisTaps BuildTaps(int dw, int sw, int first, int last) {
  AxisTaps t;
  t.first = first;
  t.identity = dw == sw;
  t.enlarging = dw >= sw;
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
  std::vector<uint8_t> used(static_cast<size_t>(n));  // taps of each pixel (< 256 when it matters)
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
    used[static_cast<size_t>(i)] = static_cast<uint8_t>(std::min<int64_t>(k1 - k0 + 1, 255));
  }
  static constexpr int kOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  if (!t.enlarging && HasAvx2()) {
    const int blocks = n / 8;
    const size_t stride = static_cast<size_t>(t.stride);
    t.tapWeights.resize(static_cast<size_t>(blocks) * stride * 32);
    t.blockTaps.resize(static_cast<size_t>(blocks));
    t.blockWindows.resize(static_cast<size_t>(blocks));
    bool alone = false;  // some block is blended pixel by pixel
    for (int b = 0; b < blocks; ++b) {
      int taps = 1;
      for (int q = 0; q < 8; ++q) taps = std::max(taps, static_cast<int>(used[b * 8 + q]));
      const int span =
          t.start[static_cast<size_t>(b * 8 + 7)] + taps - t.start[static_cast<size_t>(b * 8)];
      const int windows = (span + 7) / 8;
      t.blockTaps[static_cast<size_t>(b)] = static_cast<uint8_t>(taps);
      t.blockWindows[static_cast<size_t>(b)] = static_cast<uint8_t>(windows <= 4 ? windows : 0);
      alone = alone || windows > 4;
      for (size_t j = 0; j < stride; ++j) {
        int16_t* dst = &t.tapWeights[(static_cast<size_t>(b) * stride + j) * 32];
        for (int q = 0; q < 8; ++q) {
          const size_t pixel = static_cast<size_t>(b * 8 + kOrder[q]);
          for (int c = 0; c < 4; ++c)
            dst[(q < 4 ? 0 : 16) + (q % 4) * 4 + c] =
                static_cast<int16_t>(t.weight[pixel * stride + j]);
        }
      }
    }
    if (HasAvx512()) {
      const size_t blocks16 = static_cast<size_t>(n / 16);
      t.tapWeights16.resize(blocks16 * stride * 64);
      t.taps16.resize(blocks16);
      t.tables16.resize(blocks16);
      for (size_t b = 0; b < blocks16; ++b) {
        const int taps = std::max(t.blockTaps[2 * b], t.blockTaps[2 * b + 1]);
        const int span = t.start[b * 16 + 15] + taps - t.start[b * 16];
        t.taps16[b] = static_cast<uint8_t>(taps);
        t.tables16[b] = static_cast<uint8_t>(span <= 32 ? 1 : span <= 64 ? 2 : 0);
        for (size_t j = 0; j < stride; ++j)
          for (size_t part = 0; part < 2; ++part)
            for (size_t half = 0; half < 2; ++half)
              std::memcpy(&t.tapWeights16[(b * stride + j) * 64 + part * 32 + half * 16],
                          &t.tapWeights[((2 * b + half) * stride + j) * 32 + part * 16],
                          16 * sizeof(int16_t));
      }
    }
    if (alone) {
      t.chunks = (t.stride + 3) / 4;
      const size_t per = static_cast<size_t>(t.chunks) * 16;
      t.pixelWeights.assign(static_cast<size_t>(n) * per, 0);
      for (size_t i = 0; i < static_cast<size_t>(n); ++i)
        for (size_t j = 0; j < stride; ++j)
          for (size_t c = 0; c < 4; ++c)
            t.pixelWeights[i * per + j * 4 + c] = static_cast<int16_t>(t.weight[i * stride + j]);
    }
  }
  if (t.enlarging && t.stride == 2) {
    const int blocks = n / 8;
    t.blockWeights.resize(static_cast<size_t>(blocks) * 64);
    for (int b = 0; b < blocks; ++b)
      for (int q = 0; q < 8; ++q) {
        const size_t pixel = static_cast<size_t>(b * 8 + kOrder[q]) * 2;
        // q < 4: the unpacklo half; q >= 4: the unpackhi half.  Rows: tap 0, tap 1.
        int16_t* dst = &t.blockWeights[static_cast<size_t>(b) * 64 + (q < 4 ? 0 : 32)];
        for (int c = 0; c < 4; ++c) {
          dst[(q % 4) * 4 + c] = static_cast<int16_t>(t.weight[pixel]);
          dst[16 + (q % 4) * 4 + c] = static_cast<int16_t>(t.weight[pixel + 1]);
        }
      }
    if (HasAvx512()) {
      t.blockWeights16.resize(static_cast<size_t>(blocks / 2) * 128);
      for (size_t b = 0; b < static_cast<size_t>(blocks / 2); ++b)
        for (size_t part = 0; part < 4; ++part)
          for (size_t half = 0; half < 2; ++half)
            std::memcpy(&t.blockWeights16[b * 128 + part * 32 + half * 16],
                        &t.blockWeights[(2 * b + half) * 64 + part * 16], 16 * sizeof(int16_t));
    }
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

#if defined(ZEBL_STRETCH_AVX2)
// Eight destination pixels of an enlarging row at a time: their two taps lie among nine
// neighbouring source pixels, so two loads and two in-register permutes fetch them.  Starts at
// pixel i (a multiple of 8); returns the first pixel it did not do.
__attribute__((target("avx2"))) int HorizontalEnlargeAvx2(QRgb* out, const QRgb* row, int readable,
                                                          const AxisTaps& t, int i) {
  const int n = t.count();
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi16(128);
  const __m256i black = _mm256_set1_epi32(static_cast<int>(kBlack));
  for (; i + 8 <= n; i += 8) {
    const int base = t.start[static_cast<size_t>(i)];
    if (base + 9 > readable) break;
    const __m256i rel = _mm256_sub_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&t.start[static_cast<size_t>(i)])),
        _mm256_set1_epi32(base));
    const __m256i p0 = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + base)), rel);
    const __m256i p1 = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + base + 1)), rel);
    const __m256i* w =
        reinterpret_cast<const __m256i*>(&t.blockWeights[static_cast<size_t>(i / 8) * 64]);
    const __m256i a0 = _mm256_loadu_si256(w), a1 = _mm256_loadu_si256(w + 1);
    const __m256i b0 = _mm256_loadu_si256(w + 2), b1 = _mm256_loadu_si256(w + 3);
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(p0, zero), a0),
                                  _mm256_mullo_epi16(_mm256_unpacklo_epi8(p1, zero), a1));
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(p0, zero), b0),
                                  _mm256_mullo_epi16(_mm256_unpackhi_epi8(p1, zero), b1));
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, half), 8);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, half), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm256_or_si256(_mm256_packus_epi16(lo, hi), black));
  }
  return i;
}

// Sixteen destination pixels of an enlarging row at a time, as HorizontalEnlargeAvx2 does
// eight: their two taps lie among seventeen neighbouring source pixels.  Returns the first
// pixel it did not do (a multiple of 16).
__attribute__((target("avx512f,avx512bw"))) int HorizontalEnlargeAvx512(QRgb* out, const QRgb* row,
                                                                        int readable,
                                                                        const AxisTaps& t) {
  const int n = t.count();
  const __m512i zero = _mm512_setzero_si512();
  const __m512i half = _mm512_set1_epi16(128);
  const __m512i black = _mm512_set1_epi32(static_cast<int>(kBlack));
  // The masked forms with every lane set: the plain ones leave GCC 12 warning about their
  // undefined pass-through register.
  const __mmask16 all = 0xFFFF;
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const int base = t.start[static_cast<size_t>(i)];
    if (base + 17 > readable) break;
    const __m512i rel = _mm512_sub_epi32(_mm512_loadu_si512(&t.start[static_cast<size_t>(i)]),
                                         _mm512_set1_epi32(base));
    const __m512i p0 =
        _mm512_mask_permutexvar_epi32(zero, all, rel, _mm512_loadu_si512(row + base));
    const __m512i p1 =
        _mm512_mask_permutexvar_epi32(zero, all, rel, _mm512_loadu_si512(row + base + 1));
    const int16_t* w = &t.blockWeights16[static_cast<size_t>(i / 16) * 128];
    const __m512i a0 = _mm512_loadu_si512(w), a1 = _mm512_loadu_si512(w + 32);
    const __m512i b0 = _mm512_loadu_si512(w + 64), b1 = _mm512_loadu_si512(w + 96);
    __m512i lo = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(p0, zero), a0),
                                  _mm512_mullo_epi16(_mm512_unpacklo_epi8(p1, zero), a1));
    __m512i hi = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(p0, zero), b0),
                                  _mm512_mullo_epi16(_mm512_unpackhi_epi8(p1, zero), b1));
    lo = _mm512_srli_epi16(_mm512_add_epi16(lo, half), 8);
    hi = _mm512_srli_epi16(_mm512_add_epi16(hi, half), 8);
    _mm512_storeu_si512(out + i, _mm512_or_si512(_mm512_packus_epi16(lo, hi), black));
  }
  return i;
}

// Sixteen destination pixels of a shrinking row whose taps lie in the 32 (kTables 1) or 64
// (kTables 2) source pixels from `first`: each tap is one two-register permute per 32
// pixels.  Same sums as ShrinkBlockAvx2; `weights` holds the 64 of each tap (low unpack
// half, then high).
template <int kTables>
__attribute__((target("avx512f,avx512bw"))) void Shrink16Avx512(QRgb* out, const QRgb* first,
                                                                const int32_t* starts, int taps,
                                                                const int16_t* weights) {
  __m512i table[2 * kTables];
  for (int k = 0; k < 2 * kTables; ++k) table[k] = _mm512_loadu_si512(first + 16 * k);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i rel = _mm512_sub_epi32(_mm512_loadu_si512(starts), _mm512_set1_epi32(starts[0]));
  __m512i lo = zero, hi = zero;
  for (int j = 0; j < taps; ++j) {
    const __m512i index = _mm512_add_epi32(rel, _mm512_set1_epi32(j));
    __m512i p = _mm512_permutex2var_epi32(table[0], index, table[1]);
    if constexpr (kTables == 2) {
      // Index bit 5 chooses the second 32 pixels.
      const __mmask16 second = _mm512_test_epi32_mask(index, _mm512_set1_epi32(32));
      p = _mm512_mask_blend_epi32(second, p, _mm512_permutex2var_epi32(table[2], index, table[3]));
    }
    lo = _mm512_add_epi16(lo, _mm512_mullo_epi16(_mm512_unpacklo_epi8(p, zero),
                                                 _mm512_loadu_si512(weights + 64 * j)));
    hi = _mm512_add_epi16(hi, _mm512_mullo_epi16(_mm512_unpackhi_epi8(p, zero),
                                                 _mm512_loadu_si512(weights + 64 * j + 32)));
  }
  const __m512i half = _mm512_set1_epi16(128);
  lo = _mm512_srli_epi16(_mm512_add_epi16(lo, half), 8);
  hi = _mm512_srli_epi16(_mm512_add_epi16(hi, half), 8);
  _mm512_storeu_si512(out, _mm512_or_si512(_mm512_packus_epi16(lo, hi),
                                           _mm512_set1_epi32(static_cast<int>(kBlack))));
}

// out = sum of rows[k] x weights[k], sixteen pixels at a time from x; returns where it stopped.
__attribute__((target("avx512f,avx512bw"))) int VerticalAvx512(QRgb* out, const QRgb* const* rows,
                                                               const uint16_t* weights, int count,
                                                               int n) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i half = _mm512_set1_epi16(128);
  const __m512i black = _mm512_set1_epi32(static_cast<int>(kBlack));
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    __m512i lo = zero, hi = zero;
    for (int k = 0; k < count; ++k) {
      if (weights[k] == 0) continue;
      const __m512i v = _mm512_loadu_si512(rows[k] + x);
      const __m512i w = _mm512_set1_epi16(static_cast<int16_t>(weights[k]));
      lo = _mm512_add_epi16(lo, _mm512_mullo_epi16(_mm512_unpacklo_epi8(v, zero), w));
      hi = _mm512_add_epi16(hi, _mm512_mullo_epi16(_mm512_unpackhi_epi8(v, zero), w));
    }
    lo = _mm512_srli_epi16(_mm512_add_epi16(lo, half), 8);
    hi = _mm512_srli_epi16(_mm512_add_epi16(hi, half), 8);
    _mm512_storeu_si512(out + x, _mm512_or_si512(_mm512_packus_epi16(lo, hi), black));
  }
  return x;
}

// One tap of eight destination pixels: the source pixels at `index` (0 to 8 W - 1) among the W
// windows of eight, picked in registers (a permute per window, blends on the index bits).
template <int W>
__attribute__((target("avx2"), always_inline)) inline __m256i PickTap(const __m256i* win,
                                                                      __m256i index) {
  const __m256i p0 = _mm256_permutevar8x32_epi32(win[0], index);
  if constexpr (W == 1) {
    return p0;
  } else {
    // blendv_ps takes each lane's sign bit: index bit 3 chooses the odd window, bit 4 the pair.
    const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28));
    const __m256i p1 = _mm256_permutevar8x32_epi32(win[1], index);
    const __m256 low = _mm256_blendv_ps(_mm256_castsi256_ps(p0), _mm256_castsi256_ps(p1), bit3);
    if constexpr (W == 2) {
      return _mm256_castps_si256(low);
    } else {
      const __m256i p2 = _mm256_permutevar8x32_epi32(win[2], index);
      const __m256i p3 = _mm256_permutevar8x32_epi32(win[W == 4 ? 3 : 2], index);
      const __m256 high = _mm256_blendv_ps(_mm256_castsi256_ps(p2), _mm256_castsi256_ps(p3), bit3);
      const __m256 bit4 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 27));
      return _mm256_castps_si256(_mm256_blendv_ps(low, high, bit4));
    }
  }
}

// Eight destination pixels of a shrinking row whose taps lie in W windows of eight source
// pixels from `first`: loads and in-register picks, no gathers.
template <int W>
__attribute__((target("avx2"))) void ShrinkBlockAvx2(QRgb* out, const QRgb* first,
                                                     const int32_t* starts, int taps,
                                                     const int16_t* weights) {
  __m256i win[W];
  for (int k = 0; k < W; ++k)
    win[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 8 * k));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i rel = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(starts)),
                                       _mm256_set1_epi32(starts[0]));
  const __m256i* w = reinterpret_cast<const __m256i*>(weights);
  __m256i lo = zero, hi = zero;
  for (int j = 0; j < taps; ++j) {
    const __m256i p = PickTap<W>(win, _mm256_add_epi32(rel, _mm256_set1_epi32(j)));
    lo = _mm256_add_epi16(
        lo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), _mm256_loadu_si256(w + 2 * j)));
    hi = _mm256_add_epi16(
        hi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), _mm256_loadu_si256(w + 2 * j + 1)));
  }
  const __m256i half = _mm256_set1_epi16(128);
  lo = _mm256_srli_epi16(_mm256_add_epi16(lo, half), 8);
  hi = _mm256_srli_epi16(_mm256_add_epi16(hi, half), 8);
  _mm256_storeu_si256(
      reinterpret_cast<__m256i*>(out),
      _mm256_or_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(static_cast<int>(kBlack))));
}

// One destination pixel of a shrinking row from its contiguous taps, four at a time.
__attribute__((target("avx2"))) inline QRgb ShrinkPixelAvx2(const QRgb* px, const int16_t* weights,
                                                            int chunks) {
  __m256i acc = _mm256_setzero_si256();
  for (int c = 0; c < chunks; ++c) {
    const __m256i four =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 4 * c)));
    acc = _mm256_add_epi16(
        acc, _mm256_mullo_epi16(
                 four, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 16 * c))));
  }
  __m128i sum = _mm_add_epi16(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  sum = _mm_add_epi16(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
  return static_cast<QRgb>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum))) | kBlack;
}

// A shrinking row, eight destination pixels at a time.  Returns the first pixel it did not
// do (the blocks whose reads would pass `readable` are left to the caller).
__attribute__((target("avx2"))) int HorizontalShrinkAvx2(QRgb* out, const QRgb* row, int readable,
                                                         const AxisTaps& t) {
  const int n = t.count();
  const size_t stride = static_cast<size_t>(t.stride);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const size_t b = static_cast<size_t>(i / 8);
    const int32_t* starts = &t.start[static_cast<size_t>(i)];
    const int windows = t.blockWindows[b];
    const int16_t* weights = &t.tapWeights[b * stride * 32];
    const int taps = t.blockTaps[b];
    if (i % 16 == 0 && i + 16 <= n && !t.tables16.empty()) {
      const size_t b16 = static_cast<size_t>(i / 16);
      const int tables = t.tables16[b16];
      if (tables != 0 && starts[0] + 32 * tables <= readable) {
        const int16_t* w16 = &t.tapWeights16[b16 * stride * 64];
        if (tables == 1)
          Shrink16Avx512<1>(out + i, row + starts[0], starts, t.taps16[b16], w16);
        else
          Shrink16Avx512<2>(out + i, row + starts[0], starts, t.taps16[b16], w16);
        i += 8;  // and 8 more as the loop goes on
        continue;
      }
    }
    switch (windows) {
      case 1:
        if (starts[0] + 8 > readable) return i;
        ShrinkBlockAvx2<1>(out + i, row + starts[0], starts, taps, weights);
        break;
      case 2:
        if (starts[0] + 16 > readable) return i;
        ShrinkBlockAvx2<2>(out + i, row + starts[0], starts, taps, weights);
        break;
      case 3:
        if (starts[0] + 24 > readable) return i;
        ShrinkBlockAvx2<3>(out + i, row + starts[0], starts, taps, weights);
        break;
      case 4:
        if (starts[0] + 32 > readable) return i;
        ShrinkBlockAvx2<4>(out + i, row + starts[0], starts, taps, weights);
        break;
      default: {
        // Starts grow along the row: the block's last pixel reads furthest.
        if (starts[7] + 4 * t.chunks > readable) return i;
        const size_t per = static_cast<size_t>(t.chunks) * 16;
        for (int q = 0; q < 8; ++q)
          out[i + q] = ShrinkPixelAvx2(row + starts[q],
                                       &t.pixelWeights[static_cast<size_t>(i + q) * per], t.chunks);
      }
    }
  }
  return i;
}

// out = sum of rows[k] x weights[k], eight pixels at a time from x; returns where it stopped.
__attribute__((target("avx2"))) int VerticalAvx2(QRgb* out, const QRgb* const* rows,
                                                 const uint16_t* weights, int count, int n, int x) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi16(128);
  const __m256i black = _mm256_set1_epi32(static_cast<int>(kBlack));
  for (; x + 8 <= n; x += 8) {
    __m256i lo = zero, hi = zero;
    for (int k = 0; k < count; ++k) {
      if (weights[k] == 0) continue;
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
      const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(weights[k]));
      lo = _mm256_add_epi16(lo, _mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), w));
      hi = _mm256_add_epi16(hi, _mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), w));
    }
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, half), 8);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, half), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_or_si256(_mm256_packus_epi16(lo, hi), black));
  }
  return x;
}
#endif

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
#if defined(ZEBL_STRETCH_AVX2)
  if (t.enlarging && stride == 2 && HasAvx512()) i = HorizontalEnlargeAvx512(out, row, readable, t);
  if (t.enlarging && stride == 2 && HasAvx2()) i = HorizontalEnlargeAvx2(out, row, readable, t, i);
  if (!t.enlarging && HasAvx2()) i = HorizontalShrinkAvx2(out, row, readable, t);
#endif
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
#if defined(ZEBL_STRETCH_AVX2)
  if (HasAvx512()) x = VerticalAvx512(out, rows, weights, count, n);
  if (HasAvx2()) x = VerticalAvx2(out, rows, weights, count, n, x);
#endif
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
  bool Inside() const { return inside_; }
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

  if (ys.identity) {
    for (int i = 0; i < ys.count(); ++i) {
      int readable = 0;
      const QRgb* row = source.Row(ys.start[static_cast<size_t>(i)], &readable);
      HorizontalRow(reinterpret_cast<QRgb*>(dst.scanLine(shown.top() + i)) + shown.left(), row,
                    readable, xs);
    }
    return;
  }
  // Each source row's horizontal pass once, then the rows blended per destination row.  The
  // starts only grow from one destination row to the next, so a ring of as many passed rows as
  // one destination row blends holds all that is still needed: a few rows that stay in the
  // cache, not a copy of the whole block.  Ring rows are a little longer than the row so
  // that they do not all fall on the same cache sets.  Columns one to one need no pass.
  const bool direct = xs.identity && source.Inside();
  const int ringRows = ys.stride;
  const size_t ringStride = static_cast<size_t>(n) + 16;
  thread_local std::vector<QRgb> passed;
  thread_local std::vector<int> held;  // the source row in each ring slot, -1: none
  if (!direct) {
    const size_t need = static_cast<size_t>(ringRows) * ringStride;
    if (passed.size() < need) passed.resize(need);
    held.assign(static_cast<size_t>(ringRows), -1);
  }
  std::vector<const QRgb*> rows(static_cast<size_t>(ys.stride));
  for (int i = 0; i < ys.count(); ++i) {
    const int s = ys.start[static_cast<size_t>(i)];
    const uint16_t* w = &ys.weight[static_cast<size_t>(i) * static_cast<size_t>(ys.stride)];
    int count = 0;
    for (int k = 0; k < ys.stride && s + k < from.height(); ++k) {
      if (direct) {
        // Columns one to one: the blend reads the source row where it lies.
        int readable = 0;
        rows[static_cast<size_t>(k)] = source.Row(s + k, &readable) + xs.start[0];
        ++count;
        continue;
      }
      // Rows s .. s + stride - 1 fall in different slots; a row of weight 0 is not read.
      const size_t slot = static_cast<size_t>((s + k) % ringRows);
      QRgb* line = &passed[slot * ringStride];
      if (w[k] != 0 && held[slot] != s + k) {
        int readable = 0;
        const QRgb* row = source.Row(s + k, &readable);
        HorizontalRow(line, row, readable, xs);
        held[slot] = s + k;
      }
      rows[static_cast<size_t>(k)] = line;
      ++count;
    }
    VerticalRow(reinterpret_cast<QRgb*>(dst.scanLine(shown.top() + i)) + shown.left(), rows.data(),
                w, count, n);
  }
}

void LimitStretchVectorBits(int bits) {
  g_vectorBitsLimit = bits;
}

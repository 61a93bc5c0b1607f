// EffectType 0 (Stop): the page without motion, at once, faded in or out, or blinking
// between the page and its mirror image.
#include <QColor>
#include <algorithm>
#include <array>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "effects/clip_blocks.h"
#include "effects/effect_draw.h"
#include "effects/effect_types.h"

namespace {

// A fade draws brightness steps up to step 10 and the page itself from step 11 on.
constexpr int32_t kLastFadeStep = 10;
constexpr QRgb kBlackPixel = 0xFF000000u;

// Row y of the page, or null outside it (those pixels read as black).  Areas are clipped to
// the screen, so x is never negative here.
const QRgb* PageRow(const QImage& page, int y) {
  if (y < 0 || y >= page.height()) return nullptr;
  return reinterpret_cast<const QRgb*>(page.constScanLine(y));
}

// A brightness table as one multiply: entry c = ((c * c * k) >> 16) >> shift for every c,
// with k and shift found from the table itself (each table of whole percent steps from 0 to
// 100 but two has one), so four channels at a time go through two 16-bit multiplies and
// give exactly the table's values.  Tables without one go through the table.
struct FadeMultiplier {
  bool exact = false;
  uint16_t k = 0;
  int shift = 0;
};

FadeMultiplier FindMultiplier(const FadeTableArray& table) {
  for (const int32_t v : table)
    if (v < 0 || v > 255) return {};
  if (table[0] != 0) return {};
  for (int shift = 0; shift <= 8; ++shift) {
    // Entry c holds for every k with c*c*k in [v << bits, (v + 1) << bits).
    const int bits = 16 + shift;
    int64_t lo = 0, hi = 0xFFFF;
    for (int64_t c = 1; c < 256 && lo <= hi; ++c) {
      const int64_t v = table[static_cast<size_t>(c)];
      const int64_t sq = c * c;
      lo = std::max(lo, ((v << bits) + sq - 1) / sq);
      hi = std::min(hi, (((v + 1) << bits) - 1) / sq);
    }
    if (lo <= hi) return {true, static_cast<uint16_t>(lo), shift};
  }
  return {};
}

// The table is a function of the percentage alone: its multiplier is looked for once.
FadeMultiplier MultiplierFor(int32_t percent, const FadeTableArray& table) {
  constexpr int32_t kPercents = 101;
  thread_local std::array<FadeMultiplier, kPercents> found{};
  thread_local std::array<bool, kPercents> known{};
  if (percent < 0 || percent >= kPercents) return FindMultiplier(table);
  const auto i = static_cast<size_t>(percent);
  if (!known[i]) {
    found[i] = FindMultiplier(table);
    known[i] = true;
  }
  return found[i];
}

#if defined(__x86_64__)
// n pixels, a multiple of 4, through the multiplier; alpha stays opaque.
void FadeRunSse2(QRgb* out, const QRgb* in, int n, const FadeMultiplier& m) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k = _mm_set1_epi16(static_cast<int16_t>(m.k));
  const __m128i shift = _mm_cvtsi32_si128(m.shift);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(kBlackPixel));
  for (int x = 0; x < n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    __m128i lo = _mm_unpacklo_epi8(v, zero);
    __m128i hi = _mm_unpackhi_epi8(v, zero);
    lo = _mm_srl_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(lo, lo), k), shift);
    hi = _mm_srl_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(hi, hi), k), shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
  }
}

// The same, eight pixels a step, on processors that have AVX2.
__attribute__((target("avx2"))) void FadeRunAvx2(QRgb* out, const QRgb* in, int n,
                                                 const FadeMultiplier& m) {
  const __m256i k = _mm256_set1_epi16(static_cast<int16_t>(m.k));
  const __m128i shift = _mm_cvtsi32_si128(m.shift);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(kBlackPixel));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
    __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 4)));
    a = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(a, a), k), shift);
    b = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(b, b), k), shift);
    // The pack works within 128-bit halves: put the four 2-pixel quarters back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(packed, alpha));
  }
  if (x < n) FadeRunSse2(out + x, in + x, n - x, m);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

void FadeRun(QRgb* out, const QRgb* in, int n, const FadeMultiplier& m, const uint8_t* bytes) {
  int x = 0;
#if defined(__x86_64__)
  if (m.exact) {
    const int vectored = n & ~3;
    if (HasAvx2())
      FadeRunAvx2(out, in, vectored, m);
    else
      FadeRunSse2(out, in, vectored, m);
    x = vectored;
  }
#endif
  for (; x < n; ++x) {
    const QRgb p = in[x];
    out[x] = kBlackPixel | (QRgb{bytes[(p >> 16) & 0xFF]} << 16) |
             (QRgb{bytes[(p >> 8) & 0xFF]} << 8) | bytes[p & 0xFF];
  }
}

void DrawFade(const EffectDrawArgs& a, bool brightOn) {
  const int32_t s = a.step;
  if (s > kLastFadeStep) {
    DrawPlainShow(a);
    return;
  }
  FadeTableArray local{};
  FadeTableArray& table = a.fadeTable ? *a.fadeTable : local;
  const int32_t percent = brightOn ? s * 10 : (10 - s) * 10;
  BuildBrightnessTable(table, percent);
  // The low byte of each entry is the channel; within 0..100 percent all fit a byte.
  std::array<uint8_t, 256> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(table[i] & 0xFF);
  const FadeMultiplier m = MultiplierFor(percent, table);
  const QRgb black = kBlackPixel | (QRgb{bytes[0]} << 16) | (QRgb{bytes[0]} << 8) | bytes[0];
  const QRect& r = a.area;
  // Columns [left, pageEnd) have page pixels; the rest read black.
  const int left = r.left();
  const int end = r.right() + 1;
  const int pageEnd = std::clamp(a.page->width(), left, end);
  uchar* const bits = a.target->bits();
  const qsizetype stride = a.target->bytesPerLine();
  for (int y = r.top(); y <= r.bottom(); ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(bits + y * stride);
    const QRgb* in = PageRow(*a.page, y);
    const int from = in ? pageEnd : left;
    if (in) FadeRun(out + left, in + left, pageEnd - left, m, bytes.data());
    std::fill(out + from, out + end, black);
  }
}

void DrawMirror(const EffectDrawArgs& a, bool horizontal) {
  // Frames: page, mirror, mirror, page, page, mirror, ... (step 1 and step 41 show the page).
  const int32_t phase = a.step % 4;
  if (phase == 0 || phase == 1 || phase < 0) {
    DrawPlainShow(a);
    return;
  }
  const QRect& r = a.area;
  const int left = r.left();
  const int end = r.right() + 1;
  const int pageW = a.page->width();
  uchar* const bits = a.target->bits();
  const qsizetype stride = a.target->bytesPerLine();
  for (int y = r.top(); y <= r.bottom(); ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(bits + y * stride);
    const QRgb* in = PageRow(*a.page, horizontal ? y : 2 * r.y() + r.height() - 1 - y);
    if (!in) {
      std::fill(out + left, out + end, kBlackPixel);
      continue;
    }
    if (!horizontal) {
      // The row's own columns, black past the page's right edge.
      const int copyEnd = std::clamp(pageW, left, end);
      std::memcpy(out + left, in + left, static_cast<size_t>(copyEnd - left) * sizeof(QRgb));
      std::fill(out + copyEnd, out + end, kBlackPixel);
      continue;
    }
    // Column x shows column mirror - x (never negative: the area starts at x >= 0); those
    // past the page's right edge read black, and they come first.
    const int mirror = 2 * r.x() + r.width() - 1;
    const int firstInside = std::clamp(mirror - pageW + 1, left, end);
    std::fill(out + left, out + firstInside, kBlackPixel);
    for (int x = firstInside; x < end; ++x) out[x] = in[mirror - x];
  }
}

}  // namespace

void DrawPlainShow(const EffectDrawArgs& a) {
  CopyBlock(*a.target, a.area, a.area.x(), a.area.y(), *a.page, a.area.x(), a.area.y(),
            a.area.width(), a.area.height());
}

void DrawStopEffect(const EffectDrawArgs& a) {
  switch (static_cast<DirType>(a.dirType)) {
    case DirType::BrightOn:
      DrawFade(a, true);
      break;
    case DirType::BrightOff:
      DrawFade(a, false);
      break;
    case DirType::HoriMirror:
      DrawMirror(a, true);
      break;
    case DirType::VertMirror:
      DrawMirror(a, false);
      break;
    default:
      DrawPlainShow(a);
      break;
  }
}

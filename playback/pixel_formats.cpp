/*
 * Converts between QImage pixels and module pixel data in three layouts: two-colour at 2 bits a
 * pixel, 8-bit at one byte, and full colour at three bytes R, G, B. CaptureModulePixels quantises
 * an image into a zeroed buffer sized by ModuleDataSize. DrawModulePixels expands data back into
 * an image, with a per-row path for zoom 1 outside two-colour mode and an SSSE3 path for full
 * colour where the CPU has it. ParseColorPair and ColorIndexToTColor turn colour text into an
 * index and an index into a palette colour.
 */
#include "playback/pixel_formats.h"

#include <algorithm>
#include <array>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

size_t ModuleDataSize(int mode, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Two-colour data is rounded up to whole bytes; e.g. 10 x 1 pixels take 3 bytes, the last
  // holding 2 pixels.
  if (mode == kColorModeTwoColour) return (pixels + 3) / 4;
  if (IsEightBitMode(mode)) return pixels;
  return pixels * 3;
}

namespace {
// Capture threshold of the two-colour screen, per channel.
constexpr int kTwoColourThreshold = 120;

QRgb EightBitColour(uint8_t v) {
  // Each field is scaled to the top of its band: red and green 0..7 give 31..255, blue 0..3 gives
  // 63..255, so even v = 0 draws (31, 31, 63) rather than black.
  return qRgb((v & 7) * 32 + 31, ((v >> 3) & 7) * 32 + 31, ((v >> 6) & 3) * 64 + 63);
}

#if defined(__x86_64__)
// Four R, G, B triples to four opaque pixels per shuffle; reads 16 bytes per 12 it uses.
__attribute__((target("ssse3"))) int FullColourSsse3(QRgb* out, const uint8_t* d, int n,
                                                     size_t avail) {
  // The shuffle reverses each R, G, B triple into the byte order of a little-endian QRgb, zeroing
  // the fourth lane, which the alpha mask then sets.
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int i = 0;
  // Each load reads 16 bytes but uses 12, so the loop stops while 16 bytes are still available;
  // the scalar loop of the caller finishes the rest.
  for (; i + 4 <= n && 3 * static_cast<size_t>(i) + 16 <= avail; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
  }
  return i;
}
#endif

// How many of the n full-colour pixels at d (avail bytes of data from d on) went out by
// vector; the caller does the rest.
int FullColourVectored(QRgb* out, const uint8_t* d, int n, size_t avail) {
#if defined(__x86_64__)
  // The CPU check runs once, on the first call, through the static local.
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return FullColourSsse3(out, d, n, avail);
#endif
  (void)out, (void)d, (void)n, (void)avail;
  return 0;
}

QRgb PixelOrBlack(const QImage& image, int x, int y) {
  // Coordinates come from loops starting at 0, so only the upper bounds are checked.
  if (x >= image.width() || y >= image.height()) return qRgb(0, 0, 0);
  return image.pixel(x, y);
}
}  // namespace

void CaptureModulePixels(const QImage& image, int width, int height, int mode, uint8_t* out) {
  if (width <= 0 || height <= 0) return;
  size_t pixel = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, ++pixel) {
      const QRgb p = PixelOrBlack(image, x, y);
      if (mode == kColorModeTwoColour) {
        // The pixel index runs on across rows, so a two-colour byte may hold pixels of two rows;
        // e.g. pixel 6 uses byte 1, bits 4 and 5.
        const int k = static_cast<int>(pixel % 4);
        uint8_t bits = 0;
        if (qRed(p) >= kTwoColourThreshold) bits |= 1;
        if (qGreen(p) >= kTwoColourThreshold) bits |= 2;
        // The bits are ORed in, which is why the output must start zeroed.
        out[pixel / 4] |= static_cast<uint8_t>(bits << (2 * k));
      } else if (IsEightBitMode(mode)) {
        // The channels are quantised like this; e.g. (255, 128, 64) gives 7 | 4 << 3 | 1 << 6 =
        // 103.
        out[pixel] =
            static_cast<uint8_t>((qRed(p) / 32) | ((qGreen(p) / 32) << 3) | ((qBlue(p) / 64) << 6));
      } else {
        out[pixel * 3] = static_cast<uint8_t>(qRed(p));
        out[pixel * 3 + 1] = static_cast<uint8_t>(qGreen(p));
        out[pixel * 3 + 2] = static_cast<uint8_t>(qBlue(p));
      }
    }
  }
}

void DrawModulePixels(QImage& image, const uint8_t* data, size_t size, size_t start, int mode,
                      int width, int height, int xo, int yo, int zoom) {
  if (!data || image.isNull() || width <= 0 || height <= 0 || zoom <= 0) return;
  // A non-RGB32 image is converted first so the raw 32-bit writes through the line pointers below
  // match its layout.
  if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  // The pixels are reached through one detached pointer: scanLine() would check for sharing
  // at every pixel, which costs more than the drawing of a whole frame.
  uchar* const bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const int imageW = image.width(), imageH = image.height();
  auto put = [&](int x, int y, QRgb colour) {
    const int px = (xo + x) * zoom, py = (yo + y) * zoom;
    for (int j = 0; j < zoom; ++j) {
      const int ty = py + j;
      if (ty < 0 || ty >= imageH) continue;
      auto* line = reinterpret_cast<QRgb*>(bits + ty * stride);
      for (int i = 0; i < zoom; ++i) {
        const int tx = px + i;
        if (tx >= 0 && tx < imageW) line[tx] = colour;
      }
    }
  };
  if (zoom == 1 && mode != kColorModeTwoColour) {
    // The common case of frames and backgrounds, one row pointer per row.  Same reads and
    // writes as below: drawing stops at the end of the data, pixels outside are skipped.
    const bool eight = IsEightBitMode(mode);
    const size_t step = eight ? 1 : 3;
    const size_t rowBytes = static_cast<size_t>(width) * step;
    // The row's columns that lie on the image, clipped once.
    const int x0 = std::clamp(-xo, 0, width);
    const int x1 = std::clamp(imageW - xo, x0, width);
    size_t at = start;
    for (int y = 0; y < height; ++y) {
      const int ty = yo + y;
      auto* line = ty >= 0 && ty < imageH ? reinterpret_cast<QRgb*>(bits + ty * stride) : nullptr;
      // at <= size is tested first so size - at cannot wrap around.
      if (at <= size && size - at >= rowBytes) {
        // The whole row is in the data: no check per pixel.
        if (line) {
          const uint8_t* d = data + at + static_cast<size_t>(x0) * step;
          QRgb* out = line + xo + x0;
          const int n = x1 - x0;
          if (eight) {
            for (int i = 0; i < n; ++i) out[i] = EightBitColour(d[i]);
          } else {
            // avail is counted from d, so the vector path never loads past the end of the data.
            const size_t avail = size - static_cast<size_t>(d - data);
            int i = FullColourVectored(out, d, n, avail);
            for (d += 3 * static_cast<size_t>(i); i < n; ++i, d += 3)
              out[i] = 0xFF000000u | (QRgb{d[0]} << 16) | (QRgb{d[1]} << 8) | d[2];
          }
        }
        // at advances even for rows off the image, keeping each later row on its own data.
        at += rowBytes;
        continue;
      }
      // A row the data only partly covers is drawn pixel by pixel up to the last whole pixel, then
      // drawing stops.
      for (int x = 0; x < width; ++x, at += step) {
        if (at + step - 1 >= size) return;
        const int tx = xo + x;
        if (!line || tx < 0 || tx >= imageW) continue;
        if (eight) {
          const uint8_t v = data[at];
          line[tx] = qRgb((v & 7) * 32 + 31, ((v >> 3) & 7) * 32 + 31, ((v >> 6) & 3) * 64 + 63);
        } else {
          line[tx] = qRgb(data[at], data[at + 1], data[at + 2]);
        }
      }
    }
    return;
  }
  size_t pixel = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, ++pixel) {
      if (mode == kColorModeTwoColour) {
        // Here start is a byte offset, with four pixels to each byte after it.
        const size_t at = start + pixel / 4;
        if (at >= size) return;
        const int bits = (data[at] >> (2 * (pixel % 4))) & 3;
        if (bits == 0) continue;  // dark pixels leave the picture as it was
        put(x, y, qRgb((bits & 1) ? 255 : 0, (bits & 2) ? 255 : 0, 0));
      } else if (IsEightBitMode(mode)) {
        const size_t at = start + pixel;
        if (at >= size) return;
        const uint8_t v = data[at];
        put(x, y, qRgb((v & 7) * 32 + 31, ((v >> 3) & 7) * 32 + 31, ((v >> 6) & 3) * 64 + 63));
      } else {
        const size_t at = start + pixel * 3;
        // A last, incomplete R, G, B triple ends the drawing.
        if (at + 2 >= size) return;
        put(x, y, qRgb(data[at], data[at + 1], data[at + 2]));
      }
    }
  }
}

namespace {
int ColourDigit(char c) {
  // Letters are lowered by ASCII arithmetic, without any locale.
  const char lower = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  if (lower >= '0' && lower <= '9') return lower - '0';
  return 0;
}
}  // namespace

uint8_t ParseColorPair(const AnsiString& text) {
  const int first = text.empty() ? 0 : ColourDigit(text[0]);
  const int second = text.size() < 2 ? 0 : ColourDigit(text[1]);
  // The second character fills the high nibble; e.g. "A3" gives 3 x 16 + 10 = 58.
  return static_cast<uint8_t>(((second & 15) << 4) | (first & 15));
}

TColor ColorIndexToTColor(uint8_t index, int programType) {
  static constexpr std::array<TColor, 8> kBasic = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF,
                                                   0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  static constexpr std::array<TColor, 8> kEightBit = {0x0020A0, 0x0040E0, 0x00A0E0, 0x40A0E0,
                                                      0x00E0A0, 0xC02080, 0xC080E0, 0x8000C0};
  static constexpr std::array<TColor, 8> kFull = {0x2A2AA5, 0x0045FF, 0x00A5FF, 0x42AEFF,
                                                  0x2FFFAD, 0xE22B8A, 0xEE82EE, 0x8515C7};
  // Indexes 8..15 are chosen by programType, and 16 and above fall through to 0.
  if (index < 8) return kBasic[index];
  if (index < 16) return IsEightBitMode(programType) ? kEightBit[index - 8] : kFull[index - 8];
  return 0;
}

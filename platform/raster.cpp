/*
 * Bitmap operations on QImage: filled bitmaps, clipped block transfers with a bitwise raster op,
 * an integer area-averaging stretch, and TColor pixel access. Each function that writes converts
 * `dst` to Format_RGB32 first, so it can write 32-bit scanlines directly, and reads its source
 * through an RGB32 view. Colour channels are combined with the alpha byte masked off, and every
 * written pixel gets an opaque alpha.
 */
#include "platform/raster.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

QImage MakeBitmap(int width, int height, QRgb fill) {
  // A negative width or height yields an empty image instead of an error.
  QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
  image.fill(fill);
  return image;
}

namespace {
QImage AsRgb32(const QImage& image) {
  // Returns the image itself when it is already RGB32; otherwise it returns a converted copy.
  return image.format() == QImage::Format_RGB32 ? image
                                                : image.convertToFormat(QImage::Format_RGB32);
}
}  // namespace

void BitBlt(QImage& dst, int dx, int dy, int w, int h, const QImage& srcIn, int sx, int sy,
            RasterOp op) {
  if (dst.isNull() || srcIn.isNull() || w <= 0 || h <= 0) return;
  if (dst.format() != QImage::Format_RGB32) dst = dst.convertToFormat(QImage::Format_RGB32);
  const QImage src = AsRgb32(srcIn);
  // Clip the block against both images.
  int x0 = 0, y0 = 0, x1 = w, y1 = h;
  // Worked example: dx = -3, sx = 0, w = 10 and a destination 5 wide give x0 = 3 and x1 = min(10,
  // 8, ...), so block columns 3..7 land on destination columns 0..4.
  x0 = std::max({x0, -dx, -sx});
  y0 = std::max({y0, -dy, -sy});
  x1 = std::min({x1, dst.width() - dx, src.width() - sx});
  y1 = std::min({y1, dst.height() - dy, src.height() - sy});
  if (x0 >= x1 || y0 >= y1) return;
  const bool same = &dst == &srcIn;
  // A copy within one image may overlap; take the source rows first.
  const QImage source = same ? src.copy() : src;
  for (int y = y0; y < y1; ++y) {
    auto* d = reinterpret_cast<QRgb*>(dst.scanLine(dy + y)) + dx;
    const auto* s = reinterpret_cast<const QRgb*>(source.constScanLine(sy + y)) + sx;
    for (int x = x0; x < x1; ++x) {
      const QRgb a = d[x] & 0xFFFFFF;
      const QRgb b = s[x] & 0xFFFFFF;
      QRgb r = b;
      switch (op) {
        case RasterOp::SrcCopy:
          r = b;
          break;
        case RasterOp::SrcAnd:
          r = a & b;
          break;
        case RasterOp::SrcInvert:
          r = a ^ b;
          break;
        case RasterOp::SrcPaint:
          r = a | b;
          break;
      }
      d[x] = 0xFF000000u | r;
    }
  }
}

void StretchBltHalftone(QImage& dst, int dx, int dy, int dw, int dh, const QImage& srcIn, int sx,
                        int sy, int sw, int sh) {
  // A null `src` is not refused: every source pixel then falls outside the image, so the block is
  // painted black.
  if (dst.isNull() || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  if (dst.format() != QImage::Format_RGB32) dst = dst.convertToFormat(QImage::Format_RGB32);
  const QImage src = AsRgb32(srcIn);
  // Work in integer units: one destination pixel spans sw (x) by sh (y) units of a grid in
  // which one source pixel spans dw by dh units, so every overlap is an exact integer.
  auto srcPixel = [&](int x, int y) -> QRgb {
    if (x < 0 || y < 0 || x >= src.width() || y >= src.height()) return 0;
    return reinterpret_cast<const QRgb*>(src.constScanLine(y))[x];
  };
  // Only the destination rows and columns inside dst are worked out.
  auto span = [](int64_t offset, int64_t size, int64_t limit) {
    // Example: dy = -2, dh = 5 and a destination height of 10 give rows 2..4 of the block, which
    // are destination rows 0..2.
    return std::pair<int, int>(static_cast<int>(std::clamp<int64_t>(-offset, 0, size)),
                               static_cast<int>(std::clamp<int64_t>(limit - offset, 0, size)));
  };
  const auto [firstRow, endRow] = span(dy, dh, dst.height());
  const auto [firstColumn, endColumn] = span(dx, dw, dst.width());
  for (int oy = firstRow; oy < endRow; ++oy) {
    const int ty = dy + oy;
    const int64_t ya = static_cast<int64_t>(oy) * sh, yb = ya + sh;  // in units of 1/dh pixel
    auto* d = reinterpret_cast<QRgb*>(dst.scanLine(ty));
    for (int ox = firstColumn; ox < endColumn; ++ox) {
      const int tx = dx + ox;
      const int64_t xa = static_cast<int64_t>(ox) * sw, xb = xa + sw;
      int64_t r = 0, g = 0, b = 0;
      // Example with sw = 3 and dw = 2: column ox = 1 spans units 3..6. Pixel 1 (units 2..4)
      // weighs 1 and pixel 2 (units 4..6) weighs 2, so a row's weights add up to sw.
      for (int64_t py = ya / dh; py * dh < yb; ++py) {
        const int64_t wy = std::min(yb, (py + 1) * dh) - std::max(ya, py * dh);
        for (int64_t px = xa / dw; px * dw < xb; ++px) {
          const int64_t wx = std::min(xb, (px + 1) * dw) - std::max(xa, px * dw);
          const QRgb p = srcPixel(sx + static_cast<int>(px), sy + static_cast<int>(py));
          r += qRed(p) * wx * wy;
          g += qGreen(p) * wx * wy;
          b += qBlue(p) * wx * wy;
        }
      }
      // The weights of one destination pixel add up to sw * sh, so dividing by that gives their
      // average.
      const int64_t area = static_cast<int64_t>(sw) * sh;
      // Rounded to nearest.
      d[tx] = qRgb(static_cast<int>((r + area / 2) / area), static_cast<int>((g + area / 2) / area),
                   static_cast<int>((b + area / 2) / area));
    }
  }
}

void SetPixel(QImage& image, int x, int y, TColor colour) {
  // The bounds check runs before the conversion, so a call outside the image leaves the image's
  // format unchanged.
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
  if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  reinterpret_cast<QRgb*>(image.scanLine(y))[x] = TColorToRgb(colour);
}

TColor GetPixel(const QImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return 0xFFFFFFFFu;
  // pixel() reads any format, so no conversion is needed; RgbToTColor drops the alpha.
  return RgbToTColor(image.pixel(x, y));
}

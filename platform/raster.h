#pragma once
// Bitmap operations of the port.  QImage in Format_RGB32 is the one bitmap type; these are
// the block transfers and pixel accessors the drawing code is written against.
#include <QImage>
#include <cstdint>

// A colour value 0x00BBGGRR (red in the lowest byte), as hosts and settings store it.
using TColor = uint32_t;

inline QRgb TColorToRgb(TColor c) {
  return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
inline TColor RgbToTColor(QRgb rgb) {
  return static_cast<TColor>(qRed(rgb)) | (static_cast<TColor>(qGreen(rgb)) << 8) |
         (static_cast<TColor>(qBlue(rgb)) << 16);
}

// A new Format_RGB32 image filled with one colour (black unless told).
QImage MakeBitmap(int width, int height, QRgb fill = qRgb(0, 0, 0));

enum class RasterOp { SrcCopy, SrcAnd, SrcInvert, SrcPaint };

// Combines the w x h block of `src` at (sx, sy) into `dst` at (dx, dy), channel by channel
// (copy, AND, XOR, OR).  Parts of the block outside either image are skipped, so negative
// origins and oversized blocks are safe.
void BitBlt(QImage& dst, int dx, int dy, int w, int h, const QImage& src, int sx, int sy,
            RasterOp op = RasterOp::SrcCopy);

// The halftone stretch: maps the sw x sh block of `src` at (sx, sy) onto the dw x dh block of
// `dst` at (dx, dy).  Each destination pixel is the area-weighted average of the source pixels
// it covers, so the result depends on nothing but the inputs.  Source pixels outside the image
// count as black.
void StretchBltHalftone(QImage& dst, int dx, int dy, int dw, int dh, const QImage& src, int sx,
                        int sy, int sw, int sh);

// Pixel access in TColor; outside the image SetPixel does nothing and GetPixel gives
// 0xFFFFFFFF (CLR_INVALID).
void SetPixel(QImage& image, int x, int y, TColor colour);
TColor GetPixel(const QImage& image, int x, int y);

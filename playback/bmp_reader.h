#pragma once
// Windows bitmaps (".bmp").  The headers are checked against the file's real length before
// any pixel is decoded, so a header that promises more rows, a larger palette or pixel data
// beyond the end of the file makes the file unreadable instead of being read past its end.
//
// File layout (little-endian): 14-byte file header ("BM", size, reserved, offset of the pixel
// data at byte 10), then an info header whose first four bytes give its own size: 12 (the
// old core header: 16-bit width and height) or 40 and more (32-bit width at 18, height at 22,
// negative for top-down rows; planes at 26, bits per pixel at 28, compression at 30, colours
// used at 46), then the palette, then rows padded to four bytes, bottom row first.
#include <QByteArray>
#include <QImage>
#include <QString>

// The picture in Format_RGB32, or a null image with `error` set when the headers do not fit
// the file or the data cannot be decoded.  Uncompressed 1, 4, 8, 16, 24 and 32 bits per
// pixel, bit fields for 16 and 32, and run-length coded 4 and 8 bits per pixel.
QImage DecodeBmp(const QByteArray& bytes, QString* error);

#pragma once
// JPEG pictures (".jpg") through libjpeg's C API: a decompressor on the file's bytes, header,
// scan lines into a 32-bit bitmap, finish, destroy.  Errors come back through an error
// manager that jumps out of the library instead of ending the program.
#include <QByteArray>
#include <QImage>
#include <QString>

// The largest picture decoded, in pixels: a header may declare up to 65,535 x 65,535, which
// would ask for 16 GiB before a single scan line is read.  A screen is a few thousand pixels
// wide and a scaled picture at most three screens tall.
constexpr qint64 kMaxJpegPixels = 64LL * 1024 * 1024;

// The decoder object of the main window (member JpegImage): one per JPEG load.
struct TJpegDecoder {
  // Decodes `bytes` into Bitmap (Format_RGB32).  False, with Bitmap null and Error set, for a
  // file that is not a JPEG picture, is corrupt or truncated (its scans end before the
  // picture does), or is larger than kMaxJpegPixels.
  bool LoadFromBytes(const QByteArray& bytes);

  QImage Bitmap;
  QString Error;  // the library's message of the failure
};

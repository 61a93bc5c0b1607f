/*
 * Decodes a BMP byte array into an RGB32 picture, but only after validating its headers against
 * the array's length. The header fields are read by hand: the pixel-data offset, the info-header
 * size (core or 40+), the dimensions, the bit depth, the compression and the palette size.
 * Combinations outside the supported set are refused. The palette, the bit-field masks and, for
 * uncompressed data, every padded row must fit inside the file. Only then is the whole array
 * handed to Qt's BMP reader. Every failure returns a null image with a short reason in error, when
 * error is given.
 */
#include "playback/bmp_reader.h"

#include <QBuffer>
#include <QImageReader>
#include <cstdint>

#include "playback/content_file.h"

namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kCoreHeaderBytes = 12;
constexpr int kInfoHeaderBytes = 40;
// A cap on width x height; the product is computed in 64 bits, so 32-bit dimensions cannot
// overflow it.
constexpr int64_t kMaxBmpPixels = 64LL * 1024 * 1024;  // as for JPEG pictures

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

// Sets the reason only when the caller passed somewhere to put it.
QImage Refuse(QString* error, const char* why) {
  if (error) *error = QString::fromLatin1(why);
  return QImage();
}

}  // namespace

QImage DecodeBmp(const QByteArray& bytes, QString* error) {
  const int64_t size = bytes.size();
  // Eighteen bytes make sure the info-header size at byte 14 can be read.
  if (size < kFileHeaderBytes + 4 || bytes[0] != 'B' || bytes[1] != 'M')
    return Refuse(error, "not a bitmap");
  const int64_t dataOffset = ReadU32(bytes, 10);
  const int64_t infoBytes = ReadU32(bytes, 14);
  const bool core = infoBytes == kCoreHeaderBytes;
  if (!core && infoBytes < kInfoHeaderBytes) return Refuse(error, "unknown info header");
  // Refuses an info header that claims more bytes than the file holds.
  if (kFileHeaderBytes + infoBytes > size) return Refuse(error, "info header past the end");

  int64_t width, height;
  int bits;
  uint32_t compression = kRgb;
  int64_t coloursUsed = 0;
  if (core) {
    // The core header stores unsigned 16-bit dimensions, so it never has top-down rows.
    width = ReadU16(bytes, 18);
    height = ReadU16(bytes, 20);
    bits = ReadU16(bytes, 24);
  } else {
    // The cast to int32_t keeps the sign, so a negative height marks top-down rows.
    width = static_cast<int32_t>(ReadU32(bytes, 18));
    height = static_cast<int32_t>(ReadU32(bytes, 22));
    bits = ReadU16(bytes, 28);
    compression = ReadU32(bytes, 30);
    coloursUsed = ReadU32(bytes, 46);
  }
  if (height < 0) height = -height;  // top-down rows
  if (width <= 0 || height <= 0) return Refuse(error, "no pixels");
  if (width * height > kMaxBmpPixels) return Refuse(error, "picture too large");

  switch (bits) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return Refuse(error, "unknown pixel size");
  }
  const bool rle = compression == kRle8 || compression == kRle4;
  if (compression == kRle8 && bits != 8) return Refuse(error, "bad compression");
  if (compression == kRle4 && bits != 4) return Refuse(error, "bad compression");
  if (compression == kBitFields && bits != 16 && bits != 32)
    return Refuse(error, "bad compression");
  if (compression > kBitFields) return Refuse(error, "unknown compression");

  // The palette (and the bit-field masks of a 40-byte header) must lie inside the file.
  int64_t tableBytes = 0;
  if (bits <= 8) {
    // With no colours-used count, the palette has 2^bits entries: 2, 16 or 256.
    const int64_t entries = coloursUsed > 0 ? coloursUsed : (int64_t{1} << bits);
    if (entries > 256) return Refuse(error, "palette too large");
    // Core palettes use 3 bytes an entry, and others use 4.
    tableBytes = entries * (core ? 3 : 4);
  } else if (compression == kBitFields && infoBytes == kInfoHeaderBytes) {
    // Only an exactly 40-byte header is followed by the three 4-byte masks; a larger header holds
    // them within itself.
    tableBytes = 12;
  }
  const int64_t tableEnd = kFileHeaderBytes + infoBytes + tableBytes;
  if (tableEnd > size) return Refuse(error, "palette past the end");
  if (dataOffset < kFileHeaderBytes + infoBytes || dataOffset >= size)
    return Refuse(error, "pixel data outside the file");
  // Run-length data is only checked to start inside the file; its length is left to the decoder.
  if (!rle) {
    // Rows are padded to 4 bytes: 10 pixels at 24 bits gives (240 + 31) / 32 x 4 = 32 bytes.
    const int64_t rowBytes = (width * bits + 31) / 32 * 4;
    if (dataOffset + rowBytes * height > size) return Refuse(error, "pixel data past the end");
  }

  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "BMP");
  QImage image = reader.read();
  if (image.isNull()) return Refuse(error, "undecodable pixel data");
  // Converting to RGB32 gives every caller one pixel format, whatever the source depth.
  return image.convertToFormat(QImage::Format_RGB32);
}

#pragma once
// Picture files for the picture and background tests, written byte by byte here (bitmaps,
// module images, animations) or by Qt's own JPEG writer, so the reader under test is checked
// against files it did not make.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <cstdint>
#include <vector>

namespace picture_files {

inline void PutU16(QByteArray& b, int at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void PutU32(QByteArray& b, int at, uint32_t v) {
  PutU16(b, at, v & 0xFFFF);
  PutU16(b, at + 2, v >> 16);
}

// A Windows bitmap with a 40-byte info header, bottom row first: 24 bits a pixel, or 8 with
// a palette of the picture's colours (at most 256).
inline QByteArray Bmp(const QImage& picture, int bits) {
  const int w = picture.width(), h = picture.height();
  std::vector<QRgb> palette;
  if (bits == 8)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const QRgb c = picture.pixel(x, y) & 0xFFFFFF;
        bool known = false;
        for (QRgb p : palette) known = known || p == c;
        if (!known) palette.push_back(c);
      }
  const int rowBytes = (w * bits + 31) / 32 * 4;
  const int tableBytes = static_cast<int>(palette.size()) * 4;
  const int offset = 14 + 40 + tableBytes;
  QByteArray b(offset + rowBytes * h, '\0');
  b[0] = 'B';
  b[1] = 'M';
  PutU32(b, 2, static_cast<uint32_t>(b.size()));
  PutU32(b, 10, static_cast<uint32_t>(offset));
  PutU32(b, 14, 40);
  PutU32(b, 18, static_cast<uint32_t>(w));
  PutU32(b, 22, static_cast<uint32_t>(h));
  PutU16(b, 26, 1);
  PutU16(b, 28, static_cast<uint32_t>(bits));
  PutU32(b, 46, static_cast<uint32_t>(palette.size()));
  for (size_t i = 0; i < palette.size(); ++i) {
    const int at = 54 + static_cast<int>(i) * 4;
    b[at] = static_cast<char>(qBlue(palette[i]));
    b[at + 1] = static_cast<char>(qGreen(palette[i]));
    b[at + 2] = static_cast<char>(qRed(palette[i]));
  }
  for (int y = 0; y < h; ++y) {
    const int row = offset + (h - 1 - y) * rowBytes;
    for (int x = 0; x < w; ++x) {
      const QRgb c = picture.pixel(x, y) & 0xFFFFFF;
      if (bits == 8) {
        int index = 0;
        while (palette[static_cast<size_t>(index)] != c) ++index;
        b[row + x] = static_cast<char>(index);
      } else {
        b[row + 3 * x] = static_cast<char>(qBlue(c));
        b[row + 3 * x + 1] = static_cast<char>(qGreen(c));
        b[row + 3 * x + 2] = static_cast<char>(qRed(c));
      }
    }
  }
  return b;
}

// A JPEG by Qt's writer, baseline or progressive.
inline QByteArray Jpeg(const QImage& picture, bool progressive, int quality = 95) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpg");
  writer.setQuality(quality);
  writer.setProgressiveScanWrite(progressive);
  writer.write(picture);
  return bytes;
}

// Module pixel data of the top-left width x height pixels, written from the format table:
// two-colour 4 pixels a byte (red bit 2k at >= 120, green bit 2k + 1), 8-bit one byte
// (red 0-2, green 3-5, blue 6-7, the top bits of each channel), else R, G, B.
inline QByteArray ModuleData(const QImage& picture, int mode, int width, int height) {
  QByteArray out;
  uint8_t pending = 0;
  int inByte = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const QRgb p = x < picture.width() && y < picture.height() ? picture.pixel(x, y) : 0;
      if (mode == 2) {
        const int bits = (qRed(p) >= 120 ? 1 : 0) | (qGreen(p) >= 120 ? 2 : 0);
        pending = static_cast<uint8_t>(pending | (bits << (2 * inByte)));
        if (++inByte == 4) {
          out.append(static_cast<char>(pending));
          pending = 0;
          inByte = 0;
        }
      } else if (mode == 3 || mode == 8) {
        out.append(
            static_cast<char>((qRed(p) >> 5) | ((qGreen(p) >> 5) << 3) | ((qBlue(p) >> 6) << 6)));
      } else {
        out.append(static_cast<char>(qRed(p)));
        out.append(static_cast<char>(qGreen(p)));
        out.append(static_cast<char>(qBlue(p)));
      }
    }
  if (inByte) out.append(static_cast<char>(pending));
  return out;
}

// A module image: the 32-byte header (Width, Height, ColorMode) and the data.
inline QByteArray ModuleImageFile(int width, int height, int mode, const QByteArray& data) {
  QByteArray b(32, '\0');
  PutU16(b, 4, static_cast<uint32_t>(width));
  PutU16(b, 6, static_cast<uint32_t>(height));
  b[8] = static_cast<char>(mode);
  return b + data;
}

// An animation file: the 16-byte header and the frames (and for ".ani" a page header).
inline QByteArray AnimationFileBytes(int frames, int width, int height, int mode, int fps,
                                     const QByteArray& frameData) {
  QByteArray b(16, '\0');
  PutU16(b, 2, static_cast<uint32_t>(frames));
  PutU16(b, 4, static_cast<uint32_t>(width));
  PutU16(b, 6, static_cast<uint32_t>(height));
  b[8] = static_cast<char>(mode);
  b[9] = static_cast<char>(fps);
  return b + frameData;
}

}  // namespace picture_files

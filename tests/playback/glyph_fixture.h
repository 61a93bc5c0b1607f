#pragma once
// Glyph files and font directories made by the tests: every glyph gets a pattern of its own,
// derived from where it lies in the file, so a glyph drawn from the wrong place shows.
#include <QByteArray>
#include <QImage>
#include <array>
#include <cstdint>
#include <string>

#include "platform/file_cache.h"
#include "platform/raster.h"
#include "temp_app_dir.h"

namespace glyph_fixture {

// A byte of the pattern at file offset `offset`: never the same for two neighbouring offsets
// and never all-zero for a whole glyph.
inline uint8_t PatternByte(int64_t offset) {
  return static_cast<uint8_t>((offset * 73 + (offset >> 8) * 151 + 0x5A) & 0xFF);
}

// A glyph file of `size` bytes, every byte its pattern byte.
inline QByteArray PatternFile(int64_t size) {
  QByteArray file(static_cast<qsizetype>(size), '\0');
  for (int64_t i = 0; i < size; ++i)
    file[static_cast<qsizetype>(i)] = static_cast<char>(PatternByte(i));
  return file;
}

// A pattern glyph file of `size` bytes as Sys/nfont_00.fnt of the program folder `dir`, any
// cached copy of an older file there forgotten; returns its path.
inline std::string WritePatternFile(const TempAppDir& dir, int64_t size) {
  dir.write("Sys/nfont_00.fnt", PatternFile(size).toStdString());
  const std::string path = dir.file("Sys/nfont_00.fnt").toStdString();
  ForgetCachedFile(path);
  return path;
}

struct Entry {
  uint16_t start = 0, first = 0, last = 0;
};

// A font directory with the two entries the glyph drawing reads (bytes 13-18, 21-26).
inline std::array<uint8_t, 57> Directory(Entry one, Entry two = {}) {
  std::array<uint8_t, 57> d{};
  auto put = [&](int at, Entry e) {
    const uint16_t v[3] = {e.start, e.first, e.last};
    for (int k = 0; k < 3; ++k) {
      d[static_cast<size_t>(at + 2 * k)] = static_cast<uint8_t>(v[k] & 0xFF);
      d[static_cast<size_t>(at + 2 * k + 1)] = static_cast<uint8_t>(v[k] >> 8);
    }
  };
  put(13, one);
  put(21, two);
  return d;
}

// The lit pixels of the glyph at `offset` of `file` (8 or 16 wide, 16 high) as a bitmap in
// `colour` on black: the scratch image the drawing stretches.
inline QImage GlyphBitmap(const QByteArray& file, int64_t offset, int width, TColor colour) {
  QImage image = MakeBitmap(width, 16);
  const int rowBytes = width / 8;
  if (offset < 0 || offset + 16 * rowBytes > file.size()) return image;
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < width; ++col) {
      const auto b =
          static_cast<uint8_t>(file[static_cast<qsizetype>(offset + row * rowBytes + col / 8)]);
      if (b & (0x80 >> (col % 8))) image.setPixel(col, row, TColorToRgb(colour));
    }
  return image;
}

// What a glyph cell must look like: the bitmap stretched with the halftone filter onto the
// cell, then its exactly black pixels in the background colour.
inline QImage ExpectedCell(const QImage& bitmap, int w, int h, TColor background) {
  QImage cell = MakeBitmap(w, h);
  StretchBltHalftone(cell, 0, 0, w, h, bitmap, 0, 0, bitmap.width(), bitmap.height());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((cell.pixel(x, y) & 0xFFFFFF) == 0) cell.setPixel(x, y, TColorToRgb(background));
  return cell;
}

// The OR of several bitmaps of one size.
inline QImage OrBitmaps(std::initializer_list<QImage> parts) {
  QImage out = MakeBitmap(parts.begin()->width(), parts.begin()->height());
  for (const QImage& p : parts)
    BitBlt(out, 0, 0, out.width(), out.height(), p, 0, 0, RasterOp::SrcPaint);
  return out;
}

}  // namespace glyph_fixture

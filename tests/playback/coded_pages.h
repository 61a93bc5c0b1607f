#pragma once
// Pictures for page-file tests: each pixel tells where it came from, and what a screen of a
// given colour mode shows for it.
#include <QImage>

#include "tools/page-writer/page_encoder.h"

// Colours on both sides of every threshold of the pixel formats.
inline QImage CodedPicture(QSize size) {
  QImage img(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      img.setPixel(
          x, y, qRgb((x * 37 + y * 11) & 0xFF, (x * 5 + y * 29) & 0xFF, (x * 13 + y * 3) & 0xFF));
  return img;
}

// What a screen of `mode` shows for a source pixel, from the format table: two-colour keeps
// red and green at the 120 threshold (an unlit pixel stays black), 8-bit shows the top of the
// level's range, full colour the pixel itself.  RGB without alpha.
inline QRgb Through(int mode, QRgb p) {
  QRgb shown = p;
  if (mode == 2) shown = qRgb(qRed(p) >= 120 ? 255 : 0, qGreen(p) >= 120 ? 255 : 0, 0);
  if (mode == 3 || mode == 8)
    shown = qRgb(qRed(p) / 32 * 32 + 31, qGreen(p) / 32 * 32 + 31, qBlue(p) / 64 * 64 + 63);
  return shown & 0xFFFFFF;
}

// A frame of 128 x 64, black but for a lit vertical bar of 16 columns at `x`.
inline QImage Bar(int x, QRgb colour) {
  QImage img(128, 64, QImage::Format_RGB32);
  img.fill(Qt::black);
  for (int y = 0; y < 64; ++y)
    for (int i = 0; i < 16; ++i) img.setPixel(x + i, y, colour);
  return img;
}

inline QRgb At(const QImage& img, int x, int y) {
  return img.pixel(x, y) & 0xFFFFFF;
}

// A page-file layout in one call.
inline page_writer::PageSpec Spec(int layout, int mode, int w, int h, int pages = 1,
                                  int segments = 1, int split = 0) {
  page_writer::PageSpec s;
  s.Layout = layout;
  s.ColorMode = mode;
  s.WidthModules = w;
  s.HeightModules = h;
  s.Pages = pages;
  s.Segments = segments;
  s.Split = split;
  return s;
}

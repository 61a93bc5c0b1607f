#pragma once
// Page-file encoder of the page writer: turns a picture into a page file of any layout, so
// tests and people can make text pages without the host program.  Header-only so the tests
// build their fixtures with the same code the command uses.
//
// The source picture holds everything the file carries, laid out as it is paged:
//   layout 0, 3, 6..255: W x 16 wide, H x 16 x N tall, N = Pages when above 1, else Segments
//                        (the stacked pages, or the segments one below the other);
//   layout 1, 2:         ((W - S) + S x Segments) x 16 wide, H x 16 tall: the left area, then
//                        the band's segments side by side;
//   layout 4, 5:         W x 16 wide, ((H - S) + S x Segments) x 16 tall: the upper area, then
//                        the band's segments one below the other.
// So the first screen a display shows is always the picture's top-left W x H modules.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <cstring>
#include <vector>

#include "playback/page_file.h"

namespace page_writer {

struct PageSpec {
  int Layout = 0;
  int ColorMode = 24;  // 2 two-colour, 3 or 8 one byte a pixel, anything else R, G, B
  int WidthModules = 0;
  int HeightModules = 0;
  int Pages = 1;
  int Segments = 1;
  int Split = 0;
};

inline bool IsRightBand(int layout) {
  return layout == 1 || layout == 2;
}
inline bool IsBottomBand(int layout) {
  return layout == 4 || layout == 5;
}

// Size in pixels the source picture must have for `spec`.
inline QSize SourceSize(const PageSpec& s) {
  const int segs = s.Segments < 1 ? 1 : s.Segments;
  if (IsRightBand(s.Layout))
    return {((s.WidthModules - s.Split) + s.Split * segs) * 16, s.HeightModules * 16};
  if (IsBottomBand(s.Layout))
    return {s.WidthModules * 16, ((s.HeightModules - s.Split) + s.Split * segs) * 16};
  const int stack = s.Pages > 1 ? s.Pages : segs;
  return {s.WidthModules * 16, s.HeightModules * 16 * stack};
}

// Picture to module pixel data (the capture rule): two-colour sets the red bit for R >= 120
// and the green bit for G >= 120, 4 pixels a byte, pixel k in bits 2k and 2k + 1; 8-bit
// stores R / 32 | G / 32 << 3 | B / 64 << 6; full colour stores R, G, B.  Pixels outside the
// picture count as black.
inline void AppendModulePixels(std::vector<uint8_t>& out, const QImage& image, int x0, int y0,
                               int w, int h, int mode) {
  auto pixel = [&](int x, int y) -> QRgb {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return qRgb(0, 0, 0);
    return image.pixel(x, y);
  };
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const QRgb p = pixel(x, y);
      if (mode == 2) {
        const int k = (x - x0) & 3;
        if (k == 0) out.push_back(0);
        uint8_t bits = 0;
        if (qRed(p) >= 120) bits |= 1;
        if (qGreen(p) >= 120) bits |= 2;
        out.back() |= static_cast<uint8_t>(bits << (2 * k));
      } else if (mode == 3 || mode == 8) {
        out.push_back(
            static_cast<uint8_t>(qRed(p) / 32 | (qGreen(p) / 32) << 3 | (qBlue(p) / 64) << 6));
      } else {
        out.push_back(static_cast<uint8_t>(qRed(p)));
        out.push_back(static_cast<uint8_t>(qGreen(p)));
        out.push_back(static_cast<uint8_t>(qBlue(p)));
      }
    }
  }
}

// The whole page file, or an empty array with `error` set when the page described cannot be made.
inline QByteArray MakePageFile(const QImage& source, const PageSpec& s, QString* error = nullptr) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return QByteArray();
  };
  if (s.WidthModules < 1 || s.WidthModules > 255 || s.HeightModules < 1 || s.HeightModules > 255)
    return fail("width and height must be 1 to 255 modules");
  if (s.Layout < 0 || s.Layout > 255 || s.Pages < 0 || s.Pages > 255 || s.Segments < 1 ||
      s.Segments > 255)
    return fail("layout 0-255, pages 0-255 and segments 1-255");
  const bool banded = IsRightBand(s.Layout) || IsBottomBand(s.Layout);
  const int bandLimit = IsRightBand(s.Layout) ? s.WidthModules : s.HeightModules;
  if (banded && (s.Split < 1 || s.Split > bandLimit))
    return fail("split must be 1 to the page size in modules");
  if (source.size() != SourceSize(s))
    return fail(QString("the picture must be %1 x %2 pixels for this layout")
                    .arg(SourceSize(s).width())
                    .arg(SourceSize(s).height()));
  const QImage img = source.convertToFormat(QImage::Format_RGB32);
  const int W = s.WidthModules * 16, H = s.HeightModules * 16, S = s.Split * 16;

  std::vector<uint8_t> first, second;
  if (IsRightBand(s.Layout)) {
    AppendModulePixels(first, img, 0, 0, W - S, H, s.ColorMode);
    for (int k = 0; k < s.Segments; ++k)
      AppendModulePixels(second, img, W - S + k * S, 0, S, H, s.ColorMode);
  } else if (IsBottomBand(s.Layout)) {
    AppendModulePixels(first, img, 0, 0, W, H - S, s.ColorMode);
    for (int k = 0; k < s.Segments; ++k)
      AppendModulePixels(second, img, 0, H - S + k * S, W, S, s.ColorMode);
  } else {
    AppendModulePixels(first, img, 0, 0, img.width(), img.height(), s.ColorMode);
  }

  _STImageHeader ih{};
  ih.Width = static_cast<uint16_t>(img.width());
  ih.Height = static_cast<uint16_t>(img.height());
  ih.ColorMode = static_cast<uint8_t>(s.ColorMode);
  _STPageHeader ph{};
  ph.Layout = static_cast<uint8_t>(s.Layout);
  ph.Segments = static_cast<uint8_t>(s.Segments);
  ph.Pages = static_cast<uint8_t>(s.Pages);
  ph.Split = static_cast<uint8_t>(s.Split);
  ph.WidthModules = static_cast<uint8_t>(s.WidthModules);
  ph.HeightModules = static_cast<uint8_t>(s.HeightModules);
  ph.ColorMode = ih.ColorMode;

  QByteArray body(reinterpret_cast<const char*>(first.data()),
                  static_cast<qsizetype>(first.size()));
  if (s.Layout != 0) {
    // Every layout but 0 bounds its first part by the second part's header; layouts other
    // than the bands carry an empty second part.
    ih.Part2Offset = kPageFileHeaderBytes + static_cast<int32_t>(first.size());
    body.append(QByteArray(kPart2HeaderBytes, '\0'));
    body.append(reinterpret_cast<const char*>(second.data()),
                static_cast<qsizetype>(second.size()));
  }
  ph.ImageLength = static_cast<int32_t>(sizeof ih + body.size());

  QByteArray file(reinterpret_cast<const char*>(&ih), sizeof ih);
  file.append(reinterpret_cast<const char*>(&ph), sizeof ph);
  file.append(body);
  return file;
}

}  // namespace page_writer

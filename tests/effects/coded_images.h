#pragma once
// Coordinate-coded images for the effect tests: every pixel's value names its image and its
// position, so a frame can be checked pixel by pixel against where each pixel must come from.
#include <QImage>
#include <QRect>
#include <functional>
#include <optional>
#include <string>

namespace coded {

enum Source : uint32_t { Page = 1, Snapshot = 2, Background = 3 };

// Tag in bits 22..23, row in 11..21, column in 0..10: never black.
inline QRgb Code(uint32_t tag, int x, int y) {
  return 0xFF000000u | (tag << 22) | (static_cast<uint32_t>(y) << 11) | static_cast<uint32_t>(x);
}
constexpr QRgb kBlack = 0xFF000000u;

inline QImage Make(uint32_t tag, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, Code(tag, x, y));
  return image;
}

inline QImage Filled(int w, int h, QRgb value) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(value);
  return image;
}

// What a pixel must show; nullopt = the pixel is not checked.
using Expect = std::function<std::optional<QRgb>(int x, int y)>;

inline std::string Describe(QRgb v) {
  if ((v & 0xFFFFFFu) == 0) return "black";
  const uint32_t tag = (v >> 22) & 3u;
  const char* names[] = {"?", "page", "snapshot", "background"};
  return std::string(names[tag]) + "(" + std::to_string(v & 0x7FFu) + "," +
         std::to_string((v >> 11) & 0x7FFu) + ")";
}

// Empty when every checked pixel matches, else the first mismatches.
inline std::string Mismatches(const QImage& image, const Expect& expect) {
  std::string out;
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const auto want = expect(x, y);
      const QRgb got = image.pixel(x, y);
      if (want && *want != got && ++count <= 5)
        out += "(" + std::to_string(x) + "," + std::to_string(y) + ") got " + Describe(got) +
               " want " + Describe(*want) + "; ";
    }
  if (count > 5) out += std::to_string(count) + " mismatches";
  return out;
}

}  // namespace coded

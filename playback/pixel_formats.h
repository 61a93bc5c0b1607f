#pragma once
// Module pixel data: the raw pixels of pages, pictures and animation frames in the colour type
// of the LED screen (`ColorMode`), and the text colour codes.  Plain functions on QImage; the
// main window's buffer operations (CaptureModuleData and friends) are built on them.
#include <QImage>
#include <cstddef>
#include <cstdint>

#include "platform/cp949.h"
#include "platform/raster.h"

// `ColorMode` values; every value but these three is full colour (24 in practice).
constexpr int kColorModeTwoColour = 2;  // 4 pixels per byte: bit 2k red, bit 2k+1 green
constexpr int kColorMode8BitA = 3;      // one byte: red 0-2, green 3-5, blue 6-7
constexpr int kColorMode8BitB = 8;
constexpr int kColorModeFull = 24;  // three bytes R, G, B

inline bool IsEightBitMode(int mode) {
  return mode == kColorMode8BitA || mode == kColorMode8BitB;
}

// Bytes of module pixel data for width x height pixels.  Two-colour pixels form one stream of
// 4 pixels per byte; a pixel count that is not a multiple of 4 takes a last, partial byte.
size_t ModuleDataSize(int mode, int width, int height);

// Converts the top-left width x height pixels of `image` into module pixel data at `out`
// (ModuleDataSize bytes, zeroed by the caller).  Pixels beyond the image read as black.
void CaptureModulePixels(const QImage& image, int width, int height, int mode, uint8_t* out);

// Draws width x height pixels of module pixel data from data[start...] into `image`, pixel
// (x, y) as the zoom x zoom block at ((xo + x) x zoom, (yo + y) x zoom).  Two-colour pixels
// with neither bit are not drawn.  Drawing stops at the end of the data (`size` bytes) and
// writes nothing outside the image.
void DrawModulePixels(QImage& image, const uint8_t* data, size_t size, size_t start, int mode,
                      int width, int height, int xo, int yo, int zoom);

// The colour index of one or two colour characters: "a".."f" (either case) are 10..15, digits
// their value, anything else 0; result (second & 15) x 16 + (first & 15).
uint8_t ParseColorPair(const AnsiString& text);

// Colour index 1..15 to TColor; 0 and 16..255 are black.  Indexes 8..15 use the 8-bit palette
// when `programType` is 3 or 8 and the full-colour palette otherwise.
TColor ColorIndexToTColor(uint8_t index, int programType);

#pragma once
// Windows-font glyphs: one character of text drawn with an installed font instead of the
// bitmap glyphs, when the host has chosen a Windows font (FontCheck1 with FontName11 for
// single-byte characters, FontCheck2 with FontName12 for double-byte ones).  The character is
// rasterised in a black scratch image, stretched with the halftone filter onto its cell and
// OR-ed into the target (lit pixels add light, black leaves the target as it was), and then
// every exactly black pixel of the cell becomes the background colour.
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>

#include "platform/cp949.h"
#include "platform/raster.h"

// The font a caller passes: the face as the host named it and the glyph colour.
struct TFont {
  AnsiString Name;
  TColor Color = 0;
};

// Alignment of the character in its raster: 0 left, 1 right, any other value centred.
// `cell` is the character's rectangle in the target (right and bottom exclusive); the glyph
// fills it whatever its own size.  Only the first character of `text` is drawn; whether it is
// single- or double-byte is its code page 949 form.
//
// Font 4s + 8 pixels high (cell height), bold; a single-byte raster is at least
// (4s + 8) / 2 wide, a double-byte one at least 16.
void DrawWinFontCharSized(const QString& text, QImage& target, int32_t alignment, int32_t s,
                          TColor backgroundColour, const TFont& font, const QRect& cell);
// Font 16 pixels high, regular; a single-byte raster is at least widthHint / 2 wide, a
// double-byte one at least 16.
void DrawWinFontChar(const QString& text, QImage& target, int32_t alignment, int32_t widthHint,
                     TColor backgroundColour, const TFont& font, const QRect& cell);

// The raster a character is drawn in before it is stretched onto its cell (for the tests).
QImage WinFontRaster(const QString& text, int32_t alignment, int32_t fontHeight, bool bold,
                     int32_t leastSingleWidth, const TFont& font);

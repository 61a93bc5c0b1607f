#pragma once
// One line of a message or environment page: its settings, and the typesetting of its page
// text file glyph by glyph into a line box, wrapping to further rows and, below the box, to
// further screen-wide pages.  The page loader and the page change of the display tick both
// lay lines out with it.  No window state: it draws into a QImage.
//
// Page text file: the bytes as the host sent them, no header.  A byte of 0xE0 or more starts a
// user glyph (two bytes, code b x 256 + n); otherwise with CodeKind 1 every character is a
// two-byte code, high byte first; otherwise a byte below 0x80 is one character and 0x80..0xDF
// starts a two-byte code page 949 character.  A character's colours are the characters of the
// colour strings at the position of its first byte (hexadecimal digits; past the end: 0).
#include <QByteArray>
#include <QImage>
#include <array>
#include <cstdint>

#include "core/schedule_item.h"
#include "platform/cp949.h"
#include "playback/bitmap_glyphs.h"

class TFormMain;

// The settings of one line (section ProtocolInfo); positions in units of 4 pixels.
struct InfoLineSettings {
  int32_t DispControl = 0;                                // shown when not 0
  int32_t CodeKind = 0;                                   // 1: two-byte codes
  int32_t FontSize = 0;                                   // size index - 1
  AnsiString EntEffect, EntDirect, LasEffect, LasDirect;  // names of the effect pairs
  int32_t StartXPos = 0, StartYPos = 0, EndXPos = 0, EndYPos = 0;
  int32_t BGImage = 0;
  AnsiString Color, BGColor;
};

// Line 0..2 of the environment page (fileType 100) or of message slot `slot` (0..9).
InfoLineSettings InfoLineOf(const TFormMain& main, uint8_t fileType, int32_t slot, int32_t line);
// The page text file of the line: Sys/EnvData<line>.dat or Sys/MessageData<slot><line>.dat.
AnsiString InfoLineFile(const TFormMain& main, uint8_t fileType, int32_t slot, int32_t line);

// What the typesetting reads of the main window.
struct InfoTypesetting {
  GlyphSource glyphs;
  bool fullWidth = false;  // two-byte codes below 0x8000 are wide glyphs too
  bool fontCheck1 = false;
  AnsiString fontName11;
  bool fontCheck2 = false;
  AnsiString fontName12;
  int32_t moduleWidth = 0;  // screen in modules: a page column is moduleWidth x 16 pixels
  int32_t moduleHeight = 0;
  int32_t programType = 0;  // palette of the colour indexes
};
InfoTypesetting InfoTypesettingOf(const TFormMain& main);

// Why the text of a line cannot be drawn, or empty when it can: a character that needs the
// glyph file (Sys/nfont_00.fnt, or a block of it the font directory names) where it is
// missing and no Windows font is chosen for its kind (FontCheck1 for one-byte characters,
// FontCheck2 for two-byte ones).  The line would show only its background.
AnsiString InfoLineFontMissing(const InfoTypesetting& t, const QByteArray& text,
                               const InfoLineSettings& line);

// The line's box in pixels (left, top, right, bottom); an end of 0 is the screen's edge.
std::array<int32_t, 4> InfoLineBox(const InfoLineSettings& line, int32_t moduleWidth,
                                   int32_t moduleHeight);

// Lays out and draws `text` into `image` from the top-left of `box`: each character's cell
// at x = box.left + pen + (page - firstPage) x moduleWidth x 16, y = box.top + row x cell
// height, so page `firstPage` lands on the image's first screen column.  A
// character that would pass the box's right edge starts a new row; a row whose top is at or
// below the box's bottom starts a new page.  `penX` is left as the pen of the last row.
// Returns the page of the last character (0 when there is none).
int32_t LayOutInfoLine(const InfoTypesetting& t, QImage& image, const QByteArray& text,
                       const InfoLineSettings& line, const std::array<int32_t, 4>& box,
                       int32_t& penX, int32_t firstPage = 0);

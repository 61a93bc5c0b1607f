#pragma once
// Bitmap-font glyphs: text the display composes itself (clock fields, measurement, message
// and environment pages) drawn glyph by glyph from the host's glyph file "nfont_00.fnt" in
// Sys, found through the font directory FontInforData.
//
// Glyph file: at 0 the 8 x 16 glyphs, code c at c x 16 (16 bytes); 16 x 16 blocks (32 bytes
// a glyph) at a directory entry's start x 1,024.  Rows top first, 1 or 2 bytes a row (left
// byte first), the most significant bit leftmost, a set bit lit.
//
// Font directory (57 bytes): entry 1 at bytes 13-18, entry 2 at 21-26, little-endian
// uint16 start (units of 1,024 bytes), first code, last code (read only when first is 0).
// A block is known by its first code: 0xAC00 Hangul syllables, 0x3040 kana, 0x4E00 CJK,
// 0x8861 Johab jamo, 0xE000 user glyphs, 0 with last 0xD7A3 every code (glyph c at c x 32).
// Where both entries fit a request, entry 2 wins.
//
// Every glyph is drawn at its native size, stretched with the halftone filter into a cell
// whose size follows the size index s, and then every exactly black pixel of the cell becomes
// the background colour (also the unlit pixels of the glyph; dark halftone edges stay).
#include <QImage>
#include <array>
#include <cstdint>

#include "platform/cp949.h"
#include "platform/raster.h"

// What every glyph drawing reads: the glyph file (held in memory, see platform/file_cache.h,
// so an upload takes effect at the next glyph) and the font directory.
struct GlyphSource {
  AnsiString glyphFilePath;             // AppDir + Sys + "/nfont_00.fnt"
  std::array<uint8_t, 57> directory{};  // FontInforData
};

constexpr const char* kGlyphFileName = "nfont_00.fnt";

// Cell of size index s: height 4s + 8; width max(8, (4s + 8) / 2) for an 8 x 16 glyph and
// max(12, 4s + 8) for a 16 x 16 glyph or syllable.  Heights of 0 or less draw nothing.
int32_t GlyphCellHeight(int32_t s);
int32_t NarrowCellWidth(int32_t s);
int32_t WideCellWidth(int32_t s);

// The 16 x 16 block a directory entry gives for a request; found = false when none fits.
struct GlyphBlock {
  bool found = false;
  int64_t base = 0;       // byte offset of the block in the glyph file
  int32_t firstCode = 0;  // code of the block's first glyph
};
// textKind 1: Hangul syllables, kana, CJK or the whole range; any other: user glyphs or the
// whole range.
GlyphBlock FindWideBlock(const std::array<uint8_t, 57>& directory, int32_t textKind);
// The Johab jamo block (first code 0x8861).
GlyphBlock FindJamoBlock(const std::array<uint8_t, 57>& directory);
// On when the directory's entry 2 covers every code from 0 to 0xD7A3 (bytes 23-26 are
// 00 00 A3 D7): two-byte codes below 0x8000 are then wide glyphs too.
bool FullWidthSwitch(const std::array<uint8_t, 57>& directory);

// The jamo glyphs of a composed syllable: glyph numbers in the Johab block (360 glyphs:
// initials set x 20 + i, medials 160 + set x 22 + m, finals 248 + set x 28 + f); -1 where a
// part is not drawn.
struct JohabGlyphs {
  int32_t initial = -1;
  int32_t medial = -1;
  int32_t final = -1;
};
// The composition of a two-byte Johab code (8 initial, 4 medial and 4 final shape sets).
JohabGlyphs ComposeJohab(uint16_t code);

// The 8 x 16 glyph of `code` in a cell at (x, y).  A missing or unreadable glyph file draws
// nothing; a code whose glyph lies outside the file draws a blank glyph (the background).
void DrawAsciiGlyph(const GlyphSource& source, QImage& target, int32_t code, int32_t s,
                    TColor glyphColour, TColor backgroundColour, int32_t x, int32_t y);
// The 16 x 16 glyph of `code` (UTF-16 value; user glyphs from 0xE000).  No fitting block or
// no glyph file draws nothing; a glyph outside the file is blank.
void DrawWideGlyph(const GlyphSource& source, QImage& target, int32_t code, int32_t textKind,
                   int32_t s, TColor glyphColour, TColor backgroundColour, int32_t x, int32_t y);
// A Hangul syllable composed from jamo glyphs; `code` is the Johab code, lead byte high.
// Without a jamo block or glyph file the cell is all background.
void DrawJohabSyllable(const GlyphSource& source, QImage& target, uint16_t code, int32_t s,
                       TColor glyphColour, TColor backgroundColour, int32_t x, int32_t y);

// A 16 x 16 scratch of lit/unlit pixels, row-major.
using GlyphMask = std::array<uint8_t, 256>;
// Sets the lit pixels of jamo glyph bytes at `offset` of the Johab block into `scratch`.
void OrJamoGlyph(const GlyphSource& source, GlyphMask& scratch, int32_t offset);

/*
 * Draws single glyphs from an in-memory glyph file into a target picture. A request is resolved to
 * a byte offset: 8 x 16 glyphs sit at code x 16, and 16 x 16 glyphs sit in a block found by
 * matching the font directory's entries. Hangul syllables are first split by ComposeJohab into up
 * to three jamo glyph numbers, which are OR-ed into one mask. OrGlyphBytes turns glyph bytes into
 * a 16-wide lit/unlit mask. StretchMask then scales that mask into a cell sized from the size
 * index, averaging source coverage, and turns exact black into the background colour.
 */
#include "playback/bitmap_glyphs.h"

#include <algorithm>
#include <cstring>

#include "platform/file_cache.h"

namespace {

// Byte offsets of the directory's two entries, visited in this order by FindBlock.
constexpr int kEntryOffsets[2] = {13, 21};
constexpr uint16_t kHangulFirst = 0xAC00;
constexpr uint16_t kKanaFirst = 0x3040;
constexpr uint16_t kCjkFirst = 0x4E00;
constexpr uint16_t kJamoFirst = 0x8861;
constexpr uint16_t kUserFirst = 0xE000;
constexpr uint16_t kWholeRangeLast = 0xD7A3;

struct DirectoryEntry {
  uint16_t start, first, last;
};

// Reads three little-endian 16-bit values, start, first and last, at offset, offset + 2 and offset
// + 4.
DirectoryEntry EntryAt(const std::array<uint8_t, 57>& d, int offset) {
  auto u16 = [&](int at) {
    return static_cast<uint16_t>(d[static_cast<size_t>(at)] |
                                 (d[static_cast<size_t>(at) + 1] << 8));
  };
  return {u16(offset), u16(offset + 2), u16(offset + 4)};
}

// Looks through entry 1 then entry 2; the later match wins.
template <typename Fits>
GlyphBlock FindBlock(const std::array<uint8_t, 57>& directory, Fits fits) {
  GlyphBlock block;
  // No break: a fitting entry 2 overwrites what entry 1 set.
  for (int offset : kEntryOffsets) {
    const DirectoryEntry e = EntryAt(directory, offset);
    if (!fits(e)) continue;
    block.found = true;
    // The start is counted in 1,024-byte units.
    block.base = static_cast<int64_t>(e.start) * 1024;
    block.firstCode = e.first;
  }
  return block;
}

// Matches the entry that covers every code, where the glyph for c lies at c x 32 from the block's
// base.
bool WholeRange(const DirectoryEntry& e) {
  return e.first == 0 && e.last == kWholeRangeLast;
}

// The `rowBytes` x 16 bytes of a glyph at `offset` of the file as lit pixels (OR-ed into
// `mask`, rows of 8 x rowBytes pixels).  A glyph that does not lie wholly inside the file
// adds nothing: a blank glyph.
void OrGlyphBytes(const QByteArray& file, int64_t offset, int rowBytes, GlyphMask& mask) {
  // A glyph is 16 rows of rowBytes bytes each, so a negative offset or one too close to the end
  // leaves the mask untouched.
  const int64_t length = 16 * rowBytes;
  if (offset < 0 || offset + length > file.size()) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.constData()) + offset;
  const int width = 8 * rowBytes;
  for (int row = 0; row < 16; ++row) {
    // The row's bits, leftmost pixel in the highest bit of `width`.
    uint32_t bits = bytes[row * rowBytes];
    // With two bytes a row, the left byte becomes bits 15-8. Column 0 then reads bit 15 and column
    // 15 reads bit 0; with one byte only columns 0-7 are set.
    if (rowBytes == 2) bits = bits << 8 | bytes[row * rowBytes + 1];
    // The mask always has a 16-pixel row stride, even for 8-wide glyphs.
    uint8_t* out = &mask[static_cast<size_t>(row * 16)];
    for (int col = 0; col < width; ++col)
      out[col] |= static_cast<uint8_t>((bits >> (width - 1 - col)) & 1u);
  }
}

// The halftone stretch of a lit/unlit mask (sw x sh of a 16-wide mask) in one colour onto the
// dw x dh cell at (x, y), then every exactly black pixel of the cell in the background
// colour.  Each destination pixel averages the source area it covers, with the same integer
// weights and rounding as StretchBltHalftone, so the cell is what stretching a scratch
// bitmap of the glyph gives.  Pixels outside the target are skipped.
void StretchMask(QImage& target, const GlyphMask& mask, int sw, int sh, TColor colour,
                 TColor background, int x, int y, int dw, int dh) {
  if (target.isNull() || dw <= 0 || dh <= 0) return;
  // The pixel loops write QRgb words directly, which needs a 32-bit format.
  if (target.format() != QImage::Format_RGB32)
    target = target.convertToFormat(QImage::Format_RGB32);
  const QRgb glyph = TColorToRgb(colour);
  const QRgb fill = TColorToRgb(background);
  const QRgb black = qRgb(0, 0, 0);
  // Clips the cell to the target: for x = -3, dw 10 and a target 100 wide, columns 3 to 9 of the
  // cell are drawn.
  const int x0 = std::max(0, -x), x1 = std::min(dw, target.width() - x);
  const int y0 = std::max(0, -y), y1 = std::min(dh, target.height() - y);
  if (x0 >= x1 || y0 >= y1) return;
  if (dw == sw && dh == sh) {
    // Unscaled: a lit pixel is the glyph colour, the rest black, and black the background.
    const QRgb lit = (glyph & 0xFFFFFF) == 0 ? fill : glyph;
    for (int oy = y0; oy < y1; ++oy) {
      auto* d = reinterpret_cast<QRgb*>(target.scanLine(y + oy)) + x;
      const uint8_t* m = &mask[static_cast<size_t>(oy * 16)];
      for (int ox = x0; ox < x1; ++ox) d[ox] = m[ox] ? lit : fill;
    }
    return;
  }
  // Along y, a destination row spans sh units and a source row spans dh units, and likewise along
  // x. A fully lit destination pixel therefore collects exactly sw x sh = area of weight, which
  // gives the full glyph colour.
  const int64_t area = static_cast<int64_t>(sw) * sh;
  // Per source column, the vertical overlap of lit source pixels with the current destination row;
  // sw is at most 16.
  int64_t rowCover[16];
  for (int oy = y0; oy < y1; ++oy) {
    // Units: a destination pixel spans sw x sh, a source pixel dw x dh.
    const int64_t ya = static_cast<int64_t>(oy) * sh, yb = ya + sh;
    std::fill(std::begin(rowCover), std::end(rowCover), 0);
    // Example with sh 16 and dh 24: destination row 1 spans units 16-32. Source row 0 (0-24) adds
    // 8, and source row 1 (24-48) adds 8.
    for (int64_t py = ya / dh; py * dh < yb && py < sh; ++py) {
      const int64_t wy = std::min(yb, (py + 1) * dh) - std::max(ya, py * dh);
      for (int px = 0; px < sw; ++px)
        if (mask[static_cast<size_t>(py * 16 + px)]) rowCover[px] += wy;
    }
    auto* d = reinterpret_cast<QRgb*>(target.scanLine(y + oy)) + x;
    for (int ox = x0; ox < x1; ++ox) {
      const int64_t xa = static_cast<int64_t>(ox) * sw, xb = xa + sw;
      int64_t lit = 0;
      for (int64_t px = xa / dw; px * dw < xb && px < sw; ++px) {
        const int64_t wx = std::min(xb, (px + 1) * dw) - std::max(xa, px * dw);
        lit += rowCover[px] * wx;
      }
      // Each channel is scaled by the lit fraction and rounded half up.
      const QRgb p = qRgb(static_cast<int>((qRed(glyph) * lit + area / 2) / area),
                          static_cast<int>((qGreen(glyph) * lit + area / 2) / area),
                          static_cast<int>((qBlue(glyph) * lit + area / 2) / area));
      // Only a result of exactly black becomes the background, so dark but non-black edge pixels
      // stay.
      d[ox] = p == black ? fill : p;
    }
  }
}

// Tables of the composition, indexed from 0.
constexpr int8_t kJohabInitialIndex[32] = {0,  0,  1,  2,  3,  4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                           15, 16, 17, 18, 19, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0};
// Each table is indexed by one 5-bit field of the code or by a derived index, as used in
// ComposeJohab.
constexpr int8_t kJohabMedialIndex[32] = {0,  0,  0, 1,  2,  3,  4,  5,  0,  0,  6,
                                          7,  8,  9, 10, 11, 0,  0,  12, 13, 14, 15,
                                          16, 17, 0, 0,  18, 19, 20, 21, 0,  0};
constexpr int8_t kJohabFinalIndex[32] = {0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                         10, 11, 12, 13, 14, 15, 16, 0,  17, 18, 19,
                                         20, 21, 22, 23, 24, 25, 26, 27, 0,  0};
constexpr int8_t kJohabInitialSetNoFinal[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3,
                                                3, 3, 1, 2, 4, 4, 4, 2, 1, 3, 0};
constexpr int8_t kJohabInitialSetWithFinal[22] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7,
                                                  7, 7, 6, 6, 7, 7, 7, 6, 6, 7, 5};
constexpr int8_t kJohabFinalSet[22] = {0, 0, 2, 0, 2, 1, 2, 1, 2, 3, 0,
                                       2, 1, 3, 3, 1, 2, 1, 3, 3, 1, 1};
constexpr int8_t kJohabLoneConsonant[31] = {0, 1, 2, 0, 3, 0,  0,  4,  5,  6,  0,  0,  0,  0,  0, 0,
                                            0, 7, 8, 9, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
constexpr int8_t kJohabLoneVowel[32] = {2,  3,  4,  5,  6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                        18, 19, 20, 21, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  1};

}  // namespace

int32_t GlyphCellHeight(int32_t s) {
  // Example: s = 4 gives a height of 24, and s = 0 gives 8.
  return 4 * s + 8;
}

int32_t NarrowCellWidth(int32_t s) {
  // Example: s = 1 gives 12 / 2 = 6, raised to the minimum of 8.
  return std::max(8, GlyphCellHeight(s) / 2);
}

int32_t WideCellWidth(int32_t s) {
  return std::max(12, GlyphCellHeight(s));
}

GlyphBlock FindWideBlock(const std::array<uint8_t, 57>& directory, int32_t textKind) {
  return FindBlock(directory, [textKind](const DirectoryEntry& e) {
    if (WholeRange(e)) return true;
    if (textKind == 1)
      return e.first == kHangulFirst || e.first == kKanaFirst || e.first == kCjkFirst;
    return e.first == kUserFirst;
  });
}

GlyphBlock FindJamoBlock(const std::array<uint8_t, 57>& directory) {
  return FindBlock(directory, [](const DirectoryEntry& e) { return e.first == kJamoFirst; });
}

bool FullWidthSwitch(const std::array<uint8_t, 57>& directory) {
  // Bytes 23-26 are entry 2's first and last codes, so this is true exactly when entry 2 is the
  // whole-range entry.
  return directory[23] == 0x00 && directory[24] == 0x00 && directory[25] == 0xA3 &&
         directory[26] == 0xD7;
}

JohabGlyphs ComposeJohab(uint16_t code) {
  // The three 5-bit fields come from bits 10-14, 5-9 and 0-4; bit 15 is ignored.
  const int i5 = (code >> 10) & 31, m5 = (code >> 5) & 31, f5 = code & 31;
  int cho = kJohabInitialIndex[i5];
  int jung = kJohabMedialIndex[m5];
  // In the lone-letter cases tested below, the raw final field is kept in jong instead of being
  // mapped through the final table.
  int jong = (cho == 0 && (jung == 15 || (jung == 16 && f5 < 21))) ? f5 : kJohabFinalIndex[f5];
  int initialSet = jong != 0 ? kJohabInitialSetWithFinal[jung] : kJohabInitialSetNoFinal[jung];
  int medialSet = (cho == 0 || cho == 1 || cho == 16) ? 0 : 1;
  if (jong != 0) medialSet += 2;
  const int finalSet = kJohabFinalSet[jung];
  // Example: code 0x8861 gives the fields 2, 3 and 1, so cho 1, jung 1 and jong 0. That yields
  // initial 0 x 20 + 1 = 1, medial 160 + 0 + 1 = 161, and no final.
  if (cho == 0 && jung == 15 && f5 < 31) {  // a lone consonant
    cho = kJohabLoneConsonant[f5];
    jung = 0;
    jong = 0;
    initialSet = 0;
  }
  if (cho == 0 && ((jung == 15 && jong == 31) || (jung == 16 && jong < 21))) {  // a lone vowel
    jung = kJohabLoneVowel[jong];
    jong = 0;
    medialSet = 0;
  }
  JohabGlyphs g;
  // A component left at 0 stays -1, and DrawJohabSyllable skips it.
  if (cho != 0) g.initial = initialSet * 20 + cho;
  if (jung != 0) g.medial = 160 + medialSet * 22 + jung;
  if (jong != 0) g.final = 248 + finalSet * 28 + jong;
  return g;
}

void DrawAsciiGlyph(const GlyphSource& source, QImage& target, int32_t code, int32_t s,
                    TColor glyphColour, TColor backgroundColour, int32_t x, int32_t y) {
  const QByteArray* file = CachedFileBytes(source.glyphFilePath);
  if (!file) return;
  GlyphMask mask{};
  // The glyph file is looked up anew on each call, and a null lookup draws nothing.
  OrGlyphBytes(*file, static_cast<int64_t>(code) * 16, 1, mask);
  const int32_t h = GlyphCellHeight(s) / 2;
  // The cell is max(8, h) by 2h. At s = 2 that is 8 by 16, the glyph's own size, so StretchMask
  // takes its unscaled path.
  StretchMask(target, mask, 8, 16, glyphColour, backgroundColour, x, y, std::max(8, h), 2 * h);
}

void DrawWideGlyph(const GlyphSource& source, QImage& target, int32_t code, int32_t textKind,
                   int32_t s, TColor glyphColour, TColor backgroundColour, int32_t x, int32_t y) {
  const GlyphBlock block = FindWideBlock(source.directory, textKind);
  if (!block.found) return;
  const QByteArray* file = CachedFileBytes(source.glyphFilePath);
  if (!file) return;
  GlyphMask mask{};
  // For the whole-range block the first code is 0. A code below a block's first code gives a
  // negative offset and therefore a blank glyph.
  OrGlyphBytes(*file, block.base + (static_cast<int64_t>(code) - block.firstCode) * 32, 2, mask);
  const int32_t h = GlyphCellHeight(s);
  // At s = 2 the cell is 16 by 16, unscaled; at s = 4 it is 24 by 24.
  StretchMask(target, mask, 16, 16, glyphColour, backgroundColour, x, y, std::max(12, h), h);
}

void OrJamoGlyph(const GlyphSource& source, GlyphMask& scratch, int32_t offset) {
  const GlyphBlock block = FindJamoBlock(source.directory);
  if (!block.found) return;
  const QByteArray* file = CachedFileBytes(source.glyphFilePath);
  if (!file) return;
  OrGlyphBytes(*file, block.base + offset, 2, scratch);
}

void DrawJohabSyllable(const GlyphSource& source, QImage& target, uint16_t code, int32_t s,
                       TColor glyphColour, TColor backgroundColour, int32_t x, int32_t y) {
  const JohabGlyphs g = ComposeJohab(code);
  GlyphMask mask{};
  // Glyph numbers become byte offsets at 32 bytes a jamo glyph, and all parts are OR-ed before the
  // single stretch.
  for (int32_t glyph : {g.initial, g.medial, g.final})
    if (glyph >= 0) OrJamoGlyph(source, mask, glyph * 32);
  const int32_t h = GlyphCellHeight(s);
  StretchMask(target, mask, 16, 16, glyphColour, backgroundColour, x, y, std::max(12, h), h);
}

/*
 * Gives a message or environment line its settings, its page-text path and a snapshot of the main
 * window's typesetting values, then checks and draws its text. InfoLineFontMissing walks the bytes
 * with the same step and the same character kinds as LayOutInfoLine, so a line that passes the
 * check draws every character from some font.
 */
#include "playback/info_line.h"

#include <QRect>
#include <algorithm>

#include "core/form_main.h"
#include "platform/fspath.h"
#include "playback/pixel_formats.h"
#include "playback/win_font_glyphs.h"

namespace {

// The colour index at position `k` (0-based) of a colour string; 0 past its end.
uint8_t ColourIndexAt(const AnsiString& colours, size_t k) {
  // k is a byte offset into the text, so only the colour character at a character's first byte is
  // read.
  if (k >= colours.size()) return 0;
  return ParseColorPair(AnsiString(1, colours[k]));
}

}  // namespace

InfoLineSettings InfoLineOf(const TFormMain& main, uint8_t fileType, int32_t slot, int32_t line) {
  InfoLineSettings s;
  const _STSetup::_STProtocolInfo& p = main.Setup.ProtocolInfo;
  if (line < 0 || line > 2) return s;
  const size_t b = static_cast<size_t>(line);
  if (!IsMessagePage(fileType)) {
    // The braced list fills InfoLineSettings in field order; reordering the struct's fields would
    // silently swap values of the same type. The slot is ignored here.
    s = {p.DispControl1[b], p.CodeKind1[b],  p.FontSize1[b],  p.EntEffect1[b], p.EntDirect1[b],
         p.LasEffect1[b],   p.LasDirect1[b], p.StartXPos1[b], p.StartYPos1[b], p.EndXPos1[b],
         p.EndYPos1[b],     p.BGImage1[b],   p.Color1[b],     p.BGColor1[b]};
    return s;
  }
  if (slot < 0 || slot > 9) return s;  // the settings keep the slots 0 to 9
  const size_t r = static_cast<size_t>(slot);
  s = {p.DispControl[r][b], p.CodeKind[r][b],  p.FontSize[r][b],  p.EntEffect[r][b],
       p.EntDirect[r][b],   p.LasEffect[r][b], p.LasDirect[r][b], p.StartXPos[r][b],
       p.StartYPos[r][b],   p.EndXPos[r][b],   p.EndYPos[r][b],   p.BGImage[r][b],
       p.Color[r][b],       p.BGColor[r][b]};
  return s;
}

AnsiString InfoLineFile(const TFormMain& main, uint8_t fileType, int32_t slot, int32_t line) {
  const AnsiString name = IsMessagePage(fileType)
                              ? "MessageData" + std::to_string(slot) + std::to_string(line) + ".dat"
                              : "EnvData" + std::to_string(line) + ".dat";
  return main.AppDir + WithSeparator(main.SysDir) + name;
}

InfoTypesetting InfoTypesettingOf(const TFormMain& main) {
  InfoTypesetting t;
  t.glyphs.glyphFilePath = main.AppDir + WithSeparator(main.SysDir) + kGlyphFileName;
  t.glyphs.directory = main.FontInforData;
  t.fullWidth = FullWidthSwitch(main.FontInforData);
  t.fontCheck1 = main.Setup.FontCheck1 != 0;
  t.fontName11 = main.Setup.FontName11;
  t.fontCheck2 = main.Setup.FontCheck2 != 0;
  t.fontName12 = main.Setup.FontName12;
  t.moduleWidth = main.Setup.ModuleWidth;
  t.moduleHeight = main.Setup.ModuleHeight;
  t.programType = main.Setup.ProgramType;
  return t;
}

AnsiString InfoLineFontMissing(const InfoTypesetting& t, const QByteArray& text,
                               const InfoLineSettings& line) {
  const bool glyphFile = FileExists(t.glyphs.glyphFilePath);
  const AnsiString file = "Sys/" + AnsiString(kGlyphFileName);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.constData());
  for (qsizetype k = 0; k < text.size();) {
    const uint8_t b = bytes[k];
    // Any byte at 0x80 or above, and every character under CodeKind 1, takes two bytes; this must
    // match LayOutInfoLine's step.
    k += (b >= 0x80 || line.CodeKind == 1) ? 2 : 1;
    // As LayOutInfoLine draws them: the glyph file's blocks, or a Windows font.
    if (b >= 0xE0 || line.CodeKind == 1) {
      const bool narrow = line.CodeKind == 1 && b < 0x80 && !t.fullWidth;
      if (!glyphFile) return "no font for its text: " + file + " is missing";
      if (!narrow && !FindWideBlock(t.glyphs.directory, b >= 0xE0 ? 0 : 1).found)
        return "no font for its text: the font directory (Sys/FontInforData.dat) names no "
               "block of " +
               file + " for its two-byte characters";
    } else if (b < 0x80) {
      if (!t.fontCheck1 && !glyphFile)
        return "no font for its text: " + file +
               " is missing and FontCheck1 (a Windows font "
               "for one-byte characters) is off";
    } else if (!t.fontCheck2) {
      if (!glyphFile)
        return "no font for its text: " + file +
               " is missing and FontCheck2 (a Windows font "
               "for two-byte characters) is off";
      if (!FindJamoBlock(t.glyphs.directory).found)
        return "no font for its text: the font directory (Sys/FontInforData.dat) names no jamo "
               "block of " +
               file + " and FontCheck2 is off";
    }
  }
  // Empty means every character has a font; otherwise the first failing character's reason is
  // returned.
  return {};
}

std::array<int32_t, 4> InfoLineBox(const InfoLineSettings& line, int32_t moduleWidth,
                                   int32_t moduleHeight) {
  // StartXPos 2 with EndXPos 0 on a 10-module-wide screen gives left 8 and right 160.
  return {line.StartXPos * 4, line.StartYPos * 4,
          line.EndXPos == 0 ? moduleWidth * 16 : line.EndXPos * 4,
          line.EndYPos == 0 ? moduleHeight * 16 : line.EndYPos * 4};
}

int32_t LayOutInfoLine(const InfoTypesetting& t, QImage& image, const QByteArray& text,
                       const InfoLineSettings& line, const std::array<int32_t, 4>& box,
                       int32_t& penX, int32_t firstPage) {
  // Cell height c = 4 x (FontSize + 1) + 8, and a narrow cell is half that but at least 8:
  // FontSize 1 gives 16 and 8, FontSize 3 gives 24 and 12.
  const int32_t s = line.FontSize + 1;
  const int32_t c = 4 * s + 8;
  const int32_t narrow = std::max(8, c / 2);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.constData());
  const qsizetype length = text.size();
  // 64-bit, so page offsets times the page width cannot overflow.
  const int64_t pageWidth = static_cast<int64_t>(t.moduleWidth) * 16;
  int32_t row = 0, page = 0;
  penX = 0;
  for (qsizetype k = 0; k < length;) {
    const uint8_t b = bytes[k];
    // A two-byte character cut off by the end of the file reads its missing byte as 0.
    const uint8_t n = k + 1 < length ? bytes[k + 1] : 0;
    const TColor glyph =
        ColorIndexToTColor(ColourIndexAt(line.Color, static_cast<size_t>(k)), t.programType);
    const TColor background =
        ColorIndexToTColor(ColourIndexAt(line.BGColor, static_cast<size_t>(k)), t.programType);
    const int32_t code = b * 256 + n;
    enum class Kind { User, NarrowCode, WideCode, Single, Double } kind;
    if (b >= 0xE0) {
      kind = Kind::User;
    } else if (line.CodeKind == 1) {
      kind = b < 0x80 && !t.fullWidth ? Kind::NarrowCode : Kind::WideCode;
    } else {
      kind = b < 0x80 ? Kind::Single : Kind::Double;
    }
    const int32_t advance = kind == Kind::NarrowCode || kind == Kind::Single ? narrow : c;

    // The wrap is checked before the cell is placed. With box top 0, bottom 32 and c 16, rows
    // start at 0 and 16; a third row would start at 32, so it becomes row 0 of the next page.
    if (box[0] + penX + advance > box[2]) {
      ++row;
      penX = 0;
      if (box[1] + row * c >= box[3]) {
        ++page;
        row = 0;
      }
    }
    // With firstPage 1, a page-0 cell lands one page width to the left of the image and is skipped
    // below.
    const int64_t x64 = box[0] + penX + pageWidth * (page - static_cast<int64_t>(firstPage));
    const int32_t y = box[1] + row * c;
    // The pen and k move on before the skip, so the cells that are drawn keep the positions of a
    // full layout.
    penX += advance;
    k += (b >= 0x80 || line.CodeKind == 1) ? 2 : 1;
    // Cells of other pages lie outside the image: nothing of them would be kept.
    if (x64 >= image.width() || x64 + std::max(advance, c) <= 0) continue;
    const int32_t x = static_cast<int32_t>(x64);
    switch (kind) {
      case Kind::User:
        DrawWideGlyph(t.glyphs, image, code, 0, s, glyph, background, x, y);
        break;
      case Kind::NarrowCode:
        // The lead byte is below 0x80 here, so only the second byte picks the ASCII glyph.
        DrawAsciiGlyph(t.glyphs, image, n, s, glyph, background, x, y);
        break;
      case Kind::WideCode:
        DrawWideGlyph(t.glyphs, image, code, 1, s, glyph, background, x, y);
        break;
      case Kind::Single:
        if (t.fontCheck1) {
          // A one-byte character is drawn with a Windows font at half the cell height, in a cell
          // as wide as its advance.
          DrawWinFontCharSized(QString(QChar(b)), image, 2, c / 2, background,
                               TFont{t.fontName11, glyph}, QRect(x, y, advance, c));
        } else {
          DrawAsciiGlyph(t.glyphs, image, b, s, glyph, background, x, y);
        }
        break;
      case Kind::Double:
        if (t.fontCheck2) {
          const AnsiString pair{static_cast<char>(b), static_cast<char>(n)};
          // The Windows font takes the pair decoded from code page 949; the glyph file takes it
          // converted to Johab.
          DrawWinFontChar(Cp949ToQString(pair), image, 2, c, background, TFont{t.fontName12, glyph},
                          QRect(x, y, advance, c));
        } else {
          DrawJohabSyllable(t.glyphs, image, Cp949PairToJohab(b, n), s, glyph, background, x, y);
        }
        break;
    }
  }
  // Text with no characters returns 0.
  return page;
}

// Bitmap-font glyphs, drawn with no window from glyph files the tests write.
#include "playback/bitmap_glyphs.h"

#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "glyph_fixture.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/upload_frames.h"
#include "platform/file_cache.h"
#include "temp_app_dir.h"

namespace {

using glyph_fixture::Directory;
using glyph_fixture::Entry;
using glyph_fixture::ExpectedCell;
using glyph_fixture::GlyphBitmap;
using glyph_fixture::OrBitmaps;
using glyph_fixture::PatternFile;

// The expectations below turn kRed into qRgb(0xFF, 0, 0), so a TColor keeps red in its low byte;
// kGreen reads the same either way.
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kRed = 0x0000FF;
// Canvases start in this colour so ChangedArea can tell exactly which pixels a draw call wrote; it
// must differ from every colour the glyph routines can produce, or a written pixel would look
// untouched.
constexpr QRgb kMarker = 0xFF123456;  // what the target held before

// The block of `image` at `rect`.
QImage Block(const QImage& image, const QRect& rect) {
  // Copying a block lets one EXPECT_EQ compare a whole cell against the image ExpectedCell builds.
  return image.copy(rect);
}

// The bounding box of every pixel of `image` that is no longer the marker.
QRect ChangedArea(const QImage& image) {
  // A default QRect is null, and uniting a null rect with another gives the other, so the first
  // changed pixel starts the box and an untouched canvas returns a null rect, which tests check
  // with isNull().
  QRect area;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != kMarker) area |= QRect(x, y, 1, 1);
  return area;
}

// Each test gets its own temporary app directory, and source points at Sys/nfont_00.fnt inside it
// with an empty directory until a test sets one.
class BitmapGlyphs : public ::testing::Test {
 protected:
  // ForgetCachedFile drops any copy held from an earlier write, so the next draw reads these
  // bytes; file keeps the same bytes so GlyphBitmap can derive the expected pixels from exactly
  // what is on disk.
  void WriteGlyphFile(const QByteArray& bytes) {
    dir.write("Sys/nfont_00.fnt", bytes.toStdString());
    ForgetCachedFile(source.glyphFilePath);
    file = bytes;
  }
  // 64 by 48 is enough for a 24 by 24 cell at (5, 3) and for the row of cells up to x 56 in the
  // short-file test.
  QImage Canvas() const { return MakeBitmap(64, 48, kMarker); }

  TempAppDir dir;
  // dir is declared before source, so its path exists when this initialiser runs; the second
  // field, the directory, starts empty.
  GlyphSource source{(dir.path() + "/Sys/nfont_00.fnt").toStdString(), {}};
  QByteArray file;
};

// ---- composition ------------------------------------------------------------------------

struct JohabCase {
  // code is the two-byte Johab value; glyphs holds the expected initial, medial and final glyph
  // indexes, where -1 means that part is not drawn.
  const char* name;
  uint16_t code;
  JohabGlyphs glyphs;
};

// Lets gtest print the case name rather than the raw bytes of the struct when a case fails.
void PrintTo(const JohabCase& c, std::ostream* os) {
  *os << c.name;
}

class JohabComposition : public ::testing::TestWithParam<JohabCase> {};

TEST_P(JohabComposition, GivesTheJamoGlyphsOfTheShapeSets) {
  // Checking the three parts one by one makes a failure name the part that differs.
  const JohabGlyphs g = ComposeJohab(GetParam().code);
  EXPECT_EQ(g.initial, GetParam().glyphs.initial);
  EXPECT_EQ(g.medial, GetParam().glyphs.medial);
  EXPECT_EQ(g.final, GetParam().glyphs.final);
}

// Adding a final to the same syllable moves both other parts to other shape sets, 0x8861 giving 1,
// 161 and 0x8862 giving 101, 205, 249; a lone consonant or vowel keeps only its own part, and the
// fill code 0x8441 gives none.
INSTANTIATE_TEST_SUITE_P(Syllables, JohabComposition,
                         ::testing::Values(JohabCase{"GaNoFinal", 0x8861, {1, 161, -1}},
                                           JohabCase{"GakWithFinal", 0x8862, {101, 205, 249}},
                                           JohabCase{"HanHeavyInitial", 0xD065, {119, 227, 252}},
                                           JohabCase{"GeulRoundVowel", 0x8B69, {121, 223, 340}},
                                           JohabCase{"GapDoubleFinal", 0x8874, {101, 205, 266}},
                                           JohabCase{"LoneConsonant", 0x86A2, {2, -1, -1}},
                                           JohabCase{"LoneVowel", 0x86C5, {-1, 167, -1}},
                                           JohabCase{"FillCodeDrawsNothing", 0x8441, {-1, -1, -1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both converters return 0 where there is no two-byte Johab form, and tests use that 0 as "no
// glyph".
TEST(JohabCodes, ComeFromTheSystemConverter) {
  EXPECT_EQ(UnicodeToJohab(U'가'), 0x8861);
  EXPECT_EQ(UnicodeToJohab(U'한'), 0xD065);
  EXPECT_EQ(UnicodeToJohab(U'A'), 0);               // one byte: no two-byte form
  EXPECT_EQ(Cp949PairToJohab(0xB0, 0xA1), 0x8861);  // 가 in code page 949
  EXPECT_EQ(Cp949PairToJohab(0xB0, 0x20), 0);       // no character
}

// ---- cells ------------------------------------------------------------------------------

struct CellCase {
  const char* name;
  // s is the size index; w and h are the cell size it must produce.
  int kind;  // 0 ascii, 1 wide, 2 syllable
  int32_t s;
  int w, h;
};

void PrintTo(const CellCase& c, std::ostream* os) {
  *os << c.name;
}

// Joins the glyph-file fixture with the parameter so each size case writes its own file.
class GlyphCells : public BitmapGlyphs, public ::testing::WithParamInterface<CellCase> {};

// Each size index gives its cell, and the cell is the glyph's bitmap stretched with the
// halftone filter, black turned into the background; nothing outside the cell changes.
TEST_P(GlyphCells, AreTheStretchedGlyphInTheBackgroundColour) {
  const CellCase& c = GetParam();
  // 6144 bytes, then 360 glyphs of 32 bytes, so the block at 6144 holds jamo index 249 at 6144 +
  // 249 * 32.
  WriteGlyphFile(PatternFile(6144 + 360 * 32));
  // In these tests the first field of an entry times 1024 is the block's byte offset: entry one
  // puts the wide glyphs from 0xAC00 at 4096, and entry two, from 0x8861, the syllable jamo at
  // 6144.
  source.directory = Directory({4, 0xAC00, 0}, {6, 0x8861, 0});
  QImage canvas = Canvas();
  QImage expected;
  switch (c.kind) {
    case 0:
      // ASCII glyphs are 8 by 16 with 16 bytes each, counted from the start of the file, so 'A'
      // starts at 'A' * 16.
      DrawAsciiGlyph(source, canvas, 'A', c.s, kGreen, kRed, 5, 3);
      expected = ExpectedCell(GlyphBitmap(file, 'A' * 16, 8, kGreen), c.w, c.h, kRed);
      break;
    case 1:
      DrawWideGlyph(source, canvas, 0xAC03, 1, c.s, kGreen, kRed, 5, 3);
      // 0xAC03 is three codes past the entry's first code, so it reads 4096 + 3 * 32.
      expected = ExpectedCell(GlyphBitmap(file, 4096 + 3 * 32, 16, kGreen), c.w, c.h, kRed);
      break;
    default:
      DrawJohabSyllable(source, canvas, 0x8862, c.s, kGreen, kRed, 5, 3);  // 각: 101, 205, 249
      // The three jamo bitmaps are ORed before stretching, so the syllable is stretched as one 16
      // by 16 image.
      expected = ExpectedCell(OrBitmaps({GlyphBitmap(file, 6144 + 101 * 32, 16, kGreen),
                                         GlyphBitmap(file, 6144 + 205 * 32, 16, kGreen),
                                         GlyphBitmap(file, 6144 + 249 * 32, 16, kGreen)}),
                              c.w, c.h, kRed);
  }
  // Equal bounds prove nothing outside the cell was written.
  EXPECT_EQ(ChangedArea(canvas), QRect(5, 3, c.w, c.h));
  EXPECT_EQ(Block(canvas, QRect(5, 3, c.w, c.h)), expected);
}

// Heights run 8, 12, 16, 20, 24 by size index; ASCII widths are 8, 8, 8, 10, 12 and wide widths
// 12, 12, 16, 20, 24, so only index 2 copies pixels unscaled.
INSTANTIATE_TEST_SUITE_P(
    SizeIndexes, GlyphCells,
    ::testing::Values(CellCase{"Ascii0Halved", 0, 0, 8, 8}, CellCase{"Ascii1", 0, 1, 8, 12},
                      CellCase{"Ascii2Unscaled", 0, 2, 8, 16}, CellCase{"Ascii3", 0, 3, 10, 20},
                      CellCase{"Ascii4", 0, 4, 12, 24}, CellCase{"Wide0Squeezed", 1, 0, 12, 8},
                      CellCase{"Wide1", 1, 1, 12, 12}, CellCase{"Wide2Unscaled", 1, 2, 16, 16},
                      CellCase{"Wide3", 1, 3, 20, 20}, CellCase{"Wide4", 1, 4, 24, 24},
                      CellCase{"Syllable0Squeezed", 2, 0, 12, 8},
                      CellCase{"Syllable2Unscaled", 2, 2, 16, 16},
                      CellCase{"Syllable4", 2, 4, 24, 24}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BitmapGlyphs, UnscaledCellsShowLitPixelsInTheGlyphColourAndTheRestInTheBackground) {
  WriteGlyphFile(PatternFile(4096));
  QImage canvas = Canvas();
  // At size 2 there is no scaling, so each source pixel maps to the target pixel at the same
  // place.
  DrawAsciiGlyph(source, canvas, 'Z', 2, kGreen, kRed, 0, 0);
  const QImage bits = GlyphBitmap(file, 'Z' * 16, 8, kGreen);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(canvas.pixel(x, y),
                bits.pixel(x, y) == qRgb(0, 0xFF, 0) ? qRgb(0, 0xFF, 0) : qRgb(0xFF, 0, 0))
          << x << "," << y;
}

TEST_F(BitmapGlyphs, HalftoneEdgesThatAreDarkButNotBlackKeepTheirColour) {
  WriteGlyphFile(PatternFile(4096));
  QImage canvas = Canvas();
  DrawAsciiGlyph(source, canvas, 'Q', 0, kGreen, kRed, 0, 0);  // 16 rows into 8
  // Counts target pixels at exactly half green, which appear where the two source pixels squeezed
  // into one differ.
  int half = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) half += canvas.pixel(x, y) == qRgb(0, 0x80, 0);
  EXPECT_GT(half, 0);  // rows where one of the two source pixels is lit
}

// ---- the directory ----------------------------------------------------------------------

struct BlockCase {
  const char* name;
  // one and two are the directory entries as {block, first code, last code}; textKind 0 asks for a
  // user glyph and 1 for text.
  Entry one, two;
  int32_t code, textKind;
  int64_t offset;  // where the glyph must come from; -1 nothing drawn, -2 a blank glyph
};

void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name;
}

class GlyphBlocks : public BitmapGlyphs, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(GlyphBlocks, AreChosenByTheDirectoryWithEntryTwoWinning) {
  const BlockCase& c = GetParam();
  // Long enough for the whole-range entry at 524288 to reach 0xAC10 * 32 past its start.
  WriteGlyphFile(PatternFile(524288 + 0xAC10 * 32));
  source.directory = Directory(c.one, c.two);
  QImage canvas = Canvas();
  // Size 2 keeps the 16 by 16 cell unscaled at (8, 8).
  DrawWideGlyph(source, canvas, c.code, c.textKind, 2, kGreen, kRed, 8, 8);
  if (c.offset == -1) {
    EXPECT_TRUE(ChangedArea(canvas).isNull());
    return;
  }
  // For -2 an empty bitmap goes through ExpectedCell, so the cell must be the background alone.
  const QImage bits = c.offset == -2 ? MakeBitmap(16, 16) : GlyphBitmap(file, c.offset, 16, kGreen);
  EXPECT_EQ(Block(canvas, QRect(8, 8, 16, 16)), ExpectedCell(bits, 16, 16, kRed));
}

// 0xAC05 reads 2048 + 5 * 32; a first code of 0 serves a request only with last code 0xD7A3, as
// 0xD7A2 draws nothing; 0x41 below 0xAC00 points before the file and is blank, while 0xAC00 - 3
// reads at 1952 inside the file.
INSTANTIATE_TEST_SUITE_P(
    Directory, GlyphBlocks,
    ::testing::Values(
        BlockCase{"HangulBlock", {2, 0xAC00, 0}, {}, 0xAC05, 1, 2048 + 5 * 32},
        BlockCase{"KanaInEntryTwo", {}, {4, 0x3040, 0}, 0x3042, 1, 4096 + 2 * 32},
        BlockCase{"CjkBlock", {3, 0x4E00, 0}, {}, 0x4E01, 1, 3072 + 32},
        BlockCase{"UserGlyphs", {}, {6, 0xE000, 0}, 0xE005, 0, 6144 + 5 * 32},
        BlockCase{"UserBlockServesNoText", {6, 0xE000, 0}, {}, 0xAC00, 1, -1},
        BlockCase{"TextBlockServesNoUserGlyph", {2, 0xAC00, 0}, {}, 0xE001, 0, -1},
        BlockCase{"WholeRangeOfEntryTwoWins",
                  {2, 0xAC00, 0},
                  {512, 0, 0xD7A3},
                  0xAC00,
                  1,
                  524288 + 0xAC00 * 32},
        BlockCase{
            "WholeRangeServesUserRequests", {512, 0, 0xD7A3}, {}, 0x0041, 0, 524288 + 0x41 * 32},
        BlockCase{"FirstCodeZeroNeedsTheLastCode", {512, 0, 0xD7A2}, {}, 0x0041, 1, -1},
        BlockCase{"UserEntryTwoWinsOverWholeRange",
                  {512, 0, 0xD7A3},
                  {6, 0xE000, 0},
                  0xE002,
                  0,
                  6144 + 2 * 32},
        BlockCase{"CodeBeforeTheFileIsBlank", {2, 0xAC00, 0}, {}, 0x0041, 1, -2},
        BlockCase{"CodeOutsideTheBlockReadsWhereItPoints",
                  {2, 0xAC00, 0},
                  {},
                  0xAC00 - 3,
                  1,
                  2048 - 3 * 32}),
    [](const auto& info) { return std::string(info.param.name); });

// Only entry two set to {512, 0, 0xD7A3} turns it on; the same range in entry one, or a range
// starting at 0xAC00, does not.
TEST(FullWidth, IsOnWhenEntryTwoCoversEveryCode) {
  EXPECT_TRUE(FullWidthSwitch(Directory({}, {512, 0, 0xD7A3})));
  EXPECT_FALSE(FullWidthSwitch(Directory({512, 0, 0xD7A3}, {})));
  EXPECT_FALSE(FullWidthSwitch(Directory({}, {512, 0xAC00, 0xD7A3})));
}

// ---- failures ---------------------------------------------------------------------------

TEST_F(BitmapGlyphs, WithoutAGlyphFileOnlySyllablesFillTheirCell) {
  // No glyph file is written, so the path names a file that does not exist.
  source.directory = Directory({4, 0xAC00, 0}, {6, 0x8861, 0});
  QImage canvas = Canvas();
  DrawAsciiGlyph(source, canvas, 'A', 2, kGreen, kRed, 0, 0);
  DrawWideGlyph(source, canvas, 0xAC00, 1, 2, kGreen, kRed, 0, 0);
  // Neither ASCII nor wide glyphs touch the target without the file.
  EXPECT_TRUE(ChangedArea(canvas).isNull());
  DrawJohabSyllable(source, canvas, 0x8861, 2, kGreen, kRed, 20, 4);
  // The syllable still paints its whole 16 by 16 cell in the background colour.
  EXPECT_EQ(ChangedArea(canvas), QRect(20, 4, 16, 16));
  EXPECT_EQ(Block(canvas, QRect(20, 4, 16, 16)), MakeBitmap(16, 16, qRgb(0xFF, 0, 0)));
}

TEST_F(BitmapGlyphs, WithoutAJamoBlockASyllableIsAnEmptyCell) {
  WriteGlyphFile(PatternFile(8192));
  // Only entry one, so there is no jamo block for syllables.
  source.directory = Directory({4, 0xAC00, 0});
  QImage canvas = Canvas();
  DrawJohabSyllable(source, canvas, 0x8861, 2, kGreen, kRed, 0, 0);
  EXPECT_EQ(Block(canvas, QRect(0, 0, 16, 16)), MakeBitmap(16, 16, qRgb(0xFF, 0, 0)));
}

// A glyph file shorter than its directory says: glyphs that do not lie wholly inside it are
// blank (the background), and nothing is read past its end.
TEST_F(BitmapGlyphs, GlyphsBeyondTheEndOfAShortFileAreBlank) {
  WriteGlyphFile(PatternFile(2048 + 40));  // glyph 0 of the block whole, glyph 1 cut
  // Both entries point at 2048, so the jamo of 0x8862 lie from 2048 + 101 * 32 on, far past the
  // 2088-byte end.
  source.directory = Directory({2, 0xAC00, 0}, {2, 0x8861, 0});
  QImage canvas = Canvas();
  DrawWideGlyph(source, canvas, 0xAC00, 1, 2, kGreen, kRed, 0, 0);
  DrawWideGlyph(source, canvas, 0xAC01, 1, 2, kGreen, kRed, 16, 0);
  DrawAsciiGlyph(source, canvas, 200, 2, kGreen, kRed, 32, 0);  // 3,200: past the end
  DrawJohabSyllable(source, canvas, 0x8862, 2, kGreen, kRed, 40, 0);
  // Glyph 0 spans bytes 2048 to 2079, wholly inside, and is drawn; glyph 1 runs from 2080 past
  // 2088 and stays blank.
  EXPECT_EQ(Block(canvas, QRect(0, 0, 16, 16)),
            ExpectedCell(GlyphBitmap(file, 2048, 16, kGreen), 16, 16, kRed));
  EXPECT_EQ(Block(canvas, QRect(16, 0, 16, 16)), MakeBitmap(16, 16, qRgb(0xFF, 0, 0)));
  EXPECT_EQ(Block(canvas, QRect(32, 0, 8, 16)), MakeBitmap(8, 16, qRgb(0xFF, 0, 0)));
  EXPECT_EQ(Block(canvas, QRect(40, 0, 16, 16)), MakeBitmap(16, 16, qRgb(0xFF, 0, 0)));
}

TEST_F(BitmapGlyphs, CellsAtTheTargetsEdgeAreCut) {
  WriteGlyphFile(PatternFile(4096));
  QImage canvas = MakeBitmap(10, 10, kMarker);
  // The size 4 cell is 12 by 24 at x -4: columns -4 to 7 keep 8 on the canvas, and rows 2 to 25
  // keep 2 to 9, giving an 8 by 8 area.
  DrawAsciiGlyph(source, canvas, 'A', 4, kGreen, kRed, -4, 2);
  EXPECT_EQ(ChangedArea(canvas), QRect(0, 2, 8, 8));
}

TEST_F(BitmapGlyphs, SizeIndexesWithoutHeightDrawNothing) {
  WriteGlyphFile(PatternFile(4096));
  QImage canvas = Canvas();
  // Negative size indexes have no cell height and draw nothing, also for the wide code 0.
  DrawAsciiGlyph(source, canvas, 'A', -2, kGreen, kRed, 0, 0);
  DrawWideGlyph(source, canvas, 0, 1, -3, kGreen, kRed, 0, 0);
  EXPECT_TRUE(ChangedArea(canvas).isNull());
}

// ---- a new glyph file -------------------------------------------------------------------

// The glyph file is held in memory, yet an upload through the host link shows at the very
// next glyph.
TEST_F(BitmapGlyphs, AnUploadedGlyphFileTakesEffectAtTheNextGlyph) {
  auto form = dir.makeForm();
  // Anything the form sends back over the link is discarded.
  form->LinkWriteHook = [](LinkKind, const QByteArray&) {};
  auto upload = [&](const QByteArray& content) {
    // Each upload splits the content into GlyphBlock's first 16 bytes and the rest, wraps it in a
    // CmdFontImageBlock86 frame, and feeds the frame to the form as one chunk.
    const QByteArray frame = BuildLinkFrame(
        1, CmdFontImageBlock86,
        reinterpret_cast<const uint8_t*>(
            host::GlyphBlock(1, 0, content.left(16), content.mid(16)).constData()),
        static_cast<int>(host::GlyphBlock(1, 0, content.left(16), content.mid(16)).size()), false,
        false);
    form->ReceiveHostData(static_cast<int>(frame.size()),
                          reinterpret_cast<const uint8_t*>(frame.constData()));
  };
  // 1000 bytes cover glyph '0' at bytes 768 to 783.
  const QByteArray first = PatternFile(1000);
  QByteArray second = first;
  // Inverting only glyph '0' makes the two uploads differ exactly where the drawn cell reads.
  for (int i = '0' * 16; i < '0' * 16 + 16; ++i) second[i] = static_cast<char>(~second[i]);

  upload(first);
  QImage a = Canvas();
  DrawAsciiGlyph(source, a, '0', 2, kGreen, 0, 0, 0);
  upload(second);
  QImage b = Canvas();
  DrawAsciiGlyph(source, b, '0', 2, kGreen, 0, 0, 0);
  // a must match first and b second, so the glyph held in memory changes with the upload even
  // though the test never calls ForgetCachedFile.
  EXPECT_EQ(Block(a, QRect(0, 0, 8, 16)),
            ExpectedCell(GlyphBitmap(first, '0' * 16, 8, kGreen), 8, 16, 0));
  EXPECT_EQ(Block(b, QRect(0, 0, 8, 16)),
            ExpectedCell(GlyphBitmap(second, '0' * 16, 8, kGreen), 8, 16, 0));
}

}  // namespace

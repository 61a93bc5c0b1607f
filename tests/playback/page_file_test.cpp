// Page files of every layout, made by the page writer from a coordinate-coded picture, load
// into the page image the display shows; every failure is refused with its log text.
#include "playback/page_file.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <ostream>
#include <string>

#include "coded_pages.h"
#include "peak_memory.h"
#include "tools/page-writer/page_encoder.h"
#include "ui/language.h"

namespace {

using page_writer::PageSpec;

// Builds the screen a page is loaded onto, with modules of 16 x 16 pixels, so the area is the
// module count times 16: for example 8 x 4 modules give 128 x 64 pixels. The cases pass a program
// type of 2 for a two-colour screen and 24 for any other.
PageScreen Screen(int w, int h, int programType) {
  PageScreen s;
  s.ModuleWidth = w;
  s.ModuleHeight = h;
  s.ProgramType = programType;
  s.AreaWidth = w * 16;
  s.AreaHeight = h * 16;
  return s;
}

// One layout case, with what the loader must report for a page file the writer makes from `spec`.
// Heights and pixel counts are in pixels, except `pageHeightScreens`, which counts whole screens.
struct LayoutCase {
  const char* name;
  PageSpec spec;
  int screenW, screenH;
  int pageImageHeight;    // of the loaded page image
  int pageHeightScreens;  // PageHeight in screens
  int pageDataPixels;     // pixels kept in PageData
  int splitDataPixels;    // pixels kept in SplitData (-1: not set)
};

// Bytes of pixel data for a colour mode. Mode 2 packs four pixels into a byte, modes 3 and 8 use
// one byte per pixel, and any other mode uses three. For example, 128 x 64 pixels take 2048 bytes
// in mode 2, 8192 in mode 8 and 24576 in mode 24.
int BytesFor(int mode, int pixels) {
  return mode == 2 ? pixels / 4 : (mode == 3 || mode == 8) ? pixels : 3 * pixels;
}

// Google Test calls this to print a case in failure messages, so only its name appears instead of
// the raw bytes of the spec.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class PageFileLayouts : public ::testing::TestWithParam<LayoutCase> {};

// The writer encodes a coded picture of exactly the size the spec needs, and the loader reads it
// back. A mismatch in any header field, buffer size or pixel points to either the encoder or the
// loader.
TEST_P(PageFileLayouts, FirstScreenIsTheTopLeftOfThePicture) {
  const LayoutCase& c = GetParam();
  const QImage source = CodedPicture(page_writer::SourceSize(c.spec));
  QString error;
  const QByteArray file = page_writer::MakePageFile(source, c.spec, &error);
  ASSERT_FALSE(file.isEmpty()) << error.toStdString();

  const int mode = c.spec.ColorMode;
  // The screen's program type follows the page's colour mode, so the colour-type check never
  // refuses a layout case.
  const PageFileContent r = LoadPageFile(file, Screen(c.screenW, c.screenH, mode == 2 ? 2 : 24));
  ASSERT_EQ(r.Status, PageFileStatus::Loaded);
  EXPECT_EQ(r.PageLayout, c.spec.Layout);
  EXPECT_EQ(r.SplitModules, c.spec.Split);
  // PageHeight is in pixels. For "ThreePagesStacked8" it is 3 screens x 4 modules x 16 = 192.
  EXPECT_EQ(r.PageHeight, c.pageHeightScreens * c.screenH * 16);
  ASSERT_EQ(r.Page.width(), c.screenW * 16);
  ASSERT_EQ(r.Page.height(), c.pageImageHeight);
  EXPECT_EQ(r.PageData.size(), static_cast<size_t>(BytesFor(mode, c.pageDataPixels)));
  EXPECT_EQ(r.HasSplitData, c.splitDataPixels >= 0);
  if (c.splitDataPixels >= 0) {
    EXPECT_EQ(r.SplitData.size(), static_cast<size_t>(BytesFor(mode, c.splitDataPixels)));
  }
  // LedBuffer keeps every byte after the file's headers, so its size is always the file size less
  // kPageFileHeaderBytes.
  EXPECT_EQ(r.LedBuffer.size(), static_cast<size_t>(file.size() - kPageFileHeaderBytes));

  // Inside the page every pixel is the picture's through the pixel format; outside it black.
  const int pageW = c.spec.WidthModules * 16;
  // A stacked page fills the whole image height. A single page covers only its own module rows:
  // "SmallPageBlackMargins" puts a 96 x 48 page on a 128 x 64 image.
  const int pageH = c.spec.Pages > 1 ? c.pageImageHeight : c.spec.HeightModules * 16;
  int wrong = 0;
  for (int y = 0; y < r.Page.height(); ++y)
    for (int x = 0; x < r.Page.width(); ++x) {
      // Pixels outside the page must be 0 (black). Pixels inside it must be the source pixel as
      // that colour mode reduces it.
      const QRgb want = (x < pageW && y < pageH) ? Through(mode, source.pixel(x, y)) : 0;
      // Every wrong pixel is counted, but only the first three are reported, so one broken layout
      // does not flood the output.
      if (At(r.Page, x, y) != want && ++wrong <= 3)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << At(r.Page, x, y)
                      << ", want " << want;
    }
  EXPECT_EQ(wrong, 0);
}

// The spec arguments run as layout, colour mode, width and height in modules, pages, segments and
// split; the writer tool test maps them one-to-one onto its options. In "SecondSegmentWaits3",
// PageData holds both 128 x 64 segments while the image shows one. In "BottomBand4", PageData
// holds 2 x 160 x 16 pixels and SplitData holds 160 x 48.
INSTANTIATE_TEST_SUITE_P(
    EveryLayout, PageFileLayouts,
    ::testing::Values(
        LayoutCase{"Whole24", Spec(0, 24, 8, 4, 1, 1, 0), 8, 4, 64, 1, 128 * 64, -1},
        LayoutCase{"PagesZeroIsOne", Spec(0, 24, 8, 4, 0, 1, 0), 8, 4, 64, 1, 128 * 64, -1},
        LayoutCase{"ThreePagesStacked8", Spec(0, 8, 8, 4, 3, 1, 0), 8, 4, 192, 3, 128 * 192, -1},
        LayoutCase{"SecondSegmentWaits3", Spec(0, 3, 8, 4, 1, 2, 0), 8, 4, 64, 1, 128 * 128, -1},
        LayoutCase{"TwoColour", Spec(0, 2, 8, 4, 1, 1, 0), 8, 4, 64, 1, 128 * 64, -1},
        LayoutCase{"SmallPageBlackMargins", Spec(0, 24, 6, 3, 1, 1, 0), 8, 4, 64, 1, 96 * 48, -1},
        LayoutCase{"OtherLayoutLikeWhole", Spec(3, 24, 8, 4, 1, 1, 0), 8, 4, 64, 1, 128 * 64, -1},
        LayoutCase{"OtherLayout200", Spec(200, 8, 8, 4, 1, 2, 0), 8, 4, 64, 1, 128 * 128, -1},
        // Left area 8 modules at x 0, first third of the 2-module band at x 128.
        LayoutCase{"RightBand1", Spec(1, 24, 10, 4, 1, 3, 2), 10, 4, 64, 1, 128 * 64, 3 * 32 * 64},
        LayoutCase{"RightBand2", Spec(2, 8, 10, 4, 1, 3, 2), 10, 4, 64, 1, 128 * 64, 3 * 32 * 64},
        LayoutCase{"RightBandTwoColour", Spec(1, 2, 10, 4, 1, 2, 3), 10, 4, 64, 1, 112 * 64,
                   2 * 48 * 64},
        // Upper 3 module rows at y 0, first band segment (1 module row) at y 48.
        LayoutCase{"BottomBand4", Spec(4, 24, 10, 4, 1, 2, 1), 10, 4, 64, 1, 2 * 160 * 16,
                   160 * 48},
        LayoutCase{"BottomBand5", Spec(5, 3, 10, 4, 1, 3, 2), 10, 4, 64, 1, 3 * 160 * 32, 160 * 32},
        LayoutCase{"BottomBandOnBiggerScreen", Spec(4, 24, 6, 3, 1, 2, 1), 8, 4, 64, 1, 2 * 96 * 16,
                   96 * 32}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A well-formed 8 x 4 full-colour page to break in the failure cases.
QByteArray GoodFile(int mode = 24, int layout = 0) {
  // Layout 0 uses no split. Every other layout splits at 2 modules, which "BandNoSegments" and the
  // part-2 failure cases rely on.
  PageSpec s = Spec(layout, mode, 8, 4, 1, 1, layout == 0 ? 0 : 2);
  // No error pointer is passed; a failure would show as an empty file, and the failure cases break
  // this file on purpose.
  return page_writer::MakePageFile(CodedPicture(page_writer::SourceSize(s)), s);
}

template <typename T>
void Poke(QByteArray& file, int offset, T value) {
  std::memcpy(file.data() + offset, &value, sizeof value);
}

struct FailureCase {
  const char* name;
  QByteArray file;
  int programType;
  PageFileStatus status;
  const char* text;
};

// Takes the file by value, so each failure case edits its own copy of a good file. A size of 1
// writes one byte and any other size writes a 32-bit field. Nesting two calls changes two fields.
QByteArray Edited(QByteArray file, int offset, int32_t value, int size) {
  if (size == 1)
    Poke<uint8_t>(file, offset, static_cast<uint8_t>(value));
  else
    Poke<int32_t>(file, offset, value);
  return file;
}

// Prints the file's size and the colour type, which tell failure cases built from the same good
// file apart.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name << " (" << c.file.size() << " bytes, colour type " << c.programType << ")";
}

class PageFileFailures : public ::testing::TestWithParam<FailureCase> {};

// Every refusal must still give a page the size of the 8 x 4 screen (128 x 64) with every pixel
// black, and the loader's default text for its status.
TEST_P(PageFileFailures, RefusedWithItsTextAndABlackScreenPage) {
  const FailureCase& c = GetParam();
  const PageFileContent r = LoadPageFile(c.file, Screen(8, 4, c.programType));
  EXPECT_EQ(r.Status, c.status);
  EXPECT_STREQ(PageFileMessageDefault(r.Status), c.text);
  ASSERT_EQ(r.Page.size(), QSize(128, 64));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(At(r.Page, x, y), 0u) << x << "," << y;
}

// Offsets within the page header that the cases edit: +10 segments, +11 pages, +13 width and +14
// height in modules, +15 colour mode, and +96 a 32-bit image length. File offset 24, outside this
// header, holds a 32-bit offset of the second part.
constexpr int kPageHdr = 32;  // offset of the page header in the file
constexpr const char* kUnreadable = "Can't read file.";
constexpr const char* kLarger = "The page is larger than the screen.";

// "HeadersCut" keeps 287 bytes, one short of the 288 bytes of headers. "ImageLengthBelowHeader"
// sets the image length to 31, less than the 32 bytes of image header that the 64 MiB test adds to
// its claim. The part-2 cases point that offset into the headers, past the end, or below zero.
INSTANTIATE_TEST_SUITE_P(
    EveryFailure, PageFileFailures,
    ::testing::Values(
        FailureCase{"Empty", QByteArray(), 24, PageFileStatus::Unreadable, kUnreadable},
        FailureCase{"HeadersCut", GoodFile().left(287), 24, PageFileStatus::Unreadable,
                    kUnreadable},
        FailureCase{"OneModuleTooWide", Edited(GoodFile(), kPageHdr + 13, 9, 1), 24,
                    PageFileStatus::LargerThanScreen, kLarger},
        FailureCase{"OneModuleTooTall", Edited(GoodFile(), kPageHdr + 14, 5, 1), 24,
                    PageFileStatus::LargerThanScreen, kLarger},
        FailureCase{"ThreeColourOnFullColour", GoodFile(2), 24, PageFileStatus::ThreeColorPage,
                    "Image files only for 3Color LED sign are included,"},
        FailureCase{"FullColourOnThreeColour", GoodFile(24), 2, PageFileStatus::FullColorPage,
                    "Image files only for FullColor LED sign are included,"},
        FailureCase{"EightBitOnThreeColour", GoodFile(8), 2, PageFileStatus::FullColorPage,
                    "Image files only for FullColor LED sign are included,"},
        FailureCase{"NoModuleRows", Edited(GoodFile(), kPageHdr + 14, 0, 1), 24,
                    PageFileStatus::Unreadable, kUnreadable},
        FailureCase{"NoModuleRowsStacked",
                    Edited(Edited(GoodFile(), kPageHdr + 14, 0, 1), kPageHdr + 11, 3, 1), 24,
                    PageFileStatus::Unreadable, kUnreadable},
        FailureCase{"NoSegments", Edited(GoodFile(), kPageHdr + 10, 0, 1), 24,
                    PageFileStatus::Unreadable, kUnreadable},
        FailureCase{"BandNoSegments", Edited(GoodFile(24, 1), kPageHdr + 10, 0, 1), 24,
                    PageFileStatus::Unreadable, kUnreadable},
        FailureCase{"ImageLengthBelowHeader", Edited(GoodFile(), kPageHdr + 96, 31, 4), 24,
                    PageFileStatus::Unreadable, kUnreadable},
        FailureCase{"ImageLengthHuge", Edited(GoodFile(), kPageHdr + 96, 0x7FFFFFFF, 4), 24,
                    PageFileStatus::Unreadable, kUnreadable},
        FailureCase{"Part2InsideHeaders", Edited(GoodFile(24, 1), 24, 100, 4), 24,
                    PageFileStatus::Unreadable, kUnreadable},
        FailureCase{"Part2PastTheEnd", Edited(GoodFile(24, 4), 24, 1 << 20, 4), 24,
                    PageFileStatus::Unreadable, kUnreadable},
        FailureCase{"Part2NegativeOtherLayout", Edited(GoodFile(24, 3), 24, -5, 4), 24,
                    PageFileStatus::Unreadable, kUnreadable}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A page larger than the screen is said with both sizes, not as a file that cannot be read.
TEST(PageFile, APageLargerThanTheScreenIsSaidWithBothSizes) {
  // Widening to 10 and raising to 6 modules on an 8 x 4 screen must give a LargerThanScreen
  // refusal, not Unreadable. Its log text gives both sizes in modules and pixels.
  const PageScreen screen = Screen(8, 4, 24);
  const PageFileContent r =
      LoadPageFile(Edited(Edited(GoodFile(), kPageHdr + 13, 10, 1), kPageHdr + 14, 6, 1), screen);
  ASSERT_EQ(r.Status, PageFileStatus::LargerThanScreen);
  EXPECT_EQ(PageFileLogText("big.dat", r, screen, FLanguage()),
            "big.dat: the page is 10 x 6 modules (160 x 96 pixels), larger than the screen's "
            "8 x 4 (128 x 64): not shown");
}

// The page header's colour byte is set to 24 on a two-colour file, yet the load succeeds on a
// two-colour screen and reports mode 2, so the image header's mode is the one that counts.
TEST(PageFile, ImageHeaderColourModeDecides) {
  // Page header says full colour, image header two-colour, on a two-colour screen: loads.
  QByteArray file = Edited(GoodFile(2), kPageHdr + 15, 24, 1);
  const PageFileContent r = LoadPageFile(file, Screen(8, 4, 2));
  ASSERT_EQ(r.Status, PageFileStatus::Loaded);
  EXPECT_EQ(r.PageHeader.ColorMode, 2);
}

// A file cut inside the pixel data still loads, with rows past the data left black.
TEST(PageFile, ShortFileLoadsWithTheMissingPixelsBlack) {
  PageSpec s = Spec(0, 24, 8, 4, 1, 1, 0);
  const QImage source = CodedPicture(page_writer::SourceSize(s));
  const QByteArray whole = page_writer::MakePageFile(source, s);
  // Keep the headers and the first 10 rows (128 pixels x 3 bytes each).
  const PageFileContent r = LoadPageFile(whole.left(288 + 10 * 128 * 3), Screen(8, 4, 24));
  ASSERT_EQ(r.Status, PageFileStatus::Loaded);
  EXPECT_EQ(r.LedBuffer.size(), static_cast<size_t>(10 * 128 * 3));  // what the file holds
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      ASSERT_EQ(At(r.Page, x, y), y < 10 ? Through(24, source.pixel(x, y)) : 0u) << x << "," << y;
}

// 352 bytes claiming 255 pages of 64 x 32 modules: the page image holds the one page the
// file has data for (its first pixels and black after them), the page height is still the
// 255 pages claimed, and the load's peak memory is a few screens, not the claimed strip's
// half gigabyte.
TEST(PageFile, AFileClaimingManyPagesHoldsOnlyThePagesItCarries) {
  // 64 x 32 modules is a 1024 x 512 screen. Keeping 352 bytes leaves the 288 bytes of headers and
  // 64 bytes of pixels, and the pages byte then claims 255 pages.
  const PageSpec s = Spec(0, 24, 64, 32, 1, 1, 0);
  const QImage source = CodedPicture(page_writer::SourceSize(s));
  QByteArray file = page_writer::MakePageFile(source, s).left(352);
  Poke<uint8_t>(file, kPageHdr + 11, 255);
  PageFileContent r;
  const long peakKiB =
      peak_memory::PeakGrowthKiB([&] { r = LoadPageFile(file, Screen(64, 32, 24)); });
  ASSERT_EQ(r.Status, PageFileStatus::Loaded);
  EXPECT_EQ(r.PageHeight, 255 * 512);
  EXPECT_EQ(r.Page.size(), QSize(1024, 512));
  EXPECT_LE(r.Page.sizeInBytes(), 1024 * 512 * 4);
  // A negative growth means the process cannot reset its resident peak, so the memory bound cannot
  // be checked.
  ASSERT_GE(peakKiB, 0) << "the resident peak cannot be reset here";
  EXPECT_LT(peakKiB, 32 * 1024);
  int wrong = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1024; ++x) {
      // 64 bytes of data: 21 whole pixels, and the red byte of the 22nd.
      QRgb want = y == 0 && x < 21 ? Through(24, source.pixel(x, y)) : 0u;
      // The 64th byte starts pixel 21, so only that pixel's red channel carries data.
      if (y == 0 && x == 21) want = Through(24, source.pixel(x, y)) & 0xFF0000;
      if (At(r.Page, x, y) != want) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

// 352 bytes whose header claims the most pixel data a page file may hold (64 MiB): the buffers
// hold the 64 bytes the file carries, and the load's peak memory is a screen's, not the claim's.
TEST(PageFile, AFileClaiming64MiBCostsOnlyWhatItHolds) {
  // The image length claims kMaxPageDataBytes plus the 32-byte image header. The file still
  // carries only 64 bytes of pixels.
  const PageSpec s = Spec(0, 24, 64, 32, 1, 1, 0);
  const QImage source = CodedPicture(page_writer::SourceSize(s));
  QByteArray file = page_writer::MakePageFile(source, s).left(352);
  Poke<int32_t>(file, kPageHdr + 96, static_cast<int32_t>(kMaxPageDataBytes + 32));
  PageFileContent r;
  const long peakKiB =
      peak_memory::PeakGrowthKiB([&] { r = LoadPageFile(file, Screen(64, 32, 24)); });
  ASSERT_EQ(r.Status, PageFileStatus::Loaded);
  EXPECT_EQ(r.PageData.size(), 64u);
  EXPECT_EQ(r.LedBuffer.size(), 64u);
  ASSERT_GE(peakKiB, 0) << "the resident peak cannot be reset here";
  EXPECT_LT(peakKiB, 16 * 1024);
  EXPECT_EQ(At(r.Page, 0, 0), Through(24, source.pixel(0, 0)));
  EXPECT_EQ(At(r.Page, 0, 1), 0u);
}

// One page image may take kMaxPageImageBytes: at zoom 4 a page of 16 x 8 modules is 2 MiB,
// so 32 stacked pages fit and 33 are refused as unreadable, with a screen-sized black page.
TEST(PageFile, APageImageAboveItsLimitIsRefused) {
  // At zoom 4, a page of 16 x 8 modules becomes 1024 x 512 pixels, or 2 MiB at 4 bytes a pixel.
  // Then 32 pages take 64 MiB and fit, and 33 do not.
  struct Case {
    const char* name;
    int pages;
    PageFileStatus status;
    int imageHeight;
  };
  const Case cases[] = {{"32 pages fit", 32, PageFileStatus::Loaded, 32 * 512},
                        {"33 pages are refused", 33, PageFileStatus::Unreadable, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageSpec s = Spec(0, 8, 16, 8, c.pages, 1, 0);
    const QByteArray file = page_writer::MakePageFile(CodedPicture(page_writer::SourceSize(s)), s);
    PageScreen screen = Screen(16, 8, 24);
    // The zoom alone does not scale the area, so width and height are scaled by hand to match it.
    screen.Zoom = 4;
    screen.AreaWidth *= 4;
    screen.AreaHeight *= 4;
    const PageFileContent r = LoadPageFile(file, screen);
    EXPECT_EQ(r.Status, c.status);
    EXPECT_EQ(r.Page.size(), QSize(1024, c.imageHeight));
    EXPECT_LE(r.Page.sizeInBytes(), kMaxPageImageBytes);
  }
}

// With an area of 0 x 0, a good file still loads, and the page image and page height are both 0.
TEST(PageFile, ZeroSizedScreenLoadsNothingVisible) {
  PageScreen screen = Screen(8, 4, 24);
  screen.AreaWidth = screen.AreaHeight = 0;  // a middle-text page without a middle-text size
  const PageFileContent r = LoadPageFile(GoodFile(), screen);
  EXPECT_EQ(r.Status, PageFileStatus::Loaded);
  EXPECT_EQ(r.Page.width(), 0);
  EXPECT_EQ(r.PageHeight, 0);
}

// The command writes what the encoder makes, and refuses a picture of the wrong size.
TEST(PageWriterTool, WritesTheEncodersFileAndRefusesAWrongPicture) {
  QTemporaryDir dir;
  const PageSpec s = Spec(4, 8, 10, 4, 1, 2, 1);
  const QImage source = CodedPicture(page_writer::SourceSize(s));
  ASSERT_TRUE(source.save(dir.filePath("in.png")));
  // ZEBL_BINARY_DIR is a build-time define that locates the page-writer program built alongside
  // the tests.
  const QString tool = QStringLiteral(ZEBL_BINARY_DIR "/page-writer");
  // Each option mirrors one argument of the spec, so the program's output must equal, byte for
  // byte, what MakePageFile makes in the process.
  EXPECT_EQ(QProcess::execute(tool, {"--layout", "4", "--mode", "8", "--width", "10", "--height",
                                     "4", "--segments", "2", "--split", "1", dir.filePath("in.png"),
                                     dir.filePath("out.dat")}),
            0);
  QFile out(dir.filePath("out.dat"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), page_writer::MakePageFile(source, s));

  // This picture is sized for 10 modules but the options ask for 8, so the program exits with 3
  // and must leave no file behind.
  EXPECT_EQ(QProcess::execute(tool, {"--layout", "4", "--width", "8", "--height", "4", "--split",
                                     "1", dir.filePath("in.png"), dir.filePath("bad.dat")}),
            3);
  EXPECT_FALSE(QFile::exists(dir.filePath("bad.dat")));
}

// Each exit status of the command means what its help says, with a line that names the cause.
struct PageWriterCase {
  const char* name;
  QSize picture;  // written as in.png; empty: a file that is no picture
  QStringList options;
  const char* out;  // the page file, in the temporary folder
  int status;
  const char* says;  // the start of its line on standard error ("": it says nothing)
};

void PrintTo(const PageWriterCase& c, std::ostream* os) {
  *os << c.name;
}

class PageWriterStatus : public ::testing::TestWithParam<PageWriterCase> {};

// Writes the picture, or a text file posing as one when the size is empty. It then runs the
// program with the options followed by the input and output paths.
TEST_P(PageWriterStatus, MeansWhatTheHelpSays) {
  const PageWriterCase& c = GetParam();
  QTemporaryDir dir;
  if (c.picture.isEmpty()) {
    QFile text(dir.filePath("in.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
  } else {
    ASSERT_TRUE(CodedPicture(c.picture).save(dir.filePath("in.png")));
  }
  QProcess p;
  p.start(QStringLiteral(ZEBL_BINARY_DIR "/page-writer"),
          c.options + QStringList{dir.filePath("in.png"), dir.filePath(c.out)});
  // Waits up to 60 seconds; a program that hangs fails the case instead of blocking the suite.
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString said = QString::fromLocal8Bit(p.readAllStandardError());
  EXPECT_EQ(p.exitCode(), c.status) << said.toStdString();
  // An empty `says` requires nothing at all on standard error, not merely some line.
  if (*c.says == '\0')
    EXPECT_TRUE(said.isEmpty()) << said.toStdString();
  else
    EXPECT_TRUE(said.startsWith(c.says)) << said.toStdString();
  // The page file exists exactly when the status is 0. Every failure, a bad split or size
  // included, must write nothing.
  EXPECT_EQ(QFile::exists(dir.filePath(c.out)), c.status == 0);
}

// Status 1 covers an unreadable picture or an output that cannot be written, 2 a bad option value,
// and 3 a picture that does not match the page. A 100 x 50 picture is not whole 16-pixel modules,
// and 160 x 96 exceeds a page of 6 x 3 modules.
INSTANTIATE_TEST_SUITE_P(
    Statuses, PageWriterStatus,
    ::testing::Values(
        PageWriterCase{"Written", {96, 48}, {}, "page.dat", 0, ""},
        PageWriterCase{
            "PictureUnreadable", {}, {}, "page.dat", 1, "page-writer: cannot read picture "},
        PageWriterCase{"FileUnwritable",
                       {96, 48},
                       {},
                       "no/such/folder/page.dat",
                       1,
                       "page-writer: cannot write "},
        PageWriterCase{"SplitPastThePage",
                       {128, 64},
                       {"--layout", "4", "--width", "8", "--height", "4", "--split", "9"},
                       "page.dat",
                       2,
                       "page-writer: split must be"},
        PageWriterCase{
            "PictureOfPartModules", {100, 50}, {}, "page.dat", 3, "page-writer: picture "},
        PageWriterCase{"PictureLargerThanThePage",
                       {160, 96},
                       {"--width", "6", "--height", "3"},
                       "page.dat",
                       3,
                       "page-writer: picture "}),
    [](const ::testing::TestParamInfo<PageWriterCase>& info) {
      // Google Test names each case after its `name`, so a failure names the status case.
      return std::string(info.param.name);
    });

// The refusal names both sizes.
TEST(PageWriterTool, APictureThatDoesNotFitIsNamedWithBothSizes) {
  QTemporaryDir dir;
  ASSERT_TRUE(CodedPicture({160, 96}).save(dir.filePath("big.png")));
  QProcess p;
  p.start(QStringLiteral(ZEBL_BINARY_DIR "/page-writer"),
          {"--width", "6", "--height", "3", dir.filePath("big.png"), dir.filePath("big.dat")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 3);
  // The line gives the picture's pixels, the page's modules and layout, and the 96 x 48 pixels
  // that page takes.
  EXPECT_TRUE(
      QString::fromLocal8Bit(p.readAllStandardError())
          .contains("is 160 x 96 pixels; a page of 6 x 3 modules (layout 0) takes 96 x 48"));
}

}  // namespace

namespace {

// One lookup of a content name in the image folder. `onDisk` is the only file in that folder, and
// `log` is the text a failing status must give.
struct NameCase {
  const char* name;
  const char* content;
  const char* onDisk;  // file written into the image folder
  PageFileStatus status;
  const char* log;  // expected log text of a failure
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name << " (\"" << c.content << "\" beside \"" << c.onDisk << "\")";
}

class PageFileLookup : public ::testing::TestWithParam<NameCase> {};

// The content's extension is replaced with .dat ("a.b.rtf" becomes a.b.dat) and found whatever the
// letter case. A name that climbs out of the folder is reported as Missing.
TEST_P(PageFileLookup, FindsThePageFileOfTheContentName) {
  const NameCase& c = GetParam();
  QTemporaryDir dir;
  QDir().mkpath(dir.filePath("Image"));
  QFile f(dir.filePath(QString("Image/") + c.onDisk));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A file whose name ends in cut.dat keeps only its first 100 bytes, less than the headers, so it
  // is Unreadable rather than Missing.
  f.write(QString(c.onDisk).endsWith("cut.dat") ? GoodFile().left(100) : GoodFile());
  f.close();
  // A page beside the image folder, which a crafted content name must not reach.
  QFile outside(dir.filePath("secret.dat"));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.write(GoodFile());
  outside.close();

  const AnsiString folder = QStringToCp949(dir.filePath("Image"));
  const PageFileContent r = ReadPageFile(folder, c.content, Screen(8, 4, 24));
  EXPECT_EQ(r.Status, c.status);
  if (c.status != PageFileStatus::Loaded) {
    // The log names the .dat file that was looked for, with the status text, for example "news.dat
    // No file found.".
    EXPECT_EQ(PageFileLogText(c.content, r.Status, FLanguage()), c.log);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, PageFileLookup,
    ::testing::Values(NameCase{"TextExtension", "news.txt", "news.dat", PageFileStatus::Loaded, ""},
                      NameCase{"NoExtension", "news", "news.dat", PageFileStatus::Loaded, ""},
                      NameCase{"DotsInTheName", "a.b.rtf", "a.b.dat", PageFileStatus::Loaded, ""},
                      NameCase{"OtherLetterCase", "NEWS.TXT", "news.dat", PageFileStatus::Loaded,
                               ""},
                      NameCase{"Missing", "news.txt", "other.dat", PageFileStatus::Missing,
                               "news.dat No file found."},
                      NameCase{"Cut", "cut.txt", "cut.dat", PageFileStatus::Unreadable,
                               "cut.dat Can't read file."},
                      NameCase{"ParentFolderSlash", "../secret.txt", "news.dat",
                               PageFileStatus::Missing, "../secret.dat No file found."},
                      NameCase{"ParentFolderBackslash", "..\\secret", "news.dat",
                               PageFileStatus::Missing, "..\\secret.dat No file found."}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(PageFile, LogTextComesFromTheLanguageTable) {
  FLanguage language;
  // Sets the text under "Message"/"Message06". The expected line shows the Missing status takes
  // its text from that entry, in place of the default "No file found.".
  language.SetText("Message", "Message06", QString::fromUtf8("파일이 없습니다."));
  // The log text comes back in the display's code page, so it is converted before being compared
  // with the Korean text.
  EXPECT_EQ(Cp949ToQString(PageFileLogText("news.txt", PageFileStatus::Missing, language)),
            QString::fromUtf8("news.dat 파일이 없습니다."));
}

}  // namespace

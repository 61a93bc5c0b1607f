#pragma once
// The page file: a text page rendered by the host and uploaded into Data/Image as
// "<content name>.dat".  Layout (little-endian):
//   0     32 bytes  _STImageHeader
//   32   256 bytes  _STPageHeader
//   288             module pixel data of the first part (up to Part2Offset, or to the end
//                   of the file for layout 0)
//   Part2Offset     32-byte header of the second part (not read), then its pixel data
// Everything here is free of window state so it can be checked without a renderer; the
// text-page loader of the renderer feeds it the file's bytes and takes the page image,
// the kept pixel data and the module buffer from the result.
#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/cp949.h"

class FLanguage;

#pragma pack(push, 1)
// Also the head of a module image.
struct _STImageHeader {
  uint8_t Reserved0[4];
  uint16_t Width;     // pixels; read by the picture loader only
  uint16_t Height;    // pixels; read by the picture loader only
  uint8_t ColorMode;  // pixel format of all data of the file
  uint8_t Reserved9[15];
  int32_t Part2Offset;  // file offset of the second part's header (every layout but 0)
  uint8_t Reserved28[4];
};

struct _STPageHeader {
  uint8_t Reserved0[9];
  uint8_t Layout;         // 0 whole page; 1, 2 band at the right; 4, 5 band at the bottom
  uint8_t Segments;       // equal segments of the paged data (the band, or an unstacked page)
  uint8_t Pages;          // screen pages stacked one below the other; 0 reads as 1
  uint8_t Split;          // band size in modules (width for 1, 2; height for 4, 5)
  uint8_t WidthModules;   // page width in 16-pixel modules
  uint8_t HeightModules;  // height of one page in modules
  uint8_t ColorMode;      // overruled by the image header's
  uint8_t Reserved16[80];
  int32_t ImageLength;  // file length - 256: the image header plus all pixel data
  uint8_t Reserved100[156];
};
#pragma pack(pop)

static_assert(sizeof(_STImageHeader) == 32);
static_assert(sizeof(_STPageHeader) == 256);
static_assert(offsetof(_STImageHeader, ColorMode) == 8);
static_assert(offsetof(_STImageHeader, Part2Offset) == 24);
static_assert(offsetof(_STPageHeader, Layout) == 9);
static_assert(offsetof(_STPageHeader, ColorMode) == 15);
static_assert(offsetof(_STPageHeader, ImageLength) == 96);

constexpr int kPageFileHeaderBytes = 288;  // both headers
constexpr int kPart2HeaderBytes = 32;      // header in front of the second part's data

// Outcome of reading a page file; each failure names the language text of its log line.
enum class PageFileStatus {
  Loaded,
  Missing,           // Message06: no page file of that name
  Unreadable,        // Message31: headers unreadable, bad sizes
  LargerThanScreen,  // (no language text) a page of more module columns or rows than the screen
  ThreeColorPage,    // Message88: a two-colour page on a full-colour screen
  FullColorPage,     // Message87: a full-colour page on a two-colour screen
};

// Key of section "Message" and English default of the log line for a failure.
const char* PageFileMessageKey(PageFileStatus status);
const char* PageFileMessageDefault(PageFileStatus status);

// What the page is drawn for: the screen in modules, its colour type and the renderer's
// screen (PaintBox) in pixels, zoom included.
struct PageScreen {
  int ModuleWidth = 0;
  int ModuleHeight = 0;
  int ProgramType = 0;
  int AreaWidth = 0;
  int AreaHeight = 0;
  int Zoom = 1;
};

// The loaded page: what the loader keeps in the renderer and the main window.
struct PageFileContent {
  PageFileStatus Status = PageFileStatus::Unreadable;
  _STImageHeader ImageHeader{};  // as read
  _STPageHeader PageHeader{};    // ColorMode made the image header's, Pages 0 made 1
  int PageLayout = 0;
  int SplitModules = 0;
  int PageHeight = 0;  // AreaHeight x Pages
  // Layout 0 and others: the whole data; 1, 2: the left area; 4, 5: the band.
  std::vector<uint8_t> PageData;
  // 1, 2: the band; 4, 5: the upper area; other layouts leave it unset.
  std::vector<uint8_t> SplitData;
  bool HasSplitData = false;
  // The module buffer as the load leaves it: ImageLength - 32 bytes holding the part drawn last.
  std::vector<uint8_t> LedBuffer;
  // The page image (Format_RGB32): black where nothing was drawn.  Kept on failure too
  // (black, screen-sized), as the renderer keeps its page window.
  QImage Page;
};

// Largest pixel data a page file may declare.  A page of a few screens needs a few hundred
// KiB; the cap only keeps a hostile header from asking for gigabytes.
constexpr int64_t kMaxPageDataBytes = 64 * 1024 * 1024;

// Largest page image the loader makes (Format_RGB32, 4 bytes a pixel): 32 screens of 1024 x
// 512.  A file whose pages would draw a bigger one is refused as unreadable.
constexpr int64_t kMaxPageImageBytes = 64 * 1024 * 1024;

// Reads a page file held in memory and draws its first screen.  A file shorter than its
// headers declare is not an error: the bytes it lacks read as zero.  Stacked pages are drawn
// only as far as the file holds their data: the pages it lacks stay out of the page image,
// and the page height (still the pages declared) runs on into black below it.
PageFileContent LoadPageFile(const QByteArray& file, const PageScreen& screen);

// The page file's name: the content name with its extension changed to ".dat" (appended
// when it has none).
AnsiString PageFileName(const AnsiString& contentName);

// Finds and reads the page file of `contentName` in `imageFolder` (the full path of the
// Data/Image folder).  The name is looked up as written, then in another letter case inside
// the same folder, as a Windows host expects.  A content name that is not a bare file name
// (a separator, a drive colon, "." or "..") can name no uploaded file and counts as missing.
PageFileContent ReadPageFile(const AnsiString& imageFolder, const AnsiString& contentName,
                             const PageScreen& screen);

// The red log line of a failed load: the page file's name, a blank and the language text
// (section "Message"), or its English default when the language table has none.
AnsiString PageFileLogText(const AnsiString& contentName, PageFileStatus status,
                           const FLanguage& language);
// The same for a load of `page` on `screen`: a page larger than the screen is named with
// both sizes ("big.dat: the page is 10 x 6 modules (160 x 96 pixels), larger than the
// screen's 6 x 3 (96 x 48): not shown"), which no language text says.
AnsiString PageFileLogText(const AnsiString& contentName, const PageFileContent& page,
                           const PageScreen& screen, const FLanguage& language);

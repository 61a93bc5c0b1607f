#include "playback/page_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/fspath.h"
#include "playback/module_draw.h"
#include "playback/pixel_formats.h"
#include "ui/language.h"

namespace {

QImage BlackImage(int width, int height) {
  QImage image(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
  image.fill(qRgb(0, 0, 0));
  return image;
}

// The image cut or widened to width x height; new area black.
QImage Resized(const QImage& image, int width, int height) {
  QImage out = BlackImage(width, height);
  const int w = std::min(image.width(), out.width());
  const int h = std::min(image.height(), out.height());
  for (int y = 0; y < h; ++y)
    std::memcpy(out.scanLine(y), image.constScanLine(y), static_cast<size_t>(w) * 4);
  return out;
}

void FillBlack(QImage& image, int x, int y, int w, int h) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + w, image.width()), y1 = std::min(y + h, image.height());
  for (int yy = y0; yy < y1; ++yy) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(yy));
    std::fill(line + x0, line + std::max(x0, x1), qRgb(0, 0, 0));
  }
}

// The bytes `pixels` module pixels take in the file's pixel format.
int64_t PixelBytes(int mode, int64_t pixels) {
  if (mode == kColorModeTwoColour) return (pixels + 3) / 4;
  return IsEightBitMode(mode) ? pixels : 3 * pixels;
}

// DrawModuleData (kind 0) from the module buffer: rows x cols modules at pixel (x, y) of the
// unzoomed page, each pixel a zoom x zoom block.  The buffer holds only what the file carries;
// the modules past it are drawn from zero bytes, as a file's missing bytes read, so such a
// region looks the same as if the buffer had the size the header claims.  The zeros cost
// what the drawn area does, which the screen bounds, never what the header claims.
void DrawModules(QImage& image, const std::vector<uint8_t>& buffer, int mode, int rows, int cols,
                 int x, int y, int zoom) {
  if (rows <= 0 || cols <= 0) return;
  const int64_t need = PixelBytes(mode, int64_t{rows} * cols * 256);
  if (static_cast<int64_t>(buffer.size()) >= need) {
    DrawModuleFromData(image, buffer.data(), buffer.size(), x, zoom, mode, 0, rows, cols, y);
    return;
  }
  std::vector<uint8_t> padded(static_cast<size_t>(need), 0);
  std::copy(buffer.begin(), buffer.end(), padded.begin());
  DrawModuleFromData(image, padded.data(), padded.size(), x, zoom, mode, 0, rows, cols, y);
}

// Up to n bytes of the file from `offset`: only those the file holds, so a size the header
// claims costs nothing past the file's end.
std::vector<uint8_t> ReadPart(const QByteArray& file, int64_t offset, int64_t n) {
  const int64_t have = std::clamp<int64_t>(file.size() - offset, 0, std::max<int64_t>(n, 0));
  if (offset < 0 || have == 0) return {};
  const auto* from = reinterpret_cast<const uint8_t*>(file.constData()) + offset;
  return std::vector<uint8_t>(from, from + have);
}

// Copies the start of `part` (at most n bytes, at most the buffer) over the buffer's start;
// of the n bytes, those `part` lacks (past the file's end) are zero.
void CopyToBuffer(std::vector<uint8_t>& buffer, const std::vector<uint8_t>& part, int64_t n) {
  const size_t span = std::min(static_cast<size_t>(std::max<int64_t>(n, 0)), buffer.size());
  const size_t count = std::min(span, part.size());
  std::copy_n(part.begin(), count, buffer.begin());
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(count),
            buffer.begin() + static_cast<std::ptrdiff_t>(span), 0);
}

// The stacked pages of which the file holds at least a byte: 1 to `pages`.  `present` is the
// count of the page data's bytes that are in the file.
int PagesHeld(int64_t present, int64_t pageBytes, int pages) {
  if (pageBytes <= 0) return 1;
  return static_cast<int>(std::clamp<int64_t>((present + pageBytes - 1) / pageBytes, 1, pages));
}

bool IsRightBand(int layout) {
  return layout == 1 || layout == 2;
}
bool IsBottomBand(int layout) {
  return layout == 4 || layout == 5;
}

}  // namespace

const char* PageFileMessageKey(PageFileStatus status) {
  switch (status) {
    case PageFileStatus::Missing:
      return "Message06";
    case PageFileStatus::ThreeColorPage:
      return "Message88";
    case PageFileStatus::FullColorPage:
      return "Message87";
    default:
      return "Message31";
  }
}

const char* PageFileMessageDefault(PageFileStatus status) {
  switch (status) {
    case PageFileStatus::Missing:
      return "No file found.";
    case PageFileStatus::ThreeColorPage:
      return "Image files only for 3Color LED sign are included,";
    case PageFileStatus::FullColorPage:
      return "Image files only for FullColor LED sign are included,";
    case PageFileStatus::LargerThanScreen:
      return "The page is larger than the screen.";
    default:
      return "Can't read file.";
  }
}

PageFileContent LoadPageFile(const QByteArray& file, const PageScreen& screen) {
  PageFileContent r;
  const int zoom = std::max(screen.Zoom, 1);
  r.Page = BlackImage(screen.AreaWidth, screen.AreaHeight);
  r.PageHeight = screen.AreaHeight;
  r.Status = PageFileStatus::Unreadable;

  if (file.size() < kPageFileHeaderBytes) return r;  // headers cannot be read
  std::memcpy(&r.ImageHeader, file.constData(), sizeof r.ImageHeader);
  std::memcpy(&r.PageHeader, file.constData() + sizeof r.ImageHeader, sizeof r.PageHeader);
  _STPageHeader& ph = r.PageHeader;
  const int mode = r.ImageHeader.ColorMode;
  ph.ColorMode = r.ImageHeader.ColorMode;
  if (ph.Pages == 0) ph.Pages = 1;
  r.PageHeight = ph.Pages * screen.AreaHeight;

  if (ph.WidthModules > screen.ModuleWidth || ph.HeightModules > screen.ModuleHeight) {
    r.Status = PageFileStatus::LargerThanScreen;
    return r;
  }
  // A page of no module rows has nothing to show; stacked, it would be a page of no height.
  if (ph.HeightModules == 0) return r;
  // 3, 8 and 24 all count as full colour; only 2 against not 2 is refused.
  if (mode == 2 && screen.ProgramType != 2) {
    r.Status = PageFileStatus::ThreeColorPage;
    return r;
  }
  if (mode != 2 && screen.ProgramType == 2) {
    r.Status = PageFileStatus::FullColorPage;
    return r;
  }
  r.PageLayout = ph.Layout;
  r.SplitModules = ph.Split;

  const int layout = ph.Layout;
  const bool banded = IsRightBand(layout) || IsBottomBand(layout);
  const int W = ph.WidthModules, H = ph.HeightModules, S = ph.Split;
  const int64_t imageLength = ph.ImageLength;
  const int64_t part2 = r.ImageHeader.Part2Offset;
  const int64_t dataBytes = imageLength - 32;
  const int64_t firstBytes = layout == 0 ? dataBytes : part2 - kPageFileHeaderBytes;
  const int64_t secondBytes = imageLength - part2 + 224;  // Part2Offset + 32 to the end
  // Sizes that do not fit together would overrun the module buffer: unreadable.
  if (dataBytes < 0 || dataBytes > kMaxPageDataBytes) return r;
  if (firstBytes < 0 || firstBytes > dataBytes) return r;
  if (banded && secondBytes < 0) return r;
  // The paged data is divided by Segments; none is an unreadable page.
  const bool segmented = banded || ph.Pages <= 1;
  if (segmented && ph.Segments == 0) return r;

  try {
    // The module buffer holds at most the pixel data the file carries: a header may claim
    // 64 MiB in a file of a few hundred bytes.  Past the buffer the drawing reads zeros.
    // Every part starts at or past the headers (Part2Offset is at least their end).
    const int64_t carried = std::clamp<int64_t>(file.size() - kPageFileHeaderBytes, 0, dataBytes);
    r.LedBuffer.assign(static_cast<size_t>(carried), 0);
    if (IsBottomBand(layout)) {
      r.SplitData = ReadPart(file, kPageFileHeaderBytes, firstBytes);
      r.HasSplitData = true;
      CopyToBuffer(r.LedBuffer, r.SplitData, firstBytes);
      DrawModules(r.Page, r.LedBuffer, mode, H - S, W, 0, 0, zoom);
      r.PageData = ReadPart(file, part2 + kPart2HeaderBytes, secondBytes);
      CopyToBuffer(r.LedBuffer, r.PageData, secondBytes / ph.Segments);
      DrawModules(r.Page, r.LedBuffer, mode, S, W, 0, (H - S) * 16, zoom);
    } else if (IsRightBand(layout)) {
      r.PageData = ReadPart(file, kPageFileHeaderBytes, firstBytes);
      CopyToBuffer(r.LedBuffer, r.PageData, firstBytes);
      DrawModules(r.Page, r.LedBuffer, mode, H, W - S, 0, 0, zoom);
      std::fill_n(r.LedBuffer.begin(), std::min<size_t>(secondBytes, r.LedBuffer.size()), 0);
      r.SplitData = ReadPart(file, part2 + kPart2HeaderBytes, secondBytes);
      r.HasSplitData = true;
      CopyToBuffer(r.LedBuffer, r.SplitData, secondBytes / ph.Segments);
      DrawModules(r.Page, r.LedBuffer, mode, H, S, (W - S) * 16, 0, zoom);
    } else {
      r.PageData = ReadPart(file, kPageFileHeaderBytes, firstBytes);
      if (ph.Pages > 1) {
        CopyToBuffer(r.LedBuffer, r.PageData, firstBytes);
        // The strip holds the pages the file has data for, not the pages it claims: 352
        // bytes claiming 255 pages of 64 x 32 modules would make half a gigabyte of black.
        const int64_t present =
            std::clamp<int64_t>(file.size() - kPageFileHeaderBytes, 0, firstBytes);
        const int pages = PagesHeld(present, PixelBytes(mode, int64_t{W} * H * 256), ph.Pages);
        const int64_t height = int64_t{H} * 16 * zoom * pages;
        if (height * r.Page.width() * 4 > kMaxPageImageBytes) {
          r.Page = BlackImage(screen.AreaWidth, screen.AreaHeight);
          r.PageData.clear();
          r.LedBuffer.clear();
          return r;
        }
        r.Page = BlackImage(r.Page.width(), static_cast<int>(height));
        DrawModules(r.Page, r.LedBuffer, mode, H * pages, W, 0, 0, zoom);
      } else {
        CopyToBuffer(r.LedBuffer, r.PageData, firstBytes / ph.Segments);
        DrawModules(r.Page, r.LedBuffer, mode, H, W, 0, 0, zoom);
      }
    }
  } catch (const std::bad_alloc&) {
    r.Page = BlackImage(screen.AreaWidth, screen.AreaHeight);
    r.PageData.clear();
    r.SplitData.clear();
    r.HasSplitData = false;
    r.LedBuffer.clear();
    return r;
  }

  // Margins of a page smaller than the screen are black.
  if (screen.ModuleWidth * 16 > W * 16) {
    r.Page = Resized(r.Page, screen.AreaWidth, r.Page.height());
    FillBlack(r.Page, zoom * W * 16, 0, r.Page.width(), screen.AreaHeight);
  }
  if (screen.ModuleHeight * 16 > H * 16) {
    r.Page = Resized(r.Page, r.Page.width(), screen.AreaHeight);
    FillBlack(r.Page, 0, zoom * H * 16, r.Page.width(), r.Page.height());
  }
  r.Status = PageFileStatus::Loaded;
  return r;
}

AnsiString PageFileName(const AnsiString& contentName) {
  const size_t dot = contentName.find_last_of(".");
  const size_t sep = contentName.find_last_of("/\\:");
  if (dot == AnsiString::npos || (sep != AnsiString::npos && dot < sep))
    return contentName + ".dat";
  return contentName.substr(0, dot) + ".dat";
}

PageFileContent ReadPageFile(const AnsiString& imageFolder, const AnsiString& contentName,
                             const PageScreen& screen) {
  PageFileContent missing = LoadPageFile(QByteArray(), screen);
  missing.Status = PageFileStatus::Missing;
  const AnsiString name = PageFileName(contentName);
  if (contentName.empty() || contentName.find_first_of("/\\:") != AnsiString::npos ||
      contentName == "." || contentName == "..")
    return missing;

  const QString folder = FsPath(WithSeparator(imageFolder));
  QString path = folder + Cp949ToQString(name);
  if (!QFileInfo(path).isFile()) {
    const QStringList same =
        QDir(folder)
            .entryList(QDir::Files)
            .filter(QRegularExpression("^" + QRegularExpression::escape(Cp949ToQString(name)) + "$",
                                       QRegularExpression::CaseInsensitiveOption));
    if (same.isEmpty()) return missing;
    path = folder + same.first();
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return LoadPageFile(QByteArray(), screen);  // unreadable
  // A page file holds a few screens of pixels; more than the data cap plus headers is not one.
  const QByteArray bytes = file.read(kMaxPageDataBytes + 2 * kPageFileHeaderBytes);
  return LoadPageFile(bytes, screen);
}

AnsiString PageFileLogText(const AnsiString& contentName, PageFileStatus status,
                           const FLanguage& language) {
  const QString key = PageFileMessageKey(status);
  QString text = language.Text("Message", key);
  if (text.isEmpty()) text = PageFileMessageDefault(status);
  return PageFileName(contentName) + " " + QStringToCp949(text);
}

AnsiString PageFileLogText(const AnsiString& contentName, const PageFileContent& page,
                           const PageScreen& screen, const FLanguage& language) {
  if (page.Status != PageFileStatus::LargerThanScreen)
    return PageFileLogText(contentName, page.Status, language);
  const int w = page.PageHeader.WidthModules, h = page.PageHeader.HeightModules;
  return PageFileName(contentName) +
         QStringToCp949(QString(": the page is %1 x %2 modules (%3 x %4 pixels), larger than the "
                                "screen's %5 x %6 (%7 x %8): not shown")
                            .arg(w)
                            .arg(h)
                            .arg(w * 16)
                            .arg(h * 16)
                            .arg(screen.ModuleWidth)
                            .arg(screen.ModuleHeight)
                            .arg(screen.ModuleWidth * 16)
                            .arg(screen.ModuleHeight * 16));
}

/*
 * Reads a page file's image and page headers, rejects a page whose colour mode does not match the
 * program's, and works out where its one or two parts lie. It then draws them into a new picture
 * through one shared module buffer. Each part is checked against the file and the buffer before
 * any byte is copied. If any check fails, Status keeps its default and there is no picture.
 */
#include "playback/background_page.h"

#include <algorithm>
#include <cstring>

#include "platform/raster.h"
#include "playback/pixel_formats.h"

namespace {

struct Part {
  int64_t offset = 0;
  int64_t bytes = 0;
};

// True when the part's offset and length are non-negative, the part ends within the file, and it
// fits the module buffer, so Stage can copy it without reading or writing past either.
bool Inside(const Part& p, int64_t fileSize, size_t buffer) {
  return p.bytes >= 0 && p.offset >= 0 && p.offset + p.bytes <= fileSize &&
         static_cast<uint64_t>(p.bytes) <= buffer;
}

// Stages the first `count` bytes of the part at the start of the buffer.
void Stage(std::vector<uint8_t>& buffer, const QByteArray& file, const Part& p, int64_t count) {
  const auto* from = reinterpret_cast<const uint8_t*>(file.constData()) + p.offset;
  std::copy_n(from, static_cast<size_t>(count), buffer.begin());
}

// Module counts become pixel sizes at 16 pixels a module, and the whole buffer is handed over
// whatever was staged; a zero or negative count draws nothing.
void Draw(QImage& image, const std::vector<uint8_t>& buffer, int mode, int rows, int cols, int x,
          int y, int zoom) {
  if (rows <= 0 || cols <= 0) return;
  DrawModulePixels(image, buffer.data(), buffer.size(), 0, mode, cols * 16, rows * 16, x, y, zoom);
}

}  // namespace

BackgroundPage DrawBackgroundPage(const QByteArray& file, int programType, int zoom) {
  BackgroundPage r;
  // A zoom below 1 draws at 1, so the picture never gets a zero or negative size.
  zoom = std::max(zoom, 1);
  if (file.size() < kPageFileHeaderBytes) return r;
  std::memcpy(&r.ImageHeader, file.constData(), sizeof r.ImageHeader);
  std::memcpy(&r.PageHeader, file.constData() + sizeof r.ImageHeader, sizeof r.PageHeader);
  const int mode = r.ImageHeader.ColorMode;
  if (mode == kColorModeTwoColour && programType != kColorModeTwoColour) {
    r.Status = BackgroundPageStatus::ThreeColorPage;
    return r;
  }
  if (mode != kColorModeTwoColour && programType == kColorModeTwoColour) {
    r.Status = BackgroundPageStatus::FullColorPage;
    return r;
  }
  const _STPageHeader& ph = r.PageHeader;
  const int layout = ph.Layout;
  const int W = ph.WidthModules, H = ph.HeightModules, S = ph.Split;
  const bool sideBand = layout == 1 || layout == 2;
  const bool bottomBand = layout == 4 || layout == 5;
  const bool twoParts = sideBand || bottomBand;

  const int64_t imageLength = ph.ImageLength;
  const int64_t part2 = r.ImageHeader.Part2Offset;
  const int64_t bufferBytes = imageLength - 32;
  // Bounding the length here also bounds the buffer allocated below.
  if (bufferBytes < 0 || bufferBytes > kMaxPageDataBytes) return r;
  const Part first{kPageFileHeaderBytes, layout == 0 ? bufferBytes : part2 - kPageFileHeaderBytes};
  const Part second{part2 + kPart2HeaderBytes, imageLength - part2 + 224};
  const int64_t size = file.size();
  const size_t buffer = static_cast<size_t>(bufferBytes);
  // The second part is checked only for layouts that draw it.
  if (!Inside(first, size, buffer) || (twoParts && !Inside(second, size, buffer))) return r;

  r.Layout = layout;
  r.Split = S;
  r.Image = MakeBitmap(W * 16 * zoom, H * 16 * zoom);
  // Staging the second part overwrites only the buffer's start, so bytes past it still hold the
  // first part's data.
  r.LedBuffer.assign(buffer, 0);
  r.Status = BackgroundPageStatus::Drawn;
  std::vector<uint8_t>& led = r.LedBuffer;
  // Example for layout 1 with W 10, H 4 and S 3: the first part fills 4 rows by 7 columns at x 48,
  // and the second fills 4 rows by 3 columns at x 0, in a picture 160 x zoom by 64 x zoom.
  if (sideBand) {
    Stage(led, file, first, first.bytes);
    Draw(r.Image, led, mode, H, W - S, S * 16, 0, zoom);
    if (ph.Segments == 0) return r;
    Stage(led, file, second, second.bytes / ph.Segments);
    Draw(r.Image, led, mode, H, S, 0, 0, zoom);
  } else if (bottomBand) {
    Stage(led, file, first, first.bytes);
    Draw(r.Image, led, mode, H - S, W, 0, 0, zoom);
    if (ph.Segments == 0) return r;
    Stage(led, file, second, second.bytes / ph.Segments);
    Draw(r.Image, led, mode, S, W, 0, (H - S) * 16, zoom);
  } else {
    // One-part layouts divide by Segments too, so a 0 here returns a black picture that still
    // counts as Drawn.
    if (ph.Segments == 0) return r;
    Stage(led, file, first, first.bytes / ph.Segments);
    Draw(r.Image, led, mode, H, W, 0, 0, zoom);
  }
  return r;
}

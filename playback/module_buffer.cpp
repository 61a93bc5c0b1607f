// The main window's module buffer and its captures and drawings (pixel formats).
#include <algorithm>
#include <cstring>

#include "core/form_main.h"
#include "playback/module_draw.h"
#include "playback/pixel_formats.h"

uint8_t* TFormMain::AllocateLedBuffer(size_t size) {
  // A zero size still allocates one byte, so LedBuffer is never null after this call, while
  // LedBufferAllocated keeps the size asked for, which DrawModuleDataScaled passes on as the limit
  // of every read.
  LedBuffer = std::make_unique<uint8_t[]>(std::max<size_t>(size, 1));  // value-initialised: 0
  LedBufferAllocated = size;
  return LedBuffer.get();
}

void TFormMain::FreeLedBuffer() {
  LedBuffer.reset();
  LedBufferAllocated = 0;
}

void TFormMain::CaptureModuleData(const QImage& image, int32_t sourceX, int32_t mode, int32_t rows,
                                  int32_t cols, int32_t sourceY) {
  // Here rows and cols count 16-pixel modules: 2 rows of 4 modules capture a 64 x 32 pixel area,
  // and the buffer is replaced by one of ModuleDataSize bytes for it.
  const int width = cols * 16, height = rows * 16;
  const size_t size = ModuleDataSize(mode, width, height);
  LedBufferSize = static_cast<int32_t>(size);
  uint8_t* out = AllocateLedBuffer(size);
  // The scratch is at least the screen wide; what lies beyond the source stays black.
  QImage scratch = MakeBitmap(std::max(width, Setup.ModuleWidth * 16), std::max(height, 0));
  BitBlt(scratch, 0, 0, scratch.width(), scratch.height(), image, sourceX, sourceY);
  CaptureModulePixels(scratch, width, height, mode, out);
}

void TFormMain::CaptureModuleDataStretched(const QImage& image, int32_t sourceX, int32_t stretch,
                                           int32_t mode, int32_t height, int32_t width,
                                           int32_t sourceY) {
  // Unlike CaptureModuleData, width and height here are pixels; stretch 0 copies at most one
  // screen's worth unscaled, and any other value scales the whole image into width x height.
  QImage scratch = MakeBitmap(width, height);
  if (stretch == 0) {
    BitBlt(scratch, 0, 0, std::min(image.width(), Setup.ModuleWidth * 16),
           std::min(image.height(), Setup.ModuleHeight * 16), image, sourceX, sourceY);
  } else {
    StretchBltHalftone(scratch, 0, 0, width, height, image, sourceX, sourceY, image.width(),
                       image.height());
  }
  const size_t size = ModuleDataSize(mode, width, height);
  LedBufferSize = static_cast<int32_t>(size);
  CaptureModulePixels(scratch, width, height, mode, AllocateLedBuffer(size));
}

void TFormMain::DrawModuleData(QImage& image, int32_t xOrStart, int32_t mode, uint8_t kind,
                               int32_t rows, int32_t cols, int32_t y) {
  // The scale is the window's current Zoom.
  DrawModuleDataScaled(image, xOrStart, Zoom, mode, kind, rows, cols, y);
}

void TFormMain::DrawModuleDataScaled(QImage& image, int32_t xOrStart, int32_t scale, int32_t mode,
                                     uint8_t kind, int32_t rows, int32_t cols, int32_t y) {
  // Draws whatever the last capture left in LedBuffer, bounded by the size that capture allocated.
  DrawModuleFromData(image, LedBuffer.get(), LedBufferAllocated, xOrStart, scale, mode, kind, rows,
                     cols, y);
}

uint8_t TFormMain::ParseColorPair(const AnsiString& text) const {
  return ::ParseColorPair(text);
}

uint32_t TFormMain::ColorIndexToTColor(uint8_t index) const {
  // The colour index is read against the screen's ProgramType from the settings.
  return ::ColorIndexToTColor(index, Setup.ProgramType);
}

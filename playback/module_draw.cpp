/*
 * Draws module pixel data into an image, turning xOrStart into a byte offset at scale 1 for kinds
 * 4 and 103.
 */
#include "playback/module_draw.h"

#include "platform/raster.h"
#include "playback/pixel_formats.h"

void DrawModuleFromData(QImage& image, const uint8_t* data, size_t size, int32_t xOrStart,
                        int32_t scale, int32_t mode, uint8_t kind, int32_t rows, int32_t cols,
                        int32_t y) {
  int32_t z = scale;
  if (kind != 0) image = MakeBitmap(cols * 16 * z, rows * 16 * z);
  size_t start = 0;
  int32_t xo = xOrStart;
  if (kind == 4 || kind == 103) {
    if (xOrStart < 0) return;
    start = static_cast<size_t>(xOrStart);
    xo = 0;
    z = 1;
  }
  // A sign of 2 x 3 modules covers 32 x 48 pixels, times z.
  DrawModulePixels(image, data, size, start, mode, cols * 16, rows * 16, xo, y, z);
}

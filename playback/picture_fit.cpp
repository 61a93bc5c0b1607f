/*
 * Fits a decoded picture to the screen's module grid and captures it as module data. The picture
 * is made RGB32 and padded with black up to the screen size. It is then copied unscaled when it
 * fits, or stretched to the screen width with a clamped height, and captured in colorMode into
 * zeroed data.
 */
#include "playback/picture_fit.h"

#include <algorithm>

#include "platform/raster.h"
#include "playback/pixel_formats.h"

FittedPicture FitPictureToGrid(const QImage& picture, int moduleWidth, int moduleHeight,
                               int colorMode) {
  FittedPicture r;
  // Negative module counts count as an empty screen.
  const int screenW = std::max(moduleWidth, 0) * 16;
  const int screenH = std::max(moduleHeight, 0) * 16;
  const int w = picture.width(), h = picture.height();

  // The bitmap grows to the screen with black where the picture does not reach.
  QImage page = picture.convertToFormat(QImage::Format_RGB32);
  if (screenW > w || screenH > h) {
    QImage grown = MakeBitmap(std::max(w, screenW), std::max(h, screenH));
    BitBlt(grown, 0, 0, w, h, page, 0, 0);
    page = std::move(grown);
  }

  QImage scratch;
  if (w <= screenW && h <= screenH) {
    r.Width = screenW;
    r.Height = screenH;
    scratch = MakeBitmap(r.Width, r.Height);
    BitBlt(scratch, 0, 0, std::min(page.width(), screenW), std::min(page.height(), screenH), page,
           0, 0);
  } else {
    // The clamped height is worked out like this; e.g. screen 96 x 48 and picture 200 x 150: 96 x
    // 150 / 200 = 72, which is not below 64 and not above 144, so the page is 96 x 72. A zero
    // width gives 0, which becomes the screen height.
    int64_t scaled = w > 0 ? int64_t{screenW} * h / w : 0;
    if (scaled < screenH + 16)
      scaled = screenH;
    else if (scaled > 3 * int64_t{screenH})
      scaled = 3 * int64_t{screenH};
    r.Width = screenW;
    r.Height = static_cast<int>(scaled);
    r.Stretched = true;
    scratch = MakeBitmap(r.Width, r.Height);
    StretchBltHalftone(scratch, 0, 0, r.Width, r.Height, page, 0, 0, page.width(), page.height());
  }
  // The buffer is zero-filled because two-colour capture ORs its bits into it.
  r.Data.assign(ModuleDataSize(colorMode, r.Width, r.Height), 0);
  CaptureModulePixels(scratch, r.Width, r.Height, colorMode, r.Data.data());
  return r;
}

#pragma once
// Fitting a decoded picture (JPEG or bitmap) to the module grid of a screen of MW x MH
// modules, in the screen's colour type, as the LED sign can show it:
// - a picture no larger than the screen is copied as it is, black around it, and the page is
//   the screen;
// - a larger one is scaled to the screen width (area-average stretch of the picture with its
//   black margins): h' = MW x 16 x h / w, at least the screen height when below one screen
//   plus a module row, at most three screens; the page is MW x 16 by h' pixels, which the
//   display tick scrolls when it is taller than the screen.
#include <QImage>
#include <cstdint>
#include <vector>

struct FittedPicture {
  std::vector<uint8_t> Data;  // module pixel data of Width x Height pixels in the mode
  int Width = 0;              // pixels: always MW x 16
  int Height = 0;             // pixels: MH x 16, or h' of a scaled picture
  bool Stretched = false;
};

FittedPicture FitPictureToGrid(const QImage& picture, int moduleWidth, int moduleHeight,
                               int colorMode);

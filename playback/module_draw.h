#pragma once
// The drawing step shared by the main window's DrawModuleData and the renderer's
// DrawModuleBitmap: module pixel data of cols x rows modules into an image.
#include <QImage>
#include <cstddef>
#include <cstdint>

// kind 0 draws into the image as it is, at x offset xOrStart, enlarged by `scale`.  Any other
// kind first replaces the image by a black one of the drawn size.  Kinds 4 and 103 (animation
// and clock-hand frames) read from byte xOrStart at x 0 and scale 1.  Reads never pass `size`.
void DrawModuleFromData(QImage& image, const uint8_t* data, size_t size, int32_t xOrStart,
                        int32_t scale, int32_t mode, uint8_t kind, int32_t rows, int32_t cols,
                        int32_t y);

/*
 * Checks the raster helpers against pixels worked out by hand: BitBlt's four raster operations and
 * its clipping at both edges, StretchBltHalftone's area averaging when shrinking and repeating
 * when enlarging, and the channel order and out-of-range result of SetPixel and GetPixel.
 */
#include "platform/raster.h"

#include <gtest/gtest.h>

namespace {

TEST(Raster, BitBltOperations) {
  struct Case {
    RasterOp op;
    QRgb expected;
  } cases[] = {{RasterOp::SrcCopy, qRgb(0x0F, 0xF0, 0x33)},
               {RasterOp::SrcAnd, qRgb(0x0F & 0x55, 0xF0 & 0x55, 0x33 & 0x55)},
               {RasterOp::SrcInvert, qRgb(0x0F ^ 0x55, 0xF0 ^ 0x55, 0x33 ^ 0x55)},
               {RasterOp::SrcPaint, qRgb(0x0F | 0x55, 0xF0 | 0x55, 0x33 | 0x55)}};
  const QImage src = MakeBitmap(2, 2, qRgb(0x0F, 0xF0, 0x33));
  for (const Case& c : cases) {
    QImage dst = MakeBitmap(3, 3, qRgb(0x55, 0x55, 0x55));
    BitBlt(dst, 1, 1, 5, 5, src, 0, 0, c.op);  // oversized block is clipped
    // Destination (2,2) takes source (1,1); (0,0) lies outside the block and keeps the fill.
    EXPECT_EQ(dst.pixel(2, 2), c.expected);
    EXPECT_EQ(dst.pixel(0, 0), qRgb(0x55, 0x55, 0x55));
  }
}

TEST(Raster, BitBltNegativeOriginDropsRows) {
  QImage src = MakeBitmap(1, 3);
  src.setPixel(0, 1, qRgb(1, 1, 1));
  QImage dst = MakeBitmap(1, 3, qRgb(9, 9, 9));
  // Destination rows -1 to 1 take source rows 0 to 2, so row -1 is dropped, source row 1 lands on
  // row 0, and row 2 is never touched.
  BitBlt(dst, 0, -1, 1, 3, src, 0, 0);
  EXPECT_EQ(dst.pixel(0, 0), qRgb(1, 1, 1));
  EXPECT_EQ(dst.pixel(0, 2), qRgb(9, 9, 9));
}

TEST(Raster, HalftoneAveragesCoveredArea) {
  QImage src = MakeBitmap(3, 1);
  src.setPixel(0, 0, qRgb(90, 0, 0));
  src.setPixel(1, 0, qRgb(0, 90, 0));
  src.setPixel(2, 0, qRgb(0, 0, 90));
  QImage dst = MakeBitmap(2, 1);
  // Red of pixel 0 is (90 × 1 + 0 × 0.5) / 1.5 = 60, and its green is 90 × 0.5 / 1.5 = 30.
  StretchBltHalftone(dst, 0, 0, 2, 1, src, 0, 0, 3, 1);
  // Each output pixel covers 1.5 input pixels.
  EXPECT_EQ(dst.pixel(0, 0), qRgb(60, 30, 0));
  EXPECT_EQ(dst.pixel(1, 0), qRgb(0, 30, 60));
  QImage up = MakeBitmap(4, 2);
  StretchBltHalftone(up, 0, 0, 4, 2, src, 0, 0, 2, 1);  // enlarging repeats pixels
  EXPECT_EQ(up.pixel(1, 1), qRgb(90, 0, 0));
  EXPECT_EQ(up.pixel(2, 0), qRgb(0, 90, 0));
}

TEST(Raster, PixelAccessInTColor) {
  QImage image = MakeBitmap(2, 2);
  // The value reads as 0xBBGGRR: red 0x10, green 0x20, blue 0x30.
  SetPixel(image, 1, 0, 0x302010);
  EXPECT_EQ(image.pixel(1, 0), qRgb(0x10, 0x20, 0x30));
  EXPECT_EQ(GetPixel(image, 1, 0), 0x302010u);
  SetPixel(image, 5, 5, 0xFFFFFF);
  // Outside the image, GetPixel gives 0xFFFFFFFF.
  EXPECT_EQ(GetPixel(image, 5, 5), 0xFFFFFFFFu);
}

}  // namespace

/*
 * Tests the module pixel formats, which turn picture pixels into module bytes and draw bytes back.
 * Two-colour packs four pixels a byte, two bits each; both 8-bit modes keep one byte a pixel (red
 * levels in bits 0-2, green in 3-5, blue in 6-7); full colour keeps three bytes, R, G, B. The
 * first tests call the free capture and draw functions on small bitmaps. The later ones go through
 * a form made in a temporary app dir, whose LED buffer holds the captured bytes between capture
 * and redraw.
 */
#include "playback/pixel_formats.h"

#include <gtest/gtest.h>

#include <vector>

#include "temp_app_dir.h"

namespace {

// Four pixels wide so that one two-colour byte covers the row; only pixel 0 is set, so any other
// bits in the byte come from the rest of the bitmap.
QImage OnePixel(QRgb colour) {
  QImage image = MakeBitmap(4, 1);
  image.setPixel(0, 0, colour);
  return image;
}

// Each channel counts from 120 up: a lit red sets bit 0 and a lit green sets bit 1, and blue is
// never read. For example, qRgb(119, 200, 0) has red just below the threshold and green above it,
// so the byte is 2.
TEST(PixelFormats, TwoColourCaptureThresholds) {
  struct Case {
    QRgb pixel;
    uint8_t bits;
  } cases[] = {{qRgb(119, 200, 0), 2},
               {qRgb(120, 119, 255), 1},
               {qRgb(255, 255, 0), 3},
               {qRgb(0, 0, 255), 0}};
  for (const Case& c : cases) {
    uint8_t out = 0;
    CaptureModulePixels(OnePixel(c.pixel), 4, 1, kColorModeTwoColour, &out);
    EXPECT_EQ(out, c.bits) << std::hex << c.pixel;
  }
}

// Pixel k reads bits 2k (red) and 2k + 1 (green). 0x24 sets bit 2 (pixel 1 red) and bit 5 (pixel 2
// green). A pixel whose two bits are both zero leaves the grey already there rather than drawing
// black.
TEST(PixelFormats, TwoColourBitOrderAndDarkPixelsKeepThePicture) {
  const QRgb grey = qRgb(9, 9, 9);
  struct Case {
    uint8_t byte;
    QRgb expected[4];
  } cases[] = {{0x00, {grey, grey, grey, grey}},
               {0x03, {qRgb(255, 255, 0), grey, grey, grey}},
               {0x80, {grey, grey, grey, qRgb(0, 255, 0)}},
               {0x24, {grey, qRgb(255, 0, 0), qRgb(0, 255, 0), grey}}};
  for (const Case& c : cases) {
    QImage image = MakeBitmap(4, 1, grey);
    DrawModulePixels(image, &c.byte, 1, 0, kColorModeTwoColour, 4, 1, 0, 0, 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(image.pixel(k, 0), c.expected[k]) << int(c.byte) << k;
  }
}

// Capture keeps the top bits of each channel: 200 >> 5 = 6, 100 >> 5 = 3 shifted to bits 3-5 gives
// 24, 50 >> 6 = 0, so 6 + 24 = 30 = 0x1E. Drawing maps each level to level * 32 + 31 (blue level *
// 64 + 63): 223, 127, 63.
TEST(PixelFormats, EightBitLevels) {
  for (int mode : {kColorMode8BitA, kColorMode8BitB}) {
    uint8_t out = 0;
    CaptureModulePixels(OnePixel(qRgb(200, 100, 50)), 1, 1, mode, &out);
    EXPECT_EQ(out, 0x1E);
    QImage image = MakeBitmap(2, 1, qRgb(1, 2, 3));
    const uint8_t bytes[] = {0x1E, 0x00};
    DrawModulePixels(image, bytes, 2, 0, mode, 2, 1, 0, 0, 1);
    EXPECT_EQ(image.pixel(0, 0), qRgb(223, 127, 63));
    EXPECT_EQ(image.pixel(1, 0), qRgb(31, 31, 63));  // zero is not black
  }
}

// A 3 x 2 page needs 18 bytes; the first pixel's bytes come in R, G, B order.
TEST(PixelFormats, FullColourRoundTrip) {
  QImage page = MakeBitmap(3, 2);
  page.setPixel(0, 0, qRgb(1, 2, 3));
  page.setPixel(2, 1, qRgb(250, 128, 7));
  std::vector<uint8_t> data(ModuleDataSize(kColorModeFull, 3, 2));
  CaptureModulePixels(page, 3, 2, kColorModeFull, data.data());
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[2], 3);
  QImage back = MakeBitmap(3, 2, qRgb(77, 77, 77));
  DrawModulePixels(back, data.data(), data.size(), 0, kColorModeFull, 3, 2, 0, 0, 1);
  EXPECT_EQ(back, page);
}

// Five bytes hold one whole pixel and two spare bytes; the part pixel is not drawn, so pixel 1
// keeps its background.
TEST(PixelFormats, DrawingStopsAtTheEndOfTheData) {
  QImage image = MakeBitmap(4, 1, qRgb(5, 5, 5));
  const uint8_t bytes[] = {10, 20, 30, 40, 50};  // one and two thirds pixels
  DrawModulePixels(image, bytes, sizeof bytes, 0, kColorModeFull, 4, 1, 0, 0, 1);
  EXPECT_EQ(image.pixel(0, 0), qRgb(10, 20, 30));
  EXPECT_EQ(image.pixel(1, 0), qRgb(5, 5, 5));
}

// Rows drawn whole, clipped at either side of the image, and a row the data ends in, against
// the drawing written out pixel by pixel; in both byte-per-channel modes.
TEST(PixelFormats, RowsClippedAndCutShortMatchPixelByPixel) {
  struct Case {
    int mode;
    int xo, yo;
    size_t bytes;  // of data given; the picture is 37 x 5
  };
  constexpr int kW = 37, kH = 5;
  const Case cases[] = {
      {kColorModeFull, 0, 0, kW * kH * 3},     {kColorModeFull, -6, 1, kW * kH * 3},
      {kColorModeFull, 9, -2, kW * kH * 3},    {kColorModeFull, 0, 0, kW * 3 * 2 + 50},
      {kColorModeFull, -3, 0, kW * 3 * 3 + 2}, {kColorMode8BitA, 0, 0, kW * kH},
      {kColorMode8BitB, -5, 2, kW * kH},       {kColorMode8BitA, 11, 0, kW * 3 + 20},
  };
  // Each byte gets a different value from its neighbours, so a pixel drawn from the wrong offset
  // or the wrong channel shows up.
  std::vector<uint8_t> data(kW * kH * 3);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  for (const Case& c : cases) {
    QImage image = MakeBitmap(41, 7, qRgb(5, 6, 7));
    QImage want = image.copy();
    const bool eight = IsEightBitMode(c.mode);
    const size_t step = eight ? 1 : 3;
    // Steps whole pixels while a whole pixel's bytes remain. For example, kW * 3 * 2 + 50 = 272
    // bytes is 90 full-colour pixels: two rows and 16 pixels of the third, and the last 2 bytes
    // are dropped. Pixels that land off the image are skipped but still use up their bytes.
    for (size_t at = 0, i = 0; at + step <= c.bytes; at += step, ++i) {
      const int x = c.xo + static_cast<int>(i % kW), y = c.yo + static_cast<int>(i / kW);
      if (i >= size_t{kW} * kH) break;
      if (x < 0 || y < 0 || x >= want.width() || y >= want.height()) continue;
      const uint8_t* d = data.data() + at;
      want.setPixel(x, y,
                    eight ? qRgb((d[0] & 7) * 32 + 31, ((d[0] >> 3) & 7) * 32 + 31,
                                 ((d[0] >> 6) & 3) * 64 + 63)
                          : qRgb(d[0], d[1], d[2]));
    }
    DrawModulePixels(image, data.data(), c.bytes, 0, c.mode, kW, kH, c.xo, c.yo, 1);
    EXPECT_EQ(image, want) << "mode " << c.mode << " at " << c.xo << "," << c.yo << " bytes "
                           << c.bytes;
  }
}

// Indexes 8 to 15 use one table for modes 3 and 8 and another for modes 24 and 2; an index beyond
// these gives 0. TColorToRgb reads the lowest byte as red, so 0x0020A0 becomes qRgb(160, 32, 0).
TEST(PixelFormats, ColourIndexPalettes) {
  EXPECT_EQ(ColorIndexToTColor(1, 24), 0x0000FFu);
  EXPECT_EQ(ColorIndexToTColor(4, 24), 0xFF0000u);
  EXPECT_EQ(ColorIndexToTColor(7, 3), 0xFFFFFFu);
  EXPECT_EQ(ColorIndexToTColor(0, 24), 0u);
  EXPECT_EQ(ColorIndexToTColor(16, 3), 0u);
  const TColor eightBit[8] = {0x0020A0, 0x0040E0, 0x00A0E0, 0x40A0E0,
                              0x00E0A0, 0xC02080, 0xC080E0, 0x8000C0};
  const TColor full[8] = {0x2A2AA5, 0x0045FF, 0x00A5FF, 0x42AEFF,
                          0x2FFFAD, 0xE22B8A, 0xEE82EE, 0x8515C7};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(ColorIndexToTColor(8 + i, 3), eightBit[i]);
    EXPECT_EQ(ColorIndexToTColor(8 + i, 8), eightBit[i]);
    EXPECT_EQ(ColorIndexToTColor(8 + i, 24), full[i]);
    EXPECT_EQ(ColorIndexToTColor(8 + i, 2), full[i]);
  }
  EXPECT_EQ(TColorToRgb(ColorIndexToTColor(8, 3)), qRgb(160, 32, 0));
  EXPECT_EQ(TColorToRgb(ColorIndexToTColor(8, 24)), qRgb(165, 42, 42));
}

// A single hex digit gives its value, and a second digit becomes the high nibble, so "3b" gives
// 0xB3. A character that is not hex, or an empty string, gives 0.
TEST(PixelFormats, ParseColorPair) {
  EXPECT_EQ(ParseColorPair("A"), 10);
  EXPECT_EQ(ParseColorPair("9"), 9);
  EXPECT_EQ(ParseColorPair("z"), 0);
  EXPECT_EQ(ParseColorPair("3b"), 0xB3);
  EXPECT_EQ(ParseColorPair(""), 0);
}

// Through the main window's buffer: capture a small page in every colour type, draw it back.
TEST(PixelFormats, CaptureAndRedrawEveryColourModeThroughLedBuffer) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->Setup.ModuleWidth = 1;
  form->Setup.ModuleHeight = 1;
  QImage page = MakeBitmap(16, 16);
  page.setPixel(0, 0, qRgb(255, 0, 0));
  page.setPixel(5, 3, qRgb(200, 100, 50));
  page.setPixel(15, 15, qRgb(0, 255, 255));
  struct Case {
    int mode;
    int size;
    QRgb at00, at53, at1515, black;
  } cases[] = {
      {2, 64, qRgb(255, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 0)},
      {3, 256, qRgb(255, 31, 63), qRgb(223, 127, 63), qRgb(31, 255, 255), qRgb(31, 31, 63)},
      {8, 256, qRgb(255, 31, 63), qRgb(223, 127, 63), qRgb(31, 255, 255), qRgb(31, 31, 63)},
      {24, 768, qRgb(255, 0, 0), qRgb(200, 100, 50), qRgb(0, 255, 255), qRgb(0, 0, 0)},
  };
  for (const Case& c : cases) {
    form->CaptureModuleData(page, 0, c.mode, 1, 1, 0);
    EXPECT_EQ(form->LedBufferSize, c.size);
    QImage shown;
    form->DrawModuleData(shown, 0, c.mode, 1, 1, 1, 0);  // a new page of 16 x 16
    ASSERT_EQ(shown.size(), QSize(16, 16));
    EXPECT_EQ(shown.pixel(0, 0), c.at00) << c.mode;
    EXPECT_EQ(shown.pixel(5, 3), c.at53) << c.mode;
    EXPECT_EQ(shown.pixel(15, 15), c.at1515) << c.mode;
    EXPECT_EQ(shown.pixel(8, 8), c.black) << c.mode;
  }
}

// Pixel (0, 0) takes its three bytes starting at offset 1024, not from the start of the buffer.
// The buffer holds 1792 bytes, so a start of 4000 lies past its end.
TEST(PixelFormats, KindFourReadsFromTheStartByteAtXZero) {
  TempAppDir dir;
  auto form = dir.makeForm();
  uint8_t* data = form->AllocateLedBuffer(1024 + 768);
  data[1024] = 9;
  data[1025] = 8;
  data[1026] = 7;
  QImage frame;
  form->DrawModuleData(frame, 1024, 24, 4, 1, 1, 0);
  EXPECT_EQ(frame.pixel(0, 0), qRgb(9, 8, 7));
  // A start beyond the data draws nothing but the black page.
  form->DrawModuleData(frame, 4000, 24, 4, 1, 1, 0);
  EXPECT_EQ(frame.pixel(0, 0), qRgb(0, 0, 0));
}

// In the halved capture, pixel 0 averages two columns by two rows, and only one of those four
// pixels is lit, so 200 / 4 = 50. With the stretch off, the same pixel reads its 200 as it stands.
TEST(PixelFormats, StretchedCaptureHalvesByAveraging) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->Setup.ModuleWidth = 8;
  form->Setup.ModuleHeight = 5;
  QImage page = MakeBitmap(8, 2);
  for (int x = 0; x < 8; x += 2) page.setPixel(x, 0, qRgb(200, 200, 200));
  form->CaptureModuleDataStretched(page, 0, 1, 24, 1, 4, 0);
  ASSERT_EQ(form->LedBufferSize, 12);
  EXPECT_EQ(form->LedBuffer[0], 50);  // one of four pixels lit
  form->CaptureModuleDataStretched(page, 0, 0, 24, 1, 4, 0);
  EXPECT_EQ(form->LedBuffer[0], 200);  // clipped, 1:1
}

}  // namespace

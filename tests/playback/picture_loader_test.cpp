// Pictures through the real renderer: JPEG, bitmap and module image files in Data/Image,
// schedule rows of the picture kinds, the display cycle and the timers on virtual time.  Each
// page is compared pixel by pixel with the picture as the pixel format in force shows it.
#include <gtest/gtest.h>

#include <string>

#include "coded_pages.h"
#include "core/form_message.h"
#include "picture_files.h"
#include "platform/pty_pair.h"
#include "playback/jpeg_decoder.h"
#include "playback/text_image.h"
#include "renderer_fixture.h"

namespace {

using namespace picture_files;

enum class Kind { JpegBaseline, JpegProgressive, Bmp24, Bmp8 };

struct PictureCase {
  const char* name;
  Kind kind;
  QSize size;
  int programType;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << c.name;
}

// A picture with few colours (for the 8-bit palette) or the coded picture.
QImage SourceFor(const PictureCase& c) {
  if (c.kind != Kind::Bmp8) return CodedPicture(c.size);
  QImage img(c.size, QImage::Format_RGB32);
  for (int y = 0; y < c.size.height(); ++y)
    for (int x = 0; x < c.size.width(); ++x)
      img.setPixel(x, y, qRgb(x / 16 * 37 % 256, y / 16 * 71 % 256, (x / 16 + y / 16) * 29 % 256));
  return img;
}

class PictureItems : public RendererFixture, public ::testing::WithParamInterface<PictureCase> {};

// A picture no larger than the screen lies at the top left of a one-screen page, black
// around it, every pixel as the screen's colour type shows it (so the black margins of an
// 8-bit screen show as (31, 31, 63), the colour of a zero byte).
TEST_P(PictureItems, PageShowsThePictureThroughThePixelFormat) {
  const PictureCase& c = GetParam();
  Screen(8, 4, c.programType);
  const QImage source = SourceFor(c);
  QByteArray file;
  QImage decoded = source;
  const char* name = "pic.bmp";
  if (c.kind == Kind::JpegBaseline || c.kind == Kind::JpegProgressive) {
    file = Jpeg(source, c.kind == Kind::JpegProgressive);
    TJpegDecoder decoder;  // the lossy picture, as decoded (checked against Qt elsewhere)
    ASSERT_TRUE(decoder.LoadFromBytes(file));
    decoded = decoder.Bitmap;
    name = "pic.JPG";
  } else {
    file = Bmp(source, c.kind == Kind::Bmp8 ? 8 : 24);
  }
  Write("Data/Image/" + QString(name), file);
  Play({ScheduleRow(name, 3, 20)});

  TFormPreview& p = P();
  ASSERT_NE(p.PageImage, nullptr);
  EXPECT_EQ(p.Phase, PhaseShow);
  EXPECT_TRUE(p.ImageTimer->Enabled());
  EXPECT_EQ(p.PageHeight, 64);
  EXPECT_EQ(p.ContentColorMode, c.programType);
  const QImage& page = p.PageImage->Image1;
  ASSERT_EQ(page.size(), QSize(128, 64));
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      const bool inside = x < c.size.width() && y < c.size.height();
      const QRgb want = Through(c.programType, inside ? decoded.pixel(x, y) : qRgb(0, 0, 0));
      if (At(page, x, y) != want && ++wrong <= 3)
        ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << At(page, x, y) << " want "
                      << want;
    }
  EXPECT_EQ(wrong, 0);
  // The plain show puts the page on the screen.
  RunUntil(1000, [&] { return p.DisplayTimer->Enabled(); });
  EXPECT_EQ(At(ScreenImage(), 5, 5), At(page, 5, 5));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureItems,
    ::testing::Values(
        PictureCase{"jpeg_baseline_128x64_full", Kind::JpegBaseline, {128, 64}, 24},
        PictureCase{"jpeg_baseline_128x64_8bit", Kind::JpegBaseline, {128, 64}, 8},
        PictureCase{"jpeg_progressive_100x40_full", Kind::JpegProgressive, {100, 40}, 24},
        PictureCase{"jpeg_progressive_64x64_two_colour", Kind::JpegProgressive, {64, 64}, 2},
        PictureCase{"bmp24_100x40_full", Kind::Bmp24, {100, 40}, 24},
        PictureCase{"bmp24_128x64_8bit", Kind::Bmp24, {128, 64}, 3},
        PictureCase{"bmp24_33x17_two_colour", Kind::Bmp24, {33, 17}, 2},
        PictureCase{"bmp8_128x64_full", Kind::Bmp8, {128, 64}, 24},
        PictureCase{"bmp8_80x48_8bit", Kind::Bmp8, {80, 48}, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture wider than the screen is scaled to its width and may be up to three screens tall;
// bands of one colour stay that colour away from their edges.
TEST_F(RendererFixture, WidePictureIsScaledToTheScreenWidth) {
  QImage bands(256, 512, QImage::Format_RGB32);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 256; ++x)
      bands.setPixel(x, y, y < 256 ? qRgb(200, 40, 0) : qRgb(0, 90, 250));
  Write("Data/Image/tall.bmp", Bmp(bands, 24));
  Play({ScheduleRow("tall.bmp", 5, 20)});
  TFormPreview& p = P();
  ASSERT_NE(p.PageImage, nullptr);
  EXPECT_EQ(p.PageHeight, 192);  // h' 256 lowered to three screens
  const QImage& page = p.PageImage->Image1;
  ASSERT_EQ(page.size(), QSize(128, 192));
  for (int y : {0, 50, 94})
    for (int x : {0, 64, 127}) EXPECT_EQ(At(page, x, y), qRgb(200, 40, 0) & 0xFFFFFF) << y;
  for (int y : {98, 150, 191})
    for (int x : {0, 64, 127}) EXPECT_EQ(At(page, x, y), qRgb(0, 90, 250) & 0xFFFFFF) << y;
}

struct ModuleCase {
  const char* name;
  int mode;
  int width, height;   // header
  int drawnW, drawnH;  // whole modules
};

void PrintTo(const ModuleCase& c, std::ostream* os) {
  *os << c.name;
}

class ModuleImageItems : public RendererFixture,
                         public ::testing::WithParamInterface<ModuleCase> {};

// Module images draw whole modules of their data as stored, in their own colour type.
TEST_P(ModuleImageItems, DrawWholeModulesOfTheData) {
  const ModuleCase& c = GetParam();
  Screen(8, 4, c.mode);
  const QImage source = CodedPicture({c.drawnW, c.drawnH});
  Write("Data/Image/mod.img",
        ModuleImageFile(c.width, c.height, c.mode, ModuleData(source, c.mode, c.drawnW, c.drawnH)));
  Play({ScheduleRow("mod.img", 3, 20)});
  TFormPreview& p = P();
  ASSERT_NE(p.PageImage, nullptr);
  EXPECT_EQ(p.Phase, PhaseShow);
  EXPECT_EQ(p.ContentColorMode, c.mode);
  const QImage& page = p.PageImage->Image1;
  ASSERT_EQ(page.size(), QSize(128, 64));
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      const QRgb want = x < c.drawnW && y < c.drawnH ? Through(c.mode, source.pixel(x, y)) : 0;
      if (At(page, x, y) != want && ++wrong <= 3)
        ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << At(page, x, y) << " want "
                      << want;
    }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(ColourTypes, ModuleImageItems,
                         ::testing::Values(ModuleCase{"full_colour_128x60", 24, 128, 60, 128, 48},
                                           ModuleCase{"eight_bit_a_128x64", 3, 128, 64, 128, 64},
                                           ModuleCase{"eight_bit_b_width_120", 8, 120, 32, 112, 32},
                                           ModuleCase{"two_colour_96x64", 2, 96, 64, 96, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that cannot be shown end their item after 100 ms with a red line, and the next item
// plays.
TEST_F(RendererFixture, UnreadablePicturesEndTheirItemsAndPlaybackGoesOn) {
  const QByteArray jpeg = Jpeg(CodedPicture({128, 64}), false);
  QByteArray lying = Bmp(CodedPicture({64, 32}), 24);
  lying[22] = 64;  // twice the rows the file holds
  const QByteArray module = ModuleImageFile(128, 64, 24, QByteArray(100, 'x'));
  Write("Data/Image/cut.jpg", jpeg.left(jpeg.size() / 2));
  Write("Data/Image/lying.bmp", lying);
  Write("Data/Image/short.img", module);
  Write("Data/Image/good.bmp", Bmp(CodedPicture({128, 64}), 24));
  const struct {
    const char* name;
    const char* line;
  } cases[] = {
      {"cut.jpg", "cut.jpg Can't read file."},
      {"lying.bmp", "lying.bmp Can't read file."},
      {"short.img", "short.img Can't read file."},
      {"gone.jpg", "gone.jpg No file found."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Play({ScheduleRow(c.name, 3, 20), ScheduleRow("good.bmp", 3, 20)});
    EXPECT_EQ(P().Phase, PhaseEnd);
    EXPECT_EQ(LogColour(c.line), QColor(255, 0, 0));
    device.Advance(99);
    EXPECT_EQ(form->ScheduleIndex, 0);
    device.Advance(1);
    EXPECT_EQ(form->ScheduleIndex, 1);
    ASSERT_NE(P().PageImage, nullptr);
    EXPECT_EQ(P().Phase, PhaseShow);
    form->SetDisplayRunning(false);
  }
}

// A module image of the other colour type shows the colour-type box without waiting for it;
// the box closes by itself (at once on this platform), the line is logged and the next item
// plays.
TEST_F(RendererFixture, WrongColourTypeBoxClosesByItselfAndTheItemIsSkipped) {
  Write("Data/Image/three.img", ModuleImageFile(16, 16, 2, QByteArray(64, '\x01')));
  Write("Data/Image/good.bmp", Bmp(CodedPicture({128, 64}), 24));
  Play({ScheduleRow("three.img", 3, 20), ScheduleRow("good.bmp", 3, 20)});
  EXPECT_EQ(LogColour("three.img Image files only for 3Color LED sign are included, Please "
                      "remove them from the Playlist."),
            QColor(255, 0, 0));
  const auto boxes = [&] { return form->findChildren<TFormMessage*>().size(); };
  EXPECT_EQ(boxes(), 1);
  EXPECT_TRUE(PumpUntil([&] { return boxes() == 0; }));
  EXPECT_EQ(P().Phase, PhaseEnd);
  device.Advance(100);
  EXPECT_EQ(form->ScheduleIndex, 1);
  EXPECT_EQ(P().Phase, PhaseShow);
}

// The effect Test reads no file, even a missing one, and shows the item once.
TEST_F(RendererFixture, TestEffectReadsNoFile) {
  Play({ScheduleRow("gone.jpg", 7, 2, {12, 0})});
  EXPECT_EQ(form->RepeatCount, 1);
  EXPECT_EQ(LogLines("gone.jpg"), 0);
  ASSERT_NE(P().PageImage, nullptr);
  EXPECT_EQ(P().PageImage->Image1.size(), QSize(128, 64));
}

}  // namespace

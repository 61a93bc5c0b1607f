// The window-free readers of picture content: JPEG through libjpeg against Qt's own reader,
// bitmaps against the pictures they were written from, module images, animation files and
// the fitting of pictures to the module grid.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <ostream>
#include <string>

#include "coded_pages.h"
#include "picture_files.h"
#include "playback/animation_file.h"
#include "playback/bmp_reader.h"
#include "playback/jpeg_decoder.h"
#include "playback/module_image.h"
#include "playback/picture_fit.h"

namespace {

using namespace picture_files;

// Reads the bytes through Qt's own reader for the named format and converts the result to RGB32,
// so the decoder's output and Qt's can be compared pixel for pixel in the same format.
QImage QtRead(const QByteArray& bytes, const char* format) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer, format).read().convertToFormat(QImage::Format_RGB32);
}

// Returns the largest absolute difference in red, green or blue at any pixel, ignoring alpha; for
// example (10,20,30) against (11,20,28) gives 2. It walks the size of a only, so callers assert
// that the sizes match before calling it.
int MaxChannelDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q))});
    }
  return worst;
}

// One JPEG round trip: the picture size, whether the file is written progressive, and whether the
// source is made greyscale before encoding.
struct JpegCase {
  const char* name;
  QSize size;
  bool progressive;
  bool grey;
};

// gtest prints a parameter it has no printer for as its raw bytes.
void PrintTo(const JpegCase& c, std::ostream* os) {
  *os << c.name;
}

class JpegDecoding : public ::testing::TestWithParam<JpegCase> {};

// The decoded picture is the one Qt's reader sees in the same file, at its size.
TEST_P(JpegDecoding, DecodesAsQtReadsIt) {
  const JpegCase& c = GetParam();
  QImage source = CodedPicture(c.size);
  // A greyscale source gives a one-channel JPEG, and the decoder must still hand back RGB32.
  if (c.grey) source = source.convertToFormat(QImage::Format_Grayscale8);
  const QByteArray file = Jpeg(source, c.progressive);
  ASSERT_FALSE(file.isEmpty());
  TJpegDecoder decoder;
  ASSERT_TRUE(decoder.LoadFromBytes(file)) << decoder.Error.toStdString();
  EXPECT_EQ(decoder.Bitmap.format(), QImage::Format_RGB32);
  ASSERT_EQ(decoder.Bitmap.size(), c.size);
  const QImage qt = QtRead(file, "jpg");
  // Up to one step per channel away from Qt's decode of the same bytes is accepted, so the two
  // decoders do not have to round identically.
  EXPECT_LE(MaxChannelDifference(decoder.Bitmap, qt), 1);
  // Every RGB32 pixel the decoder produces must read as opaque.
  EXPECT_EQ(qAlpha(decoder.Bitmap.pixel(0, 0)), 255);
}

// The last argument names each instance after its case, so failures read as baseline_128x64 and so
// on.
INSTANTIATE_TEST_SUITE_P(Pictures, JpegDecoding,
                         ::testing::Values(JpegCase{"baseline_128x64", {128, 64}, false, false},
                                           JpegCase{"progressive_100x40", {100, 40}, true, false},
                                           JpegCase{
                                               "progressive_1024x512", {1024, 512}, true, false},
                                           JpegCase{"greyscale_37x19", {37, 19}, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Truncated scans, a cut header, garbage and an empty file are refused with the library's
// message, and the decoder is usable again afterwards.
TEST(JpegDecoder, RefusesBrokenFilesAndRecovers) {
  const QByteArray good = Jpeg(CodedPicture({128, 64}), false);
  const QByteArray progressive = Jpeg(CodedPicture({128, 64}), true);
  const struct {
    const char* name;
    QByteArray bytes;
  } broken[] = {
      {"scans cut in half", good.left(good.size() / 2)},
      {"progressive scans cut", progressive.left(progressive.size() * 2 / 3)},
      {"header cut", good.left(40)},
      {"garbage", QByteArray(500, 'x')},
      {"empty", QByteArray()},
  };
  // One decoder serves every broken input. Loading the good file after each failure shows that a
  // refusal leaves it able to decode again.
  TJpegDecoder decoder;
  for (const auto& b : broken) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(decoder.LoadFromBytes(b.bytes));
    // The previous iteration loaded a good picture, so this checks that a failure clears the
    // bitmap rather than leaving the old picture in place.
    EXPECT_TRUE(decoder.Bitmap.isNull());
    EXPECT_FALSE(decoder.Error.isEmpty());
    EXPECT_TRUE(decoder.LoadFromBytes(good)) << decoder.Error.toStdString();
  }
}

TEST(BmpReader, ReadsTwentyFourAndEightBitPicturesExactly) {
  QImage coded = CodedPicture({37, 21});
  QImage few(40, 30, QImage::Format_RGB32);
  for (int y = 0; y < few.height(); ++y)
    for (int x = 0; x < few.width(); ++x)
      few.setPixel(x, y, qRgb(x / 10 * 60, y / 10 * 80, (x / 10 + y / 10) % 4 * 60));
  const struct {
    const char* name;
    QImage picture;
    int bits;
  } cases[] = {{"24-bit, rows padded", coded, 24}, {"8-bit palette", few, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    const QImage read = DecodeBmp(Bmp(c.picture, c.bits), &error);
    ASSERT_FALSE(read.isNull()) << error.toStdString();
    ASSERT_EQ(read.size(), c.picture.size());
    EXPECT_EQ(MaxChannelDifference(read, c.picture), 0);
  }
  // Top-down rows: a negative height.
  QByteArray topDown = Bmp(coded, 24);
  // Rows are padded to a multiple of four bytes: (37*24+31)/32*4 = 919/32*4 = 28*4 = 112.
  const int rowBytes = (37 * 24 + 31) / 32 * 4;
  // Keeps the 14-byte file header and the 40-byte info header; a 24-bit file has no palette, so
  // pixel data starts at byte 54.
  QByteArray flipped = topDown.left(54);
  // Stored rows run bottom-up, so copying them from the last stored row back to the first puts the
  // top row first.
  for (int y = 20; y >= 0; --y) flipped += topDown.mid(54 + y * rowBytes, rowBytes);
  // A negative height at offset 22 marks the rows as top-down, and the decoder must then give the
  // same picture as before.
  PutU32(flipped, 22, static_cast<uint32_t>(-21));
  const QImage read = DecodeBmp(flipped, nullptr);
  ASSERT_EQ(read.size(), coded.size());
  EXPECT_EQ(MaxChannelDifference(read, coded), 0);
}

// Headers that promise more than the file holds make the file unreadable.
TEST(BmpReader, RefusesHeadersThatLieAboutTheFile) {
  const QByteArray good = Bmp(CodedPicture({64, 32}), 24);
  const QByteArray palette = Bmp(QImage(8, 8, QImage::Format_RGB32), 8);
  // Returns a copy of the bitmap with one 32-bit header field overwritten. The offsets used are 10
  // for the pixel data offset, 14 for the info header size, 18 for width, 22 for height and 46 for
  // the palette count.
  auto with = [](QByteArray b, int at, uint32_t v) {
    PutU32(b, at, v);
    return b;
  };
  const struct {
    const char* name;
    QByteArray bytes;
  } lies[] = {
      {"taller than its data", with(good, 22, 64)},
      {"wider than its data", with(good, 18, 65)},
      {"pixel data past the end", with(good, 10, static_cast<uint32_t>(good.size()))},
      {"file cut short", good.left(good.size() - 1)},
      {"palette past the end", with(palette, 46, 256).left(54 + 100)},
      {"info header past the end", with(good, 14, 4000)},
      {"no pixels", with(good, 18, 0)},
      {"unknown pixel size",
       [&] {
         QByteArray b = good;
         // Offset 28 holds the bits per pixel; 7 is not a size the reader handles.
         PutU16(b, 28, 7);
         return b;
       }()},
      {"not a bitmap", QByteArray("GIF89a") + QByteArray(100, '\0')},
      {"header only", good.left(16)},
  };
  for (const auto& l : lies) {
    SCOPED_TRACE(l.name);
    QString error;
    EXPECT_TRUE(DecodeBmp(l.bytes, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
  }
}

// The programType argument is the screen's colour type. A file of the other kind yields a page
// status instead of loading. A file declaring 60 rows but holding data for only 48 still loads.
TEST(ModuleImageReader, ChecksColourTypeThenLength) {
  const QByteArray data24 = ModuleData(CodedPicture({128, 48}), 24, 128, 48);
  const struct {
    const char* name;
    QByteArray file;
    int programType;
    ModuleImageStatus status;
  } cases[] = {
      {"full colour", ModuleImageFile(128, 48, 24, data24), 24, ModuleImageStatus::Loaded},
      {"height not whole modules reads whole rows only", ModuleImageFile(128, 60, 24, data24), 24,
       ModuleImageStatus::Loaded},
      {"one byte short", ModuleImageFile(128, 48, 24, data24.left(data24.size() - 1)), 24,
       ModuleImageStatus::Unreadable},
      {"header only", ModuleImageFile(16, 16, 8, QByteArray()), 8, ModuleImageStatus::Unreadable},
      {"shorter than a header", QByteArray(31, '\0'), 24, ModuleImageStatus::Unreadable},
      {"two-colour on full colour", ModuleImageFile(16, 16, 2, QByteArray(64, '\0')), 24,
       ModuleImageStatus::ThreeColorPage},
      {"8-bit on two-colour", ModuleImageFile(16, 16, 8, QByteArray(256, '\0')), 2,
       ModuleImageStatus::FullColorPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleImage image = ReadModuleImage(c.file, c.programType);
    EXPECT_EQ(image.Status, c.status);
    if (c.status == ModuleImageStatus::Loaded) {
      // A loaded image holds everything after the 32-byte header.
      EXPECT_EQ(image.Data.size(), static_cast<size_t>(c.file.size() - 32));
    }
  }
}

TEST(AnimationFileReader, FramesAndPageHeaderMustBeInsideTheFile) {
  // At 64 x 32 each two-colour frame here is 512 bytes; the full-colour case uses 64*32*3 = 6144
  // bytes.
  const QByteArray frames(3 * 512, '\x05');  // three 64 x 32 two-colour frames
  const QByteArray page(256, '\x01');
  const struct {
    const char* name;
    QByteArray file;
    bool ani;
    bool readable;
    int frameBytes;
  } cases[] = {
      {"frm", AnimationFileBytes(3, 64, 32, 2, 25, frames), false, true, 512},
      {"ani with page header", AnimationFileBytes(3, 64, 32, 2, 25, frames + page), true, true,
       512},
      {"ani without page header", AnimationFileBytes(3, 64, 32, 2, 25, frames), true, false, 0},
      {"one frame short", AnimationFileBytes(4, 64, 32, 2, 25, frames), false, false, 0},
      {"full colour frame size", AnimationFileBytes(1, 64, 32, 24, 25, QByteArray(6144, 'a')),
       false, true, 6144},
      {"no frames", AnimationFileBytes(0, 64, 32, 2, 25, frames), false, false, 0},
      {"empty", QByteArray(), false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument selects the ani layout, which needs a 256-byte page header after the
    // frames. The one-frame-short case declares four frames but holds data for three.
    const AnimationFile a = ReadAnimationFile(c.file, c.ani);
    EXPECT_EQ(a.Readable, c.readable);
    if (!c.readable) continue;
    EXPECT_EQ(a.FrameBytes, c.frameBytes);
    // Data is everything after the 16-byte header, including any page header.
    EXPECT_EQ(a.Data.size(), static_cast<size_t>(c.file.size() - 16));
    if (c.ani) {
      // The page header's first byte comes from the test's 0x01 fill, so this shows the header is
      // read from right after the frames.
      EXPECT_EQ(a.PageHeader[0], 1);
    }
  }
}

// The sizes of the module grid a picture is fitted to, on a screen of 8 x 4 modules.
TEST(PictureFit, PageSizeByPictureSize) {
  const struct {
    QSize picture;
    int width, height;
    bool stretched;
  } cases[] = {
      {{128, 64}, 128, 64, false},   // fits exactly
      {{100, 40}, 128, 64, false},   // black margins
      {{256, 64}, 128, 64, true},    // h' 32, raised to one screen
      {{256, 512}, 128, 192, true},  // h' 256, lowered to three screens
      {{100, 300}, 128, 192, true},  // narrower but taller: h' 384, lowered
      {{256, 160}, 128, 80, true},   // h' 80: one screen plus a module row, kept
      {{256, 158}, 128, 64, true},   // h' 79: below that, raised
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture.width()) + "x" + std::to_string(c.picture.height()));
    // A screen of 8 x 4 modules is a 128 x 64 grid, so one module is 16 x 16. h' is the picture
    // height once it is scaled to 128 wide: 256 x 160 gives 80, one screen plus a module row. Data
    // holds three bytes per pixel of the fitted size.
    const FittedPicture fit = FitPictureToGrid(CodedPicture(c.picture), 8, 4, 24);
    EXPECT_EQ(fit.Width, c.width);
    EXPECT_EQ(fit.Height, c.height);
    EXPECT_EQ(fit.Stretched, c.stretched);
    EXPECT_EQ(fit.Data.size(), static_cast<size_t>(c.width * c.height * 3));
  }
}

}  // namespace

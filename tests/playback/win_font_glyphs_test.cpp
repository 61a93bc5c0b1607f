// Windows-font glyphs: the raster of a character, its cell, its alignment and the
// background, and the table of face names.
#include "playback/win_font_glyphs.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>

#include "platform/font_faces.h"

namespace {

constexpr TColor kGreen = 0x00FF00;
constexpr TColor kRed = 0x0000FF;

// The columns of `image` that hold a lit pixel: first and last (-1 when none).
std::pair<int, int> LitColumns(const QImage& image) {
  int first = -1, last = -1;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

TEST(WinFontRasters, NarrowCharactersGetHalfTheFontHeight) {
  const TFont font{"MS Gothic", kGreen};
  // A full stop is far narrower than 12 pixels in a 24-pixel font.
  EXPECT_EQ(WinFontRaster(".", 2, 24, true, 12, font).width(), 12);
  const QImage wide = WinFontRaster("W", 2, 24, true, 12, TFont{"Arial", kGreen});
  EXPECT_GT(wide.width(), 12);  // a character wider than the least keeps its own width
}

TEST(WinFontRasters, SyllablesAreAtLeastSixteenWide) {
  const TFont font{QStringToCp949(QStringLiteral("굴림")), kGreen};
  const QImage raster = WinFontRaster(QStringLiteral("가"), 2, 16, false, 4, font);
  EXPECT_GE(raster.width(), 16);
  EXPECT_NE(LitColumns(raster).first, -1);  // a font with Hangul draws it
}

TEST(WinFontRasters, OnlyTheFirstCharacterIsDrawn) {
  const TFont font{"Arial", kGreen};
  EXPECT_EQ(WinFontRaster("i", 0, 24, true, 12, font), WinFontRaster("iWW", 0, 24, true, 12, font));
}

TEST(WinFontRasters, AlignmentPutsANarrowCharacterLeftRightOrCentred) {
  const TFont font{"Arial", kGreen};
  const auto left = LitColumns(WinFontRaster("!", 0, 24, true, 24, font));
  const auto right = LitColumns(WinFontRaster("!", 1, 24, true, 24, font));
  const auto centre = LitColumns(WinFontRaster("!", 2, 24, true, 24, font));
  EXPECT_LT(left.second, 12);
  EXPECT_GE(right.first, 12);
  EXPECT_LT(centre.first, 12);
  EXPECT_GE(centre.second, 11);
  EXPECT_LT(left.first, centre.first);
  EXPECT_LT(centre.first, right.first);
}

// The glyph fills its cell, lit pixels add onto what the target had, and no pixel of the cell
// stays black when a background colour is set; nothing outside the cell changes.
TEST(WinFontCells, AreOredOntoTheTargetOverTheBackgroundColour) {
  const QRgb marker = qRgb(1, 2, 3);
  for (bool sized : {true, false}) {
    SCOPED_TRACE(sized ? "sized" : "fixed");
    QImage target = MakeBitmap(60, 40, marker);
    const QRect cell(10, 5, 12, 24);
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) target.setPixel(x, y, qRgb(0, 0, 0));
    target.setPixel(11, 6, qRgb(0, 0, 0x80));  // already lit: stays lit
    const TFont font{"MS Gothic", kGreen};
    if (sized) {
      DrawWinFontCharSized("8", target, 2, 4, kRed, font, cell);
    } else {
      DrawWinFontChar("8", target, 2, 12, kRed, font, cell);
    }
    int green = 0;
    for (int y = 0; y < target.height(); ++y)
      for (int x = 0; x < target.width(); ++x) {
        const QRgb p = target.pixel(x, y);
        if (!cell.contains(x, y)) {
          ASSERT_EQ(p, marker) << x << "," << y;
          continue;
        }
        EXPECT_NE(p & 0xFFFFFF, 0u) << x << "," << y;
        green += qGreen(p) > 200;
      }
    EXPECT_GT(green, 10);
    EXPECT_GE(qBlue(target.pixel(11, 6)), 0x80);
  }
}

// A cell that runs past the target's edges (a large size index on a small screen) gives the
// target exactly the pixels of the same cell drawn whole on a target that holds it, cut to
// the target; a cell wholly outside changes nothing.
TEST(WinFontCells, ACellPastTheTargetsEdgesIsTheWholeCellCut) {
  const TFont font{"MS Gothic", kGreen};
  const QRgb marker = qRgb(0, 0, 0);  // unlit: every pixel the cell covers changes
  struct Case {
    const char* name;
    QRect cell;  // in the small target's coordinates
  };
  const Case cases[] = {{"past right and bottom", QRect(20, 10, 140, 280)},
                        {"past left and top", QRect(-90, -200, 140, 280)},
                        {"past every edge", QRect(-30, -60, 140, 280)},
                        {"wholly below", QRect(0, 60, 140, 280)},
                        {"wholly left", QRect(-140, 0, 140, 280)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage small = MakeBitmap(64, 48, marker);
    DrawWinFontCharSized("W", small, 2, 32, kRed, font, c.cell);
    // The whole cell on a large target, the small target placed at `origin` in it.
    const QPoint origin(400, 400);
    QImage large = MakeBitmap(1000, 1000, marker);
    DrawWinFontCharSized("W", large, 2, 32, kRed, font, c.cell.translated(origin));
    const QImage cut = large.copy(QRect(origin, small.size()));
    int changed = 0, differ = 0;
    for (int y = 0; y < small.height(); ++y)
      for (int x = 0; x < small.width(); ++x) {
        changed += small.pixel(x, y) != marker;
        differ += small.pixel(x, y) != cut.pixel(x, y);
      }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(changed, (c.cell & small.rect()).width() * (c.cell & small.rect()).height());
  }
}

TEST(WinFontCells, BlackBackgroundLeavesTheTargetWhereTheGlyphIsUnlit) {
  QImage target = MakeBitmap(40, 40, qRgb(0, 0, 0));
  target.setPixel(0, 0, qRgb(0, 0, 0xFF));
  DrawWinFontChar(":", target, 2, 16, 0, TFont{"Arial", kGreen}, QRect(0, 0, 16, 32));
  EXPECT_EQ(target.pixel(0, 0), qRgb(0, 0, 0xFF));
}

// ---- face names -------------------------------------------------------------------------

TEST(FontFaces, EveryFamilyOfTheTableIsInstalled) {
  for (const auto& [face, family] : FontFaceTable())
    EXPECT_TRUE(QFontDatabase::hasFamily(family))
        << face.toStdString() << " -> " << family.toStdString();
  EXPECT_TRUE(QFontDatabase::hasFamily(DefaultFontFamily()));
}

TEST(FontFaces, HostFaceNamesFindFamiliesWithHangul) {
  struct Case {
    QString face;
    const char* family;
  };
  const Case cases[] = {
      {"MS Gothic", "NanumGothicCoding"},
      {"ms gothic", "NanumGothicCoding"},
      {"굴림체", "NanumGothicCoding"},
      {"굴림", "NanumGothic"},
      {"바탕체", "NanumMyeongjo"},
      {"Gulim", "NanumGothic"},
      {"Batang", "NanumMyeongjo"},
      {"Arial", "Liberation Sans"},
      {"No Such Face", "NanumGothic"},
      {"", "NanumGothic"},
      {"DejaVu Sans Mono", "DejaVu Sans Mono"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstalledFamilyFor(QStringToCp949(c.face)), c.family) << c.face.toStdString();
  }
  // The Korean families draw Hangul, which the fallback of the system would not.
  for (const char* family : {"NanumGothic", "NanumGothicCoding", "NanumMyeongjo"}) {
    EXPECT_TRUE(QFontMetrics(QFont(family)).inFont(QChar(0xAC00))) << family;
  }
}

}  // namespace

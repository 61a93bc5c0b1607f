// Blink background and blink text, pixel by pixel against the colour tables: a page of
// telling colours, each frame compared with the colour each pixel must show at that step.
#include <gtest/gtest.h>

#include <array>

#include "effects/compose.h"
#include "frame_helpers.h"

namespace {

using namespace coded;

// Program types for EffectFrame::programType. In the three-colour program the White flash is
// yellow, and blink text blanks whole pixels instead of clearing one channel.
constexpr int32_t kFullColour = 0;
constexpr int32_t kThreeColour = 2;
// The screen's contents before a frame. Pixels that a frame or a finished area leaves alone are
// expected to keep this value.
constexpr QRgb kOld = 0xFF445566u;

// Colours as the board's host writes them (0x00BBGGRR), turned into pixels.
QRgb FromColorRef(uint32_t bgr) {
  // The red byte is lowest, so 0x0000FF gives qRgb(255, 0, 0) and 0xFF0000 gives qRgb(0, 0, 255).
  return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Eight colours, each in a 16-pixel column band, with a grey ramp every fourth row.
const std::array<QRgb, 8> kSwatches = {qRgb(0, 0, 0),     qRgb(255, 255, 255), qRgb(255, 0, 0),
                                       qRgb(0, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 255, 0),
                                       qRgb(0, 255, 255), qRgb(200, 16, 80)};
// x / 16 picks the band, so column 0 is black, 16 white, 32 red, 48 green, 64 blue and 80 yellow.
// The single-pixel checks read row 0, which is a swatch row. Rows 3, 7, … carry the mixed-channel
// ramp so the rules are also checked away from pure colours.
QImage SwatchPage() {
  QImage page(kW, kH, QImage::Format_RGB32);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      page.setPixel(x, y, y % 4 == 3 ? qRgb(x, 2 * x, 255 - x) : kSwatches[x / 16]);
  return page;
}

// Builds a whole-screen frame from the scene, then sets the program type, which Scene::Whole does
// not take.
EffectFrame Frame(Scene& sc, _STEffectPair pair, int32_t step, int32_t phase, int32_t program) {
  EffectFrame f = sc.Whole(pair, step, phase);
  f.programType = program;
  return f;
}

_STEffectPair BlinkBG(DirType d) {
  return MakePair(EffectType::BlinkBG, d);
}
_STEffectPair BlinkText(DirType d) {
  return MakePair(EffectType::BlinkText, d);
}

// Channel-wise XOR. For example, white (255,255,255) XOR red (255,0,0) gives cyan (0,255,255), and
// red XOR red gives black.
QRgb Xor(QRgb p, QRgb colour) {
  return qRgb(qRed(p) ^ qRed(colour), qGreen(p) ^ qGreen(colour), qBlue(p) ^ qBlue(colour));
}

// ---- Blink background -----------------------------------------------------------------

struct BgCase {
  const char* name;
  DirType dir;
  int32_t program;
  // The effect step. Colour against plain depends on it, as the cases below show.
  int32_t step;
  int64_t colour;  // 0x00BBGGRR of the flash, -1 for a plain step
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const BgCase& c, std::ostream* os) {
  *os << c.name;
}

class BlinkBackgroundSteps : public ::testing::TestWithParam<BgCase> {};

// A plain step must show the page exactly. A colour step must show every page pixel XOR the flash
// colour, over the whole screen.
TEST_P(BlinkBackgroundSteps, ColourStepsAreThePageXorTheColour) {
  const BgCase& c = GetParam();
  Scene sc;
  sc.page = SwatchPage();
  EffectFrame f = Frame(sc, BlinkBG(c.dir), c.step, kShow, c.program);
  RenderFrame(f);
  // Mismatches returns an empty string only when every pixel matches, so a failure prints the
  // first differing pixels.
  EXPECT_EQ(Mismatches(sc.screen,
                       [&](int x, int y) {
                         const QRgb p = sc.page.pixel(x, y);
                         // A negative colour marks a plain step, so the page pixel is expected
                         // unchanged.
                         return c.colour < 0 ? p : Xor(p, FromColorRef(uint32_t(c.colour)));
                       }),
            "");
}

// The cases flash when step % 10 is 5 to 9: step 5 and 9 flash, while 4, 10, 81 and step 0 are
// plain. For All, the flash number is step / 10 + 1. Flashes 1–3 are red, 4–6 green and 7–9 blue,
// with the last three yellow in the three-colour program. So step 35 is flash 4, green, and step
// 91 is plain.
INSTANTIATE_TEST_SUITE_P(
    Table, BlinkBackgroundSteps,
    ::testing::Values(
        BgCase{"RedStep1Plain", DirType::Red, kFullColour, 1, -1},
        BgCase{"RedStep4Plain", DirType::Red, kFullColour, 4, -1},
        BgCase{"RedStep5", DirType::Red, kFullColour, 5, 0x0000FF},
        BgCase{"RedStep9", DirType::Red, kFullColour, 9, 0x0000FF},
        BgCase{"RedStep10Plain", DirType::Red, kFullColour, 10, -1},
        BgCase{"RedStep79", DirType::Red, kFullColour, 79, 0x0000FF},
        BgCase{"RedStep81Plain", DirType::Red, kFullColour, 81, -1},
        BgCase{"GreenStep15", DirType::Green, kFullColour, 15, 0x00FF00},
        BgCase{"BlueStep25", DirType::Blue, kFullColour, 25, 0xFF0000},
        BgCase{"BlueThreeColour", DirType::Blue, kThreeColour, 25, 0xFF0000},
        BgCase{"WhiteFullColour", DirType::White, kFullColour, 45, 0xFFFFFF},
        BgCase{"WhiteThreeColourIsYellow", DirType::White, kThreeColour, 45, 0x00FFFF},
        BgCase{"AllFlash1Red", DirType::All, kFullColour, 5, 0x0000FF},
        BgCase{"AllFlash3Red", DirType::All, kFullColour, 29, 0x0000FF},
        BgCase{"AllFlash4Green", DirType::All, kFullColour, 35, 0x00FF00},
        BgCase{"AllFlash6Green", DirType::All, kFullColour, 59, 0x00FF00},
        BgCase{"AllFlash7Blue", DirType::All, kFullColour, 65, 0xFF0000},
        BgCase{"AllFlash9Blue", DirType::All, kFullColour, 89, 0xFF0000},
        BgCase{"AllFlash9ThreeColourYellow", DirType::All, kThreeColour, 85, 0x00FFFF},
        BgCase{"AllFlash1ThreeColourRed", DirType::All, kThreeColour, 5, 0x0000FF},
        BgCase{"AllStep91Plain", DirType::All, kFullColour, 91, -1},
        BgCase{"ExitStep0Plain", DirType::Green, kFullColour, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// On a black page the red flash shows as red background. White text XORs to cyan, and a pure-red
// pixel cancels to black. Step 7 in the exit phase is still a colour step.
TEST(BlinkBackground, WhiteTextOnBlackFlashesRedWithCyanText) {
  Scene sc;
  sc.page = Filled(kW, kH, qRgb(0, 0, 0));
  for (int x = 10; x < 20; ++x) sc.page.setPixel(x, 5, qRgb(255, 255, 255));
  sc.page.setPixel(30, 5, qRgb(255, 0, 0));
  EffectFrame f = Frame(sc, BlinkBG(DirType::Red), 7, kExit, kFullColour);
  RenderFrame(f);
  EXPECT_EQ(sc.screen.pixel(0, 0), qRgb(255, 0, 0));     // background red
  EXPECT_EQ(sc.screen.pixel(12, 5), qRgb(0, 255, 255));  // text cyan
  EXPECT_EQ(sc.screen.pixel(30, 5), qRgb(0, 0, 0));      // pure red turns black
}

// The yellow flash XORs red and green. Black becomes yellow, yellow becomes black, and red and
// green swap.
TEST(BlinkBackground, ThreeColourYellowSwapsThePalette) {
  Scene sc;
  sc.page = SwatchPage();
  EffectFrame f = Frame(sc, BlinkBG(DirType::White), 5, kShow, kThreeColour);
  RenderFrame(f);
  EXPECT_EQ(sc.screen.pixel(0, 0), qRgb(255, 255, 0));  // black becomes yellow
  EXPECT_EQ(sc.screen.pixel(80, 0), qRgb(0, 0, 0));     // yellow becomes black
  EXPECT_EQ(sc.screen.pixel(32, 0), qRgb(0, 255, 0));   // red becomes green
  EXPECT_EQ(sc.screen.pixel(48, 0), qRgb(255, 0, 0));   // green becomes red
}

// An all-black background has no pixel that replaces the frame's, so the composed screen must
// equal the recoloured page.
TEST(BlinkBackground, OverABlackBackgroundTheColourShowsOverThePagesBlack) {
  Scene sc;
  sc.page = SwatchPage();
  const QImage bg = Filled(kW, kH, qRgb(0, 0, 0));
  EffectFrame f = Frame(sc, BlinkBG(DirType::Blue), 6, kShow, kFullColour);
  // The compose step runs on the drawn image, and the result reaches the screen.
  f.compose = [bg](QImage& image) { ComposeUnderBackground(image, bg); };
  RenderFrame(f);
  EXPECT_EQ(Mismatches(sc.screen,
                       [&](int x, int y) { return Xor(sc.page.pixel(x, y), qRgb(0, 0, 255)); }),
            "");
  // Step 10 has step % 10 of 0, a plain step, so the same frame must now show the page untouched.
  f.step = 10;
  RenderFrame(f);
  EXPECT_EQ(Mismatches(sc.screen, [&](int x, int y) { return sc.page.pixel(x, y); }), "");
}

TEST(BlinkBackground, DirTypeWithoutColourBlanksOnlyWithoutABackground) {
  // Whole screen without a background: black on colour steps.  Area 2: the page unchanged.
  Scene whole;
  // Left has no flash colour. Without a compose step the whole screen goes black on colour step 5
  // and shows the page on plain step 4.
  EffectFrame f = Frame(whole, BlinkBG(DirType::Left), 5, kShow, kFullColour);
  RenderFrame(f);
  EXPECT_EQ(Mismatches(whole.screen, [](int, int) { return kBlack; }), "");
  f.step = 4;
  RenderFrame(f);
  EXPECT_EQ(Mismatches(whole.screen, [](int x, int y) { return Code(Page, x, y); }), "");

  Scene over;
  EffectFrame g = Frame(over, BlinkBG(DirType::Left), 5, kShow, kFullColour);
  // A compose that does nothing still counts as drawing over a background. The same colour step
  // then leaves the page unchanged.
  g.compose = [](QImage&) {};
  RenderFrame(g);
  EXPECT_EQ(Mismatches(over.screen, [](int x, int y) { return Code(Page, x, y); }), "");

  Scene divided;
  // Area 0 is marked done, so it keeps the old screen. Area 1 runs BlinkBG Left at step 5 and must
  // show the page unchanged, even with no compose step.
  EffectFrame d = Frame(divided, Stop(DirType::NoDir), 1, kShow, kFullColour);
  d.fileType = 100;
  d.divMode = 1;
  d.areas[0].rect = QRect(0, 0, 64, 32);
  d.areas[0].done = 1;
  d.areas[1].rect = QRect(64, 0, 64, 32);
  d.areas[1].effect = BlinkBG(DirType::Left);
  d.areas[1].step = 5;
  RenderFrame(d);
  EXPECT_EQ(
      Mismatches(divided.screen, [](int x, int y) { return x < 64 ? kOld : Code(Page, x, y); }),
      "");
}

// Two areas of a divided page, each on its own step: only its own rectangle changes.
TEST(BlinkBackground, DividedAreasBlinkOnTheirOwnSteps) {
  Scene sc;
  sc.page = SwatchPage();
  // Area 0 has no effect of its own. The expectation shows it running the frame's own pair and
  // step, All at step 35, which is green.
  EffectFrame f = Frame(sc, BlinkBG(DirType::All), 35, kShow, kFullColour);
  f.fileType = 100;
  f.divMode = 3;
  f.areas[0].rect = QRect(0, 0, 64, 16);
  f.areas[1].rect = QRect(64, 0, 64, 16);
  f.areas[1].effect = BlinkBG(DirType::All);
  // Step 12 gives 12 % 10 = 2, a plain step, so this area shows the page.
  f.areas[1].step = 12;
  f.areas[2].rect = QRect(0, 16, 128, 16);
  f.areas[2].effect = BlinkBG(DirType::Red);
  f.areas[2].step = 40;
  f.areas[2].done = 1;  // finished: keeps its last frame
  RenderFrame(f);
  EXPECT_EQ(Mismatches(sc.screen,
                       [&](int x, int y) {
                         const QRgb p = sc.page.pixel(x, y);
                         if (y >= 16) return kOld;
                         if (x < 64) return Xor(p, qRgb(0, 255, 0));  // step 35: green
                         return p;                                    // step 12: plain
                       }),
            "");
}

// ---- Blink text ------------------------------------------------------------------------

// The rule of the table for one pixel, written from the table's words.
QRgb TextOff(DirType dir, int32_t s, int32_t program, QRgb p) {
  // For All, the step picks the colour: below 30 red, below 60 green, otherwise blue, or White in
  // the three-colour program. For example, step 85 in three-colour becomes White.
  const bool three = program == kThreeColour;
  if (dir == DirType::All) {
    if (s < 30)
      dir = DirType::Red;
    else if (s < 60)
      dir = DirType::Green;
    else
      dir = three ? DirType::White : DirType::Blue;
  }
  const int r = qRed(p), g = qGreen(p), b = qBlue(p);
  // In full colour, and for Blue in either program, the named channel is cleared. For example,
  // yellow under Red becomes green.
  if (!three || dir == DirType::Blue) {
    switch (dir) {
      case DirType::Red:
        return qRgb(0, g, b);
      case DirType::Green:
        return qRgb(r, 0, b);
      case DirType::Blue:
        return qRgb(r, g, 0);
      default:
        // White and any other direction in full colour blank the pixel to black.
        return qRgb(0, 0, 0);
    }
  }
  // The three-colour rule blanks whole pixels. Red blanks those with red but no green, Green those
  // with green but no red, and White (yellow) those with both. Anything else is kept, so yellow
  // survives a Red blink.
  bool blank = false;
  if (dir == DirType::Red) blank = r != 0 && g == 0;
  if (dir == DirType::Green) blank = r == 0 && g != 0;
  if (dir == DirType::White) blank = r != 0 && g != 0;
  return blank ? qRgb(0, 0, 0) : p;
}

struct TextCase {
  const char* name;
  DirType dir;
  int32_t program;
  int32_t step;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class BlinkTextSteps : public ::testing::TestWithParam<TextCase> {};

TEST_P(BlinkTextSteps, TextOffStepsFollowTheColourRule) {
  const TextCase& c = GetParam();
  Scene sc;
  sc.page = SwatchPage();
  const QImage before = sc.page;
  EffectFrame f = Frame(sc, BlinkText(c.dir), c.step, kShow, c.program);
  RenderFrame(f);
  // The text is off when step % 10 is 5 to 9. Step 38 gives 8, so it is off. Step 81 gives 1 and
  // step 0 gives 0, so both stay on.
  const bool off = c.step % 10 >= 5;
  EXPECT_EQ(Mismatches(sc.screen,
                       [&](int x, int y) {
                         const QRgb p = sc.page.pixel(x, y);
                         return off ? TextOff(c.dir, c.step, c.program, p) : p;
                       }),
            "");
  EXPECT_EQ(sc.page, before);  // the page image is never changed
}

// Each case is named for its expected outcome. Off steps must match TextOff, and on steps must
// match the page.
INSTANTIATE_TEST_SUITE_P(
    Table, BlinkTextSteps,
    ::testing::Values(TextCase{"RedStep1On", DirType::Red, kFullColour, 1},
                      TextCase{"RedStep5Off", DirType::Red, kFullColour, 5},
                      TextCase{"RedStep10On", DirType::Red, kFullColour, 10},
                      TextCase{"RedStep81On", DirType::Red, kFullColour, 81},
                      TextCase{"GreenOff", DirType::Green, kFullColour, 16},
                      TextCase{"BlueOff", DirType::Blue, kFullColour, 27},
                      TextCase{"WhiteOffIsBlack", DirType::White, kFullColour, 38},
                      TextCase{"AllBlink1Red", DirType::All, kFullColour, 5},
                      TextCase{"AllBlink4Green", DirType::All, kFullColour, 35},
                      TextCase{"AllBlink7Blue", DirType::All, kFullColour, 65},
                      TextCase{"AllBlink9Blue", DirType::All, kFullColour, 89},
                      TextCase{"AllStep91On", DirType::All, kFullColour, 91},
                      TextCase{"ThreeColourRed", DirType::Red, kThreeColour, 5},
                      TextCase{"ThreeColourGreen", DirType::Green, kThreeColour, 6},
                      TextCase{"ThreeColourBlue", DirType::Blue, kThreeColour, 7},
                      TextCase{"ThreeColourYellow", DirType::White, kThreeColour, 8},
                      TextCase{"ThreeColourAllRed", DirType::All, kThreeColour, 25},
                      TextCase{"ThreeColourAllGreen", DirType::All, kThreeColour, 55},
                      TextCase{"ThreeColourAllYellow", DirType::All, kThreeColour, 85},
                      TextCase{"ExitStep0On", DirType::Red, kFullColour, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlinkText, RedOnAFullColourScreen) {
  Scene sc;
  sc.page = SwatchPage();
  // Step 5 of the exit phase is still an off step, and in full colour Red clears the red channel
  // of every pixel.
  EffectFrame f = Frame(sc, BlinkText(DirType::Red), 5, kExit, kFullColour);
  RenderFrame(f);
  EXPECT_EQ(sc.screen.pixel(16, 0), qRgb(0, 255, 255));  // white becomes cyan
  EXPECT_EQ(sc.screen.pixel(80, 0), qRgb(0, 255, 0));    // yellow becomes green
  EXPECT_EQ(sc.screen.pixel(32, 0), qRgb(0, 0, 0));      // red becomes black
  EXPECT_EQ(sc.screen.pixel(64, 0), qRgb(0, 0, 255));    // blue stays
  EXPECT_EQ(sc.screen.pixel(0, 0), qRgb(0, 0, 0));       // black stays
}

TEST(BlinkText, ThreeColourRedKeepsYellowAndGreen) {
  Scene sc;
  sc.page = SwatchPage();
  // Under the three-colour Red rule only red-without-green blanks. Red goes black, while yellow
  // and green, which both have green, are kept.
  EffectFrame f = Frame(sc, BlinkText(DirType::Red), 5, kShow, kThreeColour);
  RenderFrame(f);
  EXPECT_EQ(sc.screen.pixel(32, 0), qRgb(0, 0, 0));
  EXPECT_EQ(sc.screen.pixel(80, 0), qRgb(255, 255, 0));
  EXPECT_EQ(sc.screen.pixel(48, 0), qRgb(0, 255, 0));
}

TEST(BlinkText, DirTypeOutsideTheTableDrawsNothing) {
  // Left is not in the colour rule, so no frame is written. Even a compose step that paints red
  // must leave the old screen in place.
  for (bool background : {false, true}) {
    Scene sc;
    EffectFrame f = Frame(sc, BlinkText(DirType::Left), 6, kShow, kFullColour);
    if (background) f.compose = [](QImage& image) { image.fill(Qt::red); };
    RenderFrame(f);
    EXPECT_EQ(Mismatches(sc.screen, [](int, int) { return kOld; }), "") << background;
  }
  // An area of a divided page over a background stays black: the background shows there.
  Scene sc;
  const QImage bg = Filled(kW, kH, qRgb(9, 9, 9));
  EffectFrame f = Frame(sc, Stop(DirType::NoDir), 1, kShow, kFullColour);
  f.divMode = 1;
  f.areas[0].rect = QRect(0, 0, 64, 32);
  f.areas[1].rect = QRect(64, 0, 64, 32);
  f.areas[1].effect = BlinkText(DirType::Up);
  f.areas[1].step = 2;
  // The captured image is what the frame hands to compose. Area 0, running the frame's Stop at
  // step 1, shows the page, while the out-of-table Up area is black so the background can show
  // there.
  QImage seen;
  f.compose = [&seen](QImage& image) { seen = image; };
  RenderFrame(f);
  EXPECT_EQ(Mismatches(seen, [](int x, int y) { return x < 64 ? Code(Page, x, y) : kBlack; }), "");
}

TEST(BlinkText, OverABackgroundTheRecolouredPageGoesUnderIt) {
  Scene sc;
  sc.page = SwatchPage();
  QImage bg = Filled(kW, kH, qRgb(0, 0, 0));
  // Column 81 of the background is not black, so it replaces the frame's pixel there. The rest of
  // the background is black and replaces nothing.
  for (int y = 0; y < kH; ++y) bg.setPixel(81, y, qRgb(1, 2, 3));  // over the yellow swatch
  EffectFrame f = Frame(sc, BlinkText(DirType::White), 5, kShow, kThreeColour);
  QImage composed;
  // The image is copied before composing, so the recoloured page itself can be checked against
  // TextOff. The screen is checked after the background has gone over it.
  f.compose = [&](QImage& image) {
    composed = image;
    ComposeUnderBackground(image, bg);
  };
  RenderFrame(f);
  EXPECT_EQ(Mismatches(composed,
                       [&](int x, int y) {
                         return TextOff(DirType::White, 5, kThreeColour, sc.page.pixel(x, y));
                       }),
            "");
  EXPECT_EQ(sc.screen.pixel(81, 0), qRgb(1, 2, 3));    // blanked yellow: the background
  EXPECT_EQ(sc.screen.pixel(82, 0), qRgb(0, 0, 0));    // blanked yellow, black background
  EXPECT_EQ(sc.screen.pixel(49, 0), qRgb(0, 255, 0));  // green kept
}

}  // namespace

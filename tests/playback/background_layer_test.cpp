// The background layer: page-file and animation backgrounds from the background list, laid
// over the page through the real renderer (no window shown), frame after frame; and the page
// drawing of a background by layout, with no renderer at all.
#include <gtest/gtest.h>

#include <string>

#include "coded_pages.h"
#include "picture_files.h"
#include "playback/background_page.h"
#include "playback/text_image.h"
#include "renderer_fixture.h"
#include "tools/page-writer/page_encoder.h"

namespace {

using namespace picture_files;

// The page under the background: the background's pixel where it is not black.
QRgb Composite(QRgb background, QRgb page) {
  return (background & 0xFFFFFF) != 0 ? background & 0xFFFFFF : page & 0xFFFFFF;
}

class Backgrounds : public RendererFixture {
 protected:
  void SetUp() override {
    RendererFixture::SetUp();
    form->Setup.BlockImageFileName = form->AppDir + "Data/Playlist/book.bgp";
    Write("Data/Image/page.bmp", Bmp(CodedPicture({128, 64}), 24));
  }
  // The background list: one row per name, FileType 4 for Data/Video.
  void List(const std::vector<std::pair<const char*, uint8_t>>& rows) {
    QByteArray bytes;
    for (const auto& [name, kind] : rows) {
      const _STItem row = ScheduleRow(name, kind);
      bytes.append(reinterpret_cast<const char*>(&row), sizeof row);
    }
    Write("Data/Playlist/book.bgp", bytes);
  }
  // Every pixel of the screen is the page under `background`; the count of wrong pixels.
  int WrongPixels(const QImage& background) {
    const QImage& screen = ScreenImage();
    const QImage& page = P().PageImage->Image1;
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; ++x)
        if (At(screen, x, y) != Composite(background.pixel(x, y), page.pixel(x, y)) && ++wrong <= 3)
          ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << At(screen, x, y);
    return wrong;
  }
};

// A page-file background is drawn once and lies over the page at every frame: during the
// entry effect, at the start of the hold and at each redraw of the hold.
TEST_F(Backgrounds, StillPageBackgroundLiesOverThePageAtEveryFrame) {
  const QImage frame = Bar(32, qRgb(0, 0, 1));  // (0, 0, 1) is not black: it hides the page
  page_writer::PageSpec spec;
  spec.WidthModules = 8;
  spec.HeightModules = 4;
  QString error;
  Write("Data/Image/frame.dat", page_writer::MakePageFile(frame, spec, &error));
  List({{"frame.dat", 0}});
  Play({ScheduleRow("page.bmp", 3, 4, {0, 0}, 1)});
  TFormPreview& p = P();
  EXPECT_EQ(p.BGKind, 1);
  ASSERT_NE(p.PageImage, nullptr);
  EXPECT_EQ(WrongPixels(frame), 0);  // the first step
  ASSERT_TRUE(RunUntil(1000, [&] { return p.DisplayTimer->Enabled(); }));
  EXPECT_TRUE(p.BGImageTimer->Enabled());
  EXPECT_EQ(WrongPixels(frame), 0);
  // The hold's redraws compose the same picture.
  const int64_t before = device.now();
  ASSERT_TRUE(RunUntil(1500, [&] { return device.now() - before >= 1100; }));
  EXPECT_EQ(form->ScheduleIndex, 0);
  EXPECT_EQ(WrongPixels(frame), 0);
  EXPECT_EQ(LogLines("Can't read file."), 0);
}

// An animated background steps through its frames on its own timer (Fps 25: every 40 ms) and
// the hold redraws the page over each new frame.
TEST_F(Backgrounds, AnimatedBackgroundShowsEachFrameOverThePage) {
  const QImage frames[3] = {Bar(0, qRgb(255, 0, 0)), Bar(48, qRgb(0, 255, 0)),
                            Bar(96, qRgb(0, 0, 255))};
  QByteArray data;
  for (const QImage& f : frames) data += ModuleData(f, 24, 128, 64);
  Write("Data/Video/bars.frm", AnimationFileBytes(3, 128, 64, 24, 25, data));
  List({{"bars.frm", 4}});
  Play({ScheduleRow("page.bmp", 3, 20, {0, 0}, 1)});
  TFormPreview& p = P();
  EXPECT_EQ(p.BGKind, 2);
  EXPECT_EQ(p.BGImageTimer->Interval(), 40u);
  ASSERT_TRUE(RunUntil(
      1000, [&] { return p.DisplayTimer->Enabled(); }, 1));
  std::vector<int> shown;
  for (int i = 0; i < 7; ++i) {
    const int before = p.BGFrame;
    ASSERT_TRUE(RunUntil(
        100, [&] { return p.BGFrame != before; }, 1));
    const int drawn = (p.BGFrame + 2) % 3;  // the frame composed before the step
    shown.push_back(drawn);
    EXPECT_EQ(WrongPixels(frames[drawn]), 0) << "frame " << drawn;
  }
  // Seven events in a row show the frames in turn.
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], (shown[i - 1] + 1) % 3);
}

// Fps 0 has no interval: the first frame stays, nothing divides by zero.
TEST_F(Backgrounds, FpsZeroShowsTheFirstFrameAsAStill) {
  QByteArray data = ModuleData(Bar(16, qRgb(9, 9, 9)), 8, 128, 64) +
                    ModuleData(Bar(64, qRgb(200, 200, 0)), 8, 128, 64);
  Write("Data/Video/still.ani", AnimationFileBytes(2, 128, 64, 8, 0, data));
  List({{"still.ani", 4}});
  Play({ScheduleRow("page.bmp", 3, 20, {0, 0}, 1)});
  TFormPreview& p = P();
  EXPECT_EQ(p.BGKind, 2);
  ASSERT_TRUE(RunUntil(
      3000, [&] { return device.now() > 2500; }, 50));
  EXPECT_EQ(p.BGFrame, 0);
  // Frame 0 of an 8-bit animation is (31, 31, 63) wherever its bytes are zero, and its dim bar
  // is too: it covers the whole page.  Frame 1's bar would show (223, 223, 63).
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) wrong += At(ScreenImage(), x, y) != (qRgb(31, 31, 63) & 0xFFFFFF);
  EXPECT_EQ(wrong, 0);
}

// A background that cannot be loaded is logged and leaves a black background, whatever the
// item before had: the page shows unchanged.
TEST_F(Backgrounds, UnloadableBackgroundsLeaveTheScreenToThePage) {
  Write(
      "Data/Video/bar.frm",
      AnimationFileBytes(1, 128, 64, 24, 5, ModuleData(Bar(0, qRgb(255, 255, 255)), 24, 128, 64)));
  Write("Data/Video/short.frm", AnimationFileBytes(3, 128, 64, 24, 5, QByteArray(1000, 'x')));
  page_writer::PageSpec two;
  two.ColorMode = 2;
  two.WidthModules = 8;
  two.HeightModules = 4;
  QString error;
  Write("Data/Image/two.dat", page_writer::MakePageFile(Bar(0, qRgb(255, 0, 0)), two, &error));
  Write("Data/Image/cut.dat", page_writer::MakePageFile(Bar(0, qRgb(255, 0, 0)),
                                                        page_writer::PageSpec{0, 24, 8, 4}, &error)
                                  .left(2000));
  Write("Data/Image/picture.bmp", Bmp(CodedPicture({16, 16}), 24));
  List({{"bar.frm", 4},
        {"gone.dat", 0},
        {"short.frm", 4},
        {"two.dat", 0},
        {"cut.dat", 0},
        {"picture.bmp", 0}});
  const struct {
    const char* name;
    int32_t row;
    const char* line;  // nullptr: nothing logged
  } cases[] = {
      {"row past the list", 9, "\t  Can't read file."},
      {"missing file", 2, "gone.dat Can't read file."},
      {"animation short of its frames", 3, "short.frm Can't read file."},
      {"two-colour page on full colour", 4, "Image files only for 3Color LED sign are included,"},
      {"page cut short", 5, "cut.dat Can't read file."},
      {"other extension: black, no line", 6, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form->RichEditLog->clear();
    // The item before has a white background bar.
    Play({ScheduleRow("page.bmp", 3, 2, {0, 0}, 1), ScheduleRow("page.bmp", 3, 20, {0, 0}, c.row)});
    ASSERT_EQ(P().BGKind, 2);
    ASSERT_TRUE(RunUntil(5000, [&] { return form->ScheduleIndex == 1; }));
    TFormPreview& p = P();
    EXPECT_EQ(p.BGKind, 0);
    if (c.line) {
      EXPECT_EQ(LogColour(c.line), QColor(255, 0, 0));
    } else {
      EXPECT_EQ(LogLines("Can't read file."), 0);
    }
    ASSERT_TRUE(RunUntil(1000, [&] { return p.DisplayTimer->Enabled(); }));
    QImage black(128, 64, QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_EQ(WrongPixels(black), 0) << "page under black";
    form->SetDisplayRunning(false);
  }
}

// Without the list file the line names the list; the page shows.
TEST_F(Backgrounds, MissingListIsLogged) {
  Play({ScheduleRow("page.bmp", 3, 20, {0, 0}, 1)});
  EXPECT_EQ(LogColour("book.bgp Can't read file."), QColor(255, 0, 0));
  EXPECT_EQ(P().BGKind, 0);
}

struct LayoutCase {
  const char* name;
  page_writer::PageSpec spec;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class BackgroundPageLayouts : public ::testing::TestWithParam<LayoutCase> {};

// The parts by layout: the band of layouts 1 and 2 at the left edge, the main area right of
// it; the band of 4 and 5 below the upper area; the first segment of a segmented band.
TEST_P(BackgroundPageLayouts, DrawsThePartsWhereTheLayoutPutsThem) {
  const page_writer::PageSpec& spec = GetParam().spec;
  const QImage source = CodedPicture(page_writer::SourceSize(spec));
  QString error;
  const QByteArray file = page_writer::MakePageFile(source, spec, &error);
  ASSERT_FALSE(file.isEmpty()) << error.toStdString();
  const BackgroundPage page = DrawBackgroundPage(file, spec.ColorMode == 2 ? 2 : 24, 1);
  ASSERT_EQ(page.Status, BackgroundPageStatus::Drawn);
  const int W = spec.WidthModules, H = spec.HeightModules, S = spec.Split;
  ASSERT_EQ(page.Image.size(), QSize(W * 16, H * 16));
  EXPECT_EQ(page.LedBuffer.size(), static_cast<size_t>(file.size() - 288));
  const bool side = spec.Layout == 1 || spec.Layout == 2;
  int wrong = 0;
  for (int y = 0; y < H * 16; ++y)
    for (int x = 0; x < W * 16; ++x) {
      const int sx = !side ? x : x < S * 16 ? x + (W - S) * 16 : x - S * 16;
      const QRgb want = Through(spec.ColorMode, source.pixel(sx, y));
      if (At(page.Image, x, y) != want && ++wrong <= 3)
        ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << At(page.Image, x, y);
    }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BackgroundPageLayouts,
    ::testing::Values(LayoutCase{"whole_page", {0, 24, 8, 4, 1, 1, 0}},
                      LayoutCase{"two_segments_first_drawn", {3, 8, 8, 4, 1, 2, 0}},
                      LayoutCase{"band_left_three_segments", {1, 24, 10, 4, 1, 3, 2}},
                      LayoutCase{"band_left_two_colour", {2, 2, 8, 4, 1, 1, 3}},
                      LayoutCase{"band_below", {5, 8, 8, 4, 1, 2, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

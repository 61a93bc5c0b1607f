// Clock screens through the real renderer at a fixed time: the lines of clock fields, the
// analog clock's hands at the frames of the time, and the backgrounds of screens 2 and 3.
#include <gtest/gtest.h>

#include <QTextEdit>
#include <cstring>

#include "coded_pages.h"
#include "fake_timer_device.h"
#include "glyph_fixture.h"
#include "peak_memory.h"
#include "platform/clock.h"
#include "playback/clock_fields.h"
#include "playback/form_preview.h"
#include "playback/glyph_settings.h"
#include "playback/mm_timer.h"
#include "playback/page_file.h"
#include "playback/pixel_formats.h"
#include "playback/text_image.h"
#include "temp_app_dir.h"

namespace {

const QDateTime kTime(QDate(2026, 12, 16), QTime(15, 47, 30));

// An analog clock file: `frames` frames of size x size full-colour pixels, frame f lighting
// only its pixel (f % size, f / size) in white.
QByteArray AnalogFile(int frames, int size, int fps) {
  QByteArray file(16, '\0');
  file[2] = static_cast<char>(frames & 0xFF);
  file[3] = static_cast<char>(frames >> 8);
  file[4] = static_cast<char>(size);
  file[6] = static_cast<char>(size);
  file[8] = 24;
  file[9] = static_cast<char>(fps);
  for (int f = 0; f < frames; ++f) {
    QByteArray frame(size * size * 3, '\0');
    const int at = ((f / size) * size + f % size) * 3;
    frame[at] = frame[at + 1] = frame[at + 2] = static_cast<char>(0xFF);
    file += frame;
  }
  return file;
}

class ClockScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    form = dir.makeForm();
    form->LoadLanguage("english");
    SetScreen(*form, 8, 5);
    glyph_fixture::WritePatternFile(dir, 6144 + 360 * 32);
    form->FontInforData = glyph_fixture::Directory({6, 0x8861, 0});
    Clock::SetTickSource([this] { return ++tick; });
    Clock::SetNowSource([] { return kTime; });
    // Screens 1 and 2: "15:47" at size 2 from (4, 8); screen 2 also its hands at (80, 8).
    _STSetup::_STTimeSet& t = form->Setup.TimeSet;
    const int32_t codes[6] = {7, 20, 11, 0, 0, 0};
    for (int k = 0; k < 6; ++k) {
      t.Code1[0][k] = t.Code2[0][k] = codes[k];
      t.Color1[0][k] = t.Color2[0][k] = 3;
    }
    t.Line1[0] = t.Line2[0] = 1;
    t.Font1[0] = t.Font2[0] = 2;
    t.XPos1[0] = t.XPos2[0] = 1;
    t.YPos1[0] = t.YPos2[0] = 2;
    t.Analog2 = 1;
    t.AnalogXPos2 = 20;
    t.AnalogYPos2 = 2;
    t.AnalogFileName = "C:\\Display\\Data\\Video\\hands.frm";  // only the name part counts
    t.BGImageFileName2 = "C:\\old\\clock.bmp";
  }
  void TearDown() override { CloseForm(form); }
  void Play(uint8_t fileType, int32_t stay = 4, const char* content = "Info.01") {
    std::memset(form->Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
    _STItem row{};
    std::strcpy(row.ContentName, content);
    row.FileType = fileType;
    row.StayTime = stay;
    form->Schedule[0] = row;
    form->ScheduleCount = 1;
    form->ScheduleIndex = 0;
    form->SetDisplayRunning(true);
    ASSERT_NE(form->Preview, nullptr);
  }
  void WritePicture(const QString& name, QRgb colour) {
    QImage picture(128, 80, QImage::Format_RGB32);
    picture.fill(colour);
    QDir().mkpath(dir.file("Data/Image"));
    ASSERT_TRUE(picture.save(dir.file("Data/Image/" + name), "BMP"));
  }
  // The clock line "15:47" over `base`.
  QImage WithDigits(QImage base) {
    const ClockFieldContext context = ClockFieldContextOf(*form);
    const TColor yellow = ColorIndexToTColor(3, 24);
    int32_t x = 4;
    for (int32_t field : {7, 20, 11}) x += DrawClockField(context, base, yellow, 2, field, x, 8);
    return base;
  }
  TFormPreview& P() { return *form->Preview; }

  FakeTimerDevice device;
  TempAppDir dir;
  std::unique_ptr<TFormMain> form;
  int64_t tick = 0;
};

TEST_F(ClockScreens, ScreenTwoShowsItsBackgroundHandsAndDigits) {
  WritePicture("clock.bmp", qRgb(0, 0, 0x40));
  WritePicture("clock.~bmp", qRgb(0, 0x40, 0));  // an upload waiting: it replaces clock.bmp
  dir.write("Data/Video/hands.frm", AnalogFile(180, 32, 25).toStdString());
  Play(21);

  TFormPreview& p = P();
  EXPECT_EQ(p.Phase, PhaseShow);
  EXPECT_TRUE(p.ImageTimer->Enabled());
  EXPECT_EQ(p.TickInterval, 40);  // 1000 / 25 frames a second
  EXPECT_EQ(device.periodOf(p.ImageTimer), 40u);
  EXPECT_FALSE(QFile::exists(dir.file("Data/Image/clock.~bmp")));

  QImage expected(128, 80, QImage::Format_RGB32);
  expected.fill(qRgb(0, 0x40, 0));
  // 15:47:30: hour frame 18, minute frame 107, second frame 150, the clock at (80, 8).
  for (int f : {18, 107, 150}) expected.setPixel(80 + f % 32, 8 + f / 32, qRgb(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(p.PageImage->Image1, WithDigits(expected));
  EXPECT_EQ(p.ClockScreen.ClockPenX[0], 4 + 16 + 8 + 16);
}

TEST_F(ClockScreens, ScreenOneHasNoBackgroundAndNoHandsOfScreenTwo) {
  WritePicture("clock.bmp", qRgb(0, 0, 0x40));
  dir.write("Data/Video/hands.frm", AnalogFile(180, 32, 25).toStdString());
  for (uint8_t type : {20, 23, 24}) {
    SCOPED_TRACE(type);
    Play(type);
    EXPECT_EQ(P().PageImage->Image1, WithDigits(MakeBitmap(128, 80)));
    EXPECT_EQ(P().TickInterval, 10);
    form->SetDisplayRunning(false);
  }
}

TEST_F(ClockScreens, HandsAreLeftOutOfFilesThatCannotDrawThem) {
  struct Case {
    const char* name;
    QByteArray file;
    int32_t tickInterval;
  };
  const Case cases[] = {
      {"no frames per second", AnalogFile(180, 32, 0), 10},
      {"120 frames", AnalogFile(120, 32, 20), 50},
      {"frames of 40 pixels", AnalogFile(180, 40, 20), 50},
      {"a header cut short", AnalogFile(180, 32, 20).left(10), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("Data/Video/hands.frm", c.file.toStdString());
    Play(21);
    EXPECT_EQ(P().Phase, PhaseShow);
    EXPECT_EQ(P().TickInterval, c.tickInterval);
    EXPECT_EQ(P().PageImage->Image1, WithDigits(MakeBitmap(128, 80)));
    form->SetDisplayRunning(false);
  }
}

TEST_F(ClockScreens, AMissingHandsFileIsLoggedAndTheScreenShown) {
  Play(21, 0);
  EXPECT_EQ(P().Phase, PhaseShow);
  EXPECT_EQ(form->RichEditLog->toPlainText().count("hands.frm Can't read file."), 1);
  EXPECT_EQ(P().PageImage->Image1, WithDigits(MakeBitmap(128, 80)));
  EXPECT_EQ(P().DisplayTimer->Interval(), 10u);  // hold time 0
}

TEST_F(ClockScreens, AnUnreadablePictureBackgroundEndsTheItem) {
  dir.write("Data/Image/clock.bmp", "not a picture");
  Play(21);
  EXPECT_EQ(P().Phase, PhaseEnd);
  EXPECT_EQ(device.periodOf(P().DisplayTimer), 100u);
  EXPECT_EQ(form->RichEditLog->toPlainText().count("clock.bmp Can't read file."), 1);
}

// With a content name ending in ".dat" the background is a page file.  Layout 1 puts the band
// (2 modules) at the left and the main area right of it: the text pages put it at the right.
// A page narrower than the screen leaves black columns.
TEST_F(ClockScreens, PageFileBackgroundsPutTheBandAtTheLeft) {
  form->Setup.ModuleWidth = 12;
  form->Setup.ModuleHeight = 4;
  form->Setup.TimeSet.BGImageFileName2 = "bgpage.dat";
  form->Setup.TimeSet.Analog2 = 0;
  const page_writer::PageSpec spec = Spec(1, 24, 10, 4, 1, 1, 2);
  const QByteArray file =
      page_writer::MakePageFile(CodedPicture(page_writer::SourceSize(spec)), spec);
  dir.write("Data/Image/bgpage.dat", file.toStdString());
  Play(21, 4, "clock.dat");
  ASSERT_EQ(P().Phase, PhaseShow);
  EXPECT_EQ(P().PageLayout, 1);
  EXPECT_EQ(P().SplitModules, 2);
  EXPECT_FALSE(QFileInfo::exists(dir.file("Data/Image/Temp")));  // its scratch copy is gone

  PageScreen screen;
  screen.ModuleWidth = 10;
  screen.ModuleHeight = 4;
  screen.ProgramType = 24;
  screen.AreaWidth = 160;
  screen.AreaHeight = 64;
  const QImage text = LoadPageFile(file, screen).Page;  // main area left, band right
  QImage expected = MakeBitmap(192, 64);
  BitBlt(expected, 32, 0, 128, 64, text, 0, 0);
  BitBlt(expected, 0, 0, 32, 64, text, 128, 0);
  EXPECT_EQ(P().PageImage->Image1, WithDigits(expected));
}

TEST_F(ClockScreens, PageFileBackgroundsThatDoNotFitTheirFileAreUnreadable) {
  form->Setup.TimeSet.BGImageFileName2 = "bgpage.dat";
  const page_writer::PageSpec spec = Spec(1, 24, 8, 5, 1, 1, 2);
  QByteArray file = page_writer::MakePageFile(CodedPicture(page_writer::SourceSize(spec)), spec);
  file[27] = static_cast<char>(0x7F);  // Part2Offset far past the end
  dir.write("Data/Image/bgpage.dat", file.toStdString());
  Play(21, 4, "clock.dat");
  EXPECT_EQ(P().Phase, PhaseEnd);
  EXPECT_EQ(form->RichEditLog->toPlainText().count("bgpage.dat Can't read file."), 1);
  EXPECT_FALSE(QFileInfo::exists(dir.file("Data/Image/Temp")));  // refused before any copy
}

}  // namespace

namespace {

// 64 MiB of zeros after the file's end, as a hole: the test itself holds none of it.
void Lengthen(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.resize(file.size() + 64 * 1024 * 1024));
}

// A hands file longer than its header's 180 frames is refused with a red line before it is
// read: the screen shows without hands, and memory does not rise by the file's size.
TEST_F(ClockScreens, AHandsFileLongerThanItsFramesIsRefusedUnread) {
  WritePicture("clock.bmp", qRgb(0, 0, 0x40));
  dir.write("Data/Video/hands.frm", AnalogFile(180, 32, 25).toStdString());
  Lengthen(dir.file("Data/Video/hands.frm"));
  const long peakKiB = peak_memory::PeakGrowthKiB([&] { Play(21); });
  EXPECT_EQ(P().Phase, PhaseShow);
  EXPECT_EQ(form->RichEditLog->toPlainText().count("hands.frm Can't read file."), 1);
  QImage expected(128, 80, QImage::Format_RGB32);
  expected.fill(qRgb(0, 0, 0x40));
  EXPECT_EQ(P().PageImage->Image1, WithDigits(expected));
  ASSERT_GE(peakKiB, 0) << "the resident peak cannot be reset here";
  EXPECT_LT(peakKiB, 16 * 1024);
}

// The same for a page-file background longer than its headers describe: the item ends.
TEST_F(ClockScreens, APageFileBackgroundLongerThanItsHeadersIsRefusedUnread) {
  form->Setup.TimeSet.BGImageFileName2 = "bgpage.dat";
  form->Setup.TimeSet.Analog2 = 0;
  const page_writer::PageSpec spec = Spec(0, 24, 8, 5);
  dir.write("Data/Image/bgpage.dat",
            page_writer::MakePageFile(CodedPicture(page_writer::SourceSize(spec)), spec)
                .toStdString());
  Lengthen(dir.file("Data/Image/bgpage.dat"));
  const long peakKiB = peak_memory::PeakGrowthKiB([&] { Play(21, 4, "clock.dat"); });
  EXPECT_EQ(P().Phase, PhaseEnd);
  EXPECT_EQ(form->RichEditLog->toPlainText().count("bgpage.dat Can't read file."), 1);
  EXPECT_FALSE(QFileInfo::exists(dir.file("Data/Image/Temp")));  // refused before any copy
  ASSERT_GE(peakKiB, 0) << "the resident peak cannot be reset here";
  EXPECT_LT(peakKiB, 16 * 1024);
}

}  // namespace

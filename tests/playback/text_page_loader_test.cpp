// Text pages through the real renderer: page files in Data/Image, schedule rows of FileType 0
// to 2, the display cycle and the multimedia timers on virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coded_pages.h"
#include "effects/playlist_codes.h"
#include "playback/display_messages.h"
#include "playback/text_image.h"
#include "renderer_fixture.h"
#include "tools/page-writer/page_encoder.h"

namespace {

using page_writer::PageSpec;

QImage Solid(int w, int h, QRgb colour) {
  QImage img(w * 16, h * 16, QImage::Format_RGB32);
  img.fill(colour);
  return img;
}

class TextPageLoader : public RendererFixture {
 protected:
  void WritePage(const QString& name, const QByteArray& bytes) {
    Write("Data/Image/" + name, bytes);
  }
  void WritePage(const QString& name, const QImage& picture, const PageSpec& spec) {
    QString error;
    const QByteArray bytes = page_writer::MakePageFile(picture, spec, &error);
    ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
    WritePage(name, bytes);
  }
};

struct LoadCase {
  const char* name;
  uint8_t fileType;
  PageSpec spec;
  int screenW, screenH, programType;
  int imageHeight;  // of the page image
  int pageHeight;   // PageHeight
  int pageDataBytes, splitDataBytes;
};

// Every layout the page writer makes loads through the renderer into the page image, the
// first screen of it reaches the screen, and the kept data is what the display tick pages.
TEST_F(TextPageLoader, EachLayoutLoadsItsFirstScreen) {
  const LoadCase cases[] = {
      {"whole, full colour", 0, Spec(0, 24, 8, 4), 8, 4, 24, 64, 64, 128 * 64 * 3, 0},
      {"three pages stacked", 0, Spec(0, 8, 8, 4, 3), 8, 4, 8, 192, 192, 128 * 192, 0},
      {"two segments", 2, Spec(0, 3, 8, 4, 1, 2), 8, 4, 3, 64, 64, 128 * 128, 0},
      {"band at the right", 0, Spec(1, 24, 10, 4, 1, 3, 2), 10, 4, 24, 64, 64, 128 * 64 * 3,
       3 * 32 * 64 * 3},
      {"band at the bottom", 1, Spec(5, 8, 10, 4, 1, 2, 1), 10, 4, 24, 64, 64, 2 * 160 * 16,
       160 * 48},
      {"two-colour", 0, Spec(0, 2, 8, 4), 8, 4, 2, 64, 64, 128 * 64 / 4, 0},
      {"small page, black margins", 0, Spec(0, 24, 6, 3), 8, 4, 24, 64, 64, 96 * 48 * 3, 0},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen(c.screenW, c.screenH, c.programType);
    const QImage source = CodedPicture(page_writer::SourceSize(c.spec));
    WritePage("page.dat", source, c.spec);
    Play({ScheduleRow("page.txt", c.fileType, 20)});  // held for 10 s

    TFormPreview& p = P();
    ASSERT_NE(p.PageImage, nullptr);
    EXPECT_EQ(p.Phase, PhaseShow);
    EXPECT_TRUE(p.ImageTimer->Enabled());
    EXPECT_EQ(p.PageHeight, c.pageHeight);
    EXPECT_EQ(p.PageLayout, c.spec.Layout);
    EXPECT_EQ(p.SplitModules, c.spec.Split);
    EXPECT_EQ(p.PageDataSize, c.pageDataBytes);
    EXPECT_EQ(p.SplitDataSize, c.splitDataBytes);
    EXPECT_EQ(p.PageHeader[15], c.spec.ColorMode);
    EXPECT_EQ(form->LedBufferAllocated, dir.read("Data/Image/page.dat").size() - 288);

    // The page image: the picture's top-left page through the pixel format, black around it.
    const QImage& page = p.PageImage->Image1;
    ASSERT_EQ(page.size(), QSize(c.screenW * 16, c.imageHeight));
    const int pageW = c.spec.WidthModules * 16;
    const int pageH = c.spec.Pages > 1 ? c.imageHeight : c.spec.HeightModules * 16;
    int wrong = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) {
        const QRgb want =
            x < pageW && y < pageH ? Through(c.spec.ColorMode, source.pixel(x, y)) : 0;
        if (At(page, x, y) != want && ++wrong <= 3)
          ADD_FAILURE() << "page (" << x << ", " << y << ") " << std::hex << At(page, x, y)
                        << " want " << want;
      }
    EXPECT_EQ(wrong, 0);

    // Once the entry has run, the screen shows the page's first screen.
    device.Advance(200);
    ASSERT_EQ(p.Phase, PhaseShow);
    const QImage& screen = p.PaintBox->Canvas;
    ASSERT_EQ(screen.size(), QSize(c.screenW * 16, c.screenH * 16));
    for (int y = 0; y < screen.height(); y += 3)
      for (int x = 0; x < screen.width(); x += 3)
        ASSERT_EQ(At(screen, x, y), At(page, x, y)) << x << "," << y;
    form->SetDisplayRunning(false);
  }
}

struct FailureCase {
  const char* name;
  QByteArray file;  // written as bad.dat; empty: no file
  int programType;
  const char* line;
};

QByteArray GoodFile(int mode = 24) {
  const PageSpec s = Spec(0, mode, 8, 4);
  return page_writer::MakePageFile(CodedPicture(page_writer::SourceSize(s)), s);
}

QByteArray Edited(QByteArray file, int offset, char value) {
  file[offset] = value;
  return file;
}

// A page that cannot be shown gets one red line and leaves a black page; the next row
// follows 100 ms later and plays.
TEST_F(TextPageLoader, RefusedPageLogsRedAndTheNextItemFollowsAfter100ms) {
  const FailureCase cases[] = {
      {"missing", QByteArray(), 24, "bad.dat No file found."},
      {"headers cut", GoodFile().left(200), 24, "bad.dat Can't read file."},
      {"one module too wide", Edited(GoodFile(), 32 + 13, 9), 24,
       "bad.dat: the page is 9 x 4 modules (144 x 64 pixels), larger than the screen's 8 x 4 "
       "(128 x 64): not shown"},
      {"no segments", Edited(GoodFile(), 32 + 10, 0), 24, "bad.dat Can't read file."},
      {"two-colour page, full-colour screen", GoodFile(2), 24,
       "bad.dat Image files only for 3Color LED sign are included,"},
      {"full-colour page, two-colour screen", GoodFile(24), 2,
       "bad.dat Image files only for FullColor LED sign are included,"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen(8, 4, c.programType);
    QFile::remove(dir.file("Data/Image/bad.dat"));
    if (!c.file.isEmpty()) WritePage("bad.dat", c.file);
    WritePage("good.dat", GoodFile(c.programType == 2 ? 2 : 24));
    form->RichEditLog->clear();
    Play({ScheduleRow("bad.txt", 0), ScheduleRow("good.txt", 0)});

    TFormPreview& p = P();
    EXPECT_EQ(p.Phase, PhaseEnd);
    EXPECT_FALSE(p.ImageTimer->Enabled());
    EXPECT_EQ(device.periodOf(p.DisplayTimer), 100u);
    ASSERT_NE(p.PageImage, nullptr);
    EXPECT_EQ(p.PageImage->Image1.size(), QSize(128, 64));
    EXPECT_EQ(p.PageImage->Image1.convertToFormat(QImage::Format_RGB32),
              Solid(8, 4, qRgb(0, 0, 0)));
    EXPECT_EQ(LogColour(c.line), QColor(255, 0, 0));
    EXPECT_EQ(form->RichEditLog->toPlainText().count(c.line), 1);

    device.Advance(99);
    EXPECT_EQ(form->ScheduleIndex, 0);
    device.Advance(1);
    EXPECT_EQ(form->ScheduleIndex, 1);
    EXPECT_EQ(p.Phase, PhaseShow);
    EXPECT_TRUE(p.ImageTimer->Enabled());
    form->SetDisplayRunning(false);
  }
}

// What the loader leaves for the tick: the hold interval, the width a curved scroll moves
// over, and (for the push effect) the screen of the previous item.
TEST_F(TextPageLoader, TimersAndMovingWidthAfterLoad) {
  const PageSpec twoSegments = Spec(0, 24, 8, 4, 1, 2);
  WritePage("page.dat", CodedPicture(page_writer::SourceSize(twoSegments)), twoSegments);
  struct Case {
    int32_t stay;
    _STEffectPair enter;
    int32_t pageCount;
    uint32_t hold;
    int32_t movingWidth;
  } cases[] = {
      {0, {0, 0}, 0, 10, 128},
      {3, {0, 0}, 0, 1500, 128},
      {1, {11, 5}, 1, 500, 128 * 2 + 200},  // curved scroll: both segments and the run-out
      {1, {11, 5}, 2, 500, 128},            // several pages: no run-out
  };
  for (const Case& c : cases) {
    _STItem row = ScheduleRow("page.txt", 0, c.stay, c.enter);
    row.PageCount = c.pageCount;
    Play({row});
    EXPECT_EQ(P().DisplayTimer->Interval(), c.hold) << c.stay;
    EXPECT_FALSE(P().DisplayTimer->Enabled());
    EXPECT_EQ(device.periodOf(P().ImageTimer), static_cast<uint32_t>(P().TickInterval));
    EXPECT_EQ(P().AreaWidth[1], c.movingWidth) << int(c.enter.EffectType) << " " << c.pageCount;
    form->SetDisplayRunning(false);
  }
}

TEST_F(TextPageLoader, PushEffectTakesThePreviousScreen) {
  WritePage("red.dat", Solid(8, 4, qRgb(255, 0, 0)), Spec(0, 24, 8, 4));
  WritePage("green.dat", Solid(8, 4, qRgb(0, 255, 0)), Spec(0, 24, 8, 4));
  Play({ScheduleRow("red.txt", 0), ScheduleRow("green.txt", 0, 0, {2, 11})});
  for (int ms = 0; ms < 5000 && form->ScheduleIndex == 0; ms += 10) device.Advance(10);
  ASSERT_EQ(form->ScheduleIndex, 1);
  // The red page left the screen as it was; the push moves it out.
  EXPECT_EQ(At(P().SrcPImage, 5, 5), qRgb(255, 0, 0) & 0xFFFFFF);
  EXPECT_EQ(At(P().SrcPImage, 127, 63), qRgb(255, 0, 0) & 0xFFFFFF);
}

// The picture the exit effect moves out is the page image itself, shared, not a second copy
// of it: a page of many stacked screens would otherwise be held twice.
TEST_F(TextPageLoader, TheExitPhaseSharesThePageImage) {
  const PageSpec threePages = Spec(0, 24, 8, 4, 3);
  WritePage("tall.dat", CodedPicture(page_writer::SourceSize(threePages)), threePages);
  Play({ScheduleRow("tall.txt", 0, 1)});
  ASSERT_TRUE(RunUntil(
      5000, [&] { return P().Phase == PhaseExit; }, 1));
  TFormPreview& p = P();
  ASSERT_EQ(p.PageImage->Image1.height(), 192);
  EXPECT_EQ(p.SrcPImage.constBits(), p.PageImage->Image1.constBits());
}

TEST_F(TextPageLoader, StopReleasesWhatTheItemHeld) {
  WritePage("band.dat", CodedPicture(page_writer::SourceSize(Spec(1, 24, 8, 4, 1, 2, 2))),
            Spec(1, 24, 8, 4, 1, 2, 2));
  dir.write("Sys/TempImage.bmp", "scratch");
  Play({ScheduleRow("band.txt", 0)});
  ASSERT_FALSE(P().SplitData.empty());
  form->Dispatch(WM_PLAY_ITEM, 0, 0);
  TFormPreview& p = P();
  EXPECT_EQ(p.PageImage, nullptr);
  EXPECT_TRUE(p.PageData.empty());
  EXPECT_TRUE(p.SplitData.empty());
  EXPECT_EQ(form->LedBuffer, nullptr);
  EXPECT_FALSE(p.ImageTimer->Enabled());
  EXPECT_FALSE(p.DisplayTimer->Enabled());
  EXPECT_FALSE(QFile::exists(dir.file("Sys/TempImage.bmp")));
  EXPECT_EQ(device.running(), 0u);
}

// 1 or 2 when the whole screen shows that page, 0 otherwise.
int PageOnScreen(const QImage& screen) {
  const QRgb first = At(screen, 0, 0);
  for (int y = 0; y < screen.height(); y += 7)
    for (int x = 0; x < screen.width(); x += 7)
      if (At(screen, x, y) != first) return 0;
  if (first == (qRgb(255, 0, 0) & 0xFFFFFF)) return 1;
  if (first == (qRgb(0, 255, 0) & 0xFFFFFF)) return 2;
  return 0;
}

// The host's play list in small: page 1 shifted in, a corrupt page, page 2 plainly; the
// screen shows 1, 2, 1 and the corrupt page leaves its red line.
TEST_F(TextPageLoader, ScheduleOfPagesPlaysInTurnPastACorruptOne) {
  WritePage("page1.dat", Solid(8, 4, qRgb(255, 0, 0)), Spec(0, 24, 8, 4));
  WritePage("page2.dat", Solid(8, 4, qRgb(0, 255, 0)), Spec(0, 24, 8, 4));
  WritePage("bad.dat", GoodFile().left(200));  // cut inside its headers
  _STItem first = ScheduleRow("page1.dat", 0, 2, {2, 5});
  first.ItemSpeed = 40;
  Play({first, ScheduleRow("bad.dat", 0, 2), ScheduleRow("page2.dat", 0, 2)});
  std::vector<int> seen;
  for (int ms = 0; ms < 20000 && seen.size() < 3; ms += 10) {
    AdvanceWithPasses(10);
    const int page = PageOnScreen(P().PaintBox->Canvas);
    if (page != 0 && (seen.empty() || seen.back() != page)) seen.push_back(page);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(LogColour("bad.dat Can't read file."), QColor(255, 0, 0));
}

// The play-list codes 28 and 29 give Curtain pairs with DirTypes 20 and 29, drawn as
// HoriCenter: their entries and exits end at half the screen's width, so each item ends and
// playback goes on to the next.
TEST_F(TextPageLoader, CurtainCodes28And29EndTheirItems) {
  auto pair = [](uint32_t code) {
    _STEffectPair p{};
    SplitEffectCode(code, p.EffectType, p.DirType);
    return p;
  };
  ASSERT_EQ(pair(28).EffectType, 5);
  ASSERT_EQ(pair(28).DirType, 20);
  ASSERT_EQ(pair(29).DirType, 29);
  WritePage("page1.dat", Solid(8, 4, qRgb(255, 0, 0)), Spec(0, 24, 8, 4));
  WritePage("page2.dat", Solid(8, 4, qRgb(0, 255, 0)), Spec(0, 24, 8, 4));
  _STItem first = ScheduleRow("page1.dat", 0, 1, pair(28));
  first.MainLastEffect = pair(29);
  _STItem second = ScheduleRow("page2.dat", 0, 1, pair(29));
  second.MainLastEffect = pair(28);
  Play({first, second});
  std::vector<int> seen;
  for (int ms = 0; ms < 30000 && seen.size() < 3; ms += 10) {
    AdvanceWithPasses(10);
    const int page = PageOnScreen(P().PaintBox->Canvas);
    if (page != 0 && (seen.empty() || seen.back() != page)) seen.push_back(page);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 1}));
}

}  // namespace

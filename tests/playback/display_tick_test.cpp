// The display tick on a real renderer: the frames it draws, when each area's effect ends,
// and the hand-over to the hold or the end of the item.  Timers run on virtual time and are
// only looked at, never waited for.
#include <gtest/gtest.h>

#include "effects/effect_types.h"
#include "fake_timer_device.h"
#include "playback/form_preview.h"
#include "playback/mm_timer.h"
#include "playback/text_image.h"
#include "temp_app_dir.h"

namespace {

constexpr int kW = 128;
constexpr int kH = 32;

QRgb Coded(int x, int y) {
  return 0xFF000000u | (1u << 22) | (static_cast<uint32_t>(y) << 11) | static_cast<uint32_t>(x);
}

class DisplayTickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = dir.makeForm();
    SetScreen(*form, kW / 16, kH / 16);
    p = std::make_unique<TFormPreview>(form.get());
    p->PaintBox->SetSize(kW, kH);
    p->SrcPImage = QImage(kW, kH, QImage::Format_RGB32);
    p->SrcPImage.fill(Qt::black);
  }
  void TearDown() override {
    p.reset();
    form.reset();
  }

  // Loads a coded page of `height` rows as a loader does and runs its first tick.
  bool Load(_STEffectPair entry, int height = kH, uint8_t fileType = 3) {
    p->CurFileType = fileType;
    p->Item.FileType = fileType;
    p->Item.MainEnterEffect = entry;
    p->CurEffect = entry;
    p->PageImage = new TFormTextImage(p.get());
    p->PageImage->SetImageSize(kW, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < kW; ++x) p->PageImage->Image1.setPixel(x, y, Coded(x, y));
    p->AreaWidth = {kW, kW, 0};
    p->AreaHeight = {kH, 0, 0};
    p->PageHeight = height;
    p->AreaStep = {1, 1, 1};
    p->AreaDone = {0, 1, 1};
    p->AreaDoneAtStart = p->AreaDone;
    p->PageIndex = 0;
    p->PageNumber = 1;
    p->Phase = PhaseShow;
    p->DisplayTimer->SetEnabled(false);
    p->DisplayTimer->SetInterval(1500);
    return p->DisplayTick();
  }

  QRgb Screen(int x, int y) const { return p->PaintBox->Canvas.pixel(x, y); }

  FakeTimerDevice device;
  TempAppDir dir;
  std::unique_ptr<TFormMain> form;
  std::unique_ptr<TFormPreview> p;
};

TEST_F(DisplayTickTest, LeftEntryDrawsEachStepThenHolds) {
  EXPECT_TRUE(Load(MakePair(EffectType::Shift, DirType::Left)));
  EXPECT_EQ(Screen(127, 5), Coded(0, 5));  // step 1: page column 0 at the right edge
  EXPECT_EQ(Screen(126, 5), 0xFF000000u);
  EXPECT_EQ(p->AreaStep[0], 2);
  int ticks = 1;
  while (p->DisplayTick()) ++ticks;
  EXPECT_EQ(ticks + 1, 128);  // steps 1 to 128
  EXPECT_EQ(Screen(0, 5), Coded(0, 5));
  EXPECT_EQ(Screen(127, 31), Coded(127, 31));
  EXPECT_EQ(p->AreaStep[0], 1);
  EXPECT_EQ(p->Phase, PhaseShow);
  EXPECT_TRUE(p->DisplayTimer->Enabled());
  EXPECT_EQ(p->DisplayTimer->Interval(), 1500u);  // the hold the loader set
}

TEST_F(DisplayTickTest, EntryLengthsFollowTheEndTable) {
  struct Case {
    _STEffectPair pair;
    int ticks;
  };
  const Case cases[] = {
      {MakePair(EffectType::Stop, DirType::NoDir), 2},
      {MakePair(EffectType::Stop, DirType::BrightOn), 12},
      {MakePair(EffectType::Stop, DirType::HoriMirror), 41},
      {MakePair(EffectType::Shift, DirType::Down), 32},
      {MakePair(EffectType::Shift, DirType::UpDown), 160},
      {MakePair(EffectType::Rotate, DirType::Counter), 12},
  };
  for (const Case& c : cases) {
    int ticks = 1;
    for (bool more = Load(c.pair); more; more = p->DisplayTick()) ++ticks;
    EXPECT_EQ(ticks, c.ticks) << int(c.pair.EffectType) << "," << int(c.pair.DirType);
    delete p->PageImage;
    p->PageImage = nullptr;
  }
}

TEST_F(DisplayTickTest, TallPictureEndsAsShiftAtItsTopStep) {
  int ticks = 1;
  for (bool more = Load(MakePair(EffectType::Shift, DirType::Up), 48); more;
       more = p->DisplayTick())
    ++ticks;
  EXPECT_EQ(ticks, 16);  // the overhang, 48 - 32
  EXPECT_EQ(p->CurEffect.EffectType, 2);
  EXPECT_EQ(p->AreaStep[0], kH);
}

TEST_F(DisplayTickTest, ExitEndsTheItemTenMillisecondsLater) {
  Load(MakePair(EffectType::Stop, DirType::NoDir));
  while (p->DisplayTick()) {
  }
  p->Phase = PhaseExit;
  p->AreaStep = {0, 0, 0};
  p->AreaDone = p->AreaDoneAtStart;
  p->CurEffect = MakePair(EffectType::Shift, DirType::Down);
  p->SrcPImage = p->PageImage->Image1.copy();
  int ticks = 0;
  while (p->DisplayTick()) ++ticks;
  EXPECT_EQ(ticks + 1, 33);  // steps 0 to 32
  EXPECT_EQ(Screen(10, 31), 0xFF000000u);
  EXPECT_EQ(p->DisplayTimer->Interval(), 10u);
  EXPECT_TRUE(p->DisplayTimer->Enabled());
}

TEST_F(DisplayTickTest, TestEffectEndsTheItemWithoutHold) {
  p->Item.BGIndex = 1;
  int ticks = 1;
  for (bool more = Load(MakePair(EffectType::Test, DirType::Left)); more; more = p->DisplayTick())
    ++ticks;
  EXPECT_EQ(ticks, 17);
  EXPECT_EQ(p->Phase, PhaseEnd);
  EXPECT_EQ(p->DisplayTimer->Interval(), 10u);
  EXPECT_FALSE(p->BGImageTimer->Enabled());
}

TEST_F(DisplayTickTest, HoldWithABackgroundStartsTheBackgroundTimer) {
  p->Item.BGIndex = 1;
  p->BGImage = QImage(kW, kH, QImage::Format_RGB32);
  p->BGImage.fill(Qt::black);
  p->BGImage.setPixel(3, 3, qRgb(9, 9, 9));
  for (bool more = Load(MakePair(EffectType::Stop, DirType::NoDir)); more;
       more = p->DisplayTick()) {
  }
  EXPECT_TRUE(p->BGImageTimer->Enabled());
  EXPECT_EQ(Screen(3, 3), qRgb(9, 9, 9));  // the background lies over the page
  EXPECT_EQ(Screen(4, 3), Coded(4, 3));
}

TEST_F(DisplayTickTest, DividedAreasEndOnTheirOwn) {
  // Environment page, two lines: line 1 (0, 0)-(64, 32), line 2 (64, 0)-(128, 32).
  form->Setup.ProtocolInfo.EndXPos1[0] = 16;  // units of 4 pixels
  form->Setup.ProtocolInfo.StartXPos1[1] = 16;
  p->Item.DivMode = 2;
  p->Item.DivEnterEffect = MakePair(EffectType::Stop, DirType::NoDir);
  Load(MakePair(EffectType::Shift, DirType::Left), kH, 100);
  p->AreaWidth = {64, 64, 0};
  p->AreaHeight = {kH, kH, 0};
  p->AreaDone = {0, 0, 1};
  int ticks = 1;
  while (p->DisplayTick()) {
    ++ticks;
    if (ticks == 3) {
      EXPECT_EQ(p->AreaDone[1], 1);  // the plain show ended after its second step
      EXPECT_EQ(p->AreaDone[0], 0);
      EXPECT_EQ(Screen(100, 7), Coded(100, 7));
      EXPECT_EQ(Screen(63, 7), Coded(2, 7));  // Left entry at step 3 in a 64-wide area
    }
  }
  EXPECT_EQ(ticks + 1, 64);  // the main area's width
  EXPECT_EQ(Screen(0, 0), Coded(0, 0));
}

}  // namespace

// Module animation: the loader stages every frame with AllocateLedBuffer and leaves
// LedBufferSize (the last capture's size) as it was.  Each tick draws the next frame from the
// staged bytes; a frame beyond them is not read and leaves the new bitmap black.
TEST_F(DisplayTickTest, AnimationFramesComeFromTheStagedBuffer) {
  constexpr int kFrameBytes = 16 * 16 * 3;  // one module, full colour
  struct Case {
    int32_t staleCaptureSize;  // LedBufferSize left by an earlier capture
    int stagedFrames;          // frames the buffer really holds
  } cases[] = {{0, 3}, {1 << 20, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staleCaptureSize);
    uint8_t* data = form->AllocateLedBuffer(static_cast<size_t>(kFrameBytes * c.stagedFrames));
    for (int f = 0; f < c.stagedFrames; ++f)
      for (int i = 0; i < kFrameBytes; i += 3) data[f * kFrameBytes + i] = uint8_t(10 * (f + 1));
    form->LedBufferSize = c.staleCaptureSize;
    p->CurFileType = 4;
    p->Item.FileType = 4;
    p->ContentColorMode = 24;
    p->FrameBytes = kFrameBytes;
    p->FrameCount = 3;
    p->FrameWidth = p->FrameHeight = 16;
    delete p->PageImage;
    p->PageImage = new TFormTextImage(p.get());
    p->PageImage->SetImageSize(16, 16);
    p->AreaStep = {1, 1, 1};
    p->AreaDone = {0, 1, 1};
    p->Phase = PhaseShow;
    p->DisplayTimer->SetEnabled(false);
    for (int frame = 1; frame <= 2; ++frame) {
      EXPECT_TRUE(p->DisplayTick());
      const int red = frame < c.stagedFrames ? 10 * (frame + 1) : 0;
      EXPECT_EQ(p->PageImage->Image1.pixel(5, 5), qRgb(red, 0, 0)) << frame;
    }
    // Step 3 shows frame 2 and ends the item 10 ms later.
    EXPECT_FALSE(p->DisplayTick());
    EXPECT_EQ(p->Phase, PhaseExit);
    EXPECT_EQ(p->DisplayTimer->Interval(), 10u);
    EXPECT_TRUE(p->DisplayTimer->Enabled());
  }
}

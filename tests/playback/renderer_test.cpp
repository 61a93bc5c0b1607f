// The renderer's item lifecycle and the display cycle, on virtual time: the multimedia timers
// run on FakeTimerDevice, the pause between passes on a tick source that moves 1 ms per read.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fake_timer_device.h"
#include "platform/clock.h"
#include "platform/fspath.h"
#include "playback/display_messages.h"
#include "playback/form_preview.h"
#include "playback/text_image.h"
#include "temp_app_dir.h"

namespace {

// One item of speed 0 and hold 0 on 10 ms timers: entry tick (10), hold (10), three exit
// steps (30), end (10).
constexpr int kItemMs = 60;

_STItem Row(const char* name, uint8_t fileType = 0, int32_t stay = 0, int32_t speed = 0) {
  _STItem item{};
  std::strncpy(item.ContentName, name, sizeof item.ContentName - 1);
  item.FileType = fileType;
  item.StayTime = stay;
  item.ItemSpeed = speed;
  return item;
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = dir.makeForm();
    SetScreen(*form, 8, 5);
    form->Setup.EffectSpeed = 2;
    Clock::SetTickSource([this] { return ++tick; });
  }
  void TearDown() override {
    CloseForm(form);
    TFormPreview::SetLoaderOverride(nullptr);
  }

  // A loader that builds a black page of the screen's size and runs it as the real loaders
  // do; it writes one line per call into `log`.
  void UsePageLoader() {
    TFormPreview::SetLoaderOverride([this](TFormPreview& p, bool start) {
      log.push_back(std::string(start ? "start " : "stop ") + p.ContentText + " " +
                    std::to_string(p.PlayMode));
      if (!start) {
        p.ImageTimer->SetEnabled(false);
        p.DisplayTimer->SetEnabled(false);
        delete p.PageImage;
        p.PageImage = nullptr;
        return;
      }
      if (p.Item.RepeatTimes > 0 && form->RepeatNo == 1) form->RepeatCount = p.Item.RepeatTimes;
      delete p.PageImage;
      p.PageImage = new TFormTextImage(&p);
      p.AreaWidth = {p.PaintBox->width(), p.PaintBox->width(), 0};
      p.AreaHeight = {p.PaintBox->height(), 0, 0};
      p.PageHeight = p.AreaHeight[0];
      p.PageImage->SetImageSize(p.AreaWidth[0], p.AreaHeight[0]);
      p.AreaStep = {1, 1, 1};
      p.AreaDone = {0, 1, 1};
      p.AreaDoneAtStart = p.AreaDone;
      p.PageIndex = 0;
      p.PageNumber = 1;
      p.DisplayTick();
      p.ImageTimer->SetInterval(p.TickInterval);
      p.ImageTimer->SetEnabled(true);
      p.DisplayTimer->SetEnabled(false);
      p.DisplayTimer->SetInterval(p.HoldTime == 0 ? 10 : p.HoldTime * 500);
    });
  }

  // Lets the pause between passes run out, if one began (a real timer, from the event loop).
  void PassPauseOver() {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !form->PassPauseTimer || !form->PassPauseTimer->isActive(); }, 20000));
  }

  void SetTable(std::vector<_STItem> rows) {
    std::memset(form->Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
    for (size_t i = 0; i < rows.size(); ++i) form->Schedule[i] = rows[i];
    form->ScheduleCount = static_cast<int32_t>(rows.size());
    form->ScheduleIndex = 0;
  }

  FakeTimerDevice device;  // before the form: outlives every timer
  TempAppDir dir;
  std::unique_ptr<TFormMain> form;
  int64_t tick = 0;
  std::vector<std::string> log;
};

TEST_F(RendererTest, ItemPhasesEntryHoldExitThenDone) {
  UsePageLoader();
  SetTable({Row("A", 0, 2, 40)});  // 22 ms ticks, 1,000 ms hold
  form->SetDisplayRunning(true);
  TFormPreview* p = form->Preview;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->TickInterval, 22);
  EXPECT_EQ(log, (std::vector<std::string>{"start A 0"}));
  // Entry: the loader drew step 1, the first tick step 2, which ends it.
  EXPECT_EQ(device.periodOf(p->ImageTimer), 22u);
  device.Advance(22);
  EXPECT_EQ(p->Phase, PhaseShow);
  EXPECT_FALSE(p->ImageTimer->Enabled());
  EXPECT_EQ(device.periodOf(p->DisplayTimer), 1000u);
  // Hold for StayTime x 500 ms.
  device.Advance(999);
  EXPECT_EQ(p->Phase, PhaseShow);
  device.Advance(1);
  EXPECT_EQ(p->Phase, PhaseExit);
  EXPECT_EQ(p->AreaStep[0], 0);  // exits draw from step 0
  EXPECT_EQ(p->FirstHoldDone, 1);
  // Exit: steps 0, 1, 2, then DisplayTimer at 10 ms ends the item.
  device.Advance(22 * 3);
  EXPECT_EQ(device.periodOf(p->DisplayTimer), 10u);
  EXPECT_EQ(log.size(), 1u);
  device.Advance(10);
  PassPauseOver();
  // Done: the one-row table wraps after its pause and starts again in play mode 1.
  EXPECT_EQ(log, (std::vector<std::string>{"start A 0", "stop A 0", "start A 1"}));
}

TEST_F(RendererTest, RepeatsStartTheItemAgainThenReportDone) {
  UsePageLoader();
  _STItem a = Row("A");
  a.RepeatTimes = 3;
  SetTable({a, Row("B")});
  form->SetDisplayRunning(true);
  for (int showing = 1; showing <= 3; ++showing) {
    EXPECT_EQ(form->RepeatNo, showing);
    device.Advance(kItemMs);
    ASSERT_TRUE(form->Preview->RePlayTimer->isActive() || form->ScheduleIndex == 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->Preview->RePlayTimer->isActive(); }, 5000));
  }
  EXPECT_EQ(form->ScheduleIndex, 1);
  EXPECT_EQ(form->RepeatNo, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"start A 0", "stop A 0", "start A 0", "stop A 0",
                                           "start A 0", "stop A 0", "stop A 0", "start B 1"}));
}

// The last case: a video speed from a stored row wraps at 32 bits like the other products
// (no overflow), and the result, too short for the timer, runs at its minimum.
TEST_F(RendererTest, TickIntervalAndRunOut) {
  struct Case {
    int32_t speed, effectSpeed;
    uint8_t fileType, effectType;
    int32_t moduleWidth;
    int32_t interval, runOut;
  } cases[] = {
      {40, 2, 150, 0, 8, 22, 0},    {0, 2, 150, 0, 8, 10, 0},       {5, 2, 4, 0, 8, 50, 0},
      {0, 2, 4, 0, 8, 10, 0},       {40, 2, 150, 13, 8, 42, 0},     {40, 1, 150, 0, 8, 12, 0},
      {48, 0, 150, 0, 8, 1, 0},     {400, 0, 150, 0, 8, 1, 0},      {40, 2, 150, 11, 8, 22, 200},
      {40, 2, 150, 11, 4, 22, 128}, {0x40000000, 2, 4, 0, 8, 1, 0},
  };
  for (const Case& c : cases) {
    form->Setup.EffectSpeed = c.effectSpeed;
    form->Setup.ModuleWidth = c.moduleWidth;
    TFormPreview p(form.get());
    _STItem item = Row("x", c.fileType, 0, c.speed);
    item.MainEnterEffect = {c.effectType, 5};
    p.SetItemRecord(item);
    p.StartItem(true, false, 0);
    EXPECT_EQ(p.TickInterval, c.interval) << c.speed << " " << c.effectSpeed;
    EXPECT_EQ(p.RunOut, c.runOut);
  }
}

TEST_F(RendererTest, RandomPairsInTheirOrderWithExitShiftMadePlain) {
  std::vector<int> draws = {10, 5, 10, 0};  // codes 11 (2,10), 6 (2,5), 11, 1 (0,0)
  size_t next = 0;
  Clock::SetRandomSource([&](int range) {
    EXPECT_EQ(range, 52);
    return draws[next++ % draws.size()];
  });
  TFormPreview p(form.get());
  _STItem item = Row("x", 150);
  item.DivEnterEffect = item.MainLastEffect = item.DivLastEffect = item.MainEnterEffect = {1, 32};
  item.Div2LastEffect = {1, 31};  // area 3 is never resolved
  p.SetItemRecord(item);
  p.StartItem(true, false, 0);
  EXPECT_EQ(next, 4u);
  auto pair = [](_STEffectPair e) { return e.EffectType * 256 + e.DirType; };
  EXPECT_EQ(pair(p.Item.DivEnterEffect), 2 * 256 + 10);
  EXPECT_EQ(pair(p.Item.MainLastEffect), 2 * 256 + 5);
  EXPECT_EQ(pair(p.Item.DivLastEffect), 2 * 256 + 7);
  EXPECT_EQ(pair(p.Item.MainEnterEffect), 0 * 256 + 0);
  EXPECT_EQ(pair(p.Item.Div2LastEffect), 1 * 256 + 31);
  // Only random pairs draw; a random exit of (2, 10) is shown as (2, 7).
  next = 0;
  item = Row("x", 150);
  item.MainLastEffect = {1, 31};
  item.MainEnterEffect = {3, 5};
  p.SetItemRecord(item);
  p.StartItem(true, false, 0);
  EXPECT_EQ(next, 1u);
  EXPECT_EQ(pair(p.Item.MainLastEffect), 2 * 256 + 7);
  EXPECT_EQ(pair(p.CurEffect), 3 * 256 + 5);
  // A stop resolves nothing.
  next = 0;
  p.StartItem(false, false, 0);
  EXPECT_EQ(next, 0u);
}

TEST_F(RendererTest, BouncingColumnsOnTheDefaultScreenEnd) {
  std::mt19937 engine(7);
  Clock::SetRandomSource([&](int range) { return static_cast<int>(engine() % range); });
  TFormPreview p(form.get());
  _STItem item = Row("x", 150, 0, 40);
  item.MainEnterEffect = {13, 0};
  p.SetItemRecord(item);
  p.StartItem(true, false, 0);
  ASSERT_EQ(p.BounceOffsets.size(), 16u);
  ASSERT_EQ(p.BounceDirs.size(), 16u);
  EXPECT_NE(p.BounceOffsets[0], p.BounceOffsets[1]);  // distinct while the range lasts
  for (int32_t v : p.BounceOffsets) EXPECT_TRUE(v == 0 || v == 1);
  form->Setup.ModuleHeight = 2;  // negative range
  p.StartItem(true, false, 0);
  EXPECT_EQ(p.BounceOffsets.size(), 16u);
}

// The bouncing columns as an item on the 8 x 5 screen: the gaps swing between 0 and 2
// units, the top band stays, the columns end at row 48 (the screen's height - 32) and the
// lower band (rows 96..127) lies below this screen, so rows 48..79 stay black; after
// StayTime x 10 + 1 steps the item holds, exits and ends.
TEST_F(RendererTest, BouncingColumnsRunAndEndOnTheDefaultScreen) {
  std::mt19937 engine(11);
  Clock::SetRandomSource([&](int range) { return static_cast<int>(engine() % range); });
  UsePageLoader();
  _STItem a = Row("A", 0, 1, 40);  // 42 ms ticks, hold 500 ms
  a.MainEnterEffect = {13, 0};
  SetTable({a, Row("B")});
  form->SetDisplayRunning(true);
  TFormPreview* p = form->Preview;
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->TickInterval, 42);
  ASSERT_EQ(p->BounceOffsets.size(), 16u);
  QImage& page = p->PageImage->Image1;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) page.setPixel(x, y, qRgb(x + 1, y + 1, 7));
  // Steps 2 to 11 (the loader drew step 1).
  for (int step = 2; step <= 11; ++step) {
    device.Advance(42);
    const QImage& screen = p->PaintBox->Canvas;
    int bad = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 128; ++x) {
        const int gapEnd = 32 + 8 * p->BounceOffsets[size_t(x / 8)];
        const bool shown = y < 32 || (y < 48 && y >= gapEnd);
        bad += screen.pixel(x, y) != (shown ? page.pixel(x, y) : qRgb(0, 0, 0));
      }
    EXPECT_EQ(bad, 0) << "step " << step;
    for (int32_t v : p->BounceOffsets) EXPECT_TRUE(v >= 0 && v <= 2) << v;
  }
  EXPECT_FALSE(p->ImageTimer->Enabled());  // the entry has ended: the hold runs
  EXPECT_EQ(p->Phase, PhaseShow);
  device.Advance(500);
  EXPECT_EQ(p->Phase, PhaseExit);
  device.Advance(42 * 3 + 10);  // plain exit of steps 0 to 2, then the end
  EXPECT_EQ(log, (std::vector<std::string>{"start A 0", "stop A 0", "start B 1"}));
}

TEST_F(RendererTest, UnknownKindEndsAfter100msAndDummyNeverEnds) {
  SetTable({Row("x", 150), Row("y", 150)});
  form->SetDisplayRunning(true);
  TFormPreview* p = form->Preview;
  EXPECT_EQ(p->Phase, PhaseEnd);
  EXPECT_EQ(device.periodOf(p->DisplayTimer), 100u);
  device.Advance(100);
  EXPECT_EQ(form->ScheduleIndex, 1);
  EXPECT_EQ(form->RichEditLog->toPlainText(), QString());  // no log line

  SetTable({Row("DuMmY", 150)});
  form->SetDisplayRunning(true);
  EXPECT_EQ(device.running(), 0u);
  device.Advance(10000);
  EXPECT_EQ(form->ScheduleIndex, 0);
}

TEST_F(RendererTest, MiddleTextUsesTheScreenSizeUntilSet) {
  TFormPreview p(form.get());
  p.SetItemRecord(Row("m", 1));
  p.StartItem(true, false, 0);
  EXPECT_EQ(p.PaintBox->size(), QSize(128, 80));
  form->Setup.MiddleTextWidth = 4;
  form->Setup.MiddleTextHeight = 2;
  p.StartItem(true, false, 0);
  EXPECT_EQ(p.PaintBox->size(), QSize(64, 32));
}

TEST_F(RendererTest, ExitEffectChoice) {
  struct Case {
    uint8_t fileType;
    int32_t pageCount, pageHeight, pageLayout;
    _STEffectPair mainLast, divLast;
    _STEffectPair expected;
    int32_t step0;
  } cases[] = {
      {0, 2, 80, 0, {3, 5}, {4, 5}, {2, 35}, 0},   // multi-page text page: continuing shift
      {50, 2, 80, 0, {3, 5}, {4, 5}, {3, 5}, 0},   // message page keeps its own exit
      {3, 1, 200, 0, {3, 6}, {4, 5}, {3, 6}, 1},   // tall picture: from step 1
      {0, 1, 80, 4, {3, 6}, {4, 5}, {4, 5}, 0},    // page layout: DivLastEffect
      {0, 1, 80, 0, {255, 3}, {4, 5}, {0, 0}, 0},  // none: no effect
  };
  for (const Case& c : cases) {
    TFormPreview p(form.get());
    _STItem item = Row("x", c.fileType);
    item.PageCount = c.pageCount;
    item.MainLastEffect = c.mainLast;
    item.DivLastEffect = c.divLast;
    p.SetItemRecord(item);
    p.CurFileType = c.fileType;
    p.Phase = PhaseShow;
    p.PageHeight = c.pageHeight;
    p.AreaHeight[0] = 80;
    p.PageLayout = c.pageLayout;
    p.DisplayTimerTimer();
    EXPECT_EQ(p.Phase, PhaseExit);
    EXPECT_EQ(p.CurEffect.EffectType, c.expected.EffectType) << int(c.fileType);
    EXPECT_EQ(p.CurEffect.DirType, c.expected.DirType) << int(c.fileType);
    EXPECT_EQ(p.AreaStep[0], c.step0);
    EXPECT_TRUE(p.ImageTimer->Enabled());
  }
}

// ---- display cycle ----------------------------------------------------------------------

TEST_F(RendererTest, CycleAB) {
  UsePageLoader();
  SetTable({Row("A"), Row("B")});
  form->SetDisplayRunning(true);
  device.Advance(kItemMs);
  EXPECT_EQ(form->ScheduleIndex, 1);
  device.Advance(kItemMs);
  // The pause between passes runs from the event loop: B has stopped, A starts after it.
  EXPECT_EQ(log.back(), "stop B 0");
  PassPauseOver();
  EXPECT_EQ(log, (std::vector<std::string>{"start A 0", "stop A 0", "start B 1", "stop B 0",
                                           "start A 1"}));
}

TEST_F(RendererTest, CycleAEReloadsTheScheduleInANewRenderer) {
  UsePageLoader();
  // The schedule file holds [C].
  const _STItem c = Row("C");
  dir.write("Korvo.pla", std::string(reinterpret_cast<const char*>(&c), sizeof c));
  form->Setup.LastSchName = form->AppDir + "Korvo.pla";
  SetTable({Row("A"), Row("E", 100)});
  form->SetDisplayRunning(true);
  device.Advance(kItemMs);
  EXPECT_TRUE(form->OneShotPending);
  TFormPreview* first = form->Preview;
  QPointer<TFormPreview> watch(first);
  device.Advance(kItemMs);
  EXPECT_NE(form->Preview, nullptr);
  EXPECT_EQ(form->ScheduleCount, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"start A 0", "stop A 0", "start E 1", "stop E 0",
                                           "stop E 0", "start C 0"}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());  // the replaced renderer is gone once its handler returned
  EXPECT_TRUE(form->OneShotPending);
}

TEST_F(RendererTest, CycleAEBDropsTheEnvironmentPage) {
  UsePageLoader();
  SetTable({Row("A"), Row("E", 100), Row("B")});
  form->SetDisplayRunning(true);
  device.Advance(kItemMs * 3);
  PassPauseOver();
  EXPECT_EQ(form->ScheduleCount, 2);
  EXPECT_STREQ(form->Schedule[0].ContentName, "A");
  EXPECT_STREQ(form->Schedule[1].ContentName, "B");
  EXPECT_EQ(form->Schedule[2].FileType, 0);
  EXPECT_EQ(form->Schedule[2].ContentName[0], 0);
  EXPECT_FALSE(form->OneShotPending);
  EXPECT_EQ(log.back(), "start A 1");
}

// A table without rows has nothing to show: no item starts, so none ends and no pass begins.
TEST_F(RendererTest, EmptyTableShowsNothing) {
  SetTable({});
  form->SetDisplayRunning(true);
  ASSERT_NE(form->Preview, nullptr);
  EXPECT_FALSE(form->Preview->DisplayTimer->Enabled());
  device.Advance(1000);
  EXPECT_EQ(form->ScheduleIndex, 0);
  EXPECT_TRUE(!form->PassPauseTimer || !form->PassPauseTimer->isActive());
}

TEST_F(RendererTest, StopTwiceAndItemDoneAfterStop) {
  UsePageLoader();
  SetTable({Row("A"), Row("B")});
  form->SetDisplayRunning(true);
  const AnsiString temp = form->Preview->TempFolder;
  ASSERT_TRUE(QDir().mkpath(FsPath(temp) + "/sub"));
  QFile(FsPath(temp) + "/sub/f").open(QIODevice::WriteOnly);
  form->SetDisplayRunning(false);
  EXPECT_FALSE(FolderExists(temp));
  EXPECT_EQ(form->Preview, nullptr);
  form->SetDisplayRunning(false);
  EXPECT_EQ(form->Preview, nullptr);
  form->Dispatch(WM_ITEM_DONE, 0, 0);
  EXPECT_EQ(form->ScheduleIndex, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"start A 0", "stop A 0"}));
  EXPECT_EQ(device.running(), 0u);
}

TEST_F(RendererTest, CloseRequestLeavesPlaybackStandingStill) {
  UsePageLoader();
  SetTable({Row("A"), Row("B")});
  form->SetDisplayRunning(true);
  EXPECT_FALSE(form->Preview->close());
  EXPECT_FALSE(form->DisplayRunning);
  device.Advance(kItemMs);
  EXPECT_EQ(form->ScheduleIndex, 0);  // WM_ITEM_DONE ignored
}

}  // namespace

/*
 * Tests the form's timed waits against a fake millisecond tick that SetUp installs through Clock:
 * each read returns the current value, moves it on by step, counts itself in reads and hands
 * onRead the time elapsed since start. A test sets onRead to act at a chosen elapsed time, such as
 * queuing the link signal or clicking Cancel. It then checks how many reads the wait made and what
 * the message box showed. The tick starts 1,500 ms below 2^32, so any longer wait crosses that
 * value.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <vector>

#include "core/form_main.h"
#include "core/form_message.h"
#include "platform/clock.h"
#include "temp_app_dir.h"

namespace {

// A tick that moves `step` ms on every read and lets the test look at each pass.
class Waits : public ::testing::Test {
 protected:
  void SetUp() override {
    form = dir.makeForm();
    form->Language.SetText("Message", "MessageCaption", "Message Window");
    form->Language.SetText("Message", "MessageButton03", "Cancel");
    form->Language.SetText("Message", "Message90", "Connecting Network. Please wait ...");
    form->Language.SetText("FormOnOffTime", "FormOnOffTimeLabel2", "Time");
    form->Language.SetText("FormServerDataTime", "FormServerDataTimeLabel4", "Sec");
    Clock::SetTickSource([this] {
      // The value before the step is returned, so the first read gives elapsed 0.
      const int64_t now = tick;
      tick += step;
      ++reads;
      if (onRead) onRead(now - start);
      return now;
    });
  }
  void TearDown() override {
    // An empty source hands Clock back its own tick; the event pass then runs whatever the test
    // left queued while the form still exists.
    Clock::SetTickSource({});
    QCoreApplication::processEvents();
  }
  // Null whenever no message box is open, which is how the tests see the countdown appear and
  // close.
  TFormMessage* box() const { return form->findChild<TFormMessage*>(); }

  TempAppDir dir;
  std::unique_ptr<TFormMain> form;
  // Starts just below 2^32, where a 32-bit tick would wrap.
  const int64_t start = 4294967296LL - 1500;
  int64_t tick = start;
  int64_t step = 250;
  int reads = 0;
  std::function<void(int64_t)> onRead;
};

TEST_F(Waits, PauseOfZeroProcessesNoMessageAndOfOneProcessesThem) {
  bool ran = false;
  QMetaObject::invokeMethod(
      qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
  // A zero pause returns without running the event loop, so the queued call stays pending until
  // the 1 ms pause.
  form->WaitMilliseconds(0);
  EXPECT_FALSE(ran);
  form->WaitMilliseconds(1);
  EXPECT_TRUE(ran);
}

TEST_F(Waits, PauseLastsItsFullTimeAcrossThe32BitWrap) {
  // At 250 ms a read, 3,000 ms takes 12 passes after the start read: 13 reads, although the tick
  // ends 1,500 ms above 2^32.
  form->WaitMilliseconds(3000);
  // The start read, then passes at 250, 500 ... 3000 ms.
  EXPECT_EQ(reads, 13);
}

TEST_F(Waits, LinkWaitWithTheSignalAlreadySetMakesOnePass) {
  form->LinkConnected = 1;
  EXPECT_TRUE(form->WaitForLink(3000));
  // The start read and one pass that already sees the signal.
  EXPECT_EQ(reads, 2);
}

TEST_F(Waits, LinkWaitEndsWhenTheSignalComesDuringIt) {
  onRead = [this](int64_t elapsed) {
    if (elapsed == 1000) {
      QMetaObject::invokeMethod(
          qApp, [this] { form->LinkConnected = 1; }, Qt::QueuedConnection);
    }
  };
  EXPECT_TRUE(form->WaitForLink(3000));
  // tick sits one step past the last value read, so the last read was at 1,000 ms: no pass ran
  // after the one that queued the signal.
  EXPECT_EQ(tick - step - start, 1000);
}

TEST_F(Waits, CountdownAppearsAfterFourSecondsAndCountsDownToOne) {
  form->Setup.ComKind = 3;
  std::vector<QString> shown;
  int64_t firstSeen = -1;
  onRead = [&](int64_t elapsed) {
    if (TFormMessage* b = box()) {
      if (firstSeen < 0) firstSeen = elapsed;
      if (shown.empty() || shown.back() != b->laMessage->text())
        shown.push_back(b->laMessage->text());
      EXPECT_EQ(b->size(), QSize(408, 189));
      EXPECT_EQ(b->laMessage->geometry(), QRect(0, 18, 408, 70));
      EXPECT_EQ(b->btnCancel->pos(), QPoint(163, 100));
      EXPECT_TRUE(b->btnCancel->isVisible());
      EXPECT_FALSE(b->btnYes->isVisible());
      EXPECT_FALSE(b->btnNo->isVisible());
      EXPECT_EQ(b->windowTitle(), "Message Window");
      EXPECT_EQ(b->btnCancel->text(), "Cancel");
    }
  };
  EXPECT_FALSE(form->WaitForLink(10000));
  // Created on the pass at 4,000 ms and seen from the next read on.
  EXPECT_EQ(firstSeen, 4250);
  std::vector<QString> expected;
  // When the box appears at 4,000 ms, 6,000 ms of the 10,000 remain, so the seconds shown run 6
  // down to 1.
  for (int s = 6; s >= 1; --s) {
    expected.push_back("\nConnecting Network. Please wait ...\n\nTime : " + QString::number(s) +
                       "Sec");
  }
  EXPECT_EQ(shown, expected);
  // A wait that simply runs out closes the box and counts as no cancel.
  EXPECT_EQ(box(), nullptr);
  EXPECT_EQ(form->WaitCancelled, 0);
}

TEST_F(Waits, CountdownNeverShowsForShortWaitsOrTheTcpClient) {
  struct Case {
    int32_t ms;
    uint8_t comKind;
  };
  for (const Case c : {Case{4999, 3}, Case{10000, 1}}) {
    form->Setup.ComKind = c.comKind;
    bool seen = false;
    onRead = [&](int64_t) { seen = seen || box() != nullptr; };
    form->WaitForLink(c.ms);
    EXPECT_FALSE(seen) << c.ms;
  }
}

TEST_F(Waits, CancelEndsTheWaitWithinOnePass) {
  form->Setup.ComKind = 0;
  int readsAtClick = -1;
  onRead = [&](int64_t) {
    if (box() && readsAtClick < 0) {
      readsAtClick = reads;
      box()->btnCancel->click();
    }
  };
  EXPECT_FALSE(form->WaitForLink(10000));
  // Equal counts mean the wait made no further read after the click.
  EXPECT_EQ(reads, readsAtClick);
  EXPECT_EQ(form->WaitCancelled, 1);
  EXPECT_EQ(form->LinkConnected, 0);
  EXPECT_EQ(box(), nullptr);
}

TEST_F(Waits, AnEarlierCancelDoesNotEndTheNextWait) {
  form->Setup.ComKind = 1;
  // A cancel left over from before must not cut this wait short.
  form->WaitCancelled = 1;
  form->WaitForLink(1000);
  EXPECT_EQ(reads, 5);  // the start and passes at 250, 500, 750 and 1,000 ms
}

}  // namespace

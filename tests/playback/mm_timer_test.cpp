/*
 * Tests TMMTimer against FakeTimerDevice, which each test creates before its timers so that their
 * periods, events and errors can be read back from the device. They cover the defaults at
 * construction, clamping of the period to the device's limits, when events are killed and set
 * again, and how each service failure becomes an exception class and message. They also check that
 * queued ticks merge through one shared pending flag, that handlers of two timers never nest, and
 * that an exception from a handler is caught. The last two tests use the system device: its ticks
 * arrive on the GUI thread, and its callback thread has its own signal stack.
 */
#include "playback/mm_timer.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>
#include <memory>

#include "fake_timer_device.h"
#include "platform/mm_timer_device.h"

namespace {

TEST(MMTimer, ConstructedEnabledAtOneSecondAndStoppedByTheDestructor) {
  FakeTimerDevice device;
  {
    TMMTimer timer;
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_EQ(device.periodOf(&timer), 1000u);
  }
  // Once the scope closes, the destructor has stopped the event and ended the 1000 ms period it
  // began, and no other period was ended.
  EXPECT_EQ(device.running(), 0u);
  EXPECT_EQ(device.ended, (std::vector<uint32_t>{1000}));
}

TEST(MMTimer, PeriodBelowTheMinimumRunsAtTheMinimumAndStopsCleanly) {
  FakeTimerDevice device;
  // Limits of 5 and 500 ms: a request for 2 runs at 5, and a request for 9000 runs at 500.
  device.caps = {5, 500};
  TMMTimer timer;
  timer.SetEnabled(false);
  timer.SetInterval(2);
  timer.SetEnabled(true);
  EXPECT_EQ(timer.Interval(), 5u);
  EXPECT_EQ(device.periodOf(&timer), 5u);
  timer.SetEnabled(false);
  // The period that is ended is the clamped 5, not the 2 that was asked for.
  EXPECT_EQ(device.ended.back(), 5u);
  timer.SetInterval(9000);
  timer.SetEnabled(true);
  EXPECT_EQ(timer.Interval(), 500u);
}

TEST(MMTimer, SameIntervalDoesNotRestartAndDisablingTwiceKillsOnce) {
  FakeTimerDevice device;
  TMMTimer timer;
  // This baseline counts the event the constructor set, so only later starts are measured.
  const int started = device.setEvents;
  timer.SetInterval(1000);
  EXPECT_EQ(device.setEvents, started);
  timer.SetInterval(20);
  EXPECT_EQ(device.setEvents, started + 1);
  EXPECT_EQ(device.periodOf(&timer), 20u);
  timer.SetEnabled(false);
  timer.SetEnabled(false);
  // The change to 20 kills the old event before setting the new one; the second disable finds
  // nothing running and adds no kill.
  EXPECT_EQ(device.killed.size(), 2u);  // once for the new interval, once for the stop
}

TEST(MMTimer, PeriodZeroStartsNothing) {
  FakeTimerDevice device;
  TMMTimer timer;
  timer.SetEnabled(false);
  timer.SetInterval(0);
  timer.SetEnabled(true);
  // A period of 0 gives back no event id and starts no event.
  EXPECT_EQ(timer.SetTimer(0), 0u);
  EXPECT_EQ(device.running(), 0u);
}

TEST(MMTimer, ServiceFailuresRaiseTheirClasses) {
  FakeTimerDevice device;
  TMMTimer timer;
  timer.SetEnabled(false);
  // The catch takes only the exception type of tag and compares its message; an exception of any
  // other type escapes and fails the test.
  auto expectThrow = [](auto act, const std::string& text, auto tag) {
    try {
      act();
      ADD_FAILURE() << "no exception for " << text;
    } catch (const decltype(tag)& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  };
  device.capsOk = false;
  expectThrow([&] { timer.SetTimer(10); }, "<timeGetDevCaps> Error !!", EMMTimerInvalidID(""));
  device.capsOk = true;
  // This begin answer maps to EMMTimerNoCanDo, while another nonzero answer, 5, maps to
  // EMMTimerInvalidID with a different text.
  device.beginAnswer = kTimerNoCanDo;
  expectThrow([&] { timer.SetTimer(10); }, "Specified timer event does not exist.",
              EMMTimerNoCanDo(""));
  // Even though begin failed, the 10 ms period is still ended.
  EXPECT_EQ(device.ended.back(), 10u);
  device.beginAnswer = 5;
  expectThrow([&] { timer.SetTimer(10); }, "<timeBeginPeriod> Error !!", EMMTimerInvalidID(""));
  device.beginAnswer = kTimerNoError;
  device.setEventFails = true;
  expectThrow([&] { timer.SetTimer(10); }, "<timeSetEvent> Error !!", EMMTimerInvalidID(""));
  EXPECT_FALSE(timer.Enabled());  // a failed start leaves it stopped
  device.setEventFails = false;
  timer.SetEnabled(true);
  // During ResetTimer, kill and end failures both raise EMMTimerInvalidParam; the message depends
  // on the answer code.
  device.killAnswer = kMmSysErrInvalParam;
  expectThrow([&] { timer.ResetTimer(10); }, "Specified timer event does not exist.",
              EMMTimerInvalidParam(""));
  device.killAnswer = kTimerNoCanDo;
  expectThrow([&] { timer.ResetTimer(10); }, "Resolution specified in uPeriod is out of range.",
              EMMTimerInvalidParam(""));
  device.killAnswer = kTimerNoError;
  device.endAnswer = kTimerNoCanDo;
  expectThrow([&] { timer.ResetTimer(10); }, "Resolution specified in uPeriod is out of range.",
              EMMTimerInvalidParam(""));
  device.endAnswer = kTimerNoError;
}

TEST(MMTimer, QueuedTicksCoalesceThroughTheSharedFlag) {
  FakeTimerDevice device;
  TMMTimer timer;
  timer.SetInterval(10);
  int calls = 0;
  timer.SetOnTimer([&](TMMTimer* sender) {
    EXPECT_EQ(sender, &timer);
    ++calls;
  });
  // Three ticks posted before the GUI thread gets to them: one OnTimer call.
  QCoreApplication::postEvent(&timer, new QEvent(kMMTimerTickEvent));
  QCoreApplication::postEvent(&timer, new QEvent(kMMTimerTickEvent));
  // The device ticks once at 10 ms, and that tick plus the two posted events produce a single
  // handler call, after which the shared flag is clear.
  EXPECT_EQ(device.Advance(10), 1);  // the device's own tick delivers all three messages
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(TMMTimer::TickPending());
  // Three later ticks, 10 ms apart, are each handled on their own, so calls goes from 1 to 4.
  EXPECT_EQ(device.Advance(30), 3);
  EXPECT_EQ(calls, 4);
}

TEST(MMTimer, TwoTimersNeverRunTheirHandlersConcurrently) {
  FakeTimerDevice device;
  TMMTimer a, b;
  a.SetInterval(10);
  b.SetInterval(10);
  int depth = 0, maxDepth = 0, calls = 0;
  auto handler = [&](TMMTimer*) {
    maxDepth = std::max(maxDepth, ++depth);
    ++calls;
    --depth;
  };
  a.SetOnTimer(handler);
  b.SetOnTimer(handler);
  const int ticks = device.Advance(100);
  // Each of the two timers ticks ten times in 100 ms; calls may fall short of the 20 ticks because
  // ticks merge through the shared flag.
  EXPECT_EQ(ticks, 20);
  EXPECT_LE(calls, ticks);
  EXPECT_EQ(maxDepth, 1);
}

TEST(MMTimer, AHandlerErrorIsCaughtAndTheTimerGoesOn) {
  FakeTimerDevice device;
  TMMTimer timer;
  timer.SetInterval(10);
  int calls = 0;
  timer.SetOnTimer([&](TMMTimer*) {
    ++calls;
    throw EMMTimerInvalidParam("Specified timer event does not exist.");
  });
  // Both ticks still reach the handler, although the first one threw.
  EXPECT_EQ(device.Advance(20), 2);
  EXPECT_EQ(calls, 2);
}

// The real service: ticks arrive on the GUI thread.  Waits for two ticks, asserts no timing.
TEST(MMTimer, SystemServiceDeliversTicksOnTheGuiThread) {
  TMMTimer timer(nullptr, &SystemMMTimerDevice());
  timer.SetInterval(2);
  int calls = 0;
  const auto gui = QThread::currentThread();
  timer.SetOnTimer([&](TMMTimer*) {
    EXPECT_EQ(QThread::currentThread(), gui);
    ++calls;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls >= 2; }, 10000));
  timer.SetEnabled(false);
}

// The service's thread is the program's own: a stack overflow in a callback must still run
// the fatal handler, on a signal stack of the thread's own.
std::atomic<int> callbackStack{-1};  // 1: the callback's thread has a signal stack, 0: none

void AskForTheSignalStack(uintptr_t) {
  stack_t current{};
  // Calling sigaltstack with no new stack only reads the current one; SS_DISABLE means no stack is
  // installed.
  const bool has = ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
  callbackStack = has ? 1 : 0;
}

TEST(MMTimer, SystemServiceThreadHasASignalStackOfItsOwn) {
  MMTimerDevice& device = SystemMMTimerDevice();
  callbackStack = -1;
  // Registers the callback on the system device directly, without a TMMTimer, so it runs on the
  // service's own thread; an id of 0 means the registration failed.
  const uint32_t id = device.SetEvent(1, 1, AskForTheSignalStack, 0);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(QTest::qWaitFor([] { return callbackStack != -1; }, 10000));
  device.KillEvent(id);
  EXPECT_EQ(callbackStack.load(), 1) << "the service's thread has no signal stack";
}

}  // namespace

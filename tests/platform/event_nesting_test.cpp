// Work queued to the top of the event loop: it runs after the event that asked for it, and
// never inside a nested loop (a modal dialog, a wait that processes events).  The test binary's
// application object is the program's, so the nesting is counted as in the program.
#include "platform/event_nesting.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>
#include <semaphore>

namespace {

// Runs `body` as the handler of an event the loop delivers, as a key or a timer would be.
void AsHandler(const std::function<void()>& body) {
  bool done = false;
  QTimer::singleShot(0, [&] {
    body();
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
}

TEST(EventNesting, TheProgramsApplicationObjectCountsDeliveries) {
  ASSERT_NE(dynamic_cast<TApplication*>(QCoreApplication::instance()), nullptr);
  EXPECT_EQ(EventDeliveryDepth(), 0);
  int inside = -1;
  AsHandler([&] { inside = EventDeliveryDepth(); });
  EXPECT_EQ(inside, 1);
}

// Another thread's loop delivers its own events through the same application object: while a
// worker is inside one of its deliveries, the GUI thread's depth stays its own.
TEST(EventNesting, AnotherThreadsDeliveryDoesNotCountOnTheGuiThread) {
  QThread worker;
  worker.start();
  QObject onWorker;
  onWorker.moveToThread(&worker);
  std::binary_semaphore inside{0}, release{0};
  int workerDepth = -1;
  QMetaObject::invokeMethod(
      &onWorker,
      [&] {
        workerDepth = EventDeliveryDepth();
        inside.release();
        release.acquire();  // held inside its delivery while the GUI thread looks
      },
      Qt::QueuedConnection);
  inside.acquire();
  const int guiDepthMeanwhile = EventDeliveryDepth();
  int guiDepthInHandler = -1;
  AsHandler([&] { guiDepthInHandler = EventDeliveryDepth(); });
  release.release();
  worker.quit();
  ASSERT_TRUE(worker.wait(10000));
  EXPECT_EQ(workerDepth, 1);
  EXPECT_EQ(guiDepthMeanwhile, 0);
  EXPECT_EQ(guiDepthInHandler, 1);
  EXPECT_EQ(EventDeliveryDepth(), 0);
}

TEST(EventNesting, RunsAfterTheHandlerThatAskedReturns) {
  QObject context;
  bool ran = false, ranInsideHandler = false;
  int depth = -1;
  AsHandler([&] {
    RunAtTopLevel(&context, [&] {
      ran = true;
      depth = EventDeliveryDepth();
    });
    ranInsideHandler = ran;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
  EXPECT_FALSE(ranInsideHandler);
  EXPECT_EQ(depth, 1);
}

TEST(EventNesting, WaitsForANestedLoopToEndAndCallsWhileNestedMeanwhile) {
  QObject context;
  bool ran = false, ranInsideLoop = false, nestedLoopRunning = false;
  int whileNestedCalls = 0;
  AsHandler([&] {
    // A wait of a handler: a nested loop that runs for a while, queuing the work from inside.
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
      RunAtTopLevel(
          &context, [&] { ran = true; }, [&] { ++whileNestedCalls; }, 5);
    });
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    nestedLoopRunning = true;
    loop.exec();
    nestedLoopRunning = false;
    ranInsideLoop = ran;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
  EXPECT_FALSE(ranInsideLoop);
  EXPECT_FALSE(nestedLoopRunning);
  EXPECT_GE(whileNestedCalls, 1);
}

TEST(EventNesting, WaitsForAWaitThatProcessesEvents) {
  QObject context;
  bool ran = false, ranInsideWait = false;
  AsHandler([&] {
    RunAtTopLevel(&context, [&] { ran = true; });
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ranInsideWait = ran;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
  EXPECT_FALSE(ranInsideWait);
}

TEST(EventNesting, NothingRunsOnceTheContextIsGone) {
  auto context = std::make_unique<QObject>();
  bool ran = false;
  RunAtTopLevel(context.get(), [&] { ran = true; });
  context.reset();
  QTest::qWait(50);
  EXPECT_FALSE(ran);
}

}  // namespace

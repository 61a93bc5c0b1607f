#include "platform/event_nesting.h"

#include <QTimer>
#include <utility>

#include "platform/epoll_poll.h"

namespace {

// Per thread: Qt delivers the events of every thread through notify (a media or D-Bus thread's
// own loop), and only the GUI thread's deliveries say whether a window may open or close.  One
// count shared by all of them would also lose updates to a race and stay off for good.
thread_local int deliveryDepth = 0;

// Counts one delivery for as long as it lasts, also when a handler throws.
struct DeliveryScope {
  DeliveryScope() { ++deliveryDepth; }
  ~DeliveryScope() { --deliveryDepth; }
  DeliveryScope(const DeliveryScope&) = delete;
  DeliveryScope& operator=(const DeliveryScope&) = delete;
};

void TryAtTopLevel(QPointer<QObject> context, std::function<void()> action,
                   std::function<void()> whileNested, int retryMs, bool queuedOnce) {
  if (!context) return;
  // A queued call is delivered as an event of its own, so it counts one level itself.
  if (queuedOnce && deliveryDepth <= 1) {
    action();
    return;
  }
  if (queuedOnce && whileNested) whileNested();
  if (!context) return;
  const int delay = queuedOnce ? retryMs : 0;
  QTimer::singleShot(delay, context,
                     [context, action = std::move(action), whileNested = std::move(whileNested),
                      retryMs]() mutable {
                       TryAtTopLevel(context, std::move(action), std::move(whileNested), retryMs,
                                     true);
                     });
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // A pass of the loop then costs what is ready, not every descriptor watched.
  WaitThroughEpoll();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  const DeliveryScope scope;
  return QApplication::notify(receiver, event);
}

int EventDeliveryDepth() {
  return deliveryDepth;
}

void RunAtTopLevel(QObject* context, std::function<void()> action,
                   std::function<void()> whileNested, int retryMs) {
  TryAtTopLevel(context, std::move(action), std::move(whileNested), retryMs, false);
}

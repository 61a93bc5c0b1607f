#pragma once
// Where an event is being handled: directly under the main loop, or nested inside another
// handler that runs a loop of its own (a modal dialog, a wait that processes events, a key
// or mouse handler that opened a window).  Work that opens, closes or destroys windows, or
// ends the program, waits until the outermost loop delivers it: nested, the widget that got
// the event being handled may be the one destroyed, and the handler that waits would go on
// with what is gone.
#include <QApplication>
#include <QPointer>
#include <functional>

// The program's application object: a QApplication that counts the event deliveries in
// progress on the GUI thread.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Event deliveries in progress on the calling thread: 0 between events, 1 inside a handler that
// the outermost loop called, 2 or more inside a handler nested in another one.  Other threads'
// deliveries never count here.  Counted by TApplication only; always 0 under another
// application object, where RunAtTopLevel then runs at the first turn.
int EventDeliveryDepth();

// Runs `action` from the event loop, after the event being handled now has been delivered, and
// only where no other handler is running below it: queued, and tried again every
// `retryMs` milliseconds while it would run nested.  `whileNested`, when given, runs at each
// try that has to wait (to close what keeps the nested loop running).  Nothing runs once
// `context` is destroyed.
void RunAtTopLevel(QObject* context, std::function<void()> action,
                   std::function<void()> whileNested = {}, int retryMs = 10);

#include "platform/application_events.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

TApplicationEvents::TApplicationEvents(QObject* parent) : QObject(parent) {
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

TApplicationEvents::~TApplicationEvents() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

int TApplicationEvents::VirtualKeyOf(int qtKey) {
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
  return 0;
}

bool TApplicationEvents::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    // The press before it has been delivered, unless the release came inside a handler
    // (a modal dialog it opened) while that press still waits to travel on.
    if (!inHandler_) deliveringPress_ = nullptr;
    return false;
  }
  if (event->type() != QEvent::KeyPress || !OnShortCut) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;  // window objects pass key events on to their widgets
  const auto* press = static_cast<QKeyEvent*>(event);
  // A key press that no widget takes travels up the parents to the window and passes this
  // filter at each step; it is offered once, at the widget that received it first.  The
  // address alone does not tell that press: the window system builds its key events on the
  // stack, so a later press at the same depth has the same address, and a release dropped
  // while a modal dialog blocked the window leaves the earlier press remembered.
  if (event == deliveringPress_ && press->key() == deliveringKey_ &&
      press->timestamp() == deliveringTimestamp_ && lastReceiver_ &&
      widget == lastReceiver_->parentWidget()) {
    lastReceiver_ = widget;
    return false;
  }
  const QPointer<QWidget> receiver = widget;
  const int key = press->key();
  const quint64 timestamp = press->timestamp();
  bool handled = false;
  ++inHandler_;
  OnShortCut(VirtualKeyOf(key), handled);
  --inHandler_;
  deliveringPress_ = event;
  deliveringKey_ = key;
  deliveringTimestamp_ = timestamp;
  lastReceiver_ = receiver;
  return handled;
}

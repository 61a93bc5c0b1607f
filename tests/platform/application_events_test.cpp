// Every key press is offered to OnShortCut once, at the first widget it reaches: a press that
// travels up the parents is not offered again, and a later press is never taken for it.  The
// window system builds its key events on the stack, so presses at one nesting depth share one
// address; here the two presses are built in one buffer to have it for sure.
#include "platform/application_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>
#include <cstddef>
#include <new>
#include <vector>

namespace {

class KeyAtOneAddress {
 public:
  ~KeyAtOneAddress() { Destroy(); }
  // Sends a press of `key` at `timestamp` ms to `receiver`, as the window system delivers it.
  void Press(QWidget* receiver, int key, quint64 timestamp) {
    Destroy();
    event_ = new (storage_) QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier);
    event_->setTimestamp(timestamp);
    QApplication::sendEvent(receiver, event_);
  }

 private:
  void Destroy() {
    if (event_) event_->~QKeyEvent();
    event_ = nullptr;
  }
  alignas(QKeyEvent) std::byte storage_[sizeof(QKeyEvent)];
  QKeyEvent* event_ = nullptr;
};

class ApplicationEvents : public ::testing::Test {
 protected:
  ApplicationEvents() {
    events_.OnShortCut = [this](int virtualKey, bool&) { offered_.push_back(virtualKey); };
  }
  TApplicationEvents events_;
  std::vector<int> offered_;
};

TEST_F(ApplicationEvents, APressThatTravelsUpItsParentsIsOfferedOnce) {
  QWidget window;
  auto* child = new QWidget(&window);  // takes no keys: the press goes on to the window
  KeyAtOneAddress key;
  key.Press(child, Qt::Key_F4, 1000);
  EXPECT_EQ(offered_, std::vector<int>{115});
}

// Return in the popup menu opens a dialog; its release comes while the dialog blocks the main
// window and is dropped.  The dialog is closed by a click, and F4 pressed in the main window,
// the menu's parent, at the address of the Return, must still open its dialog.
TEST_F(ApplicationEvents, APressAfterAReleaseThatNeverCameIsOfferedToo) {
  QWidget window;
  auto* menu = new QMenu(&window);
  KeyAtOneAddress key;
  key.Press(menu, Qt::Key_Return, 1000);
  key.Press(&window, Qt::Key_F4, 4000);
  EXPECT_EQ(offered_, (std::vector<int>{0, 115}));
}

}  // namespace

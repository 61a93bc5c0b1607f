/*
 * Drives the program's message boxes from zero-delay timers that fire inside their event loops.
 * Each test shows a box through TFormMain, inspects or presses it from the timer callback, and
 * checks the returned tag, the box's geometry and whether MessageForm points at the box on top. A
 * modal box blocks in ShowMessageBox until a button is clicked or the box is rejected, so every
 * press must be queued before that call. Timed boxes return at once and are closed by their own
 * timers, which the tests wait out with PumpUntil.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "core/form_main.h"
#include "core/form_message.h"
#include "platform/pty_pair.h"
#include "temp_app_dir.h"

namespace {

// A snapshot taken while the box is open, because once ShowMessageBox returns the box is gone and
// MessageForm is null again.
struct Shown {
  QSize size;
  QRect label;
  QPoint yes, no, cancel;
  bool noVisible = false, cancelVisible = false;
  QString title;
};

// Shows the box, records it from inside its modal loop and presses `press` (or closes it).
int ShowAndPress(TFormMain& form, int widthChars, int lines, int buttons, Shown& shown,
                 QPushButton* TFormMessage::*press) {
  // Queued before ShowMessageBox, so it runs from inside the box's modal loop as soon as that loop
  // processes events.
  QTimer::singleShot(0, [&] {
    TFormMessage* box = form.MessageForm;
    ASSERT_NE(box, nullptr);
    shown = {box->size(),
             box->laMessage->geometry(),
             box->btnYes->pos(),
             box->btnNo->pos(),
             box->btnCancel->pos(),
             box->btnNo->isVisible(),
             box->btnCancel->isVisible(),
             box->windowTitle()};
    // press is a pointer to a button member, so one helper can click Yes, No or Cancel; a null
    // pointer rejects the box instead.
    if (press) {
      (box->*press)->click();
    } else {
      box->reject();  // closed by another means than its buttons
    }
  });
  return form.ShowMessageBox("\r\nText\r\n", "Yes", "No", "Cancel", widthChars, lines, buttons,
                             kLogRed);
}

TEST(MessageBox, SizesAndPlacesByWidthLinesAndButtons) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->Language.SetText("Message", "MessageCaption", "Message Window");
  struct Case {
    int widthChars, lines, buttons;
    int width, height, labelHeight, buttonTop, yesLeft;
    bool no, cancel;
  };
  // Every row keeps one layout. The label sits at y 18 and its height is 18 plus 13 per line. The
  // buttons sit 30 below that height, and the box ends 80 below the buttons. For 3 lines: 18 + 39
  // = 57, then 87, then 167. Widths of 300, 400 and 600 go with one, two and three buttons here,
  // and 0, 10 and 15 characters all give 300.
  const Case cases[] = {
      {15, 3, 1, 300, 167, 57, 87, 104, false, false},
      {0, 1, 1, 300, 141, 31, 61, 104, false, false},
      {10, 3, 1, 300, 167, 57, 87, 104, false, false},
      {20, 3, 2, 400, 167, 57, 87, 108, true, false},
      {30, 2, 3, 600, 154, 44, 74, 162, true, true},
      {31, 3, 3, 600, 167, 57, 87, 162, true, true},
  };
  for (const Case& c : cases) {
    Shown s;
    ShowAndPress(*form, c.widthChars, c.lines, c.buttons, s, &TFormMessage::btnYes);
    EXPECT_EQ(s.size, QSize(c.width, c.height)) << c.widthChars;
    EXPECT_EQ(s.label, QRect(0, 18, c.width, c.labelHeight)) << c.widthChars;
    EXPECT_EQ(s.yes, QPoint(c.yesLeft, c.buttonTop)) << c.widthChars;
    // No and Cancel keep their places 92 and 184 pixels right of Yes even when hidden, so they are
    // checked for one-button boxes too.
    EXPECT_EQ(s.no, QPoint(c.yesLeft + 92, c.buttonTop)) << c.widthChars;
    EXPECT_EQ(s.cancel, QPoint(c.yesLeft + 184, c.buttonTop)) << c.widthChars;
    EXPECT_EQ(s.noVisible, c.no) << c.widthChars;
    EXPECT_EQ(s.cancelVisible, c.cancel) << c.widthChars;
    EXPECT_EQ(s.title, "Message Window");
  }
}

TEST(MessageBox, ReturnsTheTagOfThePressedButton) {
  TempAppDir dir;
  auto form = dir.makeForm();
  struct Case {
    QPushButton* TFormMessage::*button;
    int tag;
  };
  // Yes, No and Cancel return 6, 7 and 2, and a box closed any other way returns 0.
  const Case cases[] = {{&TFormMessage::btnYes, 6},
                        {&TFormMessage::btnNo, 7},
                        {&TFormMessage::btnCancel, 2},
                        {nullptr, 0}};
  for (const Case& c : cases) {
    Shown s;
    EXPECT_EQ(ShowAndPress(*form, 15, 3, 3, s, c.button), c.tag);
    // MessageForm goes back to null after each close, whichever way the box was closed.
    EXPECT_EQ(form->MessageForm, nullptr);
  }
}

TEST(MessageBox, ABoxOverAnotherLeavesTheMemberOnTheOneBelowWhenItCloses) {
  TempAppDir dir;
  auto form = dir.makeForm();
  TFormMessage* outer = nullptr;
  TFormMessage* afterInner = nullptr;
  int innerTag = -1;
  // The outer timer opens a second box whose own timer presses No inside the inner modal loop.
  // Only after that loop ends is the outer Yes pressed, so by then MessageForm must point at the
  // outer box again.
  QTimer::singleShot(0, [&] {
    outer = form->MessageForm;
    ASSERT_NE(outer, nullptr);
    // A second box from inside the first one's loop (a page's or a host command's box).
    QTimer::singleShot(0, [&] {
      // While the inner box is open, it replaces the outer one in MessageForm.
      ASSERT_NE(form->MessageForm, outer);
      form->MessageForm->btnNo->click();
    });
    innerTag = form->ShowMessageBox("\r\nInner\r\n", "Yes", "No", "", 15, 3, 2, kLogRed);
    afterInner = form->MessageForm;
    outer->btnYes->click();
  });
  EXPECT_EQ(form->ShowMessageBox("\r\nOuter\r\n", "Yes", "No", "", 15, 3, 2, kLogRed), 6);
  EXPECT_EQ(innerTag, 7);
  EXPECT_EQ(afterInner, outer);
  EXPECT_EQ(form->MessageForm, nullptr);
}

// The box of what runs unattended: shown at once without a wait, laid out as the modal one,
// and closed by its own timer.  A box opened over another (playback restarted while one was
// open) never takes the other's timer: the first one's time ends the first one.
TEST(MessageBox, TimedBoxesEachCloseByTheirOwnTimer) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->Language.SetText("Message", "MessageCaption", "Message Window");
  std::vector<QString> closed;
  // The timers of 200 ms and 3000 ms let the first box close while the second is still open.
  // Unlike ShowMessageBox, this call returns without waiting.
  form->ShowTimedMessageBox("\r\nFirst\r\n", "Confirm", 15, 5, kLogBlack, 200,
                            [&] { closed.push_back("first"); });
  form->ShowTimedMessageBox("\r\nSecond\r\n", "Confirm", 15, 5, kLogBlack, 3000,
                            [&] { closed.push_back("second"); });
  const auto open = [&] {
    QStringList texts;
    for (TFormMessage* box : form->findChildren<TFormMessage*>())
      if (box->isVisible()) texts << box->laMessage->text().trimmed();
    return texts;
  };
  ASSERT_EQ(open().size(), 2);  // both shown before any wait
  for (TFormMessage* box : form->findChildren<TFormMessage*>()) {
    // Five lines give a label height of 18 + 65 = 83, buttons at 113 and a box 193 high, the same
    // steps as the modal box.
    EXPECT_EQ(box->size(), QSize(300, 193));
    EXPECT_EQ(box->windowTitle(), "Message Window");
    EXPECT_FALSE(box->isModal());
    EXPECT_FALSE(box->btnNo->isVisible());
    EXPECT_EQ(box->btnYes->text(), "Confirm");
  }
  ASSERT_TRUE(PumpUntil([&] { return !closed.empty(); }, 10000));
  EXPECT_EQ(closed, std::vector<QString>{"first"});
  EXPECT_EQ(open(), QStringList{"Second"});
  ASSERT_TRUE(PumpUntil([&] { return closed.size() == 2; }, 20000));
  EXPECT_EQ(closed, (std::vector<QString>{"first", "second"}));
  // Closed boxes are also removed as children of the form, not only hidden.
  EXPECT_TRUE(PumpUntil([&] { return form->findChildren<TFormMessage*>().isEmpty(); }));
}

}  // namespace

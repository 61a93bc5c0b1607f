// The popup menu and the keys F3 to F6: each opens its dialog where it must stand, modally,
// and F6 ends the program.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "dialog_test_support.h"
#include "ui/form_com_port.h"
#include "ui/form_dvi_com_port.h"
#include "ui/form_log.h"

namespace {

enum class Way { Key, MenuItem };

struct OpenCase {
  const char* name;
  Qt::Key key;
  QAction* TFormMain::*item;
  QSize size;  // the stored size of the dialog
};

const OpenCase kOpenCases[] = {
    {"SettingsDialog", Qt::Key_F3, &TFormMain::NSetup, {832, 434}},
    {"BoardPortDialog", Qt::Key_F4, &TFormMain::NDVISetup, {294, 372}},
    {"LogWindow", Qt::Key_F5, &TFormMain::NLogShow, {466, 424}},
};

void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.name;
}
void PrintTo(Way way, std::ostream* os) {
  *os << (way == Way::Key ? "key" : "menu item");
}

// The open dialog of the case's kind, null when none is.
QDialog* OpenDialogOf(const TFormMain& form, Qt::Key key) {
  switch (key) {
    case Qt::Key_F3:
      return form.ComPortForm;
    case Qt::Key_F4:
      return form.DVIComPortForm;
    default:
      return form.LogForm;
  }
}

std::string CaseName(const ::testing::TestParamInfo<OpenCase>& info) {
  return info.param.name;
}

// The close of the program stopped playback, saved the settings and wrote its exit line.
void ExpectCleanClose(const TempAppDir& dir, const TFormMain& form) {
  EXPECT_EQ(form.Preview, nullptr);
  EXPECT_NE(dir.read("zebl-display.ini").find("ServerPort=0"), std::string::npos);
  EXPECT_TRUE(form.RichEditLog->toPlainText().contains("Exit Program"));
}

class PopupOpens : public ::testing::TestWithParam<std::tuple<OpenCase, Way>> {};

TEST_P(PopupOpens, TheDialogModallyAtTheBottomCentreAndFreesItAfterwards) {
  // Not a structured binding: clang 14 cannot capture one in the lambdas below.
  const OpenCase& c = std::get<0>(GetParam());
  const Way way = std::get<1>(GetParam());
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, "Lang=english\r\nComKind=2\r\nServerPort=0\r\n");
  form->show();
  bool seen = false, openedInsideTheKey = false, delivering = false;
  QPoint at;
  QSize size;
  bool modal = false;
  ModalWatch watch([&, key = c.key](QWidget&) {
    QDialog* dialog = OpenDialogOf(*form, key);
    ASSERT_NE(dialog, nullptr);
    seen = true;
    openedInsideTheKey = delivering;
    at = dialog->pos();
    size = dialog->size();
    modal = dialog->isModal() && QApplication::activeModalWidget() == dialog;
    dialog->close();
  });
  // The dialog runs its loop only after the key or click has been delivered, never inside it.
  delivering = true;
  if (way == Way::Key) {
    QTest::keyClick(form.get(), c.key);
  } else {
    (form.get()->*c.item)->trigger();
  }
  delivering = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return seen && !OpenDialogOf(*form, c.key); }, 10000));
  EXPECT_FALSE(openedInsideTheKey);
  EXPECT_EQ(size, c.size);
  EXPECT_EQ(at, BottomCentre(c.size));
  EXPECT_TRUE(modal);
  EXPECT_EQ(OpenDialogOf(*form, c.key), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ByKeyAndItem, PopupOpens,
                         ::testing::Combine(::testing::ValuesIn(kOpenCases),
                                            ::testing::Values(Way::Key, Way::MenuItem)),
                         [](const ::testing::TestParamInfo<PopupOpens::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Way::Key ? "ByKey" : "ByMenuItem");
                         });

TEST(PopupKeys, OtherKeysOpenNothing) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, "Lang=english\r\n");
  form->show();
  QSignalSpy closed(form.get(), &TFormMain::Closed);
  // Were a dialog to open, this would see it inside its loop and close it.
  ModalWatch watch([](QWidget& modal) { modal.close(); });
  for (Qt::Key key : {Qt::Key_F1, Qt::Key_F2, Qt::Key_F7, Qt::Key_F8, Qt::Key_F9, Qt::Key_F10,
                      Qt::Key_F11, Qt::Key_F12, Qt::Key_Escape, Qt::Key_A}) {
    QTest::keyClick(form.get(), key);
  }
  QTest::qWait(50);
  EXPECT_EQ(watch.count, 0);
  EXPECT_EQ(closed.count(), 0);
  EXPECT_TRUE(form->isVisible());
}

// A dialog key pressed inside an open dialog (a second dialog, or the same one again) opens
// nothing, neither nested in the open dialog nor queued for after it.
class DialogKeyInsideADialog : public ::testing::TestWithParam<OpenCase> {};

TEST_P(DialogKeyInsideADialog, OpensNoSecondDialogNowOrLater) {
  const OpenCase& c = GetParam();
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, "Lang=english\r\n");
  form->show();
  ModalWatch watch([&](QWidget& modal) {
    if (&modal != form->ComPortForm) {
      modal.close();  // a second dialog: the fault
      return;
    }
    QTest::keyClick(&modal, c.key);
    // Anything queued by the key runs in the dialog's loop before the dialog is cancelled.
    QTimer::singleShot(50, form->ComPortForm, [&] { form->ComPortForm->BitBtnCancelClick(); });
  });
  QTest::keyClick(form.get(), Qt::Key_F3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.count > 0 && !form->ComPortForm; }, 10000));
  QTest::qWait(50);
  EXPECT_EQ(watch.count, 1);
  EXPECT_EQ(form->ComPortForm, nullptr);
  EXPECT_EQ(OpenDialogOf(*form, c.key), nullptr);
}

INSTANTIATE_TEST_SUITE_P(InTheSettingsDialog, DialogKeyInsideADialog,
                         ::testing::ValuesIn(kOpenCases), CaseName);

TEST(PopupKeys, F6StopsPlaybackAndEndsTheProgramCleanly) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, "Lang=english\r\nServerPort=0\r\nComKind=2\r\n");
  form->show();
  form->SetDisplayRunning(true);
  ASSERT_NE(form->Preview, nullptr);
  QFile::remove(dir.file("zebl-display.ini"));
  QSignalSpy closed(form.get(), &TFormMain::Closed);
  bool closedInsideTheKey = false;
  QObject::connect(form.get(), &TFormMain::Closed, [&] { closedInsideTheKey = true; });
  QTest::keyClick(form.get(), Qt::Key_F6);
  // The renderer holds the widget that got the key: nothing is freed while it is delivered.
  const bool rendererKeptThroughTheKey = form->Preview != nullptr && !closedInsideTheKey;
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 10000));
  EXPECT_TRUE(rendererKeptThroughTheKey);
  EXPECT_FALSE(form->isVisible());
  ExpectCleanClose(dir, *form);
}

// F6 pressed inside each dialog: the dialog closes first, then, outside its loop, the program.
class F6InsideADialog : public ::testing::TestWithParam<OpenCase> {};

TEST_P(F6InsideADialog, ClosesTheDialogThenEndsTheProgram) {
  const OpenCase& c = GetParam();
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, "Lang=english\r\nServerPort=0\r\nComKind=2\r\n");
  form->show();
  form->SetDisplayRunning(true);
  QFile::remove(dir.file("zebl-display.ini"));
  QSignalSpy closed(form.get(), &TFormMain::Closed);
  bool dialogOpenAtTheClose = false;
  QObject::connect(form.get(), &TFormMain::Closed, [&] {
    dialogOpenAtTheClose =
        OpenDialogOf(*form, c.key) != nullptr || QApplication::activeModalWidget() != nullptr;
  });
  ModalWatch watch([](QWidget& modal) { QTest::keyClick(&modal, Qt::Key_F6); });
  QTest::keyClick(form.get(), c.key);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 10000));
  EXPECT_EQ(watch.count, 1);
  EXPECT_FALSE(dialogOpenAtTheClose);
  EXPECT_EQ(OpenDialogOf(*form, c.key), nullptr);
  ExpectCleanClose(dir, *form);
}

INSTANTIATE_TEST_SUITE_P(EachDialog, F6InsideADialog, ::testing::ValuesIn(kOpenCases), CaseName);

// An exit asked for inside a handler's wait (SIGTERM during a relay, say) closes the window
// once the wait and its handler are over, and closes the message box the wait opened.
TEST(ExitRequest, WaitsForTheHandlersWaitAndClosesItsBox) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, "Lang=english\r\nServerPort=0\r\nComKind=2\r\n");
  form->show();
  QSignalSpy closed(form.get(), &TFormMain::Closed);
  int closedDuringTheHandler = -1, boxTag = -1;
  bool handled = false;
  QTimer::singleShot(0, form.get(), [&] {
    QTimer::singleShot(10, form.get(), [&] { form->RequestExit(); });
    form->WaitMilliseconds(100);
    // A box opened after the request (a failure box of the handler) closes by itself too.
    boxTag = form->ShowMessageBox("\r\nText\r\n", "Yes", "", "", 15, 3, 1, kLogRed);
    closedDuringTheHandler = static_cast<int>(closed.count());
    handled = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return handled && closed.count() == 1; }, 10000));
  EXPECT_EQ(closedDuringTheHandler, 0);
  EXPECT_EQ(boxTag, 0);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->RichEditLog->toPlainText().contains("Exit Program"));
}

TEST(PopupMenu, ItemsCarryTheLanguageCaptionsAndOpenOnTheRightButton) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, "Lang=english\r\n");
  EXPECT_EQ(form->contextMenuPolicy(), Qt::CustomContextMenu);
  form->show();
  // A right click over the display panel, which passes it on to the window.
  const QPoint at(5, 5);
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, form->pnPreveiw->mapToGlobal(at));
  QApplication::sendEvent(form->pnPreveiw, &click);
  EXPECT_TRUE(form->PopupMenu->isVisible());
  form->PopupMenu->close();
  const QList<QAction*> items = form->PopupMenu->actions();
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[0]->text(), "ZEBL Display Setup(F3)    ");
  EXPECT_EQ(items[1]->text(), "ZEBL780 Setup(F4)    ");
  EXPECT_EQ(items[2]->text(), "Communication Log(F5)    ");
  EXPECT_TRUE(items[3]->isSeparator());
  EXPECT_EQ(items[4]->text(), "Exit(F6)    ");
}

}  // namespace

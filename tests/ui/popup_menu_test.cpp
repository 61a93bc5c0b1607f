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

class PopupOpens : public ::testing::TestWithParam<std::tuple<OpenCase, Way>> {};

TEST_P(PopupOpens, TheDialogModallyAtTheBottomCentreAndFreesItAfterwards) {
  const auto& [c, way] = GetParam();
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, "Lang=english\r\nComKind=2\r\nServerPort=0\r\n");
  form->show();
  bool seen = false;
  QPoint at;
  QSize size;
  bool modal = false;
  WhenOpen([&, key = c.key] {
    QDialog* dialog = OpenDialogOf(*form, key);
    ASSERT_NE(dialog, nullptr);
    seen = true;
    at = dialog->pos();
    size = dialog->size();
    modal = dialog->isModal() && QApplication::activeModalWidget() == dialog;
    dialog->close();
  });
  if (way == Way::Key) {
    QTest::keyClick(form.get(), c.key);
  } else {
    (form.get()->*c.item)->trigger();
  }
  ASSERT_TRUE(seen);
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
  int dialogsSeen = 0;
  // Were a dialog to open, this would see it inside its loop and close it.
  for (Qt::Key key : {Qt::Key_F1, Qt::Key_F2, Qt::Key_F7, Qt::Key_F12, Qt::Key_A}) {
    QTimer::singleShot(0, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        ++dialogsSeen;
        modal->close();
      }
    });
    QTest::keyClick(form.get(), key);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(dialogsSeen, 0);
  EXPECT_EQ(closed.count(), 0);
  EXPECT_TRUE(form->isVisible());
}

TEST(PopupKeys, KeyOfAnOpenDialogInsideItOpensNoSecondOne) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, "Lang=english\r\n");
  form->show();
  int inside = -1;
  WhenOpen([&] {
    ASSERT_NE(form->ComPortForm, nullptr);
    QTest::keyClick(form->ComPortForm, Qt::Key_F3);  // would nest a second dialog
    inside = static_cast<int>(form->findChildren<TFormComPort*>().size());
    form->ComPortForm->BitBtnCancelClick();
  });
  QTest::keyClick(form.get(), Qt::Key_F3);
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(form->ComPortForm, nullptr);
}

TEST(PopupKeys, F6StopsPlaybackAndEndsTheProgramCleanly) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, "Lang=english\r\nServerPort=0\r\nComKind=2\r\n");
  form->show();
  form->SetDisplayRunning(true);
  ASSERT_NE(form->Preview, nullptr);
  QFile::remove(dir.file("zebl-display.ini"));
  QSignalSpy closed(form.get(), &TFormMain::Closed);
  QTest::keyClick(form.get(), Qt::Key_F6);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(form->Preview, nullptr);
  EXPECT_FALSE(form->isVisible());
  // The close saved the settings and wrote its exit line.
  EXPECT_NE(dir.read("zebl-display.ini").find("ServerPort=0"), std::string::npos);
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

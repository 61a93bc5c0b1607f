// The log window: today's log file at opening, new lines while open, Save Log and Open Log,
// the two logging settings.
#include <gtest/gtest.h>
#include <utime.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <thread>

#include "dialog_test_support.h"
#include "platform/clock.h"
#include "ui/form_log.h"

namespace {

// The fixed "now" for every test: today's files are named Log/20240303_N.log and each entry is
// stamped with this moment.
const QDateTime kNow(QDate(2024, 3, 3), QTime(10, 20, 30));
// The prefix of every entry for kNow: month/day, time, then a tab. The entry's prefix argument
// (empty here) follows, then a space and the text, as in " Start".
const char kStamp[] = "[03/03 10:20:30]\t";

class LogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed clock makes file names and stamps predictable. TearDown clears the source so later
    // tests get the real clock.
    Clock::SetNowSource([] { return kNow; });
    // With LogFileCnt=2 the tests expect today's file to end in "_2". LogLife=9 is the value the
    // window's edit must show.
    form = MakeLoadedForm(dir, "Lang=english\r\nLogAutoSave=0\r\nLogFileCnt=2\r\nLogLife=9\r\n");
    // Writes to the day's file and the old-file cases below need this directory to exist first.
    QDir().mkpath(dir.file("Log"));
  }
  void TearDown() override {
    // The form goes first, so anything it logs while closing still carries kNow.
    form.reset();
    Clock::SetNowSource({});
  }
  QString View(const TFormLog& w) const { return w.RichEditLog->toPlainText(); }

  TempAppDir dir;
  std::unique_ptr<TFormMain> form;
};

TEST_F(LogWindow, ShowsTodaysFileAndEveryLineWrittenWhileOpen) {
  // Only the "_2" file is today's. The "_1" file must not reach the view.
  dir.write("Log/20240303_2.log", std::string(kStamp) + " Start\r\n\r\n");
  dir.write("Log/20240303_1.log", "yesterday's counter\r\n\r\n");
  form->Setup.LogAutoSave = 1;
  // The lambda runs inside the window's modal loop started by NLogShowClick, and closing the
  // window ends that loop.
  WhenOpen([&] {
    ASSERT_NE(form->LogForm, nullptr);
    form->WriteLog("", "Next", kLogRed);
    form->LogForm->close();
  });
  form->NLogShowClick();
  // Reopened, the window shows the file with the writer's line appended, as it showed it.
  TFormLog again(form.get());
  // The file's CRLF line ends read back as LF in the view.
  const QString want = QString(kStamp) + " Start\n\n" + kStamp + " Next\n";
  EXPECT_EQ(View(again), want);
  EXPECT_EQ(again.CheckBoxAutoSave->isChecked(), true);
  EXPECT_EQ(again.EditLogLife->text(), "9");
}

// Qt's fatal message, just before its abort, in the day's file: as an entry on the GUI thread,
// appended directly from another (the memos are the GUI thread's).
TEST_F(LogWindow, AFatalMessageReachesTodaysFileFromAnyThread) {
  form->Setup.LogAutoSave = 1;
  form->WriteFatalLog("on the GUI thread");
  std::thread other([&] { form->WriteFatalLog(QString("from another\nthread")); });
  other.join();
  // The newline inside the second message is written as '?', so each entry stays on one line of
  // the file.
  EXPECT_EQ(dir.read("Log/20240303_2.log"), std::string(kStamp) +
                                                " Fatal error: on the GUI thread\r\n\r\n" + kStamp +
                                                " Fatal error: from another?thread\r\n\r\n");
  EXPECT_NE(form->RichEditLog->toPlainText().indexOf("Fatal error: on the GUI thread"), -1);
}

TEST_F(LogWindow, WithoutTodaysFileTheMainViewIsSavedAsItAndLaterLinesReadBack) {
  form->WriteLog("", "One", kLogBlack);
  form->WriteLog("P", "Two", kLogRed);
  {
    TFormLog w(form.get());
    // The inner scope destroys this window before the file is read.
    EXPECT_EQ(View(w), form->RichEditLog->toPlainText());
  }
  // The "P" prefix takes the place of the empty one, right before the space.
  const std::string file = std::string(kStamp) + " One\r\n\r\n" + kStamp + "P Two\r\n\r\n";
  EXPECT_EQ(dir.read("Log/20240303_2.log"), file);
  // Once today's file exists, auto save appends each later entry to it.
  form->Setup.LogAutoSave = 1;
  form->WriteLog("", "Three", kLogBlack);
  EXPECT_EQ(dir.read("Log/20240303_2.log"), file + kStamp + " Three\r\n\r\n");
  TFormLog w(form.get());
  EXPECT_TRUE(View(w).endsWith(QString(kStamp) + " Three\n"));
}

TEST_F(LogWindow, OpeningDeletesLogFiles30DaysOldOrOlder) {
  for (const char* name : {"Log/old.log", "Log/OLD2.LOG", "Log/young.log", "Log/old.txt"})
    dir.write(name, "x");
  const time_t now = kNow.toSecsSinceEpoch();
  for (const auto& [name, days] : std::initializer_list<std::pair<const char*, int>>{
           {"Log/old.log", 40}, {"Log/OLD2.LOG", 30}, {"Log/young.log", 29}, {"Log/old.txt", 40}}) {
    // Access and modification times are set days × 86400 seconds before kNow. 30 days is deleted
    // and 29 is kept. Only the .log extension, in any letter case, is removed, so old.txt stays.
    const utimbuf times{now - days * 86400, now - days * 86400};
    ASSERT_EQ(utime(dir.file(name).toLocal8Bit().constData(), &times), 0);
  }
  TFormLog w(form.get());
  EXPECT_FALSE(QFile::exists(dir.file("Log/old.log")));
  EXPECT_FALSE(QFile::exists(dir.file("Log/OLD2.LOG")));
  EXPECT_TRUE(QFile::exists(dir.file("Log/young.log")));
  EXPECT_TRUE(QFile::exists(dir.file("Log/old.txt")));
}

TEST_F(LogWindow, OkStoresTheTwoSettingsInMemoryOnly) {
  struct Case {
    const char* life;
    int32_t stored;
  };
  // Compared after the loop to show that OK changes Setup but not the settings file.
  const std::string before = dir.read("zebl-display.ini");
  // An empty or non-numeric life is stored as -1, and digits are stored as their number.
  for (const Case c : {Case{"", -1}, Case{"999", 999}, Case{"12", 12}, Case{"x", -1}}) {
    TFormLog w(form.get());
    w.CheckBoxAutoSave->setChecked(true);
    w.EditLogLife->setText(c.life);
    w.BitBtnOkClick();
    EXPECT_EQ(form->Setup.LogLife, c.stored) << c.life;
    EXPECT_EQ(form->Setup.LogAutoSave, 1);
  }
  EXPECT_EQ(dir.read("zebl-display.ini"), before);
}

// The edit takes at most three typed characters, but shows a longer log life that the
// settings hold, and OK keeps it.
TEST_F(LogWindow, ALogLifeOfFourDigitsIsShownAndKeptWhileTypingTakesThree) {
  struct Case {
    int32_t life;
    const char* shown;
  };
  // Each shown value already has four or more characters (the minus sign counts), so the
  // three-character typing limit refuses the added "7".
  for (const Case c : {Case{1000, "1000"}, Case{36500, "36500"}, Case{-10, "-10"}}) {
    form->Setup.LogLife = c.life;
    TFormLog w(form.get());
    w.show();
    EXPECT_EQ(w.EditLogLife->text(), c.shown);
    w.EditLogLife->setFocus();
    QTest::keyClick(w.EditLogLife, Qt::Key_End);
    QTest::keyClicks(w.EditLogLife, "7");  // one more character would exceed what a person types
    EXPECT_EQ(w.EditLogLife->text(), c.shown);
    w.BitBtnOkClick();
    EXPECT_EQ(form->Setup.LogLife, c.life);
  }
  TFormLog w(form.get());
  w.show();
  w.EditLogLife->setFocus();
  w.EditLogLife->selectAll();
  // Typed over a selection, only the first three characters are taken, and OK stores 123.
  QTest::keyClicks(w.EditLogLife, "12345");
  EXPECT_EQ(w.EditLogLife->text(), "123");
  w.BitBtnOkClick();
  EXPECT_EQ(form->Setup.LogLife, 123);
}

// Chooses `path` in the next file dialog, which is not shown; keeps how it was set up.
struct FileChoice {
  // What the hook read from the dialog: title, start directory, first proposed file, filters, and
  // whether the dialog itself confirms overwriting.
  QString title, directory, proposed;
  QStringList filters;
  bool confirmsOverwrite = true;
};
void PickInFileDialog(TFormMain& form, const QString& path, FileChoice* seen = nullptr) {
  form.Dialogs.FileDialogHook = [&form, path, seen](QFileDialog& dialog) {
    if (seen) {
      *seen = {dialog.windowTitle(), dialog.directory().absolutePath(),
               dialog.selectedFiles().value(0), dialog.nameFilters(),
               !dialog.testOption(QFileDialog::DontConfirmOverwrite)};
    }
    // Copied into a local first, because the next line destroys the closure that owns path.
    const QString chosen = path;
    form.Dialogs.FileDialogHook = nullptr;  // frees this closure: use no capture after it
    return chosen;
  };
}

TEST_F(LogWindow, SaveLogWritesPlainTextUnderTheLogExtension) {
  form->WriteLog("", "Saved line", kLogBlack);
  TFormLog w(form.get());
  const std::string want = std::string(kStamp) + " Saved line\r\n\r\n";
  struct Case {
    const char* chosen;
    const char* written;
  };
  // A chosen name with another extension, or none, is written with .log instead, and the chosen
  // name itself is never created.
  for (const Case c : {Case{"out/a.txt", "out/a.log"}, Case{"out/b", "out/b.log"},
                       Case{"out/c.log", "out/c.log"}}) {
    QDir().mkpath(dir.file("out"));
    FileChoice seen;
    PickInFileDialog(*form, dir.file(c.chosen), &seen);
    w.btnLogSaveClick();
    EXPECT_EQ(dir.read(c.written), want) << c.chosen;
    if (QString(c.chosen) != c.written) {
      EXPECT_FALSE(QFile::exists(dir.file(c.chosen)));
    }
  }
  FileChoice seen;
  // An empty path stands for a cancelled dialog. This call only records how the dialog was set up.
  PickInFileDialog(*form, QString(), &seen);  // cancelled: nothing is written
  w.btnLogSaveClick();
  EXPECT_EQ(seen.title, "Log File Save");
  // The dialog starts in the Log directory and proposes today's file name.
  EXPECT_EQ(seen.directory, QDir(dir.file("Log")).absolutePath());
  EXPECT_TRUE(seen.proposed.endsWith("/20240303_2.log")) << seen.proposed.toStdString();
  EXPECT_EQ(seen.filters, QStringList({"Log File (*.log)", "All Files (*.*)"}));
  EXPECT_FALSE(seen.confirmsOverwrite);  // the window asks about the name it writes
}

TEST_F(LogWindow, SaveLogAsksBeforeItReplacesTheFileItWrites) {
  form->WriteLog("", "New", kLogBlack);
  TFormLog w(form.get());
  dir.write("keep.log", "old");
  {
    // keep.txt maps to keep.log, which exists, so one box naming it asks first. Answering No
    // leaves the old contents.
    MessageBoxWatch no(*form, &TFormMessage::btnNo);
    PickInFileDialog(*form, dir.file("keep.txt"));  // the .log exists
    w.btnLogSaveClick();
    ASSERT_EQ(no.texts.size(), 1);
    EXPECT_TRUE(no.texts[0].contains("keep.log"));
  }
  EXPECT_EQ(dir.read("keep.log"), "old");
  {
    // With the watch's default answer the box is accepted and keep.log is replaced.
    MessageBoxWatch yes(*form);
    PickInFileDialog(*form, dir.file("keep.log"));
    w.btnLogSaveClick();
    EXPECT_EQ(yes.texts.size(), 1);
  }
  EXPECT_EQ(dir.read("keep.log"), std::string(kStamp) + " New\r\n\r\n");
}

TEST_F(LogWindow, OpenLogShowsTheChosenFileAndLaterLinesFollowIt) {
  dir.write("Log/other.log", "[01/01 00:00:00]\t Old line\r\n\r\n");
  QString shown;
  FileChoice seen;
  WhenOpen([&] {
    PickInFileDialog(*form, dir.file("Log/other.log"), &seen);
    form->LogForm->btnLogOpenClick();
    // After Open Log, new entries append below the opened file's contents instead of today's view.
    form->WriteLog("", "Live", kLogBlack);
    shown = form->LogForm->RichEditLog->toPlainText();
    form->LogForm->close();
  });
  form->NLogShowClick();
  EXPECT_EQ(shown, QString("[01/01 00:00:00]\t Old line\n\n") + kStamp + " Live\n");
  EXPECT_EQ(seen.title, "Log File Open");
  EXPECT_EQ(seen.filters, QStringList({"Log File (*.log)", "All Files (*.*)"}));
  // The open dialog adds "log" to names typed without an extension.
  EXPECT_EQ(form->OpenDialog()->defaultSuffix(), "log");
}

}  // namespace

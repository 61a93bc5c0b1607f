#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <functional>
#include <map>

#include "core/form_main.h"
#include "full_disk.h"
#include "platform/clock.h"
#include "platform/fspath.h"
#include "temp_app_dir.h"
#include "ui/form_log.h"

namespace {

const QDateTime kNow(QDate(2024, 3, 3), QTime(9, 5, 7));
const char kStamp[] = "[03/03 09:05:07]\t";

class LogWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::SetNowSource([] { return kNow; });
    form = dir.makeForm();
    form->Setup.LogAutoSave = 1;
    form->Setup.LogFileCnt = 1;
    form->OldLogDate = "20240303";
  }
  void TearDown() override { Clock::SetNowSource({}); }

  // Sets the last-write time of a file or folder to `seconds` before the injected now.
  void setAge(const QString& relative, qint64 seconds) {
    const time_t t = static_cast<time_t>(kNow.toSecsSinceEpoch() - seconds);
    const struct timeval times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes(dir.file(relative).toLocal8Bit().constData(), times), 0)
        << relative.toStdString();
  }

  TempAppDir dir;
  std::unique_ptr<TFormMain> form;
};

// The text colour of memo line `line`.
QColor LineColour(const QTextEdit* memo, int line) {
  const QTextBlock block = memo->document()->findBlockByNumber(line);
  if (!block.isValid() || block.begin().atEnd()) return {};
  return block.begin().fragment().charFormat().foreground().color();
}

TEST_F(LogWriter, EntryHasTheStampTabBlankAndAnEmptyLineInFile) {
  form->WriteLog("", "Start", kLogBlack);
  form->WriteLog("P", "Fail", kLogRed);
  const std::string first = std::string(kStamp) + " Start\r\n\r\n";
  const std::string second = std::string(kStamp) + "P Fail\r\n\r\n";
  EXPECT_EQ(dir.read("Log/20240303_1.log"), first + second);
  EXPECT_EQ(form->RichEditLog->toPlainText().toStdString(),
            std::string(kStamp) + " Start\n\n" + kStamp + "P Fail\n");
  EXPECT_EQ(LineColour(form->RichEditLog, 0), QColor(0, 0, 0));
  EXPECT_EQ(LineColour(form->RichEditLog, 2), QColor(255, 0, 0));
}

// Control bytes in a caller's prefix or text show as '?' in the file and the memo, so no name
// can begin an entry of its own; a frame dump keeps the breaks between its lines, and only them.
TEST_F(LogWriter, ControlBytesShowAsQuestionMarksAndADumpKeepsOnlyItsBreaks) {
  form->WriteLog("\t", "a\r\n[03/03 09:05:07]\t b\x1b[2J\x7f\x01", kLogRed);
  const std::string dump = "10 02 48 10 03 " + std::string(kLogDumpBreak) + " Receive : 10 02 ";
  form->WriteFrameDump(dump + "\r\n\x1b");
  const std::string first = std::string(kStamp) + "? a??[03/03 09:05:07]? b?[2J??\r\n\r\n";
  const std::string second = std::string(kStamp) + " " + dump + "???\r\n\r\n";
  EXPECT_EQ(dir.read("Log/20240303_1.log"), first + second);
  EXPECT_TRUE(form->RichEditLog->toPlainText().contains("? a??[03/03 09:05:07]? b?[2J??"));
}

TEST_F(LogWriter, OpenLogWindowGetsEveryEntryAndIsNeverCleared) {
  TFormLog logWindow;
  QTextEdit memo;
  logWindow.RichEditLog = &memo;
  form->LogForm = &logWindow;
  form->WriteLog("", "one", kLogRed);
  form->RichEditLog->setPlainText(QString("x\n").repeated(501));
  form->WriteLog("", "two", kLogBlack);
  form->LogForm = nullptr;
  EXPECT_EQ(memo.toPlainText().toStdString(), std::string(kStamp) + " one\n\n" + kStamp + " two\n");
  EXPECT_EQ(LineColour(&memo, 0), QColor(255, 0, 0));
  EXPECT_EQ(LineColour(&memo, 2), QColor(0, 0, 0));
}

TEST_F(LogWriter, MainMemoIsClearedOnlyPast500Lines) {
  struct Case {
    int lines;
    int blocksAfter;
  };
  for (const Case c : {Case{501, 2}, Case{500, 502}}) {
    // setPlainText of n "x\n" leaves n + 1 lines, the last one empty.
    form->RichEditLog->setPlainText(QString("x\n").repeated(c.lines - 1));
    ASSERT_EQ(form->RichEditLog->document()->blockCount(), c.lines);
    form->WriteLog("", "e", kLogBlack);
    EXPECT_EQ(form->RichEditLog->document()->blockCount(), c.blocksAfter) << c.lines;
  }
}

TEST_F(LogWriter, WithoutAutoSaveNoFileIsTouched) {
  form->Setup.LogAutoSave = 0;
  form->Setup.LogFileCnt = 4;
  form->OldLogDate = "20240101";
  dir.write("Log/old.log", "x");
  setAge("Log/old.log", 40 * 86400);
  form->WriteLog("", "Start", kLogBlack);
  EXPECT_EQ(QDir(dir.file("Log")).entryList(QDir::Files), QStringList{"old.log"});
  EXPECT_EQ(form->Setup.LogFileCnt, 4);
  EXPECT_EQ(form->OldLogDate, "20240101");
}

TEST_F(LogWriter, NewDayRestartsTheCounterAfterAPurge) {
  form->Setup.LogFileCnt = 5;
  form->OldLogDate = "20240302";
  dir.write("Log/old.log", "x");
  setAge("Log/old.log", 40 * 86400);
  form->WriteLog("", "Start", kLogBlack);
  EXPECT_EQ(form->Setup.LogFileCnt, 1);
  EXPECT_EQ(form->OldLogDate, "20240303");
  EXPECT_FALSE(QFile::exists(dir.file("Log/old.log")));
  EXPECT_EQ(dir.read("Log/20240303_1.log"), std::string(kStamp) + " Start\r\n\r\n");
}

TEST_F(LogWriter, NewDayAppendsToAnExistingFileWithoutPurging) {
  form->Setup.LogFileCnt = 3;
  form->OldLogDate = "20240302";
  dir.write("Log/20240303_1.log", "kept\r\n");
  dir.write("Log/old.log", "x");
  setAge("Log/old.log", 40 * 86400);
  form->WriteLog("", "Start", kLogBlack);
  EXPECT_EQ(dir.read("Log/20240303_1.log"), "kept\r\n" + std::string(kStamp) + " Start\r\n\r\n");
  EXPECT_TRUE(QFile::exists(dir.file("Log/old.log")));
}

TEST_F(LogWriter, ANewFileMakesRoomByDeletingTheOldestLogsPastTheFolderLimit) {
  form->Setup.LogFolderLimitMB = 1;
  form->OldLogDate = "20240302";
  const std::string part(600 * 1024, 'x');
  for (const char* name : {"Log/20240228_1.log", "Log/20240229_1.log", "Log/20240301_1.log"})
    dir.write(name, part);
  setAge("Log/20240228_1.log", 3 * 86400);
  setAge("Log/20240229_1.log", 2 * 86400);
  setAge("Log/20240301_1.log", 1 * 86400);
  form->WriteLog("", "Start", kLogBlack);
  EXPECT_FALSE(QFile::exists(dir.file("Log/20240228_1.log")));
  EXPECT_FALSE(QFile::exists(dir.file("Log/20240229_1.log")));
  EXPECT_TRUE(QFile::exists(dir.file("Log/20240301_1.log")));
  EXPECT_EQ(dir.read("Log/20240303_1.log"), std::string(kStamp) + " Start\r\n\r\n");
}

TEST_F(LogWriter, RollsOverWhenSizePlusEntryPassesOneMebibyte) {
  // The entry is 18 bytes of stamp and blank, the text and two CR LF: 300 bytes in all.
  const std::string text(278, 'a');
  struct Case {
    qint64 before;
    int countAfter;
  };
  for (const Case c : {Case{1048000, 2}, Case{1047976, 1}, Case{1047977, 2}}) {
    form->Setup.LogFileCnt = 1;
    dir.write("Log/20240303_1.log", std::string(static_cast<size_t>(c.before), 'x'));
    form->WriteLog("", text, kLogBlack);
    EXPECT_EQ(QFileInfo(dir.file("Log/20240303_1.log")).size(), c.before + 300);
    EXPECT_EQ(form->Setup.LogFileCnt, c.countAfter) << c.before;
  }
  // The roll-over saved the counter, and the next entry begins the next file.
  EXPECT_NE(dir.read("zebl-display.ini").find("LogFileCnt=2\r\n"), std::string::npos);
  form->WriteLog("", "next", kLogBlack);
  EXPECT_EQ(dir.read("Log/20240303_2.log"), std::string(kStamp) + " next\r\n\r\n");
}

TEST_F(LogWriter, AnEntryAfterTheFileWasDeletedRenamedOrReplacedGoesToTheFileNamed) {
  // The file is held open between entries; what happens to it meanwhile must not send the
  // next entry to a file that no longer has the day's name.
  const QString day = dir.file("Log/20240303_1.log");
  const QString other = dir.file("Log/moved.txt");
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string before;  // what the day's file holds before the second entry
  };
  const Case cases[] = {
      {"Deleted", [&] { QFile::remove(day); }, ""},
      {"RenamedAway", [&] { QFile::rename(day, other); }, ""},
      {"ReplacedByRename",
       [&] {
         dir.write("Log/moved.txt", "new\r\n");
         ASSERT_EQ(::rename(other.toLocal8Bit().constData(), day.toLocal8Bit().constData()), 0);
       },
       "new\r\n"},
  };
  for (const Case& c : cases) {
    QFile::remove(day);
    QFile::remove(other);
    form->WriteLog("", "one", kLogBlack);
    ASSERT_EQ(dir.read("Log/20240303_1.log"), std::string(kStamp) + " one\r\n\r\n") << c.name;
    c.change();
    form->WriteLog("", "two", kLogBlack);
    EXPECT_EQ(dir.read("Log/20240303_1.log"), c.before + kStamp + " two\r\n\r\n") << c.name;
  }
}

TEST_F(LogWriter, FileLockedByAnotherProgramLosesOnlyTheFileCopy) {
  form->OldLogDate = "20240302";
  dir.write("Log/20240303_1.log", "");
  const int fd = ::open(dir.file("Log/20240303_1.log").toLocal8Bit().constData(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  form->WriteLog("", "Start", kLogBlack);
  ::close(fd);
  EXPECT_EQ(dir.read("Log/20240303_1.log"), "");
  EXPECT_EQ(form->OldLogDate, "20240302");
  EXPECT_TRUE(form->RichEditLog->toPlainText().contains("Start"));
  form->WriteLog("", "Again", kLogBlack);
  EXPECT_EQ(form->OldLogDate, "20240303");
  EXPECT_EQ(dir.read("Log/20240303_1.log"), std::string(kStamp) + " Again\r\n\r\n");
}

TEST_F(LogWriter, PurgeDeletesOnlyLogFilesThirtyDaysOld) {
  struct Case {
    const char* name;
    qint64 age;
    bool kept;
  };
  const Case cases[] = {{"a.LOG", 30 * 86400 + 1, false},
                        {"b.log", 30 * 86400 + 2, false},
                        {"c.log", 29 * 86400 + 23 * 3600, true},
                        {"d.txt", 40 * 86400, true},
                        {"20240122_1.log", 86400, true}};
  for (const Case& c : cases) {
    dir.write(QString("Log/") + c.name, "x");
    setAge(QString("Log/") + c.name, c.age);
  }
  ASSERT_TRUE(QDir().mkpath(dir.file("Log/e.log")));
  setAge("Log/e.log", 40 * 86400);
  form->PurgeOldLogs(form->AppDir + "Log/");
  for (const Case& c : cases) {
    EXPECT_EQ(QFile::exists(dir.file(QString("Log/") + c.name)), c.kept) << c.name;
  }
  EXPECT_TRUE(QDir(dir.file("Log/e.log")).exists());
}

TEST_F(LogWriter, PurgeOfAnEmptyOrBlankFolderDoesNothing) {
  // The program's folder is the current folder, where an empty path would lead.
  dir.write("old.log", "x");
  setAge("old.log", 40 * 86400);
  form->PurgeOldLogs("");
  form->PurgeOldLogs(" ");
  EXPECT_TRUE(QFile::exists(dir.file("old.log")));
}

// Entries held back while a read is handled, then put out together, land as the same entries
// written one by one would: the same files with the same bytes (a roll-over or a new day in
// the middle of them included), the same memo, counter and date.
struct HeldCase {
  const char* name;
  qint64 prefill;  // bytes already in the day's first file
  int memoLines;   // lines already in the main memo; 0: empty
  int newDayFrom;  // the entry from which on the clock reads the next day
};

void PrintTo(const HeldCase& c, std::ostream* os) {
  *os << c.name;
}

class HeldLogEntries : public ::testing::TestWithParam<HeldCase> {
 protected:
  struct Outcome {
    std::map<QString, std::string> files;
    QString memo;
    int32_t count = 0;
    AnsiString oldDate;
  };
  static std::map<QString, std::string> LogFiles(const TempAppDir& dir) {
    std::map<QString, std::string> files;
    for (const QString& name : QDir(dir.file("Log")).entryList(QDir::Files))
      files[name] = dir.read("Log/" + name);
    return files;
  }
  // Eight entries of 300 bytes each in the file, through a fresh program folder.
  static Outcome Run(const HeldCase& c, bool held) {
    TempAppDir dir;
    int entry = 0;
    Clock::SetNowSource([&entry, &c] {
      return entry < c.newDayFrom ? QDateTime(QDate(2024, 3, 3), QTime(23, 59, 59))
                                  : QDateTime(QDate(2024, 3, 4), QTime(0, 0, 1));
    });
    auto form = dir.makeForm();
    form->Setup.LogAutoSave = 1;
    form->Setup.LogFileCnt = 1;
    form->OldLogDate = "20240303";
    if (c.prefill > 0) dir.write("Log/20240303_1.log", std::string(c.prefill, 'x'));
    if (c.memoLines > 0) form->RichEditLog->setPlainText(QString("x\n").repeated(c.memoLines - 1));
    const auto filesBefore = LogFiles(dir);
    form->DeferWrites = held;
    for (entry = 0; entry < 8; ++entry) {
      form->WriteLogDeferred("", std::string(278, static_cast<char>('a' + entry)),
                             entry % 3 == 0 ? kLogRed : kLogBlack);
    }
    // Held entries touch no file before they are put out.
    if (held) {
      EXPECT_EQ(LogFiles(dir), filesBefore);
    }
    form->DeferWrites = false;
    form->FlushDeferredWrites();
    Outcome out{LogFiles(dir), form->RichEditLog->toHtml(), form->Setup.LogFileCnt,
                form->OldLogDate};
    Clock::SetNowSource({});
    return out;
  }
};

TEST_P(HeldLogEntries, LandAsEntriesWrittenOneByOne) {
  const Outcome oneByOne = Run(GetParam(), false);
  const Outcome held = Run(GetParam(), true);
  EXPECT_EQ(held.files, oneByOne.files);
  EXPECT_EQ(held.memo.toStdString(), oneByOne.memo.toStdString());
  EXPECT_EQ(held.count, oneByOne.count);
  EXPECT_EQ(held.oldDate, oneByOne.oldDate);
  EXPECT_GE(oneByOne.files.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldLogEntries,
    ::testing::Values(HeldCase{"PlainRun", 0, 0, 99},
                      HeldCase{"RollOverAfterTheThirdEntry", 1048576 - 1000, 0, 99},
                      HeldCase{"RollOverAtTheLastEntry", 1048576 - 2600, 0, 99},
                      HeldCase{"NewDayAfterTheFifthEntry", 0, 0, 5},
                      HeldCase{"RollOverThenNewDay", 1048576 - 700, 0, 4},
                      HeldCase{"MemoClearedAtTheThirdEntry", 0, 497, 99},
                      HeldCase{"MemoClearedAtTheLastEntry", 0, 487, 99}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A program folder on a file system that fills up: the log file and the settings that cannot be
// written are said once each (in the window's log, and on standard error), however many
// entries and saves fail, and said again once they are written; the entries written then reach
// the file.  Run in a child on a tmpfs of its own.
namespace log_on_a_full_disk {
// How many times the window's log holds `text`.
int CountLines(const TFormMain& form, const QString& text) {
  return form.RichEditLog->toPlainText().count(text);
}
}  // namespace log_on_a_full_disk

TEST(LogOnAFullDiskChild, DISABLED_SaysOnceAndAgainWhenWritten) {
  const QString mount = full_disk::MountedFolder();
  ASSERT_FALSE(mount.isEmpty());
  // A line break in the folder's name: each line names it escaped, on its one line.
  const QString app = mount + "/app\nfolder";
  ASSERT_TRUE(QDir().mkpath(app + "/Log"));
  const QString shown = mount + "/app\\x0afolder";
  ASSERT_EQ(FolderForALine(app), shown);
  TFormMain form(app, QStringLiteral("zebl-display"));
  form.Setup.LogAutoSave = 1;
  form.Setup.LogFileCnt = 1;
  form.WriteProblemsLookedAt = true;  // as the start leaves it, the folder being writable
  form.WriteLog("", "before the disk filled", kLogBlack);
  ASSERT_TRUE(form.SaveSettings());
  const QString cannotLog = "Log cannot be written in " + shown + "/Log (";
  const QString cannotSave = "Settings cannot be written in " + shown + " (";

  full_disk::FillUp(mount);
  // Larger than the room left in the last page of the file, which the file system holds.
  for (int i = 0; i < 20; ++i)
    form.WriteLog("", "entry " + std::to_string(i) + " " + std::string(1000, 'x'), kLogBlack);
  EXPECT_FALSE(form.SaveSettings());
  EXPECT_FALSE(form.SaveSettings());
  EXPECT_EQ(log_on_a_full_disk::CountLines(form, cannotLog), 1)
      << form.RichEditLog->toPlainText().toStdString();
  EXPECT_EQ(log_on_a_full_disk::CountLines(form, cannotSave), 1)
      << form.RichEditLog->toPlainText().toStdString();
  EXPECT_EQ(log_on_a_full_disk::CountLines(form, "Settings Save [FAIL]"), 2);

  full_disk::MakeRoom(mount);
  form.WriteLog("", "after room was made", kLogBlack);
  ASSERT_TRUE(form.SaveSettings());
  form.WriteLog("", "and on", kLogBlack);
  EXPECT_EQ(log_on_a_full_disk::CountLines(form, "Log written again in " + shown + "/Log"), 1);
  EXPECT_EQ(log_on_a_full_disk::CountLines(form, "Settings saved again in " + shown), 1);
  EXPECT_EQ(log_on_a_full_disk::CountLines(form, cannotLog), 1);
  EXPECT_EQ(log_on_a_full_disk::CountLines(form, cannotSave), 1);
  QString written;
  for (const QFileInfo& log : QDir(app + "/Log").entryInfoList({"*.log"}, QDir::Files)) {
    QFile file(log.filePath());
    if (file.open(QIODevice::ReadOnly)) written += QString::fromLatin1(file.readAll());
  }
  EXPECT_TRUE(written.contains("before the disk filled")) << written.toStdString();
  EXPECT_TRUE(written.contains("Log written again in")) << written.toStdString();
  EXPECT_TRUE(written.contains("Settings saved again in")) << written.toStdString();
  EXPECT_TRUE(written.contains("and on")) << written.toStdString();
  EXPECT_FALSE(written.contains("entry 19")) << written.toStdString();
}

TEST(LogOnAFullDisk, SaysOnceThatLogAndSettingsCannotBeWrittenAndAgainWhenTheyCan) {
  QTemporaryDir place;
  ASSERT_TRUE(place.isValid());
  ASSERT_TRUE(QDir().mkpath(place.filePath("mnt")));
  const full_disk::ChildRun run = full_disk::RunOnOwnTmpfs(
      "LogOnAFullDiskChild.DISABLED_SaysOnceAndAgainWhenWritten", place.filePath("mnt"), 1 << 20);
  SKIP_OR_FAIL_WITHOUT_MOUNT(run);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
  // Standard error (the child's, read here) heard each once, and each recovery.
  const QString said = QString::fromStdString(run.output);
  EXPECT_EQ(said.count("zebl-display: Log cannot be written in "), 1) << run.output;
  EXPECT_EQ(said.count("zebl-display: Settings cannot be written in "), 1) << run.output;
  EXPECT_EQ(said.count("zebl-display: Log written again in "), 1) << run.output;
  EXPECT_EQ(said.count("zebl-display: Settings saved again in "), 1) << run.output;
  // The folder's line break never splits a line: no line begins with the rest of its name.
  EXPECT_EQ(said.count("\nfolder"), 0) << run.output;
  EXPECT_EQ(said.count("/app\\x0afolder"), 4) << run.output;
}

}  // namespace

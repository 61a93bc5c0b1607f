// Every saver of a stored file on a full disk and in a folder that refuses new files: the save
// is refused with a red log line, every stored file stays byte for byte as it was, and once
// there is room again (or the folder takes files again) the next save works.  Each case runs
// in a child process of its own with its program folder on a small tmpfs (full_disk.h).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "core/form_main.h"
#include "full_disk.h"
#include "ui/form_log.h"

namespace {

// The schedule rows of save `round`: 3 + round rows of one byte value, names ended.
void FillSchedule(TFormMain& form, int round) {
  form.ScheduleCount = 3 + round;
  for (int r = 0; r < form.ScheduleCount; ++r) {
    std::memset(&form.Schedule[r], 0, sizeof(_STItem));
    form.Schedule[r].FileType = static_cast<uint8_t>(round + 1);
    std::snprintf(form.Schedule[r].ContentName, 70, "page%d-%d.dat", round, r);
  }
}

// A play list of 2 + round text pages, waiting under its temporary name as an upload leaves it
// (one that waits already stays: it came before the disk filled).
void WaitingList(TFormMain& form, int round) {
  if (QFile::exists(QString::fromStdString(form.AppDir) + "Data/Playlist/main_000.~pla")) return;
  constexpr int kStride = 104;
  const int entries = 2 + round;
  QByteArray list(entries * kStride + 19, '\0');
  list[8] = static_cast<char>(entries);
  list[10] = 2;
  for (int i = 0; i < entries; ++i) list[i * kStride + 19] = 4;
  QFile file(QString::fromStdString(form.AppDir) + "Data/Playlist/main_000.~pla");
  if (file.open(QIODevice::WriteOnly)) file.write(list);
}

struct Saver {
  const char* name;
  const char* file;  // the stored file, relative to the program folder
  const char* logText;
  // Stores content `round` through the program's own path; true when it says stored.
  bool (*save)(TFormMain&, int round);
};

const Saver kSavers[] = {
    {"settings", "zebl-display.ini", "Settings Save [FAIL]",
     [](TFormMain& form, int round) {
       form.Setup.ServerPort = 6000 + round;
       return form.SaveSettings();
     }},
    {"schedule", "Data/Playlist/main_000.pla", "Schedule Save [FAIL]",
     [](TFormMain& form, int round) {
       FillSchedule(form, round);
       return form.SaveSchedule(form.AppDir + "Data/Playlist/main_000.pla");
     }},
    {"font_directory", "Sys/FontInforData.dat", "File Save [FAIL]",
     [](TFormMain& form, int round) {
       // Queued as its command queues it, written as the pass's end writes it.
       const QByteArray bytes(57, static_cast<char>('a' + round));
       form.QueueSystemFileSave("FontInforData.dat", bytes);
       form.SaveQueuedFiles();
       QFile file(QString::fromStdString(form.AppDir) + "Sys/FontInforData.dat");
       return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
     }},
    {"log_view", "Log/saved.log", "Log Save [FAIL]",
     [](TFormMain& form, int round) {
       QTextEdit view;
       view.setPlainText(QString("line of save %1\nanother line").arg(round));
       return TFormLog::SaveViewToFile(&view,
                                       QString::fromStdString(form.AppDir) + "Log/saved.log");
     }},
    // The list is converted into the schedule file; it stays waiting until that is stored.
    {"playlist", "Data/Playlist/main_000.pla", "Schedule Save [FAIL]",
     [](TFormMain& form, int round) {
       WaitingList(form, round);
       return form.ImportPlaylistFile(0) &&
              !QFile::exists(QString::fromStdString(form.AppDir) + "Data/Playlist/main_000.~pla");
     }},
};

void PrintTo(const Saver& s, std::ostream* os) {
  *os << s.name;
}
std::string SaverName(const ::testing::TestParamInfo<Saver>& info) {
  return info.param.name;
}

// Every file below `folder` but the filler, with its bytes.
std::map<QString, QByteArray> Files(const QString& folder) {
  std::map<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith("/filler")) continue;
    QFile f(path);
    files[path] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
  }
  return files;
}

// The lines of the log window written in red.
QStringList RedLines(const TFormMain& form) {
  QStringList red;
  for (QTextBlock b = form.RichEditLog->document()->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().foreground().color() == QColor(255, 0, 0)) {
        red << b.text();
        break;
      }
    }
  }
  return red;
}

bool Says(const QStringList& lines, const char* text) {
  for (const QString& line : lines)
    if (line.contains(QString::fromLatin1(text))) return true;
  return false;
}

enum class Fault { FullDisk, ClosedFolder };

// The body of a case, in the child on its own tmpfs.  Saves content 0, then content 1 under the
// fault, then content 1 again once the fault is gone.
void RunCase(const Saver& saver, Fault fault) {
  const QString mount = full_disk::MountedFolder();
  ASSERT_FALSE(mount.isEmpty());
  const QString app = mount + "/app";
  ASSERT_TRUE(QDir().mkpath(app));
  TFormMain form(app, QStringLiteral("zebl-display"));
  form.Setup.LogAutoSave = 0;
  ASSERT_TRUE(QDir().mkpath(app + "/Log"));
  const QString target = app + "/" + saver.file;
  ASSERT_TRUE(saver.save(form, 0));
  const QByteArray first = Files(app)[target];
  ASSERT_FALSE(first.isEmpty());
  const auto before = Files(app);

  const QString folder = QFileInfo(target).absolutePath();
  if (QString(saver.name) == "playlist") WaitingList(form, 1);  // uploaded before the fault
  if (fault == Fault::FullDisk) {
    full_disk::FillUp(mount);
  } else {
    // The folder takes no new file, while the file itself could still be written over.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
  }
  const int redBefore = static_cast<int>(RedLines(form).size());
  {
    std::optional<full_disk::AsNobody> nobody;
    if (fault == Fault::ClosedFolder) {
      ASSERT_TRUE(nobody.emplace().ok());
    }
    EXPECT_FALSE(saver.save(form, 1)) << "said stored under the fault";
  }
  const QStringList red = RedLines(form).mid(redBefore);
  EXPECT_TRUE(Says(red, saver.logText)) << red.join('\n').toStdString();
  // The waiting list of the play-list case is new; everything stored before is as it was.
  auto after = Files(app);
  after.erase(app + "/Data/Playlist/main_000.~pla");
  auto expected = before;
  expected.erase(app + "/Data/Playlist/main_000.~pla");
  EXPECT_EQ(after.size(), expected.size()) << "a copy was left behind or a file went";
  for (const auto& [path, bytes] : expected) {
    EXPECT_EQ(after[path], bytes) << path.toStdString();
  }

  if (fault == Fault::FullDisk) {
    full_disk::MakeRoom(mount);
  } else {
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
  }
  ASSERT_TRUE(saver.save(form, 1));
  const QByteArray second = Files(app)[target];
  EXPECT_FALSE(second.isEmpty());
  EXPECT_NE(second, first);
}

class WholeFileChild : public ::testing::TestWithParam<Saver> {};

TEST_P(WholeFileChild, DISABLED_FullDisk) {
  RunCase(GetParam(), Fault::FullDisk);
}
TEST_P(WholeFileChild, DISABLED_ClosedFolder) {
  RunCase(GetParam(), Fault::ClosedFolder);
}

INSTANTIATE_TEST_SUITE_P(Savers, WholeFileChild, ::testing::ValuesIn(kSavers), SaverName);

// Runs the child case `childTest` of the parameter's saver on a tmpfs of 1 MiB.
void RunChild(const Saver& saver, const char* childTest) {
  QTemporaryDir place;
  ASSERT_TRUE(place.isValid());
  ASSERT_TRUE(QDir().mkpath(place.filePath("mnt")));
  // The unprivileged part of a child must reach its mount point.
  ASSERT_EQ(::chmod(QFile::encodeName(place.path()).constData(), 0755), 0);
  const full_disk::ChildRun run =
      full_disk::RunOnOwnTmpfs(std::string("Savers/WholeFileChild.") + childTest + "/" + saver.name,
                               place.filePath("mnt"), 1 << 20);
  SKIP_OR_FAIL_WITHOUT_MOUNT(run);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

class WholeFileOnFullDisk : public ::testing::TestWithParam<Saver> {};
TEST_P(WholeFileOnFullDisk, KeepsTheOldFile) {
  RunChild(GetParam(), "DISABLED_FullDisk");
}
INSTANTIATE_TEST_SUITE_P(Savers, WholeFileOnFullDisk, ::testing::ValuesIn(kSavers), SaverName);

// Root writes whatever the modes say: the save into the closed folder runs as an unprivileged
// user.  The
// play list has no case here: its upload could not have been stored in such a folder.
class WholeFileInClosedFolder : public ::testing::TestWithParam<Saver> {};
TEST_P(WholeFileInClosedFolder, RefusesTheSave) {
  RunChild(GetParam(), "DISABLED_ClosedFolder");
}
INSTANTIATE_TEST_SUITE_P(Savers, WholeFileInClosedFolder,
                         ::testing::ValuesIn(std::begin(kSavers), std::end(kSavers) - 1),
                         SaverName);

}  // namespace

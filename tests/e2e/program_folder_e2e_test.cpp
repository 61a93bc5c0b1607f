// The real program started from a program folder of each row's name (build/zebl-display copied
// into it, its settings naming a port of the row's own), with the offscreen platform.  A folder
// named with characters code page 949 does not hold is used as the file system names it: the
// program serves on the port of its own settings file, makes Log and Data inside, stores what a
// host uploads (under the code page 949 name the host sent) and writes its settings back there
// when SIGTERM ends it.  A folder it cannot write (a read-only mount in a private mount
// namespace of the test's thread, which the program inherits) is said once on standard error,
// and still refuses a second display.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "e2e_support.h"
#include "platform/fspath.h"
#include "read_only_mount.h"

namespace program_folder_e2e {

using namespace e2e;

struct FolderCase {
  const char* name;
  const char* folder;  // the program folder's name, UTF-8
  bool readOnly;       // mounted read-only before the program starts
};

void PrintTo(const FolderCase& c, std::ostream* os) {
  *os << c.name;
}

const FolderCase kFolderCases[] = {
    {"AccentedName", "café", false},
    {"UmlautAndBlank", "Zürich display", false},
    {"ReadOnly", "display", true},
    {"ReadOnlyAccentedName", "café", true},
    {"ReadOnlyNameWithALineBreak", "two\nlines", true},
};

// The name a host gives an upload: Korean, which the host sends and reads in code page 949.
const char kUploadName[] = "그림.dat";

// What the program says, once, when it cannot write its settings and log.
const char kUnwritable[] = "cannot be written in ";

QString Tool(const char* name) {
  return QStringLiteral(ZEBL_BINARY_DIR) + "/" + name;
}

QString Address(int port) {
  return QString("127.0.0.1:%1").arg(port);
}

// Whether the program answers a host's file-list request on `port` (false once `ended` says
// it ended).
template <typename Ended>
bool Serves(int port, const QProcessEnvironment& env, Ended ended) {
  return PollUntil(kStartMs,
                   [&] {
                     return ended() ||
                            RunTool(Tool("host-sim"),
                                    {"--tcp", Address(port), "--wait", "5000", "list"}, env) == 0;
                   }) &&
         !ended();
}

class ProgramFolderStart : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ProgramFolderStart, ServesFromItsFolder) {
  const FolderCase& c = GetParam();
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
  ASSERT_TRUE(QFile::exists(Tool("host-sim"))) << "host-sim is not built";
  QTemporaryDir parent, runtime, secondRuntime, hostFiles;
  const QString name = QString::fromUtf8(c.folder);
  const QString folder = parent.path() + "/" + name;
  ASSERT_TRUE(QDir().mkdir(folder));
  const int port = FreePort();
  const QString error = MakeProgramFolder(bin, folder, port, 8, 4);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const QString settingsBefore = ReadText(folder + "/zebl-display.ini");
  std::unique_ptr<ReadOnlyMount> mount;
  if (c.readOnly) {
    mount = std::make_unique<ReadOnlyMount>(folder);
    REQUIRE_READ_ONLY_MOUNT(*mount);
  }

  const QProcessEnvironment env = OffscreenEnvironment(runtime.path());
  Child program;
  program->setProcessEnvironment(env);
  program->setWorkingDirectory(parent.path());
  program->start(folder + "/zebl-display", {});
  ASSERT_TRUE(program->waitForStarted());
  QByteArray said;
  const auto ended = [&] {
    const bool done = program->state() == QProcess::NotRunning || program->waitForFinished(10);
    said += program->readAllStandardError();
    return done;
  };
  ASSERT_TRUE(Serves(port, env, ended))
      << "it does not serve on the port of its settings: " << said.toStdString();

  if (c.readOnly) {
    // A second display in the same folder, with a runtime folder (and per-user lock) of its
    // own, is refused by the folder's lock alone.
    Child second;
    second->setProcessEnvironment(OffscreenEnvironment(secondRuntime.path()));
    second->setWorkingDirectory(parent.path());
    second->start(folder + "/zebl-display", {});
    ASSERT_TRUE(second->waitForStarted());
    ASSERT_TRUE(PollUntil(kStartMs, [&] { return second->waitForFinished(50); }))
        << "the second display was not refused";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), kExitAlreadyRunning);
    EXPECT_TRUE(second->readAllStandardError().contains("Now, Program is running!"));
    EXPECT_TRUE(Serves(port, env, ended)) << "the first display stopped serving";
  } else {
    // An upload lands in the folder's Data, under the name the host sent.
    const QString page = hostFiles.filePath("page.dat");
    page_writer::PageSpec spec;
    spec.WidthModules = 8;
    spec.HeightModules = 4;
    QImage picture(8 * 16, 4 * 16, QImage::Format_RGB32);
    picture.fill(qRgb(0, 128, 255));
    ASSERT_TRUE(WriteFile(page, page_writer::MakePageFile(picture, spec)));
    QByteArray output;
    EXPECT_EQ(RunTool(Tool("host-sim"),
                      {"--tcp", Address(port), "--wait", "20000", "upload-image", page,
                       QString::fromUtf8(kUploadName)},
                      env, &output),
              0)
        << output.toStdString();
    EXPECT_TRUE(QFile::exists(folder + "/Data/Image/" + QString::fromUtf8(kUploadName)))
        << QDir(folder + "/Data/Image").entryList(QDir::Files).join(", ").toStdString();
    EXPECT_TRUE(QDir(folder + "/Log").exists());
  }

  program->terminate();
  ASSERT_TRUE(PollUntil(kStartMs, ended)) << "SIGTERM did not end it";
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 0);
  // Nothing was made beside the folder (a sibling spelled with '?').
  EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{name});
  if (c.readOnly) {
    // Named on its one line: a line break in the name is shown as \x0a.
    const QByteArray line =
        ("zebl-display: Settings and log cannot be written in " + FolderForALine(folder) + " (" +
         QString::fromLocal8Bit(std::strerror(EROFS)) + ")")
            .toUtf8();
    EXPECT_TRUE(said.contains(line)) << said.toStdString();
    EXPECT_EQ(said.count(kUnwritable), 1) << said.toStdString();
    EXPECT_EQ(ReadText(folder + "/zebl-display.ini"), settingsBefore);
    EXPECT_FALSE(QDir(folder + "/Log").exists());
  } else {
    EXPECT_EQ(said.count(kUnwritable), 0) << said.toStdString();
    const QString missing = ExitSaved(folder);
    EXPECT_TRUE(missing.isEmpty()) << missing.toStdString();
  }
}

// The names in a folder, read as the file system spells them.
std::vector<std::string> NamesIn(const QByteArray& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.constData())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Removes a folder that Qt cannot name (QTemporaryDir would leave it) and the files in it.
struct RemovedByBytes {
  QByteArray folder;
  ~RemovedByBytes() {
    for (const std::string& name : NamesIn(folder))
      ::unlink((folder + "/" + name.c_str()).constData());
    ::rmdir(folder.constData());
  }
};

// A program folder named with bytes that are not UTF-8 (ff fe), its settings naming a port of
// its own, started through a link from another folder and in a third as its working folder:
// the start is refused with one line that names the folder (its bytes shown as \xHH) and the
// status of an unusable folder name; nothing listens on its port, nothing is made in its
// folder or in the working folder, and no other folder is used.
TEST(ProgramFolderNotUtf8, IsRefusedWithOneLineNamingItAndMakesNothing) {
  const QString bin = QStringLiteral(ZEBL_BINARY_DIR);
  ASSERT_TRUE(QFile::exists(bin + "/zebl-display")) << "zebl-display is not built";
  QTemporaryDir parent, working, launcher, runtime;
  const QString spelled = parent.path() + "/spelled";
  ASSERT_TRUE(QDir().mkdir(spelled));
  const int port = FreePort();
  const QString error = MakeProgramFolder(bin, spelled, port, 8, 4);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  const QByteArray folder = QFile::encodeName(parent.path()) +
                            "/\xff\xfe"
                            " bytes";
  ASSERT_EQ(::rename(QFile::encodeName(spelled).constData(), folder.constData()), 0)
      << std::strerror(errno);
  const RemovedByBytes removed{folder};
  const std::vector<std::string> before = NamesIn(folder);
  ASSERT_EQ(before, (std::vector<std::string>{"zebl-display", "zebl-display.ini"}));
  // Qt cannot name the program itself: a link whose name it can, which the kernel resolves.
  const QString link = launcher.path() + "/zebl-display";
  ASSERT_EQ(::symlink((folder + "/zebl-display").constData(), QFile::encodeName(link).constData()),
            0)
      << std::strerror(errno);

  Child program;
  program->setProcessEnvironment(OffscreenEnvironment(runtime.path()));
  program->setWorkingDirectory(working.path());
  program->start(link, {});
  ASSERT_TRUE(program->waitForStarted());
  ASSERT_TRUE(PollUntil(kStartMs, [&] { return program->waitForFinished(50); }))
      << "it runs: " << program->readAllStandardError().toStdString();
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), kExitFolderName);
  const QByteArray said = program->readAllStandardError();
  EXPECT_TRUE(said.startsWith("zebl-display: the program folder " +
                              QFile::encodeName(parent.path()) +
                              "/\\xff\\xfe bytes is not named in UTF-8"))
      << said.toStdString();
  EXPECT_EQ(said.count('\n'), 1) << said.toStdString();

  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::Any, static_cast<quint16>(port)))
      << "something listens on its port";
  EXPECT_EQ(NamesIn(folder), before);
  EXPECT_TRUE(QDir(working.path()).isEmpty())
      << QDir(working.path())
             .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
             .join(", ")
             .toStdString();
  EXPECT_TRUE(QDir(runtime.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramFolderStart, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace program_folder_e2e

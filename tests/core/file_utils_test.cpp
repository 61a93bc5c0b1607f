/*
 * Tests for the application's file helpers, each built on a fresh temporary application folder or
 * temporary folder: name lookup in the form's name tables, the count of message rows in the
 * schedule, the choice of local address, text reads that stop at a zero byte, folder deletion that
 * does not follow links, and the reason no file can be made in a folder.
 */
#include "core/file_utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/form_main.h"
#include "read_only_mount.h"
#include "temp_app_dir.h"

namespace {

TEST(FindNameIndex, FindsTheFirstEqualEntryOfTheAskedTableOnly) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->EffectTypeNames[5] = "Wipe";
  // A Korean name, looked up below by its code page 949 form, to check that lookup compares those
  // bytes.
  form->EffectTypeNames[8] = QString::fromUtf8("와이프");
  form->DirTypeNames[36] = "Beyond";
  form->DirTypeNames[2] = "Left";
  form->FileTypeNames[3] = "Twin";
  form->FileTypeNames[7] = "Twin";
  struct Case {
    AnsiString name;
    uint32_t table;
    int32_t index;
  };
  // Each case expects the first equal entry of the asked table only: "wipe" misses "Wipe",
  // "Beyond" at index 36 of table 3 is expected to be missed, "Twin" gives 3 over 7, and tables 0
  // and 4 find nothing.
  const Case cases[] = {
      {"Wipe", 2, 5},    {"wipe", 2, -1}, {QStringToCp949(QString::fromUtf8("와이프")), 2, 8},
      {"Beyond", 3, -1}, {"Left", 3, 2},  {"Left", 2, -1},
      {"Twin", 1, 3},    {"Wipe", 0, -1}, {"Wipe", 4, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(form->FindNameIndex(c.name, c.table), c.index) << c.name;
}

TEST(CountMessageItems, CountsMessageRowsBeforeTheRowModuloTen) {
  TempAppDir dir;
  auto form = dir.makeForm();
  for (int r = 0; r < 13; ++r) form->Schedule[r].FileType = 50 + r;
  EXPECT_EQ(form->CountMessageItems(1, 50), 0);
  EXPECT_EQ(form->CountMessageItems(13, 50), 2);
  EXPECT_EQ(form->CountMessageItems(13, 4), 0);
  // Rows 1 and 2 leave the run of types from 50 to 62: one falls below it and one above it.
  form->Schedule[1].FileType = 4;
  form->Schedule[2].FileType = 100;
  EXPECT_EQ(form->CountMessageItems(5, 50), 2);
  // A count past the table stays within it.
  EXPECT_EQ(form->CountMessageItems(5000, 50), 1);
}

TEST(LocalIpAddress, TakesTheFirstAdapterWithARealAddress) {
  using Adapters = std::vector<std::vector<AnsiString>>;
  EXPECT_EQ(PickLocalAddress(Adapters{{"0.0.0.0"}, {"10.0.0.5"}, {"192.168.1.2"}}), "10.0.0.5");
  EXPECT_EQ(PickLocalAddress(Adapters{{"10.0.0.5", "10.0.0.6"}}), "10.0.0.6");
  EXPECT_EQ(PickLocalAddress(Adapters{{"0.0.0.0"}, {"0.0.0.0"}}), "0.0.0.0");
  EXPECT_EQ(PickLocalAddress(Adapters{}), "");
}

TEST(ReadTextFile, ReadsUpToTheFirstZeroByte) {
  TempAppDir dir;
  auto form = dir.makeForm();
  dir.write("Sys/a.dat", std::string("AB\0CD", 5));
  dir.write("Sys/empty.dat", "");
  EXPECT_EQ(form->ReadTextFile(form->AppDir + "Sys/a.dat"), "AB");
  EXPECT_EQ(form->ReadTextFile(form->AppDir + "Sys/empty.dat"), "");
  EXPECT_EQ(form->ReadTextFile(form->AppDir + "Sys/missing.dat"), "");
}

TEST(DeleteFolderTree, RemovesEverythingInsideButNothingALinkPointsTo) {
  TempAppDir dir;
  auto form = dir.makeForm();
  dir.write("tree/ro.txt", "x");
  QFile::setPermissions(dir.file("tree/ro.txt"), QFileDevice::ReadOwner);
  dir.write("tree/sub/a.bin", "y");
  dir.write("tree/sub/deeper/b.bin", "z");
  // With no write permission on "deeper", the deletion cannot remove b.bin unless it changes that
  // permission first.
  QFile::setPermissions(dir.file("tree/sub/deeper"),
                        QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  dir.write("outside/keep.txt", "k");
  // Links to a folder and to a file outside the tree: each must go without removing what it points
  // to.
  ASSERT_TRUE(QFile::link(dir.file("outside"), dir.file("tree/sub/link")));
  ASSERT_TRUE(QFile::link(dir.file("outside/keep.txt"), dir.file("tree/filelink")));
  form->DeleteFolderTree(form->AppDir + "tree");
  EXPECT_FALSE(QFileInfo::exists(dir.file("tree")));
  EXPECT_EQ(dir.read("outside/keep.txt"), "k");

  // A link given as the folder itself is removed as a link, also when named with a trailing
  // separator, as the renderer names its temporary folder.
  for (const char* name : {"toplink", "toplink/"}) {
    ASSERT_TRUE(QFile::link(dir.file("outside"), dir.file("toplink")));
    form->DeleteFolderTree(form->AppDir + name);
    EXPECT_FALSE(QFileInfo(dir.file("toplink")).isSymLink()) << name;
    EXPECT_EQ(dir.read("outside/keep.txt"), "k") << name;
  }

  form->DeleteFolderTree(form->AppDir + "missing");
  // Empty and blank names must not reach the application folder itself, so its Data folder must
  // still exist afterwards.
  form->DeleteFolderTree("");
  form->DeleteFolderTree(" ");
  EXPECT_TRUE(QDir(dir.file("Data")).exists());
}

// The system's reason, or nothing where a file can be made.
TEST(FolderWriteProblem, SaysWhyNoFileCanBeMadeThere) {
  const struct {
    const char* name;
    const char* below;  // the folder asked about, inside a fresh temporary folder
    bool readOnly;      // the temporary folder is mounted read-only
    int error;          // 0: files can be made
  } cases[] = {
      {"Writable", "", false, 0},
      {"Missing", "/none", false, ENOENT},
      {"ReadOnlyMount", "", true, EROFS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    // The mount is declared after the temporary folder, so it is destroyed first and unmounts
    // before that folder is removed.
    std::unique_ptr<ReadOnlyMount> mount;
    if (c.readOnly) {
      mount = std::make_unique<ReadOnlyMount>(dir.path());
      REQUIRE_READ_ONLY_MOUNT(*mount);
    }
    // The expected reason is the system's own message text for the error number, and an empty
    // string where files can be made.
    const QString expected = c.error ? QString::fromLocal8Bit(std::strerror(c.error)) : QString();
    EXPECT_EQ(FolderWriteProblem(dir.path() + c.below), expected);
  }
}

}  // namespace

#include "platform/fspath.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

namespace {

struct FolderCase {
  const char* name;
  const char* folder;  // UTF-8, as the file system names it
  bool cp949Bytes;     // the 8-bit form equals the folder's code page 949 bytes
};

void PrintTo(const FolderCase& c, std::ostream* os) {
  *os << c.name;
}

const FolderCase kFolderCases[] = {
    {"Ascii", "display", true},
    {"KoreanAndBlank", "전광판 1", true},
    {"Cyrillic", "Табло", true},
    {"Accent", "café", false},
    {"UmlautAndBlank", "Zürich display", false},
    {"AccentInsideKorean", "전광판 café", false},
    {"Backslash", "a\\b", true},  // the same bytes, but "\\" stays part of the name
};

class FolderPathBytesRow : public ::testing::TestWithParam<FolderCase> {};

// The folder's 8-bit form leads to the folder itself, and names below it (as hosts send them,
// in code page 949, with either separator) lead to files inside it.
TEST_P(FolderPathBytesRow, NamesBelowItReachTheFolderItself) {
  const FolderCase& c = GetParam();
  QTemporaryDir parent;
  const QString folder = parent.path() + "/" + QString::fromUtf8(c.folder);
  ASSERT_TRUE(QDir().mkdir(folder));

  const AnsiString dir = FolderPathBytes(folder);
  EXPECT_EQ(dir == QStringToCp949(folder + "/"), c.cp949Bytes);
  EXPECT_EQ(FsPath(dir), folder + "/");
  EXPECT_EQ(FsPath(dir.substr(0, dir.size() - 1)), folder);
  EXPECT_TRUE(FolderExists(dir));

  ASSERT_TRUE(CreateFolder(dir + "Data"));
  EXPECT_TRUE(QDir(folder + "/Data").exists());
  const AnsiString hostName = QStringToCp949(QString::fromUtf8("그림.dat"));
  QFile file(FsPath(dir + "Data\\" + hostName));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.fileName().toStdString();
  file.close();
  EXPECT_TRUE(QFile::exists(folder + "/Data/" + QString::fromUtf8("그림.dat")));
  EXPECT_TRUE(FileExists(dir + "Data/" + hostName));
  EXPECT_EQ(FileInFolderAnyCase(dir + "Data", QStringToCp949(QString::fromUtf8("그림.DAT"))),
            dir + "Data/" + hostName);
  // Nothing was made beside the folder under another spelling.
  EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{QString::fromUtf8(c.folder)});

  // A log line naming a path in the folder reads in code page 949.
  EXPECT_EQ(FolderBytesAsCp949("Save [FAIL] " + dir + "x.ini; " + dir),
            "Save [FAIL] " + QStringToCp949(folder) + "/x.ini; " + QStringToCp949(folder) + "/");
}

INSTANTIATE_TEST_SUITE_P(Rows, FolderPathBytesRow, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                           return std::string(info.param.name);
                         });

// Paths that do not begin with such a folder are code page 949 throughout, "\" a separator.
TEST(FsPathOutsideTheFolders, ReadsCodePage949) {
  QTemporaryDir parent;
  FolderPathBytes(parent.path() + QString::fromUtf8("/café"));
  const QString korean = QString::fromUtf8("/srv/그림\\a.dat");
  EXPECT_EQ(FsPath(QStringToCp949(korean)), QString::fromUtf8("/srv/그림/a.dat"));
  EXPECT_EQ(FolderBytesAsCp949(QStringToCp949(korean)), QStringToCp949(korean));
}

// A folder's bytes in a line of text: UTF-8 as it is, every other byte as \xHH.
struct LineBytesCase {
  const char* name;
  QByteArray bytes;
  const char* line;
};

void PrintTo(const LineBytesCase& c, std::ostream* os) {
  *os << c.name;
}

const LineBytesCase kLineBytesCases[] = {
    {"Ascii", "/srv/display", "/srv/display"},
    {"Utf8KeptAsItIs", "/srv/caf\xc3\xa9 \xea\xb7\xb8\xeb\xa6\xbc", "/srv/café 그림"},
    {"NotUtf8",
     "/tmp/\xff\xfe"
     " bytes",
     "/tmp/\\xff\\xfe bytes"},
    {"ControlBytes", "a\nb\tc\x1b", "a\\x0ab\\x09c\\x1b"},
    {"OverlongSlash",
     "a\xc0\xaf"
     "b",
     "a\\xc0\\xafb"},
    {"CutSequenceAtTheEnd", "a\xe2\x82", "a\\xe2\\x82"},
    {"LoneContinuationByte", "\x80z", "\\x80z"},
};

class LineBytes : public ::testing::TestWithParam<LineBytesCase> {};

TEST_P(LineBytes, ShowsUtf8AsItIsAndOtherBytesEscaped) {
  EXPECT_EQ(BytesForALine(GetParam().bytes), std::string(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(Rows, LineBytes, ::testing::ValuesIn(kLineBytesCases),
                         [](const ::testing::TestParamInfo<LineBytesCase>& info) {
                           return std::string(info.param.name);
                         });

// The folder of this test program, whose name Qt spells: the bytes and the name agree with
// Qt's own look-up.
TEST(RunningProgramFolder, IsTheFolderOfTheExecutableAsItsBytes) {
  const ProgramFolderName folder = RunningProgramFolder();
  EXPECT_TRUE(folder.spelled);
  EXPECT_EQ(folder.text, QCoreApplication::applicationDirPath());
  EXPECT_EQ(folder.bytes, QFile::encodeName(QCoreApplication::applicationDirPath()));
}

}  // namespace

/*
 * Tests of the upload name helpers: the temporary name an upload is written under, which names
 * count as bare file names, and how a finished temporary file is swapped in over the stored one.
 */
#include "hostlink/upload_names.h"

#include <gtest/gtest.h>

#include <QFile>

#include "temp_app_dir.h"

namespace {

TEST(UploadNames, TemporaryNameInsertsTildeAfterTheExtensionDot) {
  // The tilde goes after the last dot of the last path part; with no dot there, it is appended,
  // and a dot in a folder name does not count.
  const std::pair<const char*, const char*> cases[] = {
      {"main_000.pla", "main_000.~pla"},
      {"Data/Image/photo.jpg", "Data/Image/photo.~jpg"},
      {"a.b.c", "a.b.~c"},
      {"README", "README~"},
      {"Data/v1.0/clip", "Data/v1.0/clip~"},
  };
  for (const auto& [path, temporary] : cases) EXPECT_EQ(TemporaryUploadName(path), temporary);
}

TEST(UploadNames, OnlyBareNamesPass) {
  // "..a" passes although "." and ".." do not.
  for (const char* good : {"photo.jpg", "main_000.pla", "a b.txt", "\xB1\xDB\xB2\xC3.bmp", "..a"}) {
    EXPECT_TRUE(IsBareFileName(good)) << good;
  }
  for (const char* bad : {"", ".", "..", "../x", "/etc/passwd", "a/b", "a\\b", "C:x", "a\tb",
                          "a\x7f", "caf?.dat", "a*b", "a<b", "a>b", "a|b", "a\"b"}) {
    EXPECT_FALSE(IsBareFileName(bad)) << bad;
  }
}

TEST(UploadNames, SwapPutsTheWaitingUploadInPlace) {
  TempAppDir dir;
  dir.write("old.dat", "old");
  dir.write("old.~dat", "new");
  const AnsiString path = QStringToCp949(dir.file("old.dat"));
  // True when the temporary file replaced the stored one; false when no temporary file was
  // waiting.
  EXPECT_TRUE(SwapInUpload(path));
  EXPECT_EQ(dir.read("old.dat"), "new");
  EXPECT_FALSE(QFile::exists(dir.file("old.~dat")));
  // Nothing waiting: the file stays.
  EXPECT_FALSE(SwapInUpload(path));
  EXPECT_EQ(dir.read("old.dat"), "new");
}

}  // namespace

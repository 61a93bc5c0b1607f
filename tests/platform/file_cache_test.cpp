#include "platform/file_cache.h"

#include <gtest/gtest.h>

#include "temp_app_dir.h"

namespace {

// What is held stays until it is forgotten (the program's own writers) or found changed on
// revalidation (changes made behind the program's back); a missing file is held as missing.
TEST(FileCache, HoldsAFileUntilItIsForgottenOrFoundChanged) {
  TempAppDir dir;
  const AnsiString path = (dir.path() + "/Sys/glyphs.fnt").toStdString();
  const AnsiString otherSpelling = (dir.path() + "/Sys/../Sys//glyphs.fnt").toStdString();
  EXPECT_EQ(CachedFileBytes(path), nullptr);
  dir.write("Sys/glyphs.fnt", "first");
  EXPECT_EQ(CachedFileBytes(path), nullptr);  // still held as missing
  RevalidateCachedFile(path);
  ASSERT_NE(CachedFileBytes(path), nullptr);
  EXPECT_EQ(*CachedFileBytes(path), "first");

  dir.write("Sys/glyphs.fnt", "second, longer");
  EXPECT_EQ(*CachedFileBytes(path), "first");
  ForgetCachedFile(otherSpelling);  // the same file under another spelling of its path
  EXPECT_EQ(*CachedFileBytes(path), "second, longer");

  dir.write("Sys/glyphs.fnt", "third");
  RevalidateCachedFile(path);
  EXPECT_EQ(*CachedFileBytes(otherSpelling), "third");
  RevalidateCachedFile(path);  // unchanged: kept
  EXPECT_EQ(*CachedFileBytes(path), "third");

  QFile::remove(dir.file("Sys/glyphs.fnt"));
  RevalidateCachedFile(path);
  EXPECT_EQ(CachedFileBytes(path), nullptr);
}

}  // namespace

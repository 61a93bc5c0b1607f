/*
 * Tests of TNamedMutex, a lock by name. While one object holds a name, Acquire on another object
 * with the same name fails, even in the same process, and Release or the holder's destruction
 * frees the name again. Given a folder, the lock file is the name plus ".lock" inside it and is
 * removed on release. A read-only folder still allows only one holder, and a lock file that cannot
 * be made counts as acquired.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "read_only_mount.h"

namespace {

QString TestMutexName(const char* what) {
  // The process id keeps these names apart from those of any other running copy of this test
  // program.
  return QStringLiteral("zebl-test %1 %2").arg(what).arg(QCoreApplication::applicationPid());
}

TEST(NamedMutex, RefusesOnlyWhileAnotherHolderHasIt) {
  TNamedMutex first(TestMutexName("held"));
  ASSERT_TRUE(first.Acquire());
  TNamedMutex second(TestMutexName("held"));
  EXPECT_FALSE(second.Acquire());
  first.Release();
  EXPECT_TRUE(second.Acquire());
  second.Release();
}

TEST(NamedMutex, ALockThatCannotBeMadeDoesNotCountAsHeld) {
  // A name longer than any file name: the lock file cannot be created at all.
  TNamedMutex mutex(QString(300, QLatin1Char('m')));
  EXPECT_TRUE(mutex.Acquire());
  mutex.Release();
}

struct FolderMutexCase {
  const char* name;
  bool readOnly;  // the folder is mounted read-only: no lock file can be made in it
};

void PrintTo(const FolderMutexCase& c, std::ostream* os) {
  *os << c.name;
}

class FolderMutex : public ::testing::TestWithParam<FolderMutexCase> {};

// One holder per folder, whether or not the folder takes the lock file.
TEST_P(FolderMutex, RefusesASecondHolderOfTheFolder) {
  QTemporaryDir folder;
  std::unique_ptr<ReadOnlyMount> mount;
  if (GetParam().readOnly) {
    mount = std::make_unique<ReadOnlyMount>(folder.path());
    REQUIRE_READ_ONLY_MOUNT(*mount);
  }
  const QString lockFile = folder.filePath("zebl-display.lock");
  TNamedMutex first(QStringLiteral("zebl-display"), folder.path());
  ASSERT_TRUE(first.Acquire());
  // The file is only made in a writable folder; the refusal below must hold either way.
  EXPECT_EQ(QFile::exists(lockFile), !GetParam().readOnly);
  {
    TNamedMutex second(QStringLiteral("zebl-display"), folder.path());
    // Leaving this scope destroys the refused object, which must not free the first holder's lock.
    EXPECT_FALSE(second.Acquire());
  }
  first.Release();
  EXPECT_FALSE(QFile::exists(lockFile));
  TNamedMutex third(QStringLiteral("zebl-display"), folder.path());
  EXPECT_TRUE(third.Acquire());
}

INSTANTIATE_TEST_SUITE_P(Rows, FolderMutex,
                         ::testing::Values(FolderMutexCase{"WritableFolder", false},
                                           FolderMutexCase{"ReadOnlyFolder", true}),
                         [](const ::testing::TestParamInfo<FolderMutexCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(FolderMutexEnd, TheHoldersEndLetsGoOfTheFolder) {
  QTemporaryDir folder;
  {
    TNamedMutex held(QStringLiteral("zebl-display"), folder.path());
    // No Release here: the end of the scope alone must free the folder for the next holder.
    ASSERT_TRUE(held.Acquire());
  }
  TNamedMutex next(QStringLiteral("zebl-display"), folder.path());
  EXPECT_TRUE(next.Acquire());
}

}  // namespace

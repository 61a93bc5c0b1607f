#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

QString TestMutexName(const char* what) {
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

}  // namespace

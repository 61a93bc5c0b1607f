#include "platform/cp949.h"

#include <gtest/gtest.h>

namespace {

// Text the code page holds converts exactly and reads back the same; any character it lacks
// makes the conversion inexact, so two names never meet in one "?".
TEST(Cp949Exact, OnlyTextTheCodePageHoldsConvertsExactly) {
  const struct {
    const char* utf8;
    bool exact;
  } cases[] = {
      {"photo.jpg", true}, {"사진.bmp", true},  {"", true},          {"café.dat", false},
      {"cafü.dat", false}, {"日本.jpg", true},  {"a\U0001F600", false},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.utf8);
    AnsiString out;
    EXPECT_EQ(QStringToCp949Exact(text, out), c.exact) << c.utf8;
    if (c.exact) {
      EXPECT_EQ(out, QStringToCp949(text)) << c.utf8;
      EXPECT_EQ(Cp949ToQString(out), text) << c.utf8;
    }
  }
}

}  // namespace

// Key writes put off to the end of a pass leave the file as writing them one by one would, and
// a burst of them keeps each key once.
#include "core/pending_ini_writes.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "ini_keys.h"
#include "platform/inifile.h"

namespace {

std::string ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

TEST(PendingIniWrites, LeaveWhatWritingThemOneByOneLeaves) {
  QTemporaryDir dir;
  const QString oneByOne = dir.filePath("one.ini"), putOff = dir.filePath("off.ini");
  const std::string before = "[S]\r\nOld=1\r\nkeep=x\r\n";
  for (const QString& path : {oneByOne, putOff}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before.data(), static_cast<qint64>(before.size()));
  }
  struct Put {
    const char *section, *key, *value;
  };
  // New keys, a key of the file, the same keys again in another letter case, a flag.
  const Put puts[] = {{"S", "New", "a"}, {"T", "Second", "b"}, {"S", "old", "2"},
                      {"s", "NEW", "c"}, {"T", "Third", "d"},  {"S", "Old", "3"}};
  {
    TIniFile ini(QStringToCp949(oneByOne));
    for (const Put& p : puts) ini.WriteString(p.section, p.key, p.value);
    ini.WriteInteger("T", "Count", -7);
    ini.WriteBool("T", "Flag", true);
    ASSERT_TRUE(ini.UpdateFile());
  }
  PendingIniWrites writes;
  for (const Put& p : puts) writes.WriteString(p.section, p.key, p.value);
  writes.WriteInteger("T", "Count", -7);
  writes.WriteBool("T", "Flag", true);
  EXPECT_EQ(writes.size(), 6u);  // each key once
  {
    TIniFile ini(QStringToCp949(putOff));
    writes.ApplyTo(ini);
    ASSERT_TRUE(ini.UpdateFile());
  }
  EXPECT_TRUE(writes.empty());
  const std::string text = ReadAll(putOff);
  EXPECT_EQ(text, ReadAll(oneByOne));
  EXPECT_EQ(ValueOf(text, "S", "Old"), "3");
  EXPECT_EQ(ValueOf(text, "S", "New"), "c");
  EXPECT_EQ(ValueOf(text, "T", "Flag"), "1");
}

TEST(PendingIniWrites, ABurstKeepsEachKeyOnce) {
  PendingIniWrites writes;
  for (int i = 0; i < 1000; ++i) {
    writes.WriteInteger("ProtocolInfo", "PageNo2", i);
    writes.WriteInteger("PROTOCOLINFO", "pageno2", i);
  }
  EXPECT_EQ(writes.size(), 1u);
}

}  // namespace

#include "platform/inifile.h"

#include <gtest/gtest.h>

#include "temp_app_dir.h"

namespace {

TEST(IniFile, ReadsWithProfileRules) {
  TempAppDir dir;
  dir.write("a.ini",
            "; comment\r\n[Main]\r\nPortUse1 = COM3 \r\nportuse1=COM9\r\n"
            "Title=  two  words  \r\nQuoted=\"x y\"\r\n[main]\r\nOther=1\n[Empty]\n");
  TIniFile ini(dir.file("a.ini").toStdString());
  EXPECT_EQ(ini.ReadString("MAIN", "portUSE1", "d"), "COM3");  // first match wins
  EXPECT_EQ(ini.ReadString("Main", "Title", "d"), "two  words");
  EXPECT_EQ(ini.ReadString("Main", "Quoted", "d"), "x y");
  EXPECT_EQ(ini.ReadString("Main", "Other", "d"), "d");  // second [main] is not searched
  EXPECT_EQ(ini.ReadString("Nope", "Other", "d"), "d");
  EXPECT_TRUE(ini.SectionExists("empty"));
}

TEST(IniFile, ParsesIntegers) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {{"12", true, 12},         {"-56", true, -56},
               {"+7", true, 7},          {"$FF", true, 255},
               {"0x10", true, 16},       {"", false, 0},
               {"12a", false, 0},        {"abc", false, 0},
               {"-", false, 0},          {"2147483647", true, INT32_MAX},
               {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN},
               {"99999999999", false, 0}};
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(TIniFile::ParseInteger(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(IniFile, WritesInPlaceKeepsUnknownAndUsesCrLf) {
  TempAppDir dir;
  dir.write("a.ini", "[Main]\nkeep=1\nPortUse1=COM3\n\n[Other]\nx=\xB0\xA1\n");
  {
    TIniFile ini(dir.file("a.ini").toStdString());
    ini.WriteString("main", "PORTUSE1", "COM4");  // replaced where it stands, spelling kept
    ini.WriteInteger("Main", "New", -3);          // appended after the last key
    ini.WriteBool("Fresh", "Flag", true);         // new section at the end
    ASSERT_TRUE(ini.UpdateFile());
  }
  EXPECT_EQ(dir.read("a.ini"),
            "[Main]\r\nkeep=1\r\nPortUse1=COM4\r\nNew=-3\r\n\r\n[Other]\r\nx=\xB0\xA1\r\n"
            "[Fresh]\r\nFlag=1\r\n");
}

TEST(IniFile, ALineBreakInAValueCannotAddAKey) {
  TempAppDir dir;
  dir.write("a.ini", "[S]\r\nText=old\r\nMode=1\r\n");
  {
    TIniFile ini(dir.file("a.ini").toStdString());
    ini.WriteString("S", "Text", "AB\r\nMode=7\nCD");
    ASSERT_TRUE(ini.UpdateFile());
  }
  EXPECT_EQ(dir.read("a.ini"), "[S]\r\nText=AB  Mode=7 CD\r\nMode=1\r\n");
  const TIniFile again(dir.file("a.ini").toStdString());
  EXPECT_EQ(again.ReadString("S", "Text", ""), "AB  Mode=7 CD");
  EXPECT_EQ(again.ReadInteger("S", "Mode", 0), 1);
}

TEST(IniFile, FoldsOnlySingleByteLetters) {
  // 0xB0 0x41 is one double-byte character; its trail byte must not fold to 'a'.
  EXPECT_EQ(FoldCase("Ab\xB0\x41Z"), "ab\xB0\x41z");
}

TEST(IniFile, ReportsAnUnwritableFile) {
  TempAppDir dir;
  TIniFile ini(dir.file("no/such/folder/a.ini").toStdString());
  ini.WriteString("S", "K", "V");
  EXPECT_FALSE(ini.UpdateFile());
}

}  // namespace

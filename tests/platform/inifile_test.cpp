#include "platform/inifile.h"

#include <gtest/gtest.h>

#include "hostlink/hex_bytes.h"
#include "platform/ini_round_trip.h"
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

// A value read from the file is written back unchanged when the program writes the value it
// read: quotes or blanks around it are not dropped.  A new value is still written without line
// breaks.
TEST(IniFile, WritingTheValueAKeyReadsAsLeavesItsLineAlone) {
  TempAppDir dir;
  const std::string file = "[S]\r\nDate=2026 \r\nName= \"a b\" \r\nMode=1\r\n";
  dir.write("a.ini", file);
  {
    TIniFile ini(dir.file("a.ini").toStdString());
    ASSERT_EQ(ini.ReadString("S", "Date", ""), "2026");
    ASSERT_EQ(ini.ReadString("S", "Name", ""), "a b");
    for (const char* key : {"Date", "Name", "Mode"})
      ini.WriteString("S", key, ini.ReadString("S", key, ""));
    ASSERT_TRUE(ini.UpdateFile());
  }
  EXPECT_EQ(dir.read("a.ini"), file);
  {
    TIniFile ini(dir.file("a.ini").toStdString());
    ini.WriteString("S", "Date", "2027\r\xFF");
    ASSERT_TRUE(ini.UpdateFile());
  }
  EXPECT_EQ(TIniFile(dir.file("a.ini").toStdString()).ReadString("S", "Date", ""), "2027 \xFF");
}

// Files as editors write them: a UTF-8 byte-order mark, CR LF, LF or lone CR line ends, and a
// section written twice by an earlier save that missed the first (the second is not searched
// and stays as it is).  Each reads its keys, and a save adds no second section of a name.
TEST(IniFile, ReadsEveryEditorsFormAndSavesEachSectionOnce) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"mark, CR LF", "\xEF\xBB\xBF[Main]\r\nServerPort=6001\r\n[Bright]\r\nBright1=50\r\n"},
      {"CR", "[Main]\rServerPort=6001\r[Bright]\rBright1=50\r"},
      {"mark, CR", "\xEF\xBB\xBF[Main]\rServerPort=6001\r[Bright]\rBright1=50"},
      {"LF", "[Main]\nServerPort=6001\n[Bright]\nBright1=50\n"},
      {"mixed", "[Main]\r\nServerPort=6001\r[Bright]\nBright1=50\r\n"},
      {"section twice",
       "\xEF\xBB\xBF[Main]\r\nServerPort=6001\r\n[Bright]\r\nBright1=50\r\n[Main]\r\n"
       "ServerPort=5000\r\nLogFileCnt=1\r\n"},
  };
  for (const Case& c : cases) {
    TempAppDir dir;
    dir.write("a.ini", c.text);
    {
      TIniFile ini(dir.file("a.ini").toStdString());
      EXPECT_EQ(ini.ReadInteger("Main", "ServerPort", 5000), 6001) << c.name;
      EXPECT_EQ(ini.ReadInteger("Bright", "Bright1", 100), 50) << c.name;
      ini.WriteInteger("Main", "LogFileCnt", 7);
      ini.WriteInteger("Main", "ServerPort", 6001);
      ASSERT_TRUE(ini.UpdateFile()) << c.name;
    }
    const std::string saved = dir.read("a.ini");
    auto count = [](const std::string& text) {
      int n = 0;
      for (size_t at = text.find("[Main]"); at != std::string::npos;
           at = text.find("[Main]", at + 1))
        ++n;
      return n;
    };
    EXPECT_EQ(count(saved), count(c.text)) << c.name << ": " << saved;
    EXPECT_EQ(saved.find("\xEF\xBB\xBF"), std::string::npos) << c.name;
    const TIniFile again(dir.file("a.ini").toStdString());
    EXPECT_EQ(again.ReadInteger("Main", "ServerPort", 5000), 6001) << c.name;
    EXPECT_EQ(again.ReadInteger("Main", "LogFileCnt", 0), 7) << c.name;
    EXPECT_EQ(again.ReadInteger("Bright", "Bright1", 100), 50) << c.name;
  }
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

// A damaged file: NUL bytes, stray brackets inside lines, lone CRs, a lead byte before ASCII
// and no line end at the end.  Writing LogFileCnt to [Main] and saving must lose nothing.
const char kDamagedFile[] =
    "5b4d696e615d0d0a4b00000000003d6f0a603d6f6c5b535d0d0a546578743d6f6c640d0a"
    "64653d310d0a743d0d03496c5b535d0d0a5465781e00743d6f6c640d0a64653d310d0a743d0d03496d616765436f6d"
    "4b"
    "3d310d0a603d6f6c640d0a646f0a654d3d300d0a623d6f6c640d0a64653d210d0a603d6f646c0d0a0a4d9464653d31"
    "64653d310d0a616c";

TEST(IniFile, ADamagedFileKeepsEveryKeyThroughWriteSaveAndReadAgain) {
  TempAppDir dir;
  const QByteArray bytes = Hex(kDamagedFile);
  dir.write("a.ini", bytes.toStdString());
  {
    const TIniFile ini(dir.file("a.ini").toStdString());
    // What the damaged lines read as, so the property below compares real keys.
    EXPECT_EQ(ini.ReadSections(), std::vector<AnsiString>{"Mina"});
    EXPECT_EQ(ini.ReadString("Mina", std::string("K\0\0\0\0\0", 6), ""), "o");
    EXPECT_EQ(ini.ReadString("Mina", "t", ""), "");
    EXPECT_EQ(ini.ReadString("Mina", "`", ""), "ol[S]");
    EXPECT_EQ(ini.ReadString("Mina",
                             "M\x94"
                             "de",
                             ""),
              "1de=1");
    EXPECT_EQ(ini.ReadString("Mina", "\x03ImageComK", ""), "1");
    EXPECT_EQ(ini.ReadSection("Mina").size(), 10u);
  }
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(
        ini_round_trip::Check(dir.file("a.ini").toStdString(), "Main", "LogFileCnt", 4 + round), "")
        << "round " << round;
  }
  EXPECT_EQ(TIniFile(dir.file("a.ini").toStdString()).ReadInteger("Main", "LogFileCnt", 0), 5);
  // The damaged lines themselves are written back as they stood, each ended by CR LF (a lone
  // CR ends a line too), and the new section follows them.
  std::string expected;
  const std::string text = bytes.toStdString();
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = text.find_first_of("\r\n", pos);
    expected += text.substr(pos, end == std::string::npos ? std::string::npos : end - pos) + "\r\n";
    if (end == std::string::npos) break;
    pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  EXPECT_EQ(dir.read("a.ini"), expected + "[Main]\r\nLogFileCnt=5\r\n");
}

// A key or section name written as it stands must read back as itself; one that cannot is
// refused and the file is left as it was.
TEST(IniFile, RefusesNamesThatWouldReadBackAsSomethingElse) {
  struct Case {
    const char* section;
    const char* key;
  } cases[] = {{"S", "[X]"},  {"S", " [Main]"}, {"S", "[open"}, {"S", "a=b"}, {"S", "a\rb"},
               {"S", "a\nb"}, {"S", " "},       {"a]b", "K"},   {"a\nb", "K"}};
  for (const Case& c : cases) {
    TempAppDir dir;
    dir.write("a.ini", "[S]\r\nK=1\r\n");
    {
      TIniFile ini(dir.file("a.ini").toStdString());
      ini.WriteString(c.section, c.key, "2");
      EXPECT_EQ(ini.ReadString(c.section, c.key, "none"), "none") << c.section << "/" << c.key;
      EXPECT_EQ(ini.ReadSections(), std::vector<AnsiString>{"S"}) << c.section << "/" << c.key;
    }
    EXPECT_EQ(dir.read("a.ini"), "[S]\r\nK=1\r\n") << c.section << "/" << c.key;
  }
  // Brackets elsewhere in a key are fine: it reads back as written.
  TempAppDir dir;
  {
    TIniFile ini(dir.file("a.ini").toStdString());
    ini.WriteString("S", "a[1]", "x");
    ASSERT_TRUE(ini.UpdateFile());
  }
  EXPECT_EQ(TIniFile(dir.file("a.ini").toStdString()).ReadString("S", "a[1]", ""), "x");
}

TEST(IniFile, ListsSectionsAndKeysAsTheReadersFindThem) {
  TempAppDir dir;
  dir.write("a.ini", "x=0\r\n[A]\r\nk=1\r\nK=2\r\n=3\r\nnone\r\n [b] \r\nz=1\r\n[a]\r\nq=1\r\n");
  const TIniFile ini(dir.file("a.ini").toStdString());
  EXPECT_EQ(ini.ReadSections(), (std::vector<AnsiString>{"A", "b"}));
  EXPECT_EQ(ini.ReadSection("a"), std::vector<AnsiString>{"k"});
  EXPECT_EQ(ini.ReadSection("B"), std::vector<AnsiString>{"z"});
  EXPECT_TRUE(ini.ReadSection("none").empty());
}

// A section a write adds takes its place by the writer's order among the sections the file
// has; sections already in the file never move, and others go at the end.
TEST(IniFile, ANewSectionTakesItsPlaceInTheWritersOrder) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<AnsiString> order;
    std::vector<const char*> sections;  // each written with key k=1, in this order
    const char* expected;
  };
  const Case cases[] = {
      {"WithoutAnOrderAtTheEnd", "[C]\r\nc=1\r\n", {}, {"B"}, "[C]\r\nc=1\r\n[B]\r\nk=1\r\n"},
      {"BeforeTheFirstThatComesLater",
       "[A]\r\na=1\r\n[C]\r\nc=1\r\n",
       {"A", "B", "C"},
       {"B"},
       "[A]\r\na=1\r\n[B]\r\nk=1\r\n[C]\r\nc=1\r\n"},
      {"AfterAnUnknownSectionBeforeALaterOne",
       "[A]\r\n[X]\r\nx=1\r\n\r\n[C]\r\n",
       {"A", "B", "C"},
       {"B"},
       "[A]\r\n[X]\r\nx=1\r\n\r\n[B]\r\nk=1\r\n[C]\r\n"},
      {"AddedInAnotherOrderStillInTheWritersOrder",
       "",
       {"A", "B", "C"},
       {"C", "A", "B"},
       "[A]\r\nk=1\r\n[B]\r\nk=1\r\n[C]\r\nk=1\r\n"},
      {"TheFileOwnOrderStands",
       "[C]\r\n[A]\r\n",
       {"A", "B", "C"},
       {"B"},
       "[B]\r\nk=1\r\n[C]\r\n[A]\r\n"},
      {"NamesMatchWithoutLetterCaseOrBlanks",
       "[c]\r\n",
       {" a ", "B", "C"},
       {"A"},
       "[A]\r\nk=1\r\n[c]\r\n"},
      {"NotInTheOrderAtTheEnd", "[C]\r\n", {"A", "C"}, {"Y"}, "[C]\r\n[Y]\r\nk=1\r\n"},
      // The sections behind the new one moved: a later write still finds the first of a name.
      {"TheFirstOfANameStillWinsAfterTheMove",
       "[C]\r\n[c]\r\n",
       {"A", "C"},
       {"A", "C"},
       "[A]\r\nk=1\r\n[C]\r\nk=1\r\n[c]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempAppDir dir;
    dir.write("a.ini", c.file);
    TIniFile ini(dir.file("a.ini").toStdString());
    ini.SetSectionOrder(c.order);
    for (const char* section : c.sections) ini.WriteInteger(section, "k", 1);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(dir.read("a.ini"), c.expected);
    for (const char* section : c.sections) EXPECT_EQ(ini.ReadInteger(section, "k", 0), 1);
  }
}

}  // namespace

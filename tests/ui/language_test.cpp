/*
 * Tests how language texts are chosen, stored and applied. LoadLanguage takes the Korean built-in
 * texts for any letter case of "korea" and the English ones otherwise. It reads a zq_ file from
 * Sys/Lang, matching the name in any letter case, and writes the file only when none exists, in
 * code page 949. It then fills the menu captions, window title and name tables. ParseIni and
 * ValueOf read written files back line by line, so the tests can check section and key order and
 * raw bytes. FormWithVersion fixes the version and title, which makes captions such as " 6.72"
 * predictable. Later tests cover ApplyLanguage, the key list and FLanguage's letter-case-blind
 * lookup.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/form_main.h"
#include "temp_app_dir.h"
#include "ui/language_builtin.h"
#include "ui/language_keys.h"

namespace {

// Sections of an INI text in file order, each with its key=value lines in order.
using IniLines =
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// Splits only on CRLF. A line starting with '[' opens a section named by its text without the
// first and last characters, so "[Message]" gives "Message". Lines before the first section, and
// lines without '=', are dropped.
IniLines ParseIni(const std::string& text) {
  IniLines out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    // Skips the CRLF. On a last line without CRLF, end is text.size(), so pos passes the end and
    // the loop stops.
    pos = end + 2;
    if (!line.empty() && line[0] == '[') {
      out.push_back({line.substr(1, line.size() - 2), {}});
    } else if (!out.empty() && line.find('=') != std::string::npos) {
      // The key is the text before the first '=' and the value everything after it, so "A=b=c"
      // gives key "A" with value "b=c".
      out.back().second.push_back(
          {line.substr(0, line.find('=')), line.substr(line.find('=') + 1)});
    }
  }
  return out;
}

// Returns the first match in file order. "<missing>" lets a test tell an absent key from one with
// an empty value.
std::string ValueOf(const IniLines& ini, const std::string& section, const std::string& key) {
  for (const auto& s : ini)
    if (s.first == section)
      for (const auto& kv : s.second)
        if (kv.first == key) return kv.second;
  return "<missing>";
}

std::unique_ptr<TFormMain> FormWithVersion(const TempAppDir& dir) {
  auto form = dir.makeForm();
  // Parts 6, 7, 2, 0 show as "6.72" in the title and the about text. A later test with parts 6, 7
  // and two empty ones gets "6.7".
  form->VersionParts = {"6", "7", "2", "0"};
  form->Setup.ShowTitleLeft = "ZEBL Display";
  return form;
}

// The language folder, relative to the temporary program folder.
const char kLang[] = "Sys/Lang/";

}  // namespace

// With no file present, loading Korean writes the whole file from the built-in texts.
TEST(LanguageFile, FirstKoreanStartWritesEveryKeyInListOrderInCodePage949) {
  TempAppDir dir;
  auto form = FormWithVersion(dir);
  form->LoadLanguage("korea");

  const IniLines ini = ParseIni(dir.read(QString(kLang) + "zq_korea.ini"));
  // The layout a person editing the file finds: 32 sections, the main menu's first; each key
  // once; numbered keys in number order, the Message section's with two digits.
  ASSERT_EQ(ini.size(), 32u);
  EXPECT_EQ(ini[0].first, "MainMenu");
  EXPECT_EQ(ini[1].first, "MainButton");
  EXPECT_EQ(ini[2].first, "FormComport");
  ASSERT_GE(ini[0].second.size(), 3u);
  EXPECT_EQ(ini[0].second[0].first, "MenuOption");
  EXPECT_EQ(ini[0].second[1].first, "MenuPort");
  EXPECT_EQ(ini[0].second[2].first, "MenuDDay");
  // `keys` keeps each section's keys in file order, and `once` flags any key that appears twice
  // within one section.
  std::map<std::string, std::vector<std::string>> keys;
  for (const auto& section : ini) {
    std::set<std::string> once;
    for (const auto& kv : section.second) {
      EXPECT_TRUE(once.insert(kv.first).second) << section.first << "/" << kv.first;
      keys[section.first].push_back(kv.first);
    }
  }
  std::vector<std::string> fileTypes;
  // Numeric order: sorting by text would put FileType10 right after FileType1.
  for (int n = 1; n <= 100; ++n) fileTypes.push_back("FileType" + std::to_string(n));
  EXPECT_EQ(keys["FileType"], fileTypes);
  const auto& messages = keys["Message"];
  // Gives a key's position, or messages.size() when it is absent, so the check for LogMessage75
  // asserts that the key is not written.
  const auto at = [&](const std::string& key) {
    return std::find(messages.begin(), messages.end(), key) - messages.begin();
  };
  EXPECT_EQ(at("Message02"), at("Message01") + 1);
  EXPECT_EQ(at("LogMessage76"), at("LogMessage74") + 1);  // there is no LogMessage75
  EXPECT_EQ(at("LogMessage75"), static_cast<long>(messages.size()));
  // The two keys only the program reads are not written.
  EXPECT_EQ(ValueOf(ini, "FormComport", "FormComportrbServer"), "<missing>");
  // Code page 949 bytes, not UTF-8.
  EXPECT_EQ(ValueOf(ini, "MainMenu", "MenuOption"), "\xC8\xAF\xB0\xE6\xBC\xB3\xC1\xA4");
  EXPECT_EQ(ValueOf(ini, "Effect", "DirType6"), QStringToCp949(QString::fromUtf8("왼     쪽")));
  EXPECT_EQ(ValueOf(ini, "FileType", "FileType51"), QStringToCp949(QString::fromUtf8("일반문구")));
  // The about label is built from the version with a leading space, not taken from the built-in
  // texts.
  EXPECT_EQ(ValueOf(ini, "FormAbout", "FormAboutLabel3"), " 6.72");

  // The table also holds keys that are never written, such as FormComportrbServer.
  EXPECT_EQ(form->Language.Text("Message", "LogMessage02"), "Program Start");
  EXPECT_EQ(form->Language.Text("FormComport", "FormComportrbServer"),
            QString::fromUtf8("Server TCP/IP 통신"));
  // The name tables are zero-based: later tests show FileTypeNames[50] taking key FileType51.
  EXPECT_EQ(form->FileTypeNames[0], QString::fromUtf8("이미지"));
  EXPECT_EQ(form->FileTypeNames[3], QString::fromUtf8("이미지"));
  EXPECT_EQ(form->FileTypeNames[51], QString::fromUtf8("일반문구01"));
  EXPECT_EQ(form->windowTitle(), "ZEBL Display [Ver 6.72]");
  // Menu captions are the product title, the language text, the shortcut, and four trailing
  // spaces.
  EXPECT_EQ(form->NSetup->text(), QString::fromUtf8("ZEBL Display 환경설정(F3)    "));
  EXPECT_EQ(form->NDVISetup->text(), QString::fromUtf8("ZEBL780 환경설정(F4)    "));
  EXPECT_EQ(form->NLogShow->text(), QString::fromUtf8("통신기록(F5)    "));
  EXPECT_EQ(form->NExit->text(), QString::fromUtf8("프로그램 종료(F6)    "));
}

// Which built-in texts a language name takes, which file it reads and which it writes.
TEST(LanguageFile, NameChoosesBuiltInTextsAndTheFileThatIsWritten) {
  // "japan" and "" fall back to the English texts and write the English file, while "KOREA" and
  // "Korea" count as korea and write the lower-case file name.
  struct Case {
    const char* name;
    const char* option;       // MenuOption in force afterwards
    const char* writtenFile;  // the one file that exists afterwards
  };
  const Case cases[] = {
      {"english", "Setup", "zq_english.ini"}, {"japan", "Setup", "zq_english.ini"},
      {"", "Setup", "zq_english.ini"},        {"KOREA", "환경설정", "zq_korea.ini"},
      {"Korea", "환경설정", "zq_korea.ini"},
  };
  for (const Case& c : cases) {
    TempAppDir dir;
    auto form = FormWithVersion(dir);
    form->LoadLanguage(c.name);
    EXPECT_EQ(form->Language.Text("MainMenu", "MenuOption"), QString::fromUtf8(c.option)) << c.name;
    const QStringList files = QDir(dir.file(kLang)).entryList(QDir::Files);
    // Exactly one file, so no second copy is written under another name or letter case.
    EXPECT_EQ(files, QStringList{c.writtenFile}) << c.name;
  }
}

// A language file whose name differs in letter case from the language name (a setting typed
// by hand, a folder copied from a case-blind disk) is the file of that language: it is read,
// found by the check, and never joined by a second copy.
TEST(LanguageFile, FileNamesMatchTheLanguageInAnyLetterCase) {
  struct Case {
    const char* name;    // the language loaded
    const char* file;    // the one file in the folder before and after
    const char* option;  // MenuOption the file holds and the texts then show
  };
  const Case cases[] = {
      {"Korea", "zq_korea.ini", "Options K"},
      {"korea", "zq_Korea.ini", "Options K2"},
      {"KOREA", "ZQ_KOREA.INI", "Options K3"},
      {"english", "ZQ_English.ini", "Options E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempAppDir dir;
    // The file holds a single key. It must be read, left byte-for-byte unchanged, and not joined
    // by a second file.
    const std::string text = std::string("[MainMenu]\r\nMenuOption=") + c.option + "\r\n";
    dir.write(QString(kLang) + c.file, text);
    auto form = FormWithVersion(dir);
    form->LoadLanguage(c.name);
    // The options are plain ASCII, so Latin-1 conversion gives the same text.
    EXPECT_EQ(form->Language.Text("MainMenu", "MenuOption"), QString::fromLatin1(c.option));
    EXPECT_EQ(QDir(dir.file(kLang)).entryList(QDir::Files), QStringList{c.file});
    EXPECT_EQ(dir.read(QString(kLang) + c.file), text);
  }
}

// Another language read from a file in other letter case; the English file is found the
// same way and so not written again.
TEST(LanguageFile, OtherLanguagesAreFoundInAnyLetterCaseToo) {
  TempAppDir dir;
  // Both files have odd letter case: Japanese texts come from the first, and the second counts as
  // the English file, so no zq_english.ini appears.
  dir.write(QString(kLang) + "ZQ_JAPAN.ini", "[MainMenu]\r\nMenuOption=Settei\r\n");
  dir.write(QString(kLang) + "zq_English.INI", "[MainMenu]\r\nMenuOption=Setup\r\n");
  auto form = FormWithVersion(dir);
  form->LoadLanguage("japan");
  EXPECT_EQ(form->Language.Text("MainMenu", "MenuOption"), "Settei");
  QStringList files = QDir(dir.file(kLang)).entryList(QDir::Files);
  // Sorted because entryList's order is not what the test checks.
  files.sort();
  EXPECT_EQ(files, QStringList({"ZQ_JAPAN.ini", "zq_English.INI"}));
}

TEST(LanguageFile, EnglishNameTablesAndCaptions) {
  TempAppDir dir;
  auto form = FormWithVersion(dir);
  form->LoadLanguage("english");
  EXPECT_EQ(form->FileTypeNames[50], "Message");
  EXPECT_EQ(form->FileTypeNames[5], "Spare01");
  EXPECT_EQ(form->FileTypeNames[24], "Info.05");
  EXPECT_EQ(form->FileTypeNames[99], "Message49");
  EXPECT_EQ(form->EffectTypeNames[0], "Stop");
  EXPECT_EQ(form->EffectTypeNames[12], "Test");
  EXPECT_EQ(form->DirTypeNames[33], "None");
  EXPECT_EQ(form->NSetup->text(), "ZEBL Display Setup(F3)    ");
  EXPECT_EQ(form->NDVISetup->text(), "ZEBL780 Setup(F4)    ");
  EXPECT_EQ(form->NLogShow->text(), "Communication Log(F5)    ");
  EXPECT_EQ(form->NExit->text(), "Exit(F6)    ");
}

// An existing file is never rewritten, even when it lacks most keys.
TEST(LanguageFile, ExistingFileSuppliesTextsAndIsNotRewritten) {
  TempAppDir dir;
  // A hand-written file: an edited caption, an empty value, a read-only key, and a value
  // longer than the profile reader hands out.
  const std::string file =
      "[MainMenu]\r\nMenuOption=Options\r\nMenuLogFile=\r\n"
      "[FormComport]\r\nFormComportrbUDP=Datagrams\r\n"
      "[Message]\r\nMessage06=" +
      std::string(3000, 'x') +
      "\r\n"
      "[FileType]\r\nFileType51=" +
      QStringToCp949(QString::fromUtf8("공지")) + "\r\n";
  dir.write(QString(kLang) + "zq_english.ini", file);
  auto form = FormWithVersion(dir);
  form->LoadLanguage("english");
  EXPECT_EQ(dir.read(QString(kLang) + "zq_english.ini"), file);
  EXPECT_EQ(form->NSetup->text(), "ZEBL Display Options(F3)    ");
  // The empty MenuLogFile value is used as it is, leaving only the shortcut and spaces, rather
  // than falling back to the built-in caption.
  EXPECT_EQ(form->NLogShow->text(), "(F5)    ");
  EXPECT_EQ(form->Language.Text("FormComport", "FormComportrbUDP"), "Datagrams");
  // The 3000-character value comes back cut to 2047 characters.
  EXPECT_EQ(form->Language.Text("Message", "Message06").size(), 2047);
  // The file's code page 949 bytes are decoded before they reach the name table.
  EXPECT_EQ(form->FileTypeNames[50], QString::fromUtf8("공지"));
  // Keys the file lacks keep their built-in text.
  EXPECT_EQ(form->Language.Text("MainButton", "BtnPClose"), "Exit");
}

// With only the Japanese file present, the missing English file is written from the English
// built-in texts, not from the Japanese ones just loaded.
TEST(LanguageFile, MissingEnglishFileNeverTakesAnotherLanguagesTexts) {
  TempAppDir dir;
  dir.write(QString(kLang) + "zq_japan.ini", "[MainMenu]\r\nMenuOption=Settei\r\n");
  auto form = FormWithVersion(dir);
  form->LoadLanguage("japan");
  EXPECT_EQ(form->Language.Text("MainMenu", "MenuOption"), "Settei");
  const IniLines english = ParseIni(dir.read(QString(kLang) + "zq_english.ini"));
  EXPECT_EQ(ValueOf(english, "MainMenu", "MenuOption"), "Setup");
  EXPECT_EQ(ValueOf(english, "FileType", "FileType51"), "Message");
  EXPECT_EQ(ValueOf(english, "FormAbout", "FormAboutLabel3"), " 6.72");
}

TEST(LanguageFile, UnwritableFolderStillAppliesTheTexts) {
  TempAppDir dir;
  // A plain file takes the folder's place, so nothing can be written there. The built-in texts
  // must still reach the captions and tables.
  QDir(dir.file("Sys/Lang")).removeRecursively();
  dir.write("Sys/Lang", "a file where the folder should be");
  auto form = FormWithVersion(dir);
  form->LoadLanguage("english");
  EXPECT_EQ(form->NExit->text(), "Exit(F6)    ");
  EXPECT_EQ(form->FileTypeNames[50], "Message");
}

// Entry 29 depends on ProgramType and on the language. Every entry from 34 on is cleared,
// including the "stale" value placed at 35 before loading.
TEST(ApplyLanguage, DirectionNamesFollowTheColourType) {
  struct Case {
    const char* name;
    int32_t programType;
    const char* entry29;
  };
  const Case cases[] = {{"english", 2, "Yellow"},
                        {"english", 24, "White"},
                        {"korea", 2, "노    랑"},
                        {"korea", 0, "하    양"}};
  for (const Case& c : cases) {
    TempAppDir dir;
    auto form = FormWithVersion(dir);
    form->Setup.ProgramType = c.programType;
    form->DirTypeNames[35] = "stale";
    form->LoadLanguage(c.name);
    EXPECT_EQ(form->DirTypeNames[29], QString::fromUtf8(c.entry29)) << c.name << c.programType;
    for (size_t v = 34; v < form->DirTypeNames.size(); ++v)
      EXPECT_TRUE(form->DirTypeNames[v].isEmpty());
  }
}

TEST(ApplyLanguage, ProductEntriesGoThroughCodePage949) {
  TempAppDir dir;
  auto form = FormWithVersion(dir);
  form->VersionParts = {"6", "7", "", ""};
  form->LoadLanguage("english");
  // ApplyLanguage reapplies the table after SetText. Captions that carry the product title go
  // through code page 949, so "Réglages" shows as "R?glages", while the exit caption keeps its
  // snowman.
  form->Language.SetText("MainMenu", "MenuOption", QString::fromUtf8("Réglages"));
  form->Language.SetText("MainButton", "BtnPClose", QString::fromUtf8("Fin ☃"));
  form->ApplyLanguage();
  EXPECT_EQ(form->NSetup->text(), "ZEBL Display R?glages(F3)    ");
  EXPECT_EQ(form->NExit->text(), QString::fromUtf8("Fin ☃(F6)    "));
  EXPECT_EQ(form->windowTitle(), "ZEBL Display [Ver 6.7]");
  // An empty MenuOption leaves the product title followed directly by the shortcut.
  form->Language.SetText("MainMenu", "MenuOption", "");
  form->ApplyLanguage();
  EXPECT_EQ(form->NSetup->text(), "ZEBL Display (F3)    ");
}

// Every built-in Korean or English text must use a listed section/key pair. The listed key
// "BtnSpeedButtonSchTransfer " ends in a space, and the list must keep it.
TEST(LanguageKeys, EveryBuiltInTextBelongsToAListedKey) {
  QSet<QString> keys;
  for (const LanguageKey& k : LanguageKeyList()) keys.insert(k.section + '/' + k.key);
  for (const auto* texts : {&KoreanBuiltInTexts(), &EnglishBuiltInTexts()}) {
    for (const BuiltInText& t : *texts) {
      EXPECT_TRUE(keys.contains(QString(t.section) + '/' + t.key)) << t.section << "/" << t.key;
    }
  }
  EXPECT_TRUE(keys.contains("Message/LogMessage100"));
  EXPECT_FALSE(keys.contains("Message/LogMessage75"));
  EXPECT_TRUE(keys.contains("MainButton/BtnSpeedButtonSchTransfer "));
}

// Lookups ignore letter case in both section and key, and a missing pair gives an empty text.
// "MessageLog"/"Message02" and "Message"/"LogMessage02" would both join to "MessageLogMessage02",
// yet the lookup keeps them apart.
TEST(LanguageTable, SectionAndKeyMatchInAnyLetterCase) {
  FLanguage table;
  table.SetText("Message", "LogMessage02", "A");
  struct Case {
    const char* section;
    const char* key;
    const char* text;  // nullptr: no text
  };
  for (const Case c :
       {Case{"Message", "LogMessage02", "A"}, Case{"message", "logmessage02", "A"},
        Case{"MESSAGE", "LOGMESSAGE02", "A"}, Case{"mEsSaGe", "LogMESSAGE02", "A"},
        Case{"Message", "LogMessage03", nullptr}, Case{"Messages", "LogMessage02", nullptr},
        Case{"MessageLog", "Message02", nullptr}}) {
    EXPECT_EQ(table.Has(c.section, c.key), c.text != nullptr) << c.section << "/" << c.key;
    EXPECT_EQ(table.Text(c.section, c.key), QString(c.text ? c.text : "")) << c.section;
  }
  // Setting a key in another letter case replaces its text.
  table.SetText("MESSAGE", "logmessage02", "B");
  // The differently cased set replaced the entry instead of adding a second one.
  EXPECT_EQ(table.Count(), 1);
  EXPECT_EQ(table.Text("Message", "LogMessage02"), "B");
  // A letter outside ASCII that folds to an ASCII one (the Kelvin sign) matches it.
  table.SetText("Units", QString::fromUtf8("\u212Aelvin"), "K");
  EXPECT_EQ(table.Text("units", "kelvin"), "K");
  // A new section adds a second entry.
  EXPECT_EQ(table.Count(), 2);
}

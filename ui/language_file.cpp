// The language file: Sys/Lang/zq_<language>.ini, code page 949, read into `Language` and
// `Setup.FileTypeText` with a built-in text for every key the file lacks.
#include "core/form_main.h"
#include "platform/fspath.h"
#include "platform/inifile.h"
#include "ui/language_builtin.h"
#include "ui/language_keys.h"

namespace {

// The profile reader hands out at most this many bytes of a value.
constexpr size_t kMaxValueBytes = 2047;

// Index 0..99 of a key "FileType1".."FileType100" of the section FileType; -1 otherwise.
int FileTypeIndex(const LanguageKey& k) {
  if (k.section != QLatin1String("FileType")) return -1;
  bool ok = false;
  const int n = k.key.mid(8).toInt(&ok);
  return ok && n >= 1 && n <= 100 ? n - 1 : -1;
}

// " 5.10" for the version 5.1.0.x: a blank, the first part, a point, the second and third.
QString VersionSuffix(const std::array<AnsiString, 4>& parts) {
  return Cp949ToQString(" " + parts[0] + "." + parts[1] + parts[2]);
}

// Writes every written key of the list, section by section.  All or nothing: the file on
// disk changes only when the whole text could be written.
bool WriteLanguageFile(const AnsiString& folder, const AnsiString& path, const FLanguage& texts,
                       const std::array<AnsiString, 100>& fileTypes) {
  if (!FolderExists(folder)) CreateFolder(folder);
  TIniFile ini(path);
  for (const LanguageKey& k : LanguageKeyList()) {
    if (!k.written) continue;
    const int fileType = FileTypeIndex(k);
    const AnsiString value =
        fileType >= 0 ? fileTypes[fileType] : QStringToCp949(texts.Text(k.section, k.key));
    ini.WriteString(QStringToCp949(k.section), QStringToCp949(k.key), value);
  }
  return ini.UpdateFile();
}

}  // namespace

// Reading, the check for the built-in language's file and writing all take the file by this
// one rule: a file whose name differs only in letter case is the language's file (Lang=Korea
// typed by hand reads zq_korea.ini, and zq_Korea.ini counts as the Korean file).
AnsiString TFormMain::LanguageFilePath(const AnsiString& languageName) const {
  return FileInFolderAnyCase(AppDir + LangDir, "zq_" + languageName + ".ini");
}

void TFormMain::LoadLanguage(const AnsiString& languageName) {
  const bool korean = UsesKoreanTexts(languageName);
  {
    // A missing or unreadable file reads as one without keys.
    const TIniFile ini(LanguageFilePath(languageName));
    for (const LanguageKey& k : LanguageKeyList()) {
      const AnsiString section = QStringToCp949(k.section);
      const AnsiString key = QStringToCp949(k.key);
      const bool present = ini.ValueExists(section, key);
      AnsiString value;
      if (present) {
        value = ini.ReadString(section, key, "");
        if (value.size() > kMaxValueBytes) value.resize(kMaxValueBytes);
      }
      const int fileType = FileTypeIndex(k);
      if (fileType >= 0) {
        Setup.FileTypeText[fileType] =
            present ? value : QStringToCp949(BuiltInLanguageText(korean, k.section, k.key));
        continue;
      }
      QString text =
          present ? Cp949ToQString(value) : BuiltInLanguageText(korean, k.section, k.key);
      if (k.key == QLatin1String("FormAboutLabel3")) text += VersionSuffix(VersionParts);
      Language.SetText(k.section, k.key, text);
    }
  }

  // Make sure the file of the built-in language exists.  A missing English file gets the
  // English texts, whatever language is in force: the texts of zq_japan.ini (say) must not
  // end up under the English name.  Failures change nothing but the file.
  if (korean) {
    if (!FileExists(LanguageFilePath("korea"))) SaveLanguage("korea");
  } else if (!FileExists(LanguageFilePath("english"))) {
    if (languageName == "english") {
      SaveLanguage("english");
    } else {
      FLanguage english = FLanguage::BuiltIn(false);
      english.SetText("FormAbout", "FormAboutLabel3",
                      english.Text("FormAbout", "FormAboutLabel3") + VersionSuffix(VersionParts));
      std::array<AnsiString, 100> fileTypes;
      for (int v = 0; v < 100; ++v) fileTypes[v] = QStringToCp949(EnglishFileTypeNames()[v]);
      WriteLanguageFile(AppDir + LangDir, LanguageFilePath("english"), english, fileTypes);
    }
  }

  ApplyLanguage();
}

bool TFormMain::SaveLanguage(const AnsiString& languageName) {
  return WriteLanguageFile(AppDir + LangDir, LanguageFilePath(languageName), Language,
                           Setup.FileTypeText);
}

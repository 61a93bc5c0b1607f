/*
 * Serves the built-in texts from two case-insensitive lookup tables, one per language. Each table
 * is built on first use from that language's listed texts plus its hundred item-kind names, filed
 * as FileType1 to FileType100. It also fills an FLanguage from these tables for every listed key
 * outside the FileType section.
 */
#include "ui/language_builtin.h"

#include <QHash>

#include "platform/inifile.h"
#include "ui/language.h"
#include "ui/language_keys.h"

namespace {

QString FoldedKey(const QString& section, const QString& key) {
  // Section and key are lower-cased and joined by the character 0x1F, so section "ab" with key "c"
  // and section "a" with key "bc" stay distinct.
  return section.toLower() + QLatin1Char('\x1f') + key.toLower();
}

QHash<QString, QString> BuildTable(const std::vector<BuiltInText>& texts,
                                   const std::array<QString, 100>& fileTypes) {
  QHash<QString, QString> table;
  for (const BuiltInText& t : texts) {
    table.insert(FoldedKey(QString::fromLatin1(t.section), QString::fromLatin1(t.key)),
                 QString::fromUtf8(t.text));
  }
  // These inserts come after the listed texts, so for a FileType key the name array replaces any
  // listed text; v 0 fills FileType1.
  for (int v = 0; v < 100; ++v) {
    table.insert(FoldedKey(QStringLiteral("FileType"), QStringLiteral("FileType%1").arg(v + 1)),
                 fileTypes[v]);
  }
  return table;
}

}  // namespace

bool UsesKoreanTexts(const AnsiString& languageName) {
  return FoldCase(languageName) == "korea";
}

QString BuiltInLanguageText(bool korean, const QString& section, const QString& key) {
  // Both statics are built on the first call, whichever language it asks for.
  static const QHash<QString, QString> koreanTable =
      BuildTable(KoreanBuiltInTexts(), KoreanFileTypeNames());
  static const QHash<QString, QString> englishTable =
      BuildTable(EnglishBuiltInTexts(), EnglishFileTypeNames());
  return (korean ? koreanTable : englishTable).value(FoldedKey(section, key));
}

FLanguage FLanguage::BuiltIn(bool korean) {
  FLanguage language;
  for (const LanguageKey& k : LanguageKeyList()) {
    if (k.section == QLatin1String("FileType")) continue;
    // Keys with no built-in text are stored as empty strings, so Has is true for every listed key
    // outside FileType.
    language.SetText(k.section, k.key, BuiltInLanguageText(korean, k.section, k.key));
  }
  return language;
}

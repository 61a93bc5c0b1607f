#pragma once
// The built-in Korean and English interface texts.
#include <QString>
#include <array>
#include <vector>

#include "platform/cp949.h"

struct BuiltInText {
  const char* section;
  const char* key;
  const char* text;  // UTF-8
};

// The listed texts of each language (defined in language_text_korean.cpp and
// language_text_english.cpp).
const std::vector<BuiltInText>& KoreanBuiltInTexts();
const std::vector<BuiltInText>& EnglishBuiltInTexts();
// The names of item kinds 0 to 99 (keys FileType1 to FileType100).
const std::array<QString, 100>& KoreanFileTypeNames();
const std::array<QString, 100>& EnglishFileTypeNames();

// The Korean texts serve the language name "korea" in any letter case; every other name,
// the empty one included, takes the English texts.
bool UsesKoreanTexts(const AnsiString& languageName);

// The built-in text of section/key; empty for a key without one.  The FileType keys are
// answered too.
QString BuiltInLanguageText(bool korean, const QString& section, const QString& key);

#pragma once
// The sections and keys of a language file, in the order in which they are read and written.
#include <QString>
#include <vector>

struct LanguageKey {
  QString section;
  QString key;
  // False for the keys that are read but never written (their built-in text serves until a
  // person adds them to the file).
  bool written = true;
};

// Every key of the language file in reading and writing order.  The section "Effect" comes in
// two runs: its caption before "Message", its effect and direction names after "FileType"
// (they go into the section that already exists, so a written file holds it once).  The keys
// of "FileType" are listed too, although their texts live in `FileTypeText`.
const std::vector<LanguageKey>& LanguageKeyList();

// The 32 section names of a written language file, in file order.
const std::vector<QString>& LanguageSectionOrder();

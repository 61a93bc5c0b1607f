#pragma once
// Settings file with Windows profile semantics: sections and keys match without regard to
// letter case, the first match wins, values keep their inner blanks and are not escaped,
// the text is code page 949 bytes with CR LF line ends.  Unknown sections, keys, comments
// and their order are kept as they stand when the file is written back.  Read, a leading
// UTF-8 byte-order mark is dropped and a line ends at CR LF, LF or a lone CR, so a save finds
// every section the file has and never adds one of the same name.
//
// Writes change the in-memory copy; UpdateFile() (also run by the destructor when something
// changed) writes the whole file at once and reports whether that worked.
#include <QString>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/cp949.h"

class TIniFile {
 public:
  // Reads the file when it exists; a missing or unreadable file reads as empty.
  explicit TIniFile(AnsiString path);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const AnsiString& FileName() const { return path_; }

  AnsiString ReadString(const AnsiString& section, const AnsiString& key,
                        const AnsiString& def) const;
  // Decimal (optionally signed) or "$"/"0x" hexadecimal; anything else gives `def`.
  int32_t ReadInteger(const AnsiString& section, const AnsiString& key, int32_t def) const;
  // Read as an integer; any non-zero value is true.
  bool ReadBool(const AnsiString& section, const AnsiString& key, bool def) const;
  bool ValueExists(const AnsiString& section, const AnsiString& key) const;
  bool SectionExists(const AnsiString& section) const;

  // Sections in file order, each name once (as first written); the keys of a section, each
  // once, as the first occurrence writes it.  Both follow what the readers above find.
  std::vector<AnsiString> ReadSections() const;
  std::vector<AnsiString> ReadSection(const AnsiString& section) const;

  // CR and LF inside the value are written as blanks: a value never spans lines.  A key that
  // already reads as `value` is left as it stands (quotes and blanks included).  A key or
  // section name that would not read back as itself (a key that is empty, begins with "[" or
  // holds "=", a section name holding "]", a line break in either) is logged and not written.
  void WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value);
  void WriteInteger(const AnsiString& section, const AnsiString& key, int32_t value);
  void WriteBool(const AnsiString& section, const AnsiString& key, bool value);

  // Where a section that a write adds goes: one named in `order` before the first section of
  // the file that `order` names after it, so the sections a writer knows keep that order
  // whichever write added them first; any other at the end (also without an order).  The
  // sections the file has stay where they stand.
  void SetSectionOrder(std::vector<AnsiString> order);

  // Writes the file whole through a copy renamed over it; false when that failed (the file
  // on disk is then left as it was) with the reason in LastError().
  bool UpdateFile();
  const QString& LastError() const { return lastError_; }

  // Whether WriteString stores this key of this section, i.e. it reads back as written.
  static bool Writable(const AnsiString& section, const AnsiString& key);

  // Parses a whole value as an integer the way ReadInteger does; false when it is none.
  static bool ParseInteger(const AnsiString& text, int32_t& value);

 private:
  struct Section {
    AnsiString name;                              // as written between the brackets
    std::vector<AnsiString> lines;                // header first, then body lines without line ends
    std::unordered_map<AnsiString, size_t> keys;  // folded key -> first line index
  };
  void Parse(const std::string& text);
  void IndexSection(Section& section);
  size_t NewSectionPlace(const AnsiString& name) const;
  const AnsiString* Find(const AnsiString& section, const AnsiString& key) const;
  Section* FindSection(const AnsiString& name);
  const Section* FindSection(const AnsiString& name) const;

  AnsiString path_;
  std::vector<AnsiString> preamble_;  // lines before the first section
  std::vector<Section> sections_;
  std::unordered_map<AnsiString, size_t> sectionIndex_;  // folded name -> first section
  std::vector<AnsiString> sectionOrder_;                 // folded names (SetSectionOrder)
  QString lastError_;
  bool dirty_ = false;
};

// Folds ASCII letters to lower case, leaving double-byte code page 949 characters alone.
AnsiString FoldCase(const AnsiString& text);
// Drops blanks and tabs at both ends.
AnsiString TrimBlanks(const AnsiString& text);

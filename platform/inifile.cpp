#include "platform/inifile.h"

#include <QFile>
#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <string_view>

#include "platform/fspath.h"
#include "platform/whole_file.h"

AnsiString FoldCase(const AnsiString& text) {
  AnsiString out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 0x81 && i + 1 < out.size()) {
      ++i;  // lead byte: the trail byte may look like an ASCII letter
    } else if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

AnsiString TrimBlanks(const AnsiString& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == AnsiString::npos) return {};
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

namespace {

// "[name]" -> name; false when the line is no section header.
bool SectionHeader(const AnsiString& line, AnsiString& name) {
  AnsiString t = TrimBlanks(line);
  if (t.size() < 2 || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == AnsiString::npos) return false;
  name = TrimBlanks(t.substr(1, close - 1));
  return true;
}

// "key=value" -> folded key; false for lines without "=" or with an empty key.
bool KeyOf(const AnsiString& line, AnsiString& key) {
  size_t eq = line.find('=');
  if (eq == AnsiString::npos) return false;
  key = FoldCase(TrimBlanks(line.substr(0, eq)));
  return !key.empty();
}

// The value a "key=value" line reads as.
AnsiString ValueOfLine(const AnsiString& line) {
  AnsiString value = TrimBlanks(line.substr(line.find('=') + 1));
  // A value wholly enclosed in matching quotes loses them, as the profile reader does.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

TIniFile::TIniFile(AnsiString path) : path_(std::move(path)) {
  QFile file(FsPath(path_));
  if (file.open(QIODevice::ReadOnly)) {
    QByteArray data = file.readAll();
    Parse(std::string(data.constData(), static_cast<size_t>(data.size())));
  }
}

TIniFile::~TIniFile() {
  if (dirty_) UpdateFile();
}

void TIniFile::Parse(const std::string& input) {
  // An editor may have put a UTF-8 byte-order mark in front of the first section.
  std::string_view text(input);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t pos = 0;
  while (pos < text.size()) {
    // A line ends at CR LF, LF or a lone CR, whichever editor wrote the file.
    size_t end = text.find_first_of("\r\n", pos);
    AnsiString line(
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) {
      pos = text.size();
    } else {
      pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    AnsiString name;
    if (SectionHeader(line, name)) {
      sections_.push_back(Section{name, {line}, {}});
      sectionIndex_.emplace(FoldCase(name), sections_.size() - 1);
    } else if (sections_.empty()) {
      preamble_.push_back(line);
    } else {
      sections_.back().lines.push_back(line);
    }
  }
  for (Section& s : sections_) IndexSection(s);
}

void TIniFile::IndexSection(Section& section) {
  section.keys.clear();
  for (size_t i = 1; i < section.lines.size(); ++i) {
    AnsiString key;
    if (KeyOf(section.lines[i], key)) section.keys.emplace(key, i);
  }
}

const TIniFile::Section* TIniFile::FindSection(const AnsiString& name) const {
  auto it = sectionIndex_.find(FoldCase(TrimBlanks(name)));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

TIniFile::Section* TIniFile::FindSection(const AnsiString& name) {
  return const_cast<Section*>(static_cast<const TIniFile*>(this)->FindSection(name));
}

const AnsiString* TIniFile::Find(const AnsiString& section, const AnsiString& key) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  auto it = s->keys.find(FoldCase(TrimBlanks(key)));
  return it == s->keys.end() ? nullptr : &s->lines[it->second];
}

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& key,
                                const AnsiString& def) const {
  const AnsiString* line = Find(section, key);
  return line ? ValueOfLine(*line) : def;
}

bool TIniFile::Writable(const AnsiString& section, const AnsiString& key) {
  // A key that begins with "[" reads as a section header, one holding "=" ends early, and a
  // line break in a key or section name splits the line; a name holding "]" reads shorter.
  const AnsiString k = TrimBlanks(key);
  if (k.empty() || k.front() == '[' || k.find_first_of("=\r\n") != AnsiString::npos) return false;
  return section.find_first_of("]\r\n") == AnsiString::npos;
}

bool TIniFile::ParseInteger(const AnsiString& text, int32_t& value) {
  if (text.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  int64_t acc = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    acc = acc * base + digit;
    // Hexadecimal may fill all 32 bits (as an unsigned pattern); decimal must fit int32.
    if (acc > (base == 16 ? int64_t{UINT32_MAX} : int64_t{INT32_MAX} + 1)) return false;
  }
  if (base == 10) {
    if (negative) acc = -acc;
    if (acc > INT32_MAX || acc < INT32_MIN) return false;
    value = static_cast<int32_t>(acc);
  } else {
    uint32_t bits = static_cast<uint32_t>(acc);
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  return true;
}

int32_t TIniFile::ReadInteger(const AnsiString& section, const AnsiString& key, int32_t def) const {
  int32_t value;
  return ParseInteger(ReadString(section, key, ""), value) ? value : def;
}

bool TIniFile::ReadBool(const AnsiString& section, const AnsiString& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<AnsiString> TIniFile::ReadSections() const {
  std::vector<AnsiString> names;
  for (size_t i = 0; i < sections_.size(); ++i) {
    auto it = sectionIndex_.find(FoldCase(sections_[i].name));
    if (it != sectionIndex_.end() && it->second == i) names.push_back(sections_[i].name);
  }
  return names;
}

std::vector<AnsiString> TIniFile::ReadSection(const AnsiString& section) const {
  std::vector<AnsiString> keys;
  const Section* s = FindSection(section);
  if (!s) return keys;
  for (size_t i = 1; i < s->lines.size(); ++i) {
    AnsiString folded;
    if (!KeyOf(s->lines[i], folded)) continue;
    auto it = s->keys.find(folded);
    if (it != s->keys.end() && it->second == i) {
      const AnsiString& line = s->lines[i];
      keys.push_back(TrimBlanks(line.substr(0, line.find('='))));
    }
  }
  return keys;
}

bool TIniFile::ValueExists(const AnsiString& section, const AnsiString& key) const {
  return Find(section, key) != nullptr;
}

bool TIniFile::SectionExists(const AnsiString& section) const {
  return FindSection(section) != nullptr;
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& key,
                           const AnsiString& rawValue) {
  // A value is one line.  A line break inside it (a host's text) would end the value there
  // and make the rest a line of its own, which could read as another key; it is stored as a
  // blank instead.  Code page 949 trail bytes are never CR or LF.
  AnsiString value = rawValue;
  for (char& c : value) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  AnsiString k = TrimBlanks(key);
  AnsiString name = TrimBlanks(section);
  if (!Writable(section, key)) {
    // Written as it stands it would read back as another key or section, or as none.
    qWarning("Settings file %s: key \"%s\" of section \"%s\" cannot be stored, not written",
             path_.c_str(), k.c_str(), name.c_str());
    return;
  }
  Section* s = FindSection(section);
  if (!s) {
    const size_t at = NewSectionPlace(name);
    sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(at),
                     Section{name, {"[" + name + "]"}, {}});
    // The sections after it moved one place on; the first of each name still wins.
    sectionIndex_.clear();
    for (size_t i = 0; i < sections_.size(); ++i)
      sectionIndex_.emplace(FoldCase(TrimBlanks(sections_[i].name)), i);
    s = &sections_[at];
  }
  AnsiString folded = FoldCase(k);
  auto it = s->keys.find(folded);
  if (it != s->keys.end()) {
    AnsiString& line = s->lines[it->second];
    // A key that already reads as this value keeps its line as it stands (quotes and blanks
    // around the value included), so a settings save changes no line nobody changed.
    if (ValueOfLine(line) == rawValue) return;
    AnsiString updated = line.substr(0, line.find('=') + 1) + value;
    if (updated != line) {
      line = updated;
      dirty_ = true;
    }
    return;
  }
  // A new key goes after the section's last non-blank line.
  size_t at = s->lines.size();
  while (at > 1 && TrimBlanks(s->lines[at - 1]).empty()) --at;
  s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), k + "=" + value);
  if (at + 1 == s->lines.size()) {
    s->keys.emplace(folded, at);
  } else {
    IndexSection(*s);
  }
  dirty_ = true;
}

void TIniFile::SetSectionOrder(std::vector<AnsiString> order) {
  sectionOrder_.clear();
  for (const AnsiString& name : order) sectionOrder_.push_back(FoldCase(TrimBlanks(name)));
}

size_t TIniFile::NewSectionPlace(const AnsiString& name) const {
  const auto rank = [this](const AnsiString& folded) {
    return static_cast<size_t>(std::find(sectionOrder_.begin(), sectionOrder_.end(), folded) -
                               sectionOrder_.begin());
  };
  const size_t mine = rank(FoldCase(name));
  if (mine == sectionOrder_.size()) return sections_.size();
  for (size_t i = 0; i < sections_.size(); ++i) {
    const size_t theirs = rank(FoldCase(TrimBlanks(sections_[i].name)));
    if (theirs != sectionOrder_.size() && theirs > mine) return i;
  }
  return sections_.size();
}

void TIniFile::WriteInteger(const AnsiString& section, const AnsiString& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const AnsiString& section, const AnsiString& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::UpdateFile() {
  std::string text;
  auto add = [&text](const AnsiString& line) {
    text += line;
    text += "\r\n";
  };
  for (const AnsiString& line : preamble_) add(line);
  for (const Section& s : sections_)
    for (const AnsiString& line : s.lines) add(line);
  if (!ReplaceFileWhole(FsPath(path_), QByteArray::fromStdString(text), lastError_)) return false;
  dirty_ = false;
  return true;
}

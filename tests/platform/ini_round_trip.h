#pragma once
// The settings file's round-trip property, shared by the tests and the fuzz target: a file is
// read, one key is written, the file is saved and read again; every key must keep its value,
// the written one must read back as written, and no key may appear or vanish.
#include <map>
#include <string>
#include <utility>

#include "platform/inifile.h"

namespace ini_round_trip {

// (folded section, folded key) -> value, as the readers find them.
using Values = std::map<std::pair<AnsiString, AnsiString>, AnsiString>;

inline Values ReadAll(const TIniFile& ini) {
  Values values;
  for (const AnsiString& section : ini.ReadSections()) {
    for (const AnsiString& key : ini.ReadSection(section)) {
      values[{FoldCase(section), FoldCase(key)}] = ini.ReadString(section, key, "");
    }
  }
  return values;
}

// Returns an empty text when the property holds for the file at `path`, else what broke.  A
// key that cannot be written must be refused: then nothing may change at all.
inline std::string Check(const AnsiString& path, const AnsiString& section, const AnsiString& key,
                         int32_t value) {
  const bool writable = TIniFile::Writable(section, key);
  Values expected;
  {
    TIniFile ini(path);
    expected = ReadAll(ini);
    ini.WriteInteger(section, key, value);
    if (writable && ini.ReadInteger(section, key, value + 1) != value)
      return "written key reads otherwise";
    if (!writable && ReadAll(ini) != expected) return "refused key changed the file";
    if (!ini.UpdateFile()) return "save failed";
  }
  if (writable)
    expected[{FoldCase(TrimBlanks(section)), FoldCase(TrimBlanks(key))}] = std::to_string(value);
  const TIniFile again(path);
  const Values found = ReadAll(again);
  if (writable && again.ReadInteger(section, key, value + 1) != value)
    return "written key lost on save";
  for (const auto& [name, text] : expected) {
    auto it = found.find(name);
    if (it == found.end()) return "[" + name.first + "] " + name.second + " lost";
    if (it->second != text) return "[" + name.first + "] " + name.second + " changed";
  }
  for (const auto& entry : found) {
    if (!expected.count(entry.first))
      return "[" + entry.first.first + "] " + entry.first.second + " added";
  }
  return {};
}

}  // namespace ini_round_trip

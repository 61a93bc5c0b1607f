/*
 * Collects settings writes as text, one entry per folded section and key, and replays them into a
 * TIniFile in first-put order through ApplyTo, which then empties the queue.
 */
#include "core/pending_ini_writes.h"

#include <string>

#include "platform/inifile.h"

void PendingIniWrites::WriteString(const AnsiString& section, const AnsiString& key,
                                   const AnsiString& value) {
  // The new entry's position is writes_.size(). A later put of "main"/"PORT" after "Main"/"Port"
  // finds that slot and replaces only the value, keeping the first spelling.
  const auto [at, added] = index_.try_emplace(
      {FoldCase(TrimBlanks(section)), FoldCase(TrimBlanks(key))}, writes_.size());
  if (added) {
    writes_.push_back({section, key, value});
  } else {
    writes_[at->second].value = value;
  }
}

void PendingIniWrites::WriteInteger(const AnsiString& section, const AnsiString& key,
                                    int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void PendingIniWrites::WriteBool(const AnsiString& section, const AnsiString& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void PendingIniWrites::ApplyTo(TIniFile& ini) {
  for (const Write& w : writes_) ini.WriteString(w.section, w.key, w.value);
  // Both are cleared together, since index_ holds positions into writes_.
  writes_.clear();
  index_.clear();
}

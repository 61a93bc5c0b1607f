#pragma once
// Key writes of the settings file put off to the end of the event-loop pass, as text: a save
// queued by a command keeps the values its command made, and later changes in memory (a
// command that only changes memory, in the same pass) do not reach the file through it.
//
// Each key is kept once (letter case and outer blanks aside, as the file matches keys), in the
// order it was first put, with the value put last: applied to a file, that leaves what writing
// every put one by one would have left.
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/cp949.h"

class TIniFile;

class PendingIniWrites {
 public:
  // As TIniFile writes them: integers in decimal, flags "1" or "0".
  void WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value);
  void WriteInteger(const AnsiString& section, const AnsiString& key, int32_t value);
  void WriteBool(const AnsiString& section, const AnsiString& key, bool value);

  bool empty() const { return writes_.empty(); }
  size_t size() const { return writes_.size(); }
  // Writes every key into `ini` (its file is written by the caller) and forgets them.
  void ApplyTo(TIniFile& ini);

 private:
  struct Write {
    AnsiString section, key, value;
  };
  std::vector<Write> writes_;
  std::map<std::pair<AnsiString, AnsiString>, size_t> index_;  // folded section and key
};

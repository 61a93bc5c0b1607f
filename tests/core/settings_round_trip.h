#pragma once
// The main settings file's round-trip property, shared by the tests and the fuzz target:
// whatever the file holds, a window reads it (LoadSettings), the program changes LogFileCnt
// as its log writer does and saves (SaveSettings), and a second window reads the saved file.
// The second window must read every setting as the first one saved it, every key of the file
// the program does not write must keep its value, and the file must gain no key but the
// program's own.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/form_main.h"
#include "core/settings_keys.h"
#include "platform/ini_round_trip.h"
#include "platform/inifile.h"

namespace settings_round_trip {

using Key = std::pair<AnsiString, AnsiString>;  // folded section, folded key

// Each setting the window read, as "[section] key=value" in entry order.  Keys that are only
// read (never written back) are listed too.
inline std::vector<std::string> Settings(TFormMain& form) {
  std::vector<std::string> out;
  for (const auto* entries :
       {&MainSettingEntries(), &TimeSettingEntries(), &BrightSettingEntries()}) {
    for (const SettingEntry& e : *entries) {
      const void* field = e.field(form);
      std::string value;
      switch (e.kind) {
        case SettingKind::Text:
        case SettingKind::Date:
        case SettingKind::Path:
          value = *static_cast<const AnsiString*>(field);
          break;
        case SettingKind::Int:
          value = std::to_string(*static_cast<const int32_t*>(field));
          break;
        case SettingKind::ByteS:
          value = std::to_string(*static_cast<const int8_t*>(field));
          break;
        case SettingKind::ByteU:
        case SettingKind::Flag:
          value = std::to_string(*static_cast<const uint8_t*>(field));
          break;
        case SettingKind::Word:
          value = std::to_string(*static_cast<const uint16_t*>(field));
          break;
        case SettingKind::WriteOnlyZero:
          continue;  // never read
      }
      out.push_back("[" + std::string(e.section) + "] " + e.key + "=" + value);
    }
  }
  out.push_back("[Main] FTPPort=" + std::to_string(form.Setup.FTPPort));
  out.push_back("[Main] ImageSendingBlockCount=" + std::to_string(form.ImageSendingBlockCount));
  out.push_back("[Main] Restart=" + std::to_string(form.Restart));
  out.push_back("[Main] Lang=" + form.Setup.Lang);
  return out;
}

// The keys SaveSettings writes.
inline std::set<Key> WrittenKeys() {
  std::set<Key> keys;
  for (const auto* entries :
       {&MainSettingEntries(), &TimeSettingEntries(), &BrightSettingEntries()}) {
    for (const SettingEntry& e : *entries) keys.insert({FoldCase(e.section), FoldCase(e.key)});
  }
  return keys;
}

// Runs the property on the settings file of the windows `window` gives: each call must give
// a window in the state of one just built on the same folder (a new one, or one brought back
// to that state), and a window given before is not used again.  LogFileCnt is set to
// `logFileCnt` before the save.  An empty text when the property holds, else what broke.
inline std::string CheckWindows(const std::function<TFormMain&()>& window, int32_t logFileCnt) {
  std::vector<std::string> saved;
  ini_round_trip::Values before, after;
  {
    TFormMain& form = window();
    const AnsiString path = form.SettingsPath();
    before = ini_round_trip::ReadAll(TIniFile(path));
    form.LoadSettings();
    form.Setup.LogFileCnt = logFileCnt;
    saved = Settings(form);
    if (!form.SaveSettings()) return "save failed";
    after = ini_round_trip::ReadAll(TIniFile(path));
  }
  const std::set<Key> written = WrittenKeys();
  for (const auto& [key, value] : before) {
    const auto it = after.find(key);
    if (it == after.end()) return "[" + key.first + "] " + key.second + " lost";
    if (!written.count(key) && it->second != value)
      return "[" + key.first + "] " + key.second + " changed";
  }
  for (const auto& entry : after) {
    if (!before.count(entry.first) && !written.count(entry.first))
      return "[" + entry.first.first + "] " + entry.first.second + " added";
  }
  for (const Key& key : written) {
    if (!after.count(key)) return "[" + key.first + "] " + key.second + " not saved";
  }
  TFormMain& again = window();
  again.LoadSettings();
  const std::vector<std::string> read = Settings(again);
  for (size_t i = 0; i < saved.size() && i < read.size(); ++i) {
    if (saved[i] != read[i]) return "saved " + saved[i] + ", read back " + read[i];
  }
  if (saved.size() != read.size()) return "setting count changed";
  return {};
}

// The property with a new window from `makeForm` for each step (the one before is gone
// first).
inline std::string Check(const std::function<std::unique_ptr<TFormMain>()>& makeForm,
                         int32_t logFileCnt) {
  std::unique_ptr<TFormMain> held;
  return CheckWindows(
      [&]() -> TFormMain& {
        held.reset();
        held = makeForm();
        return *held;
      },
      logFileCnt);
}

}  // namespace settings_round_trip

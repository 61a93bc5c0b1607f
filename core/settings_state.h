#pragma once
// The settings and the program's folders: what the settings file holds (Setup and the Main
// section's flags) and where the data folders are.  The main window inherits it, so the
// members keep their names.
#include <array>
#include <cstdint>

#include "core/setup.h"
#include "platform/cp949.h"

struct SettingsState {
  _STSetup Setup;
  AnsiString OldLogDate;
  uint8_t Restart = 0;
  uint8_t MainFormHide = 0;
  AnsiString AppDir;  // the program's folder, with a trailing separator (FolderPathBytes)
  AnsiString ImageDir;
  AnsiString DataDir;
  AnsiString VideoDir;
  AnsiString PlaylistDir;
  AnsiString SysDir;
  AnsiString FontDir;
  AnsiString LangDir;
  AnsiString LogDir;
  AnsiString BackupDir;
  std::array<AnsiString, 4> VersionParts;
  // A command's change waits for the save posted to the end of the event-loop pass
  // (QueueSettingsSave): a burst of them costs one write of the file.
  bool SettingsSaveQueued = false;
  bool QueuedSavesPosted = false;  // SaveQueuedFiles is posted
  // Writes of the settings file tried since the start, failed ones included.
  uint64_t SettingsSaveCount = 0;
};

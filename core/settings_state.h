#pragma once
// The settings and the program's folders: what the settings file holds (Setup and the Main
// section's flags) and where the data folders are.  The main window inherits it, so the
// members keep their names.
#include <QByteArray>
#include <array>
#include <cstdint>
#include <map>

#include "core/pending_ini_writes.h"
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
  // (QueueSettingsSave): a burst of them costs one write of the file.  SettingsQueued holds
  // the keys of Main, Time and Bright as the last such command left them.
  bool SettingsSaveQueued = false;
  PendingIniWrites SettingsQueued;
  bool QueuedSavesPosted = false;  // SaveQueuedFiles is posted
  // The page sections commands changed (QueuePageSettingsSave), each key as the last of them
  // left it: written with the settings file's next write, once the pass ends.
  PendingIniWrites PageSettingsQueued;
  // Files of the system folder a command made (name -> bytes), written once the pass ends:
  // a burst of one page's blocks costs one write of its file.
  std::map<AnsiString, QByteArray> SystemFilesQueued;
};

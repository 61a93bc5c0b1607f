// The main settings file: sections Main, Time and Bright.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <cstring>
#include <utility>

#include "core/form_main.h"
#include "core/settings_keys.h"
#include "platform/clock.h"
#include "platform/fspath.h"
#include "platform/inifile.h"
#include "platform/std_streams.h"
#include "platform/whole_file.h"

AnsiString DefaultLanguageName(int languageId) {
  switch (languageId) {
    case 1042:
      return "korea";
    case 1041:
      return "japan";
    case 1028:
    case 2052:
    case 3076:
      return "china";
  }
  // Every Arabic locale shares the primary language 0x01.
  if ((languageId & 0x3FF) == 0x01) return "arap";
  return "english";
}

int SystemLanguageId() {
  QLocale locale = QLocale::system();
  switch (locale.language()) {
    case QLocale::Korean:
      return 1042;
    case QLocale::Japanese:
      return 1041;
    case QLocale::Chinese:
      if (locale.territory() == QLocale::Taiwan) return 1028;
      if (locale.territory() == QLocale::HongKong) return 3076;
      return 2052;
    case QLocale::Arabic:
      return 1025;
    default:
      return 1033;
  }
}

namespace {

AnsiString Today() {
  return Clock::Now().date().toString("yyyyMMdd").toStdString();
}

void ReadEntry(const TIniFile& ini, TFormMain& form, const SettingEntry& e) {
  void* field = e.field(form);
  switch (e.kind) {
    case SettingKind::Text:
      *static_cast<AnsiString*>(field) = ini.ReadString(e.section, e.key, e.text);
      break;
    case SettingKind::Date:
      *static_cast<AnsiString*>(field) = ini.ReadString(e.section, e.key, Today());
      break;
    case SettingKind::Path: {
      // Whatever folder the file names, the file lives in the folder of its kind.
      AnsiString name = FileNamePart(ini.ReadString(e.section, e.key, e.text));
      *static_cast<AnsiString*>(field) = form.AppDir + WithSeparator(e.folder(form)) + name;
      break;
    }
    case SettingKind::Int:
      *static_cast<int32_t*>(field) = ini.ReadInteger(e.section, e.key, e.number);
      break;
    case SettingKind::ByteS:
    case SettingKind::ByteU:
    case SettingKind::Flag: {
      uint8_t* byte = static_cast<uint8_t*>(field);
      int32_t def = e.keepsCurrent ? (e.kind == SettingKind::ByteS ? static_cast<int8_t>(*byte)
                                                                   : static_cast<int32_t>(*byte))
                                   : e.number;
      int32_t v = ini.ReadInteger(e.section, e.key, def);
      *byte = e.kind == SettingKind::Flag ? (v != 0 ? 1 : 0) : static_cast<uint8_t>(v);
      break;
    }
    case SettingKind::Word: {
      uint16_t* word = static_cast<uint16_t*>(field);
      int32_t def = e.keepsCurrent ? *word : e.number;
      *word = static_cast<uint16_t>(ini.ReadInteger(e.section, e.key, def));
      break;
    }
    case SettingKind::WriteOnlyZero:
      break;
  }
}

// Into the file, or into a save put off (PendingIniWrites): the same texts either way.
template <class Sink>
void WriteEntry(Sink& ini, TFormMain& form, const SettingEntry& e) {
  void* field = e.field(form);
  switch (e.kind) {
    case SettingKind::Text:
    case SettingKind::Date:
    case SettingKind::Path:
      ini.WriteString(e.section, e.key, *static_cast<AnsiString*>(field));
      break;
    case SettingKind::Int:
      ini.WriteInteger(e.section, e.key, *static_cast<int32_t*>(field));
      break;
    case SettingKind::ByteS:
      ini.WriteInteger(e.section, e.key, *static_cast<int8_t*>(field));
      break;
    case SettingKind::ByteU:
      ini.WriteInteger(e.section, e.key, *static_cast<uint8_t*>(field));
      break;
    case SettingKind::Flag:
      ini.WriteBool(e.section, e.key, *static_cast<uint8_t*>(field) != 0);
      break;
    case SettingKind::Word:
      ini.WriteInteger(e.section, e.key, *static_cast<uint16_t*>(field));
      break;
    case SettingKind::WriteOnlyZero:
      ini.WriteBool(e.section, e.key, *static_cast<uint8_t*>(field) != 0);
      break;
  }
}

// The keys of the sections Main, Time and Bright as memory holds them now.
template <class Sink>
void PutMainSettings(Sink& ini, TFormMain& form) {
  for (const SettingEntry& e : MainSettingEntries()) WriteEntry(ini, form, e);
  for (const SettingEntry& e : TimeSettingEntries()) WriteEntry(ini, form, e);
  for (const SettingEntry& e : BrightSettingEntries()) WriteEntry(ini, form, e);
}

}  // namespace

void TFormMain::LoadSettings() {
  const AnsiString path = SettingsPath();
  if (FolderExists(path)) {
    // Nothing is read from it nor ever written over it: the saves refuse it in their turn.
    WriteLog("", "Settings file refused: " + path + " is a folder; defaults in use", kLogRed);
  } else if (!FileExists(path)) {
    QFile empty(FsPath(path));
    if (empty.open(QIODevice::WriteOnly)) empty.close();
  }
  TIniFile ini(path);
  for (const SettingEntry& e : MainSettingEntries()) ReadEntry(ini, *this, e);
  // Read only: never written back.
  Setup.FTPPort = ini.ReadInteger("Main", "FTPPort", 21);
  ImageSendingBlockCount = ini.ReadInteger("Main", "ImageSendingBlockCount", 0);
  Restart = ini.ReadBool("Main", "Restart", false) ? 1 : 0;
  ActiveProgramType = Setup.ProgramType;
  Setup.Lang = DefaultLanguageName(SystemLanguageId());
  Setup.Lang = ini.ReadString("Main", "Lang", Setup.Lang);
  for (const SettingEntry& e : TimeSettingEntries()) ReadEntry(ini, *this, e);
  for (const SettingEntry& e : BrightSettingEntries()) ReadEntry(ini, *this, e);
  // Now it is known whether to save: the lines above (a refused file) reach the day's file.
  SaveEarlyLogEntries();
}

void TFormMain::PostQueuedSaves() {
  // The end of the pass saves what the commands of the pass queued, once.
  if (std::exchange(QueuedSavesPosted, true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        QueuedSavesPosted = false;
        SaveQueuedFiles();
      },
      Qt::QueuedConnection);
}

void TFormMain::QueueSettingsSave() {
  // The values as this command leaves them: a change that a later command of the pass makes
  // in memory only waits for the next save, as it would a pass later.
  SettingsSaveQueued = true;
  PutMainSettings(SettingsQueued, *this);
  PostQueuedSaves();
}

bool TFormMain::QueuePageSettingsSave(uint8_t selector, uint8_t page) {
  // The section's keys as this command leaves them, whatever the pass changes in memory later.
  if (!PutPageSettings(PageSettingsQueued, selector, page)) return false;
  PostQueuedSaves();
  return true;
}

void TFormMain::QueueSystemFileSave(const AnsiString& name, QByteArray bytes) {
  SystemFilesQueued[name] = std::move(bytes);
  PostQueuedSaves();
}

void TFormMain::DropQueuedSystemFile(const AnsiString& name) {
  SystemFilesQueued.erase(name);
}

void TFormMain::SaveQueuedFiles() {
  // Any may have been written already, by an end's save or a reader of the file.
  if (SettingsSaveQueued || !PageSettingsQueued.empty()) WriteSettingsFile(false);
  WriteQueuedSchedule();
  // Each replaced whole, beside and renamed, as the command would have written it.
  for (auto files = std::exchange(SystemFilesQueued, {}); const auto& [name, bytes] : files) {
    const AnsiString path = DataPath(SysDir, name);
    QString why;
    if (!ReplaceFileWhole(FsPath(path), bytes, why))
      WriteLog("", "File Save [FAIL] " + path + ": " + QStringToCp949(why), kLogRed);
  }
}

bool TFormMain::SaveSettings() {
  return WriteSettingsFile(true);
}

bool TFormMain::WriteSettingsFile(bool withMain) {
  const AnsiString path = SettingsPath();
  QFileInfo info(FsPath(path));
  if (!info.dir().exists()) QDir().mkpath(info.dir().path());
  TIniFile ini(path);
  // The sections in the order the start reads them, whichever save adds one first: the same
  // saves leave the same bytes, in one pass or in several.
  ini.SetSectionOrder({"Main", "Time", "Bright", "TimeSet", "MsgInfo", "EntInfo", "ProtocolInfo"});
  // What the commands of the pass queued goes with this write (the file is written once),
  // then memory as it is now where this write is of the main settings.
  SettingsSaveQueued = false;
  SettingsQueued.ApplyTo(ini);
  if (withMain) PutMainSettings(ini, *this);
  PageSettingsQueued.ApplyTo(ini);
  // As a line shows it (a line break in the name would split the line).
  const QString folder = FolderForALine(info.absolutePath());
  if (ini.UpdateFile()) {
    if (SettingsSaveFailing) {
      SettingsSaveFailing = false;
      const QString line = "Settings saved again in " + folder;
      WriteStandardError("zebl-display: " + line.toUtf8().toStdString() + "\n");
      WriteLog("", QStringToCp949(line), kLogBlack);
    }
    return true;
  }
  WriteLog("", "Settings Save [FAIL] " + path + ": " + QStringToCp949(ini.LastError()), kLogRed);
  // The failed save above is in the window's log; whoever runs the display (a disk that
  // filled up) hears it once, until a save works again.
  if (!SettingsSaveFailing) {
    SettingsSaveFailing = true;
    const QString line = "Settings cannot be written in " + folder + " (" + ini.LastError() +
                         "): they are not saved, until they can";
    WriteStandardError("zebl-display: " + line.toUtf8().toStdString() + "\n");
    WriteLog("", QStringToCp949(line), kLogRed);
  }
  return false;
}

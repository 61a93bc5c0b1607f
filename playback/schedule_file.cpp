// Schedule files: headerless arrays of 288-byte schedule rows, in table order.
#include <QFile>
#include <algorithm>
#include <cstring>

#include "core/form_main.h"
#include "platform/fspath.h"
#include "platform/whole_file.h"

bool TFormMain::SaveSchedule(const AnsiString& path) {
  // The table of now is what a save queued for this file would have written.
  if (path == ScheduleSaveQueuedPath) ScheduleSaveQueued = false;
  // Written beside the file and renamed over it, so the file is the old table or the new one
  // whole, whenever the program is stopped or the disk fills.
  const int rows = std::clamp(ScheduleCount, 0, kScheduleRows);
  const qsizetype bytes = static_cast<qsizetype>(rows) * static_cast<qsizetype>(sizeof(_STItem));
  QString why;
  if (ReplaceFileWhole(FsPath(path),
                       QByteArray(reinterpret_cast<const char*>(Schedule.get()), bytes), why)) {
    return true;
  }
  WriteLog("", "Schedule Save [FAIL] " + path + ": " + QStringToCp949(why), kLogRed);
  return false;
}

bool TFormMain::LoadSchedule(const AnsiString& path) {
  // A table still waiting for its save is the file's content.
  if (ScheduleSaveQueued && path == ScheduleSaveQueuedPath) SaveSchedule(path);
  if (!FileExists(path)) return false;
  QFile file(FsPath(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  // A trailing partial row is ignored; rows past the table's 1,024 are not read.
  const qint64 size = file.size();
  const qint64 rowsInFile = size / static_cast<qint64>(sizeof(_STItem));
  const int rows = static_cast<int>(std::min<qint64>(rowsInFile, kScheduleRows));
  // The file stays as it is; what is not read is said once for each load.
  if (size % static_cast<qint64>(sizeof(_STItem)) != 0) {
    WriteLog("",
             "Schedule " + path + ": " + std::to_string(size) +
                 " bytes are no whole number of rows; the last " +
                 std::to_string(size % static_cast<qint64>(sizeof(_STItem))) + " bytes ignored",
             kLogRed);
  }
  if (rowsInFile > kScheduleRows) {
    WriteLog("",
             "Schedule " + path + ": " + std::to_string(rowsInFile) + " rows; rows past " +
                 std::to_string(kScheduleRows) + " ignored",
             kLogRed);
  }
  ScheduleCount = rows;
  std::memset(Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
  const qint64 wanted = static_cast<qint64>(rows) * static_cast<qint64>(sizeof(_STItem));
  const qint64 got = file.read(reinterpret_cast<char*>(Schedule.get()), wanted);
  if (got < wanted) {
    // A read that stops early counts only the whole rows it brought; the rest stays zero.
    ScheduleCount = got < 0 ? 0 : static_cast<int>(got / static_cast<qint64>(sizeof(_STItem)));
    std::memset(Schedule.get() + ScheduleCount, 0,
                sizeof(_STItem) * static_cast<size_t>(kScheduleRows - ScheduleCount));
  }
  ScheduleTableSet = true;
  return true;
}

// Schedule files: headerless arrays of 288-byte schedule rows, in table order.
#include <QFile>
#include <algorithm>
#include <cstring>

#include "core/form_main.h"
#include "platform/fspath.h"
#include "platform/whole_file.h"

namespace {

// Written beside the file and renamed over it, so the file is the old table or the new one
// whole, whenever the program is stopped or the disk fills.
bool WriteScheduleRows(TFormMain& form, const AnsiString& path, const _STItem* rows, int count) {
  const qsizetype bytes = static_cast<qsizetype>(count) * static_cast<qsizetype>(sizeof(_STItem));
  QString why;
  if (ReplaceFileWhole(FsPath(path), QByteArray(reinterpret_cast<const char*>(rows), bytes), why))
    return true;
  form.WriteLog("", "Schedule Save [FAIL] " + path + ": " + QStringToCp949(why), kLogRed);
  return false;
}

}  // namespace

bool TFormMain::SaveSchedule(const AnsiString& path) {
  // The table of now is what a save queued for this file would have written, or newer.
  if (path == ScheduleSaveQueuedPath) {
    ScheduleSaveQueued = false;
    ScheduleSaveQueuedRows.reset();
  }
  return WriteScheduleRows(*this, path, Schedule.get(),
                           std::clamp(ScheduleCount, 0, kScheduleRows));
}

void TFormMain::KeepQueuedScheduleRows() {
  if (!ScheduleSaveQueued || ScheduleSaveQueuedRows) return;
  const int rows = std::clamp(ScheduleCount, 0, kScheduleRows);
  ScheduleSaveQueuedRows.emplace(Schedule.get(), Schedule.get() + rows);
}

bool TFormMain::WriteQueuedSchedule() {
  if (!ScheduleSaveQueued) return true;
  ScheduleSaveQueued = false;
  if (!ScheduleSaveQueuedRows) {
    return WriteScheduleRows(*this, ScheduleSaveQueuedPath, Schedule.get(),
                             std::clamp(ScheduleCount, 0, kScheduleRows));
  }
  const std::vector<_STItem> rows = std::move(*ScheduleSaveQueuedRows);
  ScheduleSaveQueuedRows.reset();
  return WriteScheduleRows(*this, ScheduleSaveQueuedPath, rows.data(),
                           static_cast<int>(rows.size()));
}

bool TFormMain::LoadSchedule(const AnsiString& path) {
  // A table still waiting for its save is the file's content; the rows of another file take
  // the table's place, and the save keeps the rows it was queued with.
  if (ScheduleSaveQueued && path == ScheduleSaveQueuedPath) {
    WriteQueuedSchedule();
  } else {
    KeepQueuedScheduleRows();
  }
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

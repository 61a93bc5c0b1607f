// Schedule files: headerless arrays of 288-byte schedule rows, in table order.
#include <QFile>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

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

// The rows of a schedule file as a load takes them: whole rows, at most the table's.
struct ScheduleFileRows {
  std::vector<_STItem> rows;
  qint64 size = 0;        // bytes in the file
  qint64 rowsInFile = 0;  // whole rows in the file
};

// False when the file is missing or cannot be opened.  A read that stops early keeps the
// whole rows it brought.
bool ReadScheduleRows(const AnsiString& path, ScheduleFileRows& out) {
  if (!FileExists(path)) return false;
  QFile file(FsPath(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  out.size = file.size();
  out.rowsInFile = out.size / static_cast<qint64>(sizeof(_STItem));
  const int rows = static_cast<int>(std::min<qint64>(out.rowsInFile, kScheduleRows));
  out.rows.assign(static_cast<size_t>(rows), _STItem{});
  const qint64 wanted = static_cast<qint64>(rows) * static_cast<qint64>(sizeof(_STItem));
  const qint64 got = file.read(reinterpret_cast<char*>(out.rows.data()), wanted);
  if (got < wanted)
    out.rows.resize(got < 0 ? 0 : static_cast<size_t>(got / static_cast<qint64>(sizeof(_STItem))));
  return true;
}

}  // namespace

bool TFormMain::SaveSchedule(const AnsiString& path) {
  // The table of now is what a save queued for this file would have written, or newer.
  if (ScheduleSaveQueued && path == ScheduleSaveQueuedPath) {
    ScheduleSaveQueued = false;
    ScheduleSaveQueuedRows.clear();
  }
  return WriteScheduleRows(*this, path, Schedule.get(),
                           std::clamp(ScheduleCount, 0, kScheduleRows));
}

void TFormMain::QueueScheduleSave() {
  // A save queued under another name (the schedule file changed in between) goes there first.
  if (ScheduleSaveQueued && ScheduleSaveQueuedPath != Setup.LastSchName) WriteQueuedSchedule();
  ScheduleSaveQueued = true;
  ScheduleSaveQueuedPath = Setup.LastSchName;
  ScheduleSaveQueuedRows.assign(Schedule.get(),
                                Schedule.get() + std::clamp(ScheduleCount, 0, kScheduleRows));
  PostQueuedSaves();
}

bool TFormMain::QueueScheduleRowUpdate(uint8_t fileType,
                                       const std::function<void(_STItem&)>& change) {
  if (ScheduleSaveQueued && ScheduleSaveQueuedPath != Setup.LastSchName) WriteQueuedSchedule();
  // The stored schedule: what a save queued for the file will write, else the file itself.
  std::vector<_STItem> rows;
  if (ScheduleSaveQueued) {
    rows = ScheduleSaveQueuedRows;
  } else {
    ScheduleFileRows file;
    if (!ReadScheduleRows(Setup.LastSchName, file)) return false;
    rows = std::move(file.rows);
  }
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [fileType](const _STItem& r) { return r.FileType == fileType; });
  if (row == rows.end()) return false;  // the file stays as it is
  change(*row);
  ScheduleSaveQueued = true;
  ScheduleSaveQueuedPath = Setup.LastSchName;
  ScheduleSaveQueuedRows = std::move(rows);
  PostQueuedSaves();
  return true;
}

bool TFormMain::WriteQueuedSchedule() {
  if (!ScheduleSaveQueued) return true;
  ScheduleSaveQueued = false;
  const std::vector<_STItem> rows = std::exchange(ScheduleSaveQueuedRows, {});
  return WriteScheduleRows(*this, ScheduleSaveQueuedPath, rows.data(),
                           static_cast<int>(rows.size()));
}

bool TFormMain::LoadSchedule(const AnsiString& path) {
  // Rows still waiting for their save are the file's content.  A save queued for another
  // file keeps its own rows, whatever this load puts in the table.
  if (ScheduleSaveQueued && path == ScheduleSaveQueuedPath) WriteQueuedSchedule();
  ScheduleFileRows file;
  if (!ReadScheduleRows(path, file)) return false;
  // The file stays as it is; what is not read is said once for each load.
  if (file.size % static_cast<qint64>(sizeof(_STItem)) != 0) {
    WriteLog("",
             "Schedule " + path + ": " + std::to_string(file.size) +
                 " bytes are no whole number of rows; the last " +
                 std::to_string(file.size % static_cast<qint64>(sizeof(_STItem))) +
                 " bytes ignored",
             kLogRed);
  }
  if (file.rowsInFile > kScheduleRows) {
    WriteLog("",
             "Schedule " + path + ": " + std::to_string(file.rowsInFile) + " rows; rows past " +
                 std::to_string(kScheduleRows) + " ignored",
             kLogRed);
  }
  std::memset(Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
  std::copy(file.rows.begin(), file.rows.end(), Schedule.get());
  ScheduleCount = static_cast<int32_t>(file.rows.size());
  ScheduleTableSet = true;
  return true;
}

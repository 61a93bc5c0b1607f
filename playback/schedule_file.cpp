// Schedule files: headerless arrays of 288-byte schedule rows, in table order.
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstring>

#include "core/form_main.h"
#include "platform/fspath.h"

bool TFormMain::SaveSchedule(const AnsiString& path) {
  // Written beside the file and renamed over it, so the file is the old table or the new one
  // whole, whenever the program is stopped.
  QSaveFile file(FsPath(path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  const int rows = std::clamp(ScheduleCount, 0, kScheduleRows);
  const qint64 bytes = static_cast<qint64>(rows) * static_cast<qint64>(sizeof(_STItem));
  if (file.write(reinterpret_cast<const char*>(Schedule.get()), bytes) != bytes) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool TFormMain::LoadSchedule(const AnsiString& path) {
  if (!FileExists(path)) return false;
  QFile file(FsPath(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  // A trailing partial row is ignored; rows past the table's 1,024 are not read.
  const qint64 rowsInFile = file.size() / static_cast<qint64>(sizeof(_STItem));
  const int rows = static_cast<int>(std::min<qint64>(rowsInFile, kScheduleRows));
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
  return true;
}

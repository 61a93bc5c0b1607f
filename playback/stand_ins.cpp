// Stand-ins for pieces of playback that are built with their own subsystems and replace these
// definitions: the background layer (no background is drawn yet), the video window (none can
// exist yet, so there is nothing to stop or destroy) and the schedule file reader.
#include <QFile>
#include <cstring>

#include "core/form_main.h"
#include "platform/fspath.h"
#include "playback/form_preview.h"

void TFormPreview::LoadBackground() {}

void TFormPreview::StopMovie() {}

void TFormPreview::DestroyMovie() {
  Movie = nullptr;
}

bool TFormMain::LoadSchedule(const AnsiString& path) {
  QFile file(FsPath(path));
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
  const qint64 rows = std::min<qint64>(file.size() / sizeof(_STItem), kScheduleRows);
  std::memset(Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
  ScheduleCount = static_cast<int32_t>(rows);
  file.read(reinterpret_cast<char*>(Schedule.get()), rows * static_cast<qint64>(sizeof(_STItem)));
  return true;
}

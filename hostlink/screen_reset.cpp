/*
 * Resets playback after a screen geometry change. ResetScheduleToDefault stops playback, clears
 * the schedule table down to the single row that DefaultScheduleRow builds, asks for playback to
 * resume and queues the save. PurgePageFiles deletes the environment and message page files and
 * zeroes their display-control values.
 */
#include "hostlink/screen_reset.h"

#include <QFile>
#include <cstring>

#include "core/form_main.h"
#include "effects/effect_types.h"
#include "platform/fspath.h"

namespace {
constexpr uint8_t kDefaultRowFileType = 3;
constexpr int32_t kDefaultRowSpeed = 200;
constexpr int kEnvironmentPages = 3;  // EnvData0..2
constexpr int kMessageSlots = 10;     // MessageData0n..9n
constexpr int kPageLines = 3;
}  // namespace

_STItem DefaultScheduleRow() {
  _STItem row;
  // Zeroing the whole struct first leaves every field that is not set below at 0.
  std::memset(&row, 0, sizeof row);
  row.FileType = kDefaultRowFileType;
  row.MainEnterEffect = {static_cast<uint8_t>(EffectType::Test),
                         static_cast<uint8_t>(DirType::NoDir)};
  row.ItemSpeed = kDefaultRowSpeed;
  row.StayTime = 1;
  return row;
}

void ResetScheduleToDefault(TFormMain& form) {
  form.StopForNewTable();
  // Every row up to kScheduleRows is zeroed, not only the counted ones, so no old row remains
  // behind the new count.
  std::memset(static_cast<void*>(form.Schedule.get()), 0, sizeof(_STItem) * kScheduleRows);
  form.Schedule[0] = DefaultScheduleRow();
  // Count 1 and index 0 point playback at the one default row written above.
  form.ScheduleCount = 1;
  form.ScheduleIndex = 0;
  // The new table plays where the screen played; a stop or a hold that stands stays.
  form.AskPlayDecision(TFormMain::PlayBegin::AsSet);
  form.QueueScheduleSave();
}

void PurgePageFiles(TFormMain& form) {
  auto remove = [&form](const AnsiString& name) {
    form.DropQueuedSystemFile(name);  // a block of this pass goes with the rest
    const QString path = FsPath(form.DataPath(form.SysDir, name));
    // A page that was never written is skipped without error.
    if (QFile::exists(path)) QFile::remove(path);
  };
  for (int n = 0; n < kEnvironmentPages; ++n) {
    remove("EnvData" + std::to_string(n) + ".dat");
    form.Setup.ProtocolInfo.DispControl1[n] = 0;
  }
  for (int m = 0; m < kMessageSlots; ++m) {
    for (int n = 0; n < kPageLines; ++n) {
      // For example, m 3 and n 1 give MessageData31.dat; the two loops cover 30 files in all.
      remove("MessageData" + std::to_string(m) + std::to_string(n) + ".dat");
      form.Setup.ProtocolInfo.DispControl[m][n] = 0;
    }
  }
}

// Any bytes as a schedule file through LoadSchedule: the table takes the whole rows the file
// holds (at most the table's size) and zeroes the rest, and saving and loading again gives
// the same rows, byte for byte the file's own.
#include <QFile>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/form_main.h"
#include "fuzz_support.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  fuzz::ProcessFolder("schedule_file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<TFormMain> form;
  const fuzz::KeepCurrentFolder keep;
  const QString& folder = fuzz::ProcessFolder("schedule_file");
  if (folder.isEmpty()) return 0;
  if (!form) form = std::make_unique<TFormMain>(folder + "/app", QStringLiteral("zebl-display"));
  const AnsiString path = form->DataPath(form->DataDir, "fuzz.sch");
  const AnsiString copy = form->DataPath(form->DataDir, "copy.sch");
  if (!fuzz::WriteInput(path, data, size)) return 0;
  // Rows left from the run before must not survive the load.
  std::memset(form->Schedule.get(), 0xA5, sizeof(_STItem) * kScheduleRows);
  Check(form->LoadSchedule(path));
  const size_t rows = std::min<size_t>(size / sizeof(_STItem), kScheduleRows);
  Check(form->ScheduleCount == static_cast<int>(rows));
  const size_t bytes = rows * sizeof(_STItem);
  const auto* table = reinterpret_cast<const uint8_t*>(form->Schedule.get());
  Check(std::memcmp(table, data, bytes) == 0);
  for (size_t i = bytes; i < sizeof(_STItem) * kScheduleRows; ++i) Check(table[i] == 0);

  Check(form->SaveSchedule(copy));
  QFile saved(QString::fromStdString(copy));
  Check(saved.open(QIODevice::ReadOnly));
  const QByteArray written = saved.readAll();
  Check(written.size() == static_cast<qsizetype>(bytes) &&
        std::memcmp(written.constData(), data, bytes) == 0);
  return 0;
}

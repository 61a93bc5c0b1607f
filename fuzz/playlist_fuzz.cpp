// Any bytes as an uploaded play list (main_000.pla) or background list (book_000.bgp),
// converted by ImportPlaylistFile into schedule rows and rewritten as a schedule file.  The
// conversion never reads past the list, and the schedule file it leaves loads back into the
// same rows.  Byte 0 picks the list (bit 0); the rest is the file.  One window serves every
// run, brought back to the state of a new one before each (form_reset.h).
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/form_main.h"
#include "form_reset.h"
#include "fuzz_support.h"

namespace {
fuzz::ReusedForm* reused = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  reused = fuzz::NewReusedForm("playlist", false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::KeepCurrentFolder keep;
  if (size < 1 || !reused->Reset()) return 0;
  const int which = data[0] & 1;
  TFormMain& form = reused->form();
  const AnsiString path =
      form.DataPath(form.PlaylistDir, which == 1 ? "book_000.bgp" : "main_000.pla");
  // A new list waits under its temporary name, as an upload leaves it.
  const AnsiString waiting =
      form.DataPath(form.PlaylistDir, which == 1 ? "book_000.~bgp" : "main_000.~pla");
  if (!fuzz::WriteInput(waiting, data + 1, size - 1)) return 0;
  if (reused->CheckThisRun() && !reused->MatchesNewWindow()) std::abort();
  if (!form.ImportPlaylistFile(which)) return 0;

  // What was converted is a schedule file now: it loads back into the same rows.
  const int rows = form.ScheduleCount;
  if (rows < 0 || rows > kScheduleRows) std::abort();
  auto converted = std::make_unique<_STItem[]>(static_cast<size_t>(rows) + 1);
  std::memcpy(converted.get(), form.Schedule.get(), sizeof(_STItem) * static_cast<size_t>(rows));
  if (!form.LoadSchedule(path)) std::abort();
  if (form.ScheduleCount != rows || std::memcmp(converted.get(), form.Schedule.get(),
                                                sizeof(_STItem) * static_cast<size_t>(rows)) != 0)
    std::abort();
  return 0;
}

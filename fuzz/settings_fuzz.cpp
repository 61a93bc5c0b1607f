// Any bytes as the program's main settings file, through LoadSettings and SaveSettings:
// reading, saving (LogFileCnt changed, as the log writer changes it) and reading again keeps
// every setting's value, and every key the program does not write keeps its own; no key is
// lost or added.  Byte 0 is the LogFileCnt to save, the rest is the file.  One window serves
// every run, brought back to the state of a new one before each use (form_reset.h).
#include <cstdio>
#include <cstdlib>

#include "core/settings_round_trip.h"
#include "form_reset.h"
#include "fuzz_support.h"

namespace {
fuzz::ReusedForm* reused = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  reused = fuzz::NewReusedForm("settings", false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::KeepCurrentFolder keep;
  if (size < 1) return 0;
  if (!reused->Reset()) return 0;
  if (!fuzz::WriteInput(reused->form().SettingsPath(), data + 1, size - 1)) return 0;
  // Now and again: a reused window reads this file as a new one does.
  if (reused->CheckThisRun() &&
      !reused->MatchesNewWindow([](TFormMain& form) { form.LoadSettings(); }))
    std::abort();
  const std::string fault = settings_round_trip::CheckWindows(
      [&]() -> TFormMain& { return reused->RestoreWindow(); }, data[0]);
  if (fault.empty()) return 0;
  std::fprintf(stderr, "settings round trip: %s\n", fault.c_str());
  std::abort();
}

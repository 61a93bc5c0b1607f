// Any bytes as the program's main settings file, through LoadSettings and SaveSettings:
// reading, saving (LogFileCnt changed, as the log writer changes it) and reading again keeps
// every setting's value, and every key the program does not write keeps its own; no key is
// lost or added.  Byte 0 is the LogFileCnt to save, the rest is the file.
#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "core/settings_round_trip.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartQt();
  fuzz::ProcessFolder("settings");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::KeepCurrentFolder keep;
  const QString& folder = fuzz::ProcessFolder("settings");
  if (size < 1 || folder.isEmpty()) return 0;
  const QString appDir = folder + "/app";
  if (!fuzz::FreshFolder(appDir)) return 0;
  {
    QFile file(appDir + "/zebl-display.ini");
    if (!file.open(QIODevice::WriteOnly)) return 0;
    file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
  }
  const std::string fault = settings_round_trip::Check(
      [&] { return std::make_unique<TFormMain>(appDir, QStringLiteral("zebl-display")); }, data[0]);
  if (fault.empty()) return 0;
  std::fprintf(stderr, "settings round trip: %s\n", fault.c_str());
  std::abort();
}

// Any bytes as a settings file: reading never fails, and reading, writing LogFileCnt to
// [Main], saving and reading again keeps every key's value (none lost, added or changed).
// The first byte picks a section and key the file may already hold, so writes that replace
// a value in place are reached too.
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/ini_round_trip.h"

// Refused names are logged; thousands of such lines a second would only slow the runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  fuzz::ProcessFolder("inifile");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process's folder (in memory where the system has one: each run saves the file), and
  // removed however the process ends.
  const QString& folder = fuzz::ProcessFolder("inifile");
  if (size < 1 || folder.isEmpty()) return 0;
  const AnsiString path = (folder + "/fuzz.ini").toStdString();
  if (!fuzz::WriteInput(path, data + 1, size - 1)) return 0;
  AnsiString section = "Main", key = "LogFileCnt";
  if (data[0] & 1) {
    // A section and key the file already holds, if any.
    const TIniFile ini(path);
    const auto sections = ini.ReadSections();
    if (!sections.empty()) {
      section = sections[data[0] / 2 % sections.size()];
      const auto keys = ini.ReadSection(section);
      if (!keys.empty()) key = keys[data[0] / 16 % keys.size()];
    }
  }
  const std::string fault = ini_round_trip::Check(path, section, key, 4);
  if (!fault.empty()) {
    std::fprintf(stderr, "round trip: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}

#pragma once
// How far the process's resident memory rose above where it stood while a piece of code ran:
// the kernel's high-water mark (VmHWM), reset first through /proc/self/clear_refs.  Counts
// every allocation the code touched, freed again or not, whoever made it.
#include <fstream>
#include <sstream>
#include <string>

namespace peak_memory {

// A "Vm...:" line of /proc/self/status in KiB; -1 when it cannot be read.
inline long StatusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::istringstream value(line.substr(key.size()));
    long kib = -1;
    value >> kib;
    return kib;
  }
  return -1;
}

// The rise of the resident peak over the resident size before `run`, in KiB; -1 when the
// kernel offers no way to reset the peak.
template <typename Run>
long PeakGrowthKiB(Run run) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    if (!reset.flush()) return -1;
  }
  const long before = StatusKiB("VmRSS:");
  run();
  const long peak = StatusKiB("VmHWM:");
  return before < 0 || peak < 0 ? -1 : peak - before;
}

}  // namespace peak_memory

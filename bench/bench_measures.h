#pragma once
// What the benchmarks that run the real program measure it by, in one copy: the time since a
// moment, a free loopback port for its link, its memory as the kernel counts it, and the link
// test a host sends to see that it is answered.
#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

// Milliseconds since `start` on the steady clock.
inline double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// A loopback TCP port nobody listens on now.
inline int FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// A "Vm...:" line of /proc/PID/status (key "VmRSS:", "VmHWM:") in MB; -1 when it cannot be read.
inline double StatusMegabytes(qint64 pid, const char* key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024;
  }
  return -1;
}

// Resets the process's resident high-water mark (VmHWM) to its resident size now; false when
// the kernel or the process's owner does not allow it.
inline bool ResetPeak(qint64 pid) {
  std::ofstream reset("/proc/" + std::to_string(pid) + "/clear_refs");
  reset << "5";
  reset.flush();
  return static_cast<bool>(reset);
}

// The link test to address 1 and the display's generic reply to it.
inline const QByteArray kLinkTest("\x10\x02\x01\x00\x02\x6A\x30\x10\x03", 9);
inline const QByteArray kLinkTestReply("\x10\x02\x01\x00\x02\x6A\x03\x10\x03", 9);

}  // namespace bench

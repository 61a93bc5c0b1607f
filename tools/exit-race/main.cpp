// Test tooling: a small process that ends as the display does, while other threads write at
// full speed.  Its standard streams, Qt's message handler and its termination signals are set
// up as the display's are, and a termination signal quits its loop and ends it through the
// display's own orderly end (EndProcessInOrder), without the display's slow start.  Four
// threads write until the process is gone: two through Qt's warnings (one of them in a
// category of its own), one through the program's writer of standard error, one with raw
// writes to descriptor 1, as a library would.
//
//   exit-race [CRASH_AFTER_MS]
//
// Writes "ready" to descriptor 3 once every writer has written a line, and "destroyed" there
// should exit's static destructors run (the orderly end runs none: other threads go on).  With
// CRASH_AFTER_MS, a fifth thread faults (SIGSEGV) that many ms after the termination signal was
// taken, while the orderly end runs.
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/qt_messages.h"
#include "platform/process_end.h"
#include "platform/signal_stack.h"
#include "platform/std_streams.h"
#include "platform/termination_signals.h"

namespace {

// As the display's main.cpp does it, before static objects and main.
__attribute__((constructor(101))) void SetUpStreamsAsTheDisplayDoes() {
  BlockTerminationSignals();
  SecureStandardStreams();
}

Q_LOGGING_CATEGORY(lcRace, "exit.race")

// A static object like Qt's message pattern, which exit() would destroy under the writers.
struct SaysWhenDestroyed {
  ~SaysWhenDestroyed() {
    static const char kDestroyed[] = "destroyed\n";
    [[maybe_unused]] const ssize_t n = ::write(3, kDestroyed, sizeof kDestroyed - 1);
  }
} saysWhenDestroyed;

constexpr int kWriters = 4;
std::atomic<int> writersStarted{0};
std::atomic<bool> terminated{false};

void Write(int writer) {
  UseOwnSignalStack();
  for (uint64_t n = 0;; ++n) {
    switch (writer) {
      case 0:
        qWarning("exit-race: warning %llu", static_cast<unsigned long long>(n));
        break;
      case 1:
        qCWarning(lcRace) << "exit-race: category warning" << n;
        break;
      case 2:
        WriteStandardError("exit-race: line " + std::to_string(n) + " of our writer\n");
        break;
      default: {
        const std::string line = "exit-race: raw line " + std::to_string(n) + "\n";
        [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
      }
    }
    if (n == 0) ++writersStarted;
  }
}

void CrashAfterTheSignal(int afterMs) {
  UseOwnSignalStack();
  while (!terminated) ::usleep(200);
  ::usleep(static_cast<useconds_t>(afterMs) * 1000);
  WriteStandardError("exit-race: crashing now\n");
  // A store to an unmapped page near address 0, which no sanitizer check stops.
  volatile uintptr_t address = 64;
  *reinterpret_cast<volatile int*>(address) = 1;
}

// From the application object's making to its end, as the display's RunDisplay.
int Run(int& argc, char** argv, int crashAfterMs) {
  QCoreApplication app(argc, argv);
  for (int writer = 0; writer < kWriters; ++writer) std::thread(Write, writer).detach();
  if (crashAfterMs >= 0) std::thread(CrashAfterTheSignal, crashAfterMs).detach();
  InstallTerminationHandler([&app] {
    terminated = true;
    app.quit();
  });
  while (writersStarted < kWriters) ::usleep(200);
  static const char kReady[] = "ready\n";
  [[maybe_unused]] const ssize_t n = ::write(3, kReady, sizeof kReady - 1);
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  InstallQtMessageFilter();
  const int crashAfterMs = argc > 1 ? std::atoi(argv[1]) : -1;
  EndProcessInOrder(Run(argc, argv, crashAfterMs));
}

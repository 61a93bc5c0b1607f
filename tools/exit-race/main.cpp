// Test tooling: a small process that ends as the display does, while other threads write at
// full speed.  Its standard streams, Qt's message handler and its termination signals are set
// up as the display's are, and a termination signal quits its loop and ends it through the
// display's own orderly end (EndProcessInOrder), without the display's slow start.  Four
// threads write until the process is gone: two through Qt's warnings (one of them in a
// category of its own), one through the program's writer of standard error, one with raw
// writes to descriptor 1, as a library would.
//
//   exit-race [CRASH_AFTER_MS [held]]
//
// Writes "ready" to descriptor 3 once every writer has written a line, and "destroyed" there
// should exit's static destructors run (the orderly end runs none: other threads go on).  With
// CRASH_AFTER_MS, a fifth thread faults (SIGSEGV) that many ms after the termination signal was
// taken, and the orderly end begins only once the crash's end has: the crash always falls
// within the end, however late its thread runs.  With "held", the crash's end, once it has
// passed on the last lines, waits for a byte on descriptor 4 before the process ends with its
// signal (as a sanitizer's long report would hold it): the test lets it go when it chooses,
// e.g. after the orderly end has reached its last step.  The orderly end then begins once the
// crash's end is held, as seen by the hold itself, not by the fatal end's own claim: should the
// fatal handler fail to claim the end, the orderly end ends the process with status 0, which
// the test sees.
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/qt_messages.h"
#include "platform/process_end.h"
#include "platform/signal_stack.h"
#include "platform/std_streams.h"
#include "platform/termination_signals.h"

namespace {

// Set as the crash's end is held, for the main thread to begin the orderly end.
std::atomic<bool> crashsEndHeld{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set by a signal handler");

// The crash's end held (above): the handler the fatal end finds in place and runs after its
// pass-on.  Async-signal-safe only.
void HoldTheCrashsEnd(int signal) {
  crashsEndHeld = true;
  char byte = 0;
  while (::read(4, &byte, 1) < 0 && errno == EINTR) {
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);  // taken when the handler returns; the faulting store then faults again
}

bool held = false;  // the crash's end is held (above)

// As the display's main.cpp does it, before static objects and main (glibc hands a
// constructor the program's arguments).
__attribute__((constructor(101))) void SetUpStreamsAsTheDisplayDoes(int argc, char** argv, char**) {
  BlockTerminationSignals();
  held = argc > 2 && std::strcmp(argv[2], "held") == 0;
  if (held) {
    struct sigaction hold {};
    hold.sa_handler = HoldTheCrashsEnd;
    sigfillset(&hold.sa_mask);
    hold.sa_flags = SA_ONSTACK;
    ::sigaction(SIGSEGV, &hold, nullptr);
  }
  SecureStandardStreamsAndEnds();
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
  const int status = app.exec();
  // The crash begins within the end, whenever its thread gets to run.
  if (crashAfterMs >= 0)
    while (!(held ? crashsEndHeld.load() : FatalEndBegun())) ::usleep(200);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  InstallQtMessageFilter();
  const int crashAfterMs = argc > 1 ? std::atoi(argv[1]) : -1;
  EndProcessInOrder(Run(argc, argv, crashAfterMs));
}

// Test tooling: a process whose standard streams are set up as the display's are (relays in
// front of pipes, sockets and terminals; fatal signals handled), which writes some lines and
// then ends abruptly in the way its first argument names.  The fatal-end tests run it with
// standard error a pipe or a socket of theirs and look for its last line and its status.
//
//   stream-ends WAY [LOG]
//
// WAY: library-abort, line-segv, qfatal, warning-abort, double-free, assert, terminate,
// thread-overflow (a thread of the program's own overflows its stack), sigabrt-from-outside,
// sigsegv-from-outside.  The "-from-outside" ways write their last line,
// then "ready" to descriptor 3 (which the test reads) and wait for the test's signal; the
// others write "crashing TID" there first, TID the thread that meets its end.  LOG: a
// file where a fatal Qt message is appended, as the display's log would take it.
#undef NDEBUG  // the failed assert is one of the ways
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cassert>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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
  SecureStandardStreamsAndEnds();
}

const char* fatalLogPath = nullptr;

void AppendToLog(const QString& text) {
  if (!fatalLogPath) return;
  if (FILE* log = std::fopen(fatalLogPath, "a")) {
    std::fprintf(log, "Fatal error: %s\n", text.toLocal8Bit().constData());
    std::fclose(log);
  }
}

// Lines before the last, so that the relay has work in hand when the end comes.
void Preamble() {
  for (int i = 0; i < 200; ++i)
    WriteStandardError("stream-ends: line " + std::to_string(i) + " of the preamble\n");
}

void SayCrashing() {
  const std::string line = "crashing " + std::to_string(::gettid()) + "\n";
  [[maybe_unused]] const ssize_t n = ::write(3, line.data(), line.size());
}

void LastLine(const char* way) {
  WriteStandardError(std::string("stream-ends: last words before ") + way + "\n");
}

// Recurses until the stack runs out; the frame's buffer keeps the compiler from making a loop
// of it, and the depth that is never reached from calling it endless.
volatile int neverReached = -1;
int Deeper(int depth) {
  if (depth == neverReached) return 0;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return Deeper(depth + 1) + frame[0];
}

void WaitForTheSignal(const char* way) {
  LastLine(way);
  static const char kReady[] = "ready\n";
  [[maybe_unused]] const ssize_t n = ::write(3, kReady, sizeof kReady - 1);
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  InstallQtMessageFilter();
  SetQtFatalMessageLog(AppendToLog);
  if (argc < 2) {
    WriteStandardError("usage: stream-ends WAY [LOG]\n");
    return 2;
  }
  const std::string way = argv[1];
  if (argc > 2) fatalLogPath = argv[2];
  Preamble();
  if (way.find("-from-outside") == std::string::npos && way != "thread-overflow") SayCrashing();
  if (way == "library-abort") {
    // A library's own line, written to descriptor 2 past the program's writer.
    static const char kLine[] = "stream-ends: last words before library-abort\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    std::abort();
  }
  if (way == "line-segv") {
    LastLine("line-segv");
    // A store to an unmapped page near address 0, which no sanitizer check stops.
    volatile uintptr_t address = 64;
    *reinterpret_cast<volatile int*>(address) = 1;
    return 1;
  }
  if (way == "qfatal") qFatal("stream-ends: last words before qfatal");
  if (way == "warning-abort") {
    qWarning("stream-ends: last words before warning-abort");
    std::abort();
  }
  if (way == "double-free") {
    LastLine("double-free");
    void* volatile block = std::malloc(64);
    std::free(block);
    std::free(block);
    return 1;
  }
  if (way == "assert") {
    LastLine("assert");
    volatile bool holds = false;
    assert(holds);
    return 1;
  }
  if (way == "terminate") {
    LastLine("terminate");
    std::terminate();
  }
  if (way == "thread-overflow") {
    LastLine("thread-overflow");
    std::thread([] {
      UseOwnSignalStack();  // as every thread the program makes
      SayCrashing();
      std::exit(Deeper(0));
    }).join();
    return 1;
  }
  if (way == "sigabrt-from-outside") WaitForTheSignal("sigabrt-from-outside");
  if (way == "sigsegv-from-outside") WaitForTheSignal("sigsegv-from-outside");
  WriteStandardError("stream-ends: no such way: " + way + "\n");
  return 2;
}

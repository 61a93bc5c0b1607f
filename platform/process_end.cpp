#include "platform/process_end.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/std_streams.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEBL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEBL_SANITIZED 1
#endif
#ifdef ZEBL_SANITIZED
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// How long a fatal end passes on what the relays hold, at most, ms: a service manager that
// restarts the display waits that much longer.
constexpr int kFatalPassOnMs = 300;

// Who ends the process.  Taken by one exchange each, so exactly one of the two ends wins.
enum EndClaim : int { kUnclaimed, kOrderly, kFatal };
std::atomic<int> endClaim{kUnclaimed};
static_assert(std::atomic<int>::is_always_lock_free, "read and written by signal handlers");

// The orderly end's thread once a fatal end has the process: it ends the process, with its
// signal or status, when it has passed on the last lines.
[[noreturn]] void WaitForTheFatalEnd() {
  for (;;) ::pause();
}

// The signals that end the program at once, with a core dump by default: raised by a fault
// inside (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS), by abort (SIGABRT: qFatal, std::terminate,
// a failed assert, glibc's heap checks), by a limit (SIGXCPU, SIGXFSZ), or sent from outside
// (those, and SIGQUIT).  SIGTRAP stays a debugger's.
constexpr int kFatalSignals[] = {SIGQUIT, SIGILL,  SIGABRT, SIGBUS, SIGFPE,
                                 SIGSEGV, SIGXCPU, SIGXFSZ, SIGSYS};
// What each did before, indexed by signal number: the default, or a handler installed before
// ours (the sanitizers'), which then ends the process as it would have.
struct sigaction fatalBefore[NSIG];

// A fatal signal's first step, then its end as before.  Async-signal-safe only.
void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  // First of all: an orderly end that has not taken its last step leaves the end to this one.
  BeginFatalEnd();
  const int saved = errno;
  const struct sigaction& before = fatalBefore[signal];
#ifdef ZEBL_SANITIZED
  // A sanitizer's handler writes its report into the relay's pipe and passes on at its death
  // (PassOnAtSanitizerDeath): the lines held, then the report, in the order they came.
  const bool sanitizerReports = (before.sa_flags & SA_SIGINFO)
                                    ? before.sa_sigaction != nullptr
                                    : before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN;
  if (!sanitizerReports) PassOnStdStreamsBeforeFatalEnd(kFatalPassOnMs);
#else
  PassOnStdStreamsBeforeFatalEnd(kFatalPassOnMs);
#endif
  errno = saved;
  if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
    before.sa_sigaction(signal, info, context);
    return;
  }
  if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL &&
      before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
    return;
  }
  // The default action, for the same signal: it is held back until this handler returns,
  // and is then taken with the state of the fault (a fault's instruction is not run again).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
  errno = saved;
}

// A stack for the handler on the main thread, where a stack overflow would leave it none.
alignas(16) char fatalStack[64 * 1024];

void InstallFatalSignalHandlers() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t own{};
    own.ss_sp = fatalStack;
    own.ss_size = sizeof fatalStack;
    ::sigaltstack(&own, nullptr);
  }
  for (int signal : kFatalSignals) {
    struct sigaction before {};
    // An ignored signal stays ignored, as it was handed over.
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    fatalBefore[signal] = before;
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // Nothing else runs meanwhile (a termination signal's handler, a broken pipe's).
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigaction(signal, &action, nullptr);
  }
}

#ifdef ZEBL_SANITIZED
// A sanitizer's report ends the process with its own exit, after the report.
void PassOnAtSanitizerDeath() {
  BeginFatalEnd();
  PassOnStdStreamsBeforeFatalEnd(kFatalPassOnMs);
}
#endif

}  // namespace

void BeginFatalEnd() {
  endClaim.exchange(kFatal);
}

bool FatalEndBegun() {
  return endClaim.load() == kFatal;
}

void EndProcessInOrder(int status) {
  std::fflush(nullptr);  // never blocks: descriptors 1 and 2 are the relays' pipes or files
  EndStdStreamsInOrder();
#ifdef ZEBL_SANITIZED
  // What was allocated and is no longer reachable, with the program's objects destroyed and
  // only the statics (still in use by other threads) left: the check exit() would have made.
  // A leak found ends the process here, as a fatal end.
  if (!FatalEndBegun()) __lsan_do_leak_check();
#endif
  // The last step, which a crash in another thread may meet at any moment up to the exit:
  // - Every signal is held back on this thread first, so no handler runs here between the
  //   claim and the exit, and nothing between them touches memory that could fault: the only
  //   fatal ends left are other threads'.
  // - One exchange then decides, the same one a fatal end makes as its handler's first step
  //   (BeginFatalEnd).  If the fatal end's came first, this thread waits, signals held back,
  //   while that end passes on its lines and ends the process with its signal, however long
  //   its pass-on or a sanitizer's report outlasts the flush.  If the claim came first, the
  //   process ends with `status` a few instructions later: a handler that begins from then on
  //   met the process at its exit, as a fault that comes once exit_group has begun, which the
  //   kernel does not report either.
  // So a crash whose end began before this thread's last instruction but one never ends the
  // process with `status`.
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  int unclaimed = kUnclaimed;
  if (!endClaim.compare_exchange_strong(unclaimed, kOrderly)) WaitForTheFatalEnd();
  ::_exit(status);
}

void SecureStandardStreamsAndEnds() {
  SecureStandardStreams();
  InstallFatalSignalHandlers();
#ifdef ZEBL_SANITIZED
  // The sanitizers' reports go to descriptor 2, as everyone's lines: into the relay's pipe,
  // which never blocks, and on at their death by the pass-on, bounded as a fatal signal's.
  __sanitizer_set_death_callback(PassOnAtSanitizerDeath);
#endif
}

#ifdef ZEBL_SANITIZED
// AddressSanitizer's hook, called as it finds an error and before its report: the report and
// the death that follow are a fatal end, which an orderly exit meanwhile leaves to them.
extern "C" void __asan_on_error() {
  BeginFatalEnd();
}
#endif

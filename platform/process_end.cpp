#include "platform/process_end.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/std_streams.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEBL_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZEBL_LEAK_CHECKED 1
#endif
#ifdef ZEBL_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Who ends the process.  Taken by one exchange each, so exactly one of the two ends wins.
enum EndClaim : int { kUnclaimed, kOrderly, kFatal };
std::atomic<int> endClaim{kUnclaimed};
static_assert(std::atomic<int>::is_always_lock_free, "read and written by signal handlers");

// The orderly end's thread once a fatal end has the process: it ends the process, with its
// signal or status, when it has passed on the last lines.
[[noreturn]] void WaitForTheFatalEnd() {
  for (;;) ::pause();
}

}  // namespace

bool BeginFatalEnd() {
  return endClaim.exchange(kFatal) != kOrderly;
}

bool FatalEndBegun() {
  return endClaim.load() == kFatal;
}

void EndProcessInOrder(int status) {
  std::fflush(nullptr);  // never blocks: descriptors 1 and 2 are the relays' pipes or files
  FlushStdStreams();
#ifdef ZEBL_LEAK_CHECKED
  // What was allocated and is no longer reachable, with the program's objects destroyed and
  // only the statics (still in use by other threads) left: the check exit() would have made.
  // A leak found ends the process here, as a fatal end.
  if (!FatalEndBegun()) __lsan_do_leak_check();
#endif
  // The last step, which a crash in another thread may meet at any moment, up to the exit:
  // - Every signal is held back on this thread first, so no handler runs here between the
  //   claim and the exit, and nothing between them touches memory that could fault: the only
  //   fatal ends left are other threads'.
  // - One exchange then decides.  A fatal end makes the same exchange as its handler's first
  //   step (BeginFatalEnd).  If it came first, this thread waits, signals held back, while the
  //   fatal end passes on its lines and ends the process with its signal; a crash whose
  //   pass-on outlasts the flush still wins.  If the claim came first, the process ends with
  //   `status` a few instructions later, and a handler that runs from then on finds the end
  //   taken: its fault came at the exit itself, which the kernel too resolves for whichever
  //   reaches it first (a fault after exit_group has begun is never reported).
  // A crash that began before the claim is never reported as this end's status.
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
  int unclaimed = kUnclaimed;
  if (!endClaim.compare_exchange_strong(unclaimed, kOrderly)) WaitForTheFatalEnd();
  ::_exit(status);
}

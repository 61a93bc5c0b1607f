#include "platform/process_end.h"

#include <unistd.h>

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

void EndProcessInOrder(int status) {
  std::fflush(nullptr);  // never blocks: descriptors 1 and 2 are the relays' pipes or files
  FlushStdStreams();
  // A crash in another thread while the exit ran ends the process with its own signal and
  // core once it has passed on the last lines: a status 0 now would report it as success.
  if (FatalEndBegun())
    for (;;) ::pause();
#ifdef ZEBL_LEAK_CHECKED
  // What was allocated and is no longer reachable, with the program's objects destroyed and
  // only the statics (still in use by other threads) left: the check exit() would have made.
  __lsan_do_leak_check();
#endif
  if (FatalEndBegun())
    for (;;) ::pause();
  ::_exit(status);
}

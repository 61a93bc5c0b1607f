#include "platform/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace {

// Room for the fatal handler (a few KiB: the pass-on's frames and a line of 256 bytes) and the
// C library's frames under it, with a margin for a sanitizer's handler chained after it.
constexpr size_t kStackBytes = 64 * 1024;

// The thread's stack, with one page below it kept unmapped, so that an overflow of the handler
// itself faults at once instead of writing over other memory.  Given back at the thread's end.
struct ThreadSignalStack {
  void* mapping = nullptr;
  size_t size = 0;
  ~ThreadSignalStack() {
    if (!mapping) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(mapping, size);
  }
};

thread_local ThreadSignalStack ownStack;

}  // namespace

void UseOwnSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  const long page = ::sysconf(_SC_PAGESIZE);
  const size_t guard = page > 0 ? static_cast<size_t>(page) : 4096;
  const size_t size = kStackBytes + guard;
  void* mapping =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return;  // the thread then goes without, as before
  ::mprotect(mapping, guard, PROT_NONE);
  stack_t own{};
  own.ss_sp = static_cast<char*>(mapping) + guard;
  own.ss_size = kStackBytes;
  if (::sigaltstack(&own, nullptr) != 0) {
    ::munmap(mapping, size);
    return;
  }
  ownStack.mapping = mapping;
  ownStack.size = size;
}

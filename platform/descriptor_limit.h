#pragma once
// The process's limit of open descriptors (RLIMIT_NOFILE) and how many it holds.  A server that
// serves many hosts raises its soft limit to the hard one at start, as servers do: the soft
// limit a session or service manager hands out (often 1,024) is a default for programs that
// never expected to need more, and only the hard limit is the administrator's bound.
#include <sys/resource.h>

#include <cstdint>

// What the limit is after the start has raised it; `before` is the soft limit it had.  A limit
// without bound reads as UINT64_MAX.
struct DescriptorLimit {
  uint64_t soft = 0;
  uint64_t hard = 0;
  uint64_t before = 0;
};

// A limit below this is worth a line in the log: a display serving many hosts with uploads and
// reads under way can reach it.
inline constexpr uint64_t kLowDescriptorLimit = 1024;

// Raises the soft limit to the hard one; the limit then.  Call once, early in main.
DescriptorLimit RaiseDescriptorLimit();

// The limit as the process was started with it, before RaiseDescriptorLimit changed it: what
// the programs the display starts get (a program that uses select() breaks once it holds
// descriptors above 1,023, so a raised soft limit is not handed on).  False when the limit was
// not changed.
bool DescriptorLimitAtStart(rlimit* limit);

// The soft limit now (it may be changed from outside, by prlimit); UINT64_MAX without bound.
uint64_t DescriptorLimitNow();

// The descriptors the process holds open now; -1 when they cannot be counted.  Where the kernel
// gives the count as the size of /proc/self/fd (Linux 6.2 on) that is read, at a cost that does
// not grow with the descriptors open; elsewhere /proc/self/fd is listed (ListedDescriptorCount).
int64_t OpenDescriptorCount();

// The descriptors the process holds open now, counted in /proc/self/fd (the count leaves out
// the one its listing uses); -1 when they cannot be counted.  At the limit the listing itself
// cannot be opened: then the limit is the count.  Its time grows with the descriptors open.
int64_t ListedDescriptorCount();

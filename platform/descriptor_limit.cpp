#include "platform/descriptor_limit.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

// Set once, by RaiseDescriptorLimit, before any thread that reads it starts.
bool limitChanged = false;
rlimit limitAtStart{};

uint64_t LimitValue(rlim_t value) {
  return value == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(value);
}

}  // namespace

DescriptorLimit RaiseDescriptorLimit() {
  DescriptorLimit result;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return result;
  result.before = LimitValue(limit.rlim_cur);
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limitChanged = true;
      limitAtStart = limit;
      limit = raised;
    }
  }
  result.soft = LimitValue(limit.rlim_cur);
  result.hard = LimitValue(limit.rlim_max);
  return result;
}

bool DescriptorLimitAtStart(rlimit* limit) {
  if (!limitChanged) return false;
  *limit = limitAtStart;
  return true;
}

uint64_t DescriptorLimitNow() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return UINT64_MAX;
  return LimitValue(limit.rlim_cur);
}

int64_t OpenDescriptorCount() {
  // From Linux 6.2 on, the folder's size is the count, read off the descriptor table's bitmap:
  // about 3 us of processor time at 1,000 open and at 19,000, where the listing reads every
  // entry (0.4 ms and 17 ms).  Earlier kernels give a size of 0; the process always holds 0-2.
  struct stat info {};
  if (::stat("/proc/self/fd", &info) == 0 && info.st_size > 0) return info.st_size;
  return ListedDescriptorCount();
}

int64_t ListedDescriptorCount() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) {
    if (errno != EMFILE) return -1;
    const uint64_t limit = DescriptorLimitNow();
    return limit == UINT64_MAX ? -1 : static_cast<int64_t>(limit);
  }
  int64_t count = 0;
  while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count - 1;  // the listing's own descriptor
}

#pragma once
// What the tests of a child program's end share: whether this build runs under the address
// sanitizer (whose own handlers change how a crash ends), how long a child is waited for, and
// a wait status as a text for failure messages.
#include <sys/wait.h>

#include <cstring>
#include <string>

namespace child_end {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The limit of a wait on a child, ms; it only keeps a broken build from hanging the run.
constexpr int kChildWaitMs = 30000;

inline std::string StatusText(int status) {
  if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

}  // namespace child_end

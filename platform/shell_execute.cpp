#include "platform/shell_execute.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <csignal>
#include <vector>

#include "platform/descriptor_limit.h"
#include "platform/std_streams.h"

namespace {

// In the started program's process, between fork and exec: only calls that are safe in the
// child of a process with threads.  Never returns.
[[noreturn]] void BecomeProgram(const char* path, char* const* argv, const char* folder,
                                const int (&streams)[2], const rlimit* limit, int report) {
  // The launcher's own descriptions, as they were handed over: their flags are the
  // launcher's (it may share them and rely on them), so they are not changed here.
  for (int fd = STDOUT_FILENO; fd <= STDERR_FILENO; ++fd) {
    const int given = streams[fd - STDOUT_FILENO];
    if (given != fd) ::dup2(given, fd);
  }
  if (limit) ::setrlimit(RLIMIT_NOFILE, limit);
  // The display's handlers (its termination signals write to its own signal socket) must not
  // run here before exec; ignored signals stay ignored, as exec keeps them.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (*folder == '\0' || ::chdir(folder) == 0) ::execv(path, argv);
  const int error = errno;
  [[maybe_unused]] const ssize_t n = ::write(report, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

bool StartDetachedProgram(const QString& program, const QStringList& arguments,
                          const QString& folder) {
  // Everything the child needs is made here: after fork it may not allocate.
  const QByteArray path = QFile::encodeName(program);
  std::vector<QByteArray> args{path};
  for (const QString& argument : arguments) args.push_back(QFile::encodeName(argument));
  std::vector<char*> argv;
  for (QByteArray& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const QByteArray where = QFile::encodeName(folder);
  const int streams[2] = {StdStreamForChildren(StdStream::Output),
                          StdStreamForChildren(StdStream::Error)};
  rlimit limit{};
  const bool restoreLimit = DescriptorLimitAtStart(&limit);

  // The program's process says why exec failed through this pipe; it closes at exec.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  // No signal runs a handler of the display's in the children before they are set up.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    // A second fork: the program is nobody's child but init's (or the subreaper's), and the
    // display reaps only the short-lived first one.
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    ::close(report[0]);
    BecomeProgram(path.constData(), argv.data(), where.constData(), streams,
                  restoreLimit ? &limit : nullptr, report[1]);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(report[1]);
  bool started = false;
  if (child > 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Nothing comes through the pipe once the program runs: the read ends at its exec.
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
  }
  ::close(report[0]);
  return started;
}

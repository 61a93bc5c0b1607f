#pragma once
// A file system of the test's own: a test runs one of this binary's DISABLED_ tests (never run
// on its own) as a child process in a mount namespace of its own, where a given folder is a
// fresh tmpfs of a given size.  The child may act as an unprivileged user for a while (root
// ignores file modes).
// The child finds the folder in ZEBL_OWN_MOUNT and fills, empties or write-protects it as its
// case needs; the tmpfs goes with the child.  Where the machine refuses the namespace or the
// mount, the caller skips, except in CI (CI=true or ZEBL_REQUIRE_TOOLS=1), where it fails.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "missing_tool.h"

namespace full_disk {

inline QString MountedFolder() {
  return QString::fromLocal8Bit(qgetenv("ZEBL_OWN_MOUNT"));
}

struct ChildRun {
  std::string refused;  // why the namespace or the mount was refused; empty when it ran
  int exitCode = -1;    // the child's exit status; -1 when it did not exit by itself
  std::string output;
};

constexpr int kRefusedExit = 121;

// While it lives, the process acts as the unprivileged user "nobody"; root comes back after.
class AsNobody {
 public:
  AsNobody() { ok_ = ::setresgid(65534, 65534, 0) == 0 && ::setresuid(65534, 65534, 0) == 0; }
  ~AsNobody() {
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0) std::abort();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Runs the test `test` ("Suite.DISABLED_Name") of this binary with `folder` a tmpfs of `bytes`
// bytes.  The folder must exist.
inline ChildRun RunOnOwnTmpfs(const std::string& test, const QString& folder, qint64 bytes) {
  ChildRun run;
  // Everything the child needs is made before the fork: between fork and exec it makes
  // system calls only.
  const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
  const QByteArray where = QFile::encodeName(folder);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  std::vector<std::string> args = {program.toStdString(), "--gtest_filter=" + test,
                                   "--gtest_also_run_disabled_tests"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "ZEBL_OWN_MOUNT=", 15) != 0) env.emplace_back(*e);
  }
  env.push_back("ZEBL_OWN_MOUNT=" + where.toStdString());
  env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    run.refused = "pipe: " + std::string(std::strerror(errno));
    return run;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    auto refuse = [](const char* step) {
      const char* why = std::strerror(errno);
      for (const char* part : {step, ": ", why}) {
        const ssize_t written = ::write(2, part, std::strlen(part));
        (void)written;
      }
      ::_exit(kRefusedExit);
    };
    if (::unshare(CLONE_NEWNS) != 0) refuse("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) refuse("private");
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, options.c_str()) != 0) refuse("mount");
    // The test's own folder may be gone already (an earlier test's temporary folder).
    if (::chdir("/") != 0) refuse("chdir");
    ::execve(argv[0], argv.data(), envp.data());
    refuse("exec");
  }
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    run.refused = "fork: " + std::string(std::strerror(errno));
    return run;
  }
  // A child that hangs is ended: a loaded machine finishes one case well within this.
  QElapsedTimer clock;
  clock.start();
  char buffer[4096];
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, 1000);
    if (ready > 0) {
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      run.output.append(buffer, static_cast<size_t>(got));
    } else if (ready < 0 && errno != EINTR) {
      break;
    }
    if (clock.elapsed() > 180000) {
      ::kill(pid, SIGKILL);
      run.output += "\n[ended after 180 s]";
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (run.exitCode == kRefusedExit) run.refused = run.output;
  return run;
}

// Fills the file system of `folder` to the last byte with the file `folder`/filler.
inline void FillUp(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder + "/filler").constData(),
                        O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  static const char zeros[65536] = {};
  for (size_t chunk = sizeof zeros; chunk > 0; chunk /= 2) {
    while (::write(fd, zeros, chunk) == static_cast<ssize_t>(chunk)) {
    }
  }
  ::close(fd);
}

// Room again.
inline void MakeRoom(const QString& folder) {
  QFile::remove(folder + "/filler");
}

}  // namespace full_disk

// Skips the test when the machine refused the namespace or the mount, except in CI.
#define SKIP_OR_FAIL_WITHOUT_MOUNT(run)                                         \
  do {                                                                          \
    if (!(run).refused.empty()) {                                               \
      ZEBL_SKIP_FOR_MISSING_TOOL(                                               \
          "this machine refuses a mount of the test's own: " << (run).refused); \
    }                                                                           \
  } while (0)

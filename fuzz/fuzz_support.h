#pragma once
// What the fuzz targets that need files or a window share: one scratch folder per process,
// removed however the process ends, and one QApplication on the offscreen platform.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace fuzz {

namespace detail {

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

// A process of its own that removes `folder` once this process is gone.  libFuzzer leaves
// by _Exit on a finding, a timeout or SIGINT/SIGTERM, so neither atexit nor a signal handler
// of ours would run; a SIGKILL runs nothing at all.  The watcher waits on a pipe whose only
// writer is this process: the kernel closes it however the process ends, the read returns
// and the watcher removes the folder.  It runs in a session of its own, so a kill of the
// fuzzer's process group or a Ctrl-C does not take it too, and holds no terminal or output
// pipe of ours (ctest would wait for it).
inline void RemoveWhenGone(const std::string& folder) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::close(fds[1]);
    char c;
    while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    ::_exit(0);
  }
  ::close(fds[0]);
  // fds[1] stays open for the life of this process: its closing is the signal.
}

}  // namespace detail

// The process's scratch folder, made on the first call: in /dev/shm where there is one (a
// target that saves files on every run would otherwise wait on the disk's sync), named after
// the target and unique to the process, so parallel jobs never share one.  Empty when it
// cannot be made.
inline const QString& ProcessFolder(const char* target) {
  static const QString folder = [target] {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
    if (!base) base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = std::string(base) + "/zebl-fuzz-" + target + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) return QString();
    detail::RemoveWhenGone(pattern);
    return QString::fromStdString(pattern);
  }();
  return folder;
}

// Writes `size` bytes of a fuzz input as the file `path` (replacing it); false when the file
// cannot be written, which the targets treat as an input they skip.
inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  return file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) ==
         static_cast<qint64>(size);
}

namespace detail {

// The names in the folder open as `fd` (closed here), without "." and "..".  Read with
// getdents64 into a buffer on the stack: opendir's own buffer is a 32 KiB allocation, which
// the sanitiser's allocator makes dear.
inline std::vector<std::string> Names(int fd) {
  std::vector<std::string> names;
  alignas(8) char buffer[8192];
  ssize_t n;
  while ((n = ::getdents64(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
    }
  }
  ::close(fd);
  return names;
}

inline int OpenFolderAt(int at, const char* name) {
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes everything in the folder open as `fd` (closed here) but the folders named in
// `keep` (paths relative to the top, after `prefix`), which are emptied in the same way;
// links are removed, never followed.
inline void EmptyFolder(int fd, const std::string& prefix, const std::set<std::string>& keep) {
  const int at = ::dup(fd);
  for (const std::string& name : Names(fd)) {
    if (::unlinkat(at, name.c_str(), 0) == 0) continue;
    const int sub = OpenFolderAt(at, name.c_str());
    if (sub < 0) continue;
    EmptyFolder(sub, prefix + name + "/", keep);
    if (!keep.count(prefix + name)) ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
  }
  ::close(at);
}

inline void Contents(int fd, const QString& prefix, std::map<QString, QByteArray>& files) {
  const int keep = ::dup(fd);
  for (const std::string& name : Names(fd)) {
    const QString path = prefix + QFile::decodeName(name.c_str());
    const int sub = OpenFolderAt(keep, name.c_str());
    if (sub >= 0) {
      files.emplace(path, QByteArray("<dir>"));
      Contents(sub, path + '/', files);
      continue;
    }
    QByteArray bytes("<unreadable>");
    const int file = ::openat(keep, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
      bytes.clear();
      char buffer[65536];
      ssize_t n;
      while ((n = ::read(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
      if (n < 0) bytes = "<unreadable>";
      ::close(file);
    }
    files.emplace(path, bytes);
  }
  ::close(keep);
}

}  // namespace detail

// Empties `folder` (made when missing) but for the empty folders named in `keep` (relative
// paths, "a/b" keeps "a" too); false when it cannot be made.  Plain system calls: Qt's walk
// through a folder costs several times more, and the targets that keep a window empty its
// folder twice per input.
inline bool FreshFolder(const QString& folder, const std::set<std::string>& keep = {}) {
  const QByteArray path = QFile::encodeName(folder);
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return QDir().mkpath(folder);
  detail::EmptyFolder(fd, std::string(), keep);
  return true;
}

// Every file below `folder`: path relative to it -> bytes.  Folders show as "<dir>".
inline std::map<QString, QByteArray> FolderContents(const QString& folder) {
  std::map<QString, QByteArray> files;
  const int fd = ::open(QFile::encodeName(folder).constData(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) detail::Contents(fd, QString(), files);
  return files;
}

// One QApplication for the process, on the offscreen platform, its log output silenced
// (thousands of refused-input lines a second would only slow the runs).  The time of day and
// the random source are fixed, so a run depends on its input alone.
inline void StartQt() {
  static int argc = 1;
  static char name[] = "zebl-fuzz";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);  // lives as long as the process
  (void)app;
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  Clock::SetNowSource([] { return QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)); });
  Clock::SetRandomSource([](int) { return 0; });
}

// A main window makes its program folder the current one; libFuzzer writes new inputs and
// findings to the paths it was given, often relative ones.  Each run that makes a window
// holds one of these, so the folder is given back when the run ends.
class KeepCurrentFolder {
 public:
  KeepCurrentFolder() : saved_(QDir::currentPath()) {}
  ~KeepCurrentFolder() { QDir::setCurrent(saved_); }
  KeepCurrentFolder(const KeepCurrentFolder&) = delete;
  KeepCurrentFolder& operator=(const KeepCurrentFolder&) = delete;

 private:
  QString saved_;
};

// A millisecond tick that moves on by `step` at every read, from 0 at each Reset: waits of
// the code under test end after a pass or two, and a run's reads see the same values
// whatever the wall clock did.
class SteppedTick {
 public:
  explicit SteppedTick(int64_t step) : step_(step) {
    Clock::SetTickSource([this] { return now_ += step_; });
  }
  ~SteppedTick() { Clock::SetTickSource({}); }
  void Reset() { now_ = 0; }

 private:
  int64_t step_;
  int64_t now_ = 0;
};

}  // namespace fuzz

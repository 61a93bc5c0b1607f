#pragma once
// What the fuzz targets that need files or a window share: one scratch folder per process,
// removed however the process ends, and one QApplication on the offscreen platform.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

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

// Empties `folder` (made when missing); false when it cannot be made.
inline bool FreshFolder(const QString& folder) {
  QDir dir(folder);
  if (dir.exists()) dir.removeRecursively();
  return QDir().mkpath(folder);
}

// Every file below `folder`: path relative to it -> bytes.  Folders show as "<dir>".
inline std::map<QString, QByteArray> FolderContents(const QString& folder) {
  std::map<QString, QByteArray> files;
  const QDir root(folder);
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo info = it.fileInfo();
    QByteArray bytes("<dir>");
    if (!info.isDir()) {
      QFile file(path);
      bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    files.emplace(root.relativeFilePath(path), bytes);
  }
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

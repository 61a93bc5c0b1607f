#pragma once
// A folder that refuses writes even to root, which ignores file modes: the calling thread (the
// test's main thread, which does the display's file work) moves into a mount namespace of its
// own, and the folder is bind-mounted read-only onto itself there.  Other threads and processes
// keep seeing it writable.  The mount goes with the object.
#include <sched.h>
#include <sys/mount.h>

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>

#include "missing_tool.h"

// True where a test must not skip for want of a tool or a privilege (CI).
class ReadOnlyMount {
 public:
  explicit ReadOnlyMount(const QString& folder) : path_(folder.toStdString()) {
    const char* path = path_.c_str();
    if (::unshare(CLONE_NEWNS) != 0) {
      error_ = "unshare(CLONE_NEWNS): ";
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      error_ = "making / private: ";
    } else if (::mount(path, path, nullptr, MS_BIND, nullptr) != 0) {
      error_ = "bind mount: ";
    } else {
      mounted_ = true;
      if (::mount(nullptr, path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        error_ = "read-only remount: ";
      }
    }
    if (!error_.empty()) error_ += std::strerror(errno);
  }
  ~ReadOnlyMount() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  ReadOnlyMount(const ReadOnlyMount&) = delete;
  ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

  bool ok() const { return mounted_ && error_.empty(); }
  // Why the mount could not be made; empty when it was.
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
  bool mounted_ = false;
};

// In a test body: skips when the machine refuses the mount, fails instead in CI.
#define REQUIRE_READ_ONLY_MOUNT(mount)                                       \
  do {                                                                       \
    if (!(mount).ok()) {                                                     \
      ZEBL_SKIP_FOR_MISSING_TOOL("no read-only mount: " << (mount).error()); \
    }                                                                        \
  } while (false)

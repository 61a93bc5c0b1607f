#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>

TNamedMutex::TNamedMutex(const QString& name, const QString& lockFolder) : folder_(lockFolder) {
  QString folder = lockFolder;
  if (folder.isEmpty()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    QDir().mkpath(folder);
  }
  QString fileName = name;
  fileName.replace('/', '_');
  lock_ = std::make_unique<QLockFile>(folder + '/' + fileName + ".lock");
  // Held for the whole run: never count a live holder's lock as stale by its age.
  lock_->setStaleLockTime(0);
}

TNamedMutex::~TNamedMutex() {
  Release();
}

bool TNamedMutex::Acquire() {
  if (!folder_.isEmpty() && folderFd_ < 0) {
    // Close-on-exec: a program the holder starts must not keep the folder locked after it.
    const int fd =
        ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        folderFd_ = fd;
      } else {
        const bool heldByAnother = errno == EWOULDBLOCK;
        ::close(fd);
        if (heldByAnother) return false;
        // A file system without flock on folders: the lock file alone guards.
      }
    }
  }
  if (lock_->tryLock(0)) return true;
  // Only a lock that another live process holds means another instance runs.  A lock file
  // that cannot be made at all (no runtime folder, no rights, a read-only folder) does not
  // stop the program: the folder's own lock, where it was taken, still guards it; else it
  // runs without the guard, as it would where the system could not create the mutex.
  if (lock_->error() != QLockFile::LockFailedError) return true;
  Release();
  return false;
}

void TNamedMutex::Release() {
  lock_->unlock();
  if (folderFd_ >= 0) ::close(folderFd_);  // closing the only descriptor lets go of the lock
  folderFd_ = -1;
}

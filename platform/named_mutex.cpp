#include "platform/named_mutex.h"

#include <QDir>
#include <QStandardPaths>

TNamedMutex::TNamedMutex(const QString& name, const QString& lockFolder) {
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

bool TNamedMutex::Acquire() {
  if (lock_->tryLock(0)) return true;
  // Only a lock that another live process holds means another instance runs.  A lock that
  // cannot be made at all (no runtime folder, no rights) does not stop the program: it then
  // runs without the guard, as it would where the system could not create the mutex.
  return lock_->error() != QLockFile::LockFailedError;
}

void TNamedMutex::Release() {
  lock_->unlock();
}

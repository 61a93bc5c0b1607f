#include "platform/named_mutex.h"

#include <QDir>
#include <QStandardPaths>

TNamedMutex::TNamedMutex(const QString& name) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  QDir().mkpath(folder);
  QString fileName = name;
  fileName.replace('/', '_');
  lock_ = std::make_unique<QLockFile>(folder + '/' + fileName + ".lock");
  // Held for the whole run: never count a live holder's lock as stale by its age.
  lock_->setStaleLockTime(0);
}

bool TNamedMutex::Acquire() {
  return lock_->tryLock(0);
}

void TNamedMutex::Release() {
  lock_->unlock();
}

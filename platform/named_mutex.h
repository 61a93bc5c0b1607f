#pragma once
// A named mutex that lives as long as its holder: a lock file named after the mutex in the
// user's runtime folder ($XDG_RUNTIME_DIR, or Qt's private fallback below the temporary
// folder), or in a folder of the caller's choice (one program folder's lock, whoever runs it
// and with whatever runtime folder).  A holder that died leaves a lock that the next one takes
// over.  A folder's mutex also locks the folder itself (flock on a read-only descriptor of it),
// which needs no write to the folder: it holds where the lock file cannot be made (a
// read-only mount, a folder of another user), and the kernel lets go of it when the holder
// dies.
#include <QLockFile>
#include <QString>
#include <memory>

class TNamedMutex {
 public:
  explicit TNamedMutex(const QString& name, const QString& folder = QString());
  ~TNamedMutex();
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;
  // False only when another holder has the mutex (its lock file, or its folder's lock).  True
  // when this instance now holds it, and also when no lock can be made at all (the program
  // then runs unguarded).
  bool Acquire();
  // Lets go of what Acquire took; again, or without Acquire, it does nothing.
  void Release();

 private:
  std::unique_ptr<QLockFile> lock_;
  QString folder_;     // the folder locked itself; empty for the per-user mutex
  int folderFd_ = -1;  // the folder's descriptor while its lock is held
};

#pragma once
// A named mutex that lives as long as its holder: a lock file named after the mutex in the
// user's runtime folder ($XDG_RUNTIME_DIR, or Qt's private fallback below the temporary
// folder), or in a folder of the caller's choice (one program folder's lock, whoever runs it
// and with whatever runtime folder).  A holder that died leaves a lock that the next one takes
// over.
#include <QLockFile>
#include <QString>
#include <memory>

class TNamedMutex {
 public:
  explicit TNamedMutex(const QString& name, const QString& folder = QString());
  // False only when another process holds the mutex.  True when this instance now holds it,
  // and also when no lock can be made at all (the program then runs unguarded).
  bool Acquire();
  void Release();

 private:
  std::unique_ptr<QLockFile> lock_;
};

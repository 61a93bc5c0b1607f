#include "platform/file_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <unordered_map>

#include "platform/fspath.h"

namespace {

struct Entry {
  bool present = false;
  QByteArray bytes;
  qint64 size = -1;
  QDateTime modified;
};

QHash<QString, Entry>& Entries() {
  static QHash<QString, Entry> entries;
  return entries;
}

// The file asked for last: one glyph after the other reads the same file, and comparing its
// path is cheaper than hashing it.  Cleared whenever an entry goes.
struct LastHit {
  AnsiString path;
  const Entry* entry = nullptr;
};
LastHit& Last() {
  static LastHit last;
  return last;
}

// One file may be named by several spellings of its path; each spelling is converted once
// (the conversion of a code page 949 path costs more than drawing a glyph).
const QString& KeyOf(const AnsiString& path) {
  static std::unordered_map<AnsiString, QString> keys;
  auto it = keys.find(path);
  if (it == keys.end()) it = keys.emplace(path, QDir::cleanPath(FsPath(path))).first;
  return it->second;
}

}  // namespace

const QByteArray* CachedFileBytes(const AnsiString& path) {
  LastHit& last = Last();
  if (last.entry && last.path == path) return last.entry->present ? &last.entry->bytes : nullptr;
  const QString& key = KeyOf(path);
  auto it = Entries().find(key);
  if (it == Entries().end()) {
    Entry entry;
    const QFileInfo info(key);
    QFile file(key);
    if (info.isFile() && file.open(QIODevice::ReadOnly)) {
      entry.bytes = file.readAll();
      // A read that stopped early is a failed read, not a shorter file.
      entry.present = file.error() == QFileDevice::NoError;
      entry.size = info.size();
      entry.modified = info.lastModified();
    }
    if (!entry.present) entry.bytes.clear();
    it = Entries().insert(key, std::move(entry));
  }
  last.path = path;
  last.entry = &*it;
  return it->present ? &it->bytes : nullptr;
}

void ForgetCachedFile(const AnsiString& path) {
  Last().entry = nullptr;
  Entries().remove(KeyOf(path));
}

void RevalidateCachedFile(const AnsiString& path) {
  const QString key = KeyOf(path);
  auto it = Entries().find(key);
  if (it == Entries().end()) return;
  const QFileInfo info(key);
  const bool exists = info.isFile();
  if (exists != it->present ||
      (exists && (info.size() != it->size || info.lastModified() != it->modified))) {
    Last().entry = nullptr;
    Entries().erase(it);
  }
}

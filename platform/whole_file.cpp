#include "platform/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// The rename that put the file in place reaches the disk with its folder; a failure here
// leaves the old file or the new one, so it is not counted against the save.
void SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool ReplaceFileWhole(const QString& path, const QByteArray& bytes, QString& why) {
  if (QFileInfo(path).isDir()) {
    why = QStringLiteral("a folder stands in its place");
    return false;
  }
  QSaveFile file(path);
  // The default, said aloud: where the folder refuses the copy, the save is refused.  Written
  // in place, a kill or a full disk would leave the file cut short.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) {
    why = file.errorString();
    return false;
  }
  // write() only fills the buffer, and commit() reports a full disk as success (the data's
  // flush fails inside it unnoticed): the data must be on its way before the rename.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    why = file.errorString();
    file.cancelWriting();
    file.commit();  // discards the copy
    return false;
  }
  if (!file.commit()) {
    why = file.errorString();
    return false;
  }
  SyncFolder(QFileInfo(path).absolutePath());
  return true;
}

void RemoveSaveCopies(const QString& folder, const QStringList& names) {
  const QDir dir(folder);
  const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (name.isEmpty()) continue;
    const QRegularExpression copy("^" + QRegularExpression::escape(name) + "\\.[A-Za-z0-9]{6}$");
    for (const QString& entry : entries) {
      if (copy.match(entry).hasMatch()) QFile::remove(dir.filePath(entry));
    }
  }
}

/*
 * Finds a content file by a bare name, reads it whole within a size limit, and takes a file's
 * extension. The exact name is tried first, and only then a letter-case-insensitive match from the
 * folder listing.
 */
#include "playback/content_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/fspath.h"

QString FindContentFile(const AnsiString& folder, const AnsiString& name) {
  // Names with a separator or colon, and "." or "..", are refused before any lookup.
  if (name.empty() || name.find_first_of("/\\:") != AnsiString::npos || name == "." || name == "..")
    return QString();
  const QString dir = FsPath(WithSeparator(folder));
  const QString wanted = Cp949ToQString(name);
  if (QFileInfo(dir + wanted).isFile()) return dir + wanted;
  // The first entry in listing order that matches without regard to case is returned.
  for (const QString& entry : QDir(dir).entryList(QDir::Files))
    if (entry.compare(wanted, Qt::CaseInsensitive) == 0) return dir + entry;
  return QString();
}

std::optional<QByteArray> ReadContentFile(const QString& path, int64_t maxBytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // The size is checked before reading, so an oversized file is never loaded.
  if (file.size() > maxBytes) return std::nullopt;
  QByteArray bytes = file.readAll();
  // A read that ends with an error gives nothing rather than partial bytes.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

AnsiString LowerExtension(const AnsiString& name) {
  const size_t dot = name.find_last_of('.');
  const size_t sep = name.find_last_of("/\\:");
  // A dot before the last separator is part of a folder, so "a.b/c" gives "".
  if (dot == AnsiString::npos || (sep != AnsiString::npos && dot < sep)) return AnsiString();
  AnsiString ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

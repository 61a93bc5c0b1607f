#include "platform/fspath.h"

#include <QDir>
#include <QFileInfo>

QString FsPath(const AnsiString& path) {
  QString p = Cp949ToQString(path);
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return p;
}

AnsiString FileNamePart(const AnsiString& path) {
  size_t cut = path.find_last_of("/\\:");
  return cut == AnsiString::npos ? path : path.substr(cut + 1);
}

bool PathExists(const AnsiString& path) {
  return QFileInfo::exists(FsPath(path));
}

bool FileExists(const AnsiString& path) {
  QFileInfo info(FsPath(path));
  return info.exists() && !info.isDir();
}

bool FolderExists(const AnsiString& path) {
  return QFileInfo(FsPath(path)).isDir();
}

bool CreateFolder(const AnsiString& path) {
  QString p = FsPath(path);
  if (QFileInfo(p).isDir()) return true;
  return QDir().mkdir(p);
}

AnsiString FileInFolderAnyCase(const AnsiString& folder, const AnsiString& name) {
  const AnsiString exact = WithSeparator(folder) + name;
  if (FileExists(exact)) return exact;
  const QString wanted = Cp949ToQString(name);
  QStringList entries = QDir(FsPath(folder)).entryList(QDir::Files | QDir::Hidden);
  entries.sort();
  for (const QString& entry : entries) {
    if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
      return WithSeparator(folder) + QStringToCp949(entry);
  }
  return exact;
}

AnsiString WithSeparator(const AnsiString& folder) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder;
  return folder + "/";
}

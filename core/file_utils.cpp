// Name lookup and file utilities of the main window.  None reports a failure: each gives a
// neutral result instead.
#include "core/file_utils.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/form_main.h"
#include "platform/fspath.h"

AnsiString PickLocalAddress(const std::vector<std::vector<AnsiString>>& adapters) {
  AnsiString kept;
  for (const auto& addresses : adapters) {
    bool found = false;
    for (const AnsiString& address : addresses) {
      kept = address;
      if (address != "0.0.0.0") found = true;
    }
    if (found) break;
  }
  return kept;
}

QString FolderWriteProblem(const QString& folder) {
  // Writing a file there needs the folder's write and search rights; a read-only mount
  // refuses the write right to everyone (EROFS).
  if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0) return QString();
  return QString::fromLocal8Bit(std::strerror(errno));
}

int32_t TFormMain::FindNameIndex(const AnsiString& name, uint32_t table) const {
  const QString* entries = nullptr;
  int count = 0;
  switch (table) {
    case 1:
      entries = FileTypeNames.data();
      count = static_cast<int>(FileTypeNames.size());
      break;
    case 2:
      entries = EffectTypeNames.data();
      count = static_cast<int>(EffectTypeNames.size());
      break;
    case 3:
      entries = DirTypeNames.data();
      count = 34;  // the directions that have a name
      break;
    default:
      return -1;
  }
  for (int i = 0; i < count; ++i) {
    if (QStringToCp949(entries[i]) == name) return i;
  }
  return -1;
}

int32_t TFormMain::CountMessageItems(int32_t count, uint8_t kind) const {
  int32_t n = 0;
  if (kind == 50) {
    const int32_t rows = std::min(count - 1, static_cast<int32_t>(kScheduleRows));
    for (int32_t r = 0; r < rows; ++r) {
      if (IsMessagePage(Schedule[r].FileType)) ++n;
    }
  }
  return n % 10;
}

AnsiString TFormMain::LocalIpAddress() const {
  // The loopback interface is no network adapter; an adapter without an IPv4 address lists
  // "0.0.0.0".
  std::vector<std::vector<AnsiString>> adapters;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    if (iface.flags() & QNetworkInterface::IsLoopBack) continue;
    std::vector<AnsiString> addresses;
    for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
      if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
        addresses.push_back(entry.ip().toString().toStdString());
      }
    }
    if (addresses.empty()) addresses.push_back("0.0.0.0");
    adapters.push_back(std::move(addresses));
  }
  return PickLocalAddress(adapters);
}

AnsiString TFormMain::ReadTextFile(const AnsiString& path) const {
  QFile file(FsPath(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) return {};
  const qsizetype end = data.indexOf('\0');
  return AnsiString(data.constData(), static_cast<size_t>(end < 0 ? data.size() : end));
}

namespace {

void MakeWritable(const QString& path) {
  QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
}

// Depth first; failures are ignored and the walk goes on.  A symbolic link is removed as
// itself, so nothing outside the tree is touched.
void DeleteTree(const QString& path) {
  MakeWritable(path);
  const QDir dir(path);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& info : entries) {
    const QString full = dir.filePath(info.fileName());
    if (info.isSymLink()) {
      QFile::remove(full);
    } else if (info.isDir()) {
      DeleteTree(full);
    } else {
      MakeWritable(full);
      QFile::remove(full);
    }
  }
  QDir().rmdir(path);
}

}  // namespace

void TFormMain::DeleteFolderTree(const AnsiString& path) {
  // A trailing separator would make the system resolve a link given as the folder itself,
  // and the walk would then empty the folder it points to.  "/" alone names nothing here.
  AnsiString folder = path;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder == " ") return;
  const QString fsPath = FsPath(folder);
  const QFileInfo top(fsPath);
  if (top.isSymLink()) {
    QFile::remove(fsPath);  // the link, not what it points to
  } else if (top.isDir()) {
    DeleteTree(fsPath);
  }
}

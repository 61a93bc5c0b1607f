#include "platform/fspath.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <vector>

namespace {

// A folder that FolderPathBytes gave in the file system's own bytes.
struct SpelledFolder {
  AnsiString bytes;  // UTF-8, ending with "/"
  QString name;      // the same, as the file system names it
};

// Few entries: one per program folder a process opened (tests open many, each once).  Kept
// longest first, so a folder inside another one is matched as itself.
std::mutex spelledMutex;
std::vector<SpelledFolder> spelledFolders;
// Read before taking the mutex: nearly every process has no such folder, and every path it
// opens passes here.
std::atomic<bool> anySpelled{false};

// The folder of FolderPathBytes that `path` begins with, as the file system names it, and
// the number of bytes of `path` it covers; false when `path` begins with none.  A path that
// is the folder without its closing "/" counts as the folder too.
bool SpelledFolderAt(const AnsiString& path, QString& name, size_t& length) {
  if (!anySpelled.load(std::memory_order_acquire)) return false;
  const std::lock_guard<std::mutex> lock(spelledMutex);
  for (const SpelledFolder& folder : spelledFolders) {
    if (path.compare(0, folder.bytes.size(), folder.bytes) == 0) {
      name = folder.name;
      length = folder.bytes.size();
      return true;
    }
    if (path.size() + 1 == folder.bytes.size() && folder.bytes.compare(0, path.size(), path) == 0) {
      name = folder.name.chopped(1);
      length = path.size();
      return true;
    }
  }
  return false;
}

}  // namespace

AnsiString FolderPathBytes(const QString& folder) {
  QString name = folder;
  if (!name.endsWith(QLatin1Char('/'))) name += QLatin1Char('/');
  AnsiString bytes;
  // A backslash is a separator in the 8-bit paths, but a plain character in a Linux name.
  if (!name.contains(QLatin1Char('\\')) && QStringToCp949Exact(name, bytes)) return bytes;
  bytes = name.toUtf8().toStdString();
  const std::lock_guard<std::mutex> lock(spelledMutex);
  const bool known = std::any_of(spelledFolders.begin(), spelledFolders.end(),
                                 [&](const SpelledFolder& f) { return f.bytes == bytes; });
  if (!known) {
    spelledFolders.push_back({bytes, name});
    std::stable_sort(spelledFolders.begin(), spelledFolders.end(),
                     [](const SpelledFolder& a, const SpelledFolder& b) {
                       return a.bytes.size() > b.bytes.size();
                     });
    anySpelled.store(true, std::memory_order_release);
  }
  return bytes;
}

QString FsPath(const AnsiString& path) {
  QString folder;
  size_t length = 0;
  if (!SpelledFolderAt(path, folder, length)) {
    QString p = Cp949ToQString(path);
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
  }
  QString rest = Cp949ToQString(path.substr(length));
  rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return folder + rest;
}

AnsiString FolderBytesAsCp949(const AnsiString& text) {
  if (!anySpelled.load(std::memory_order_acquire)) return text;
  AnsiString shown = text;
  const std::lock_guard<std::mutex> lock(spelledMutex);
  for (const SpelledFolder& folder : spelledFolders) {
    // Without its closing "/", so the folder named alone is found too.
    const AnsiString bytes = folder.bytes.substr(0, folder.bytes.size() - 1);
    const AnsiString cp949 = QStringToCp949(folder.name.chopped(1));
    for (size_t at = shown.find(bytes); at != AnsiString::npos;
         at = shown.find(bytes, at + cp949.size())) {
      shown.replace(at, bytes.size(), cp949);
    }
  }
  return shown;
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

ProgramFolderName RunningProgramFolder() {
  ProgramFolderName folder;
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) return folder;
  const QByteArray exe(path, static_cast<qsizetype>(length));
  const qsizetype slash = exe.lastIndexOf('/');
  if (slash < 0) return folder;
  folder.bytes = slash == 0 ? QByteArray("/") : exe.left(slash);
  folder.text = QFile::decodeName(folder.bytes);
  folder.spelled = QFile::encodeName(folder.text) == folder.bytes;
  return folder;
}

std::string BytesForALine(const QByteArray& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string line;
  const auto escaped = [&](unsigned char byte) {
    line += "\\x";
    line += kHex[byte >> 4];
    line += kHex[byte & 0x0F];
  };
  for (qsizetype at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F)
        escaped(byte);
      else
        line += static_cast<char>(byte);
      ++at;
      continue;
    }
    // A UTF-8 sequence: its length from the lead byte, then that many continuation bytes;
    // checked by decoding it alone and back (an overlong form or a surrogate comes back as
    // U+FFFD's bytes).
    const qsizetype length = byte >= 0xF0 && byte < 0xF5   ? 4
                             : byte >= 0xE0                ? 3
                             : byte >= 0xC2 && byte < 0xE0 ? 2
                                                           : 0;
    if (length > 0 && at + length <= bytes.size()) {
      const QByteArray sequence = bytes.mid(at, length);
      if (QString::fromUtf8(sequence).toUtf8() == sequence) {
        line += sequence.toStdString();
        at += length;
        continue;
      }
    }
    escaped(byte);
    ++at;
  }
  return line;
}

QString FolderForALine(const QString& folder) {
  return QString::fromStdString(BytesForALine(QFile::encodeName(folder)));
}

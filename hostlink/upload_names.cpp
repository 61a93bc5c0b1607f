/*
 * Derives the side names an upload writes under and moves finished files into place so the new
 * name survives a power cut. TemporaryUploadName and PartialUploadName build names beside the
 * target. SwapInUpload and ReplaceFile rename over the target, and then SyncFolderOf fsyncs the
 * containing folder. IsBareFileName rejects names that could reach outside the folder they are
 * joined to.
 */
#include "hostlink/upload_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/fspath.h"

AnsiString TemporaryUploadName(const AnsiString& path) {
  const size_t nameStart = path.find_last_of("/\\:");
  const size_t dot = path.find_last_of('.');
  // A dot that sits before the last separator belongs to a folder, so "a.b/c" (dot 1, name start
  // 3) becomes "a.b/c~", while "main.pla" (dot 4) becomes "main.~pla".
  if (dot == AnsiString::npos || (nameStart != AnsiString::npos && dot < nameStart)) {
    return path + "~";
  }
  return path.substr(0, dot + 1) + "~" + path.substr(dot + 1);
}

bool SwapInUpload(const AnsiString& path) {
  const AnsiString temporary = TemporaryUploadName(path);
  // With no temporary file there is nothing to swap in, and the target is left untouched.
  if (!FileExists(temporary)) return false;
  ReplaceFile(temporary, path);
  return true;
}

AnsiString PartialUploadName(const AnsiString& path) {
  return path + ".part";
}

bool IsPartialUploadName(const AnsiString& name) {
  constexpr std::string_view kSuffix = ".part";
  // The strict ">" means the bare name ".part" does not count as a partial upload.
  return name.size() > kSuffix.size() && std::string_view(name).ends_with(kSuffix);
}

void RemoveFile(const AnsiString& path) {
  QFile::remove(FsPath(path));
}

bool SyncFile(QFile& file) {
  return file.isOpen() && ::fsync(file.handle()) == 0;
}

bool SyncFolderOf(const AnsiString& path) {
  QString folder = FsPath(path);
  const qsizetype slash = folder.lastIndexOf('/');
  // For example, "x" gives ".", "/x" gives "/", and "/a/b" gives "/a".
  folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : folder.left(slash);
  const int fd = ::open(folder.toUtf8().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  // Closing the folder can overwrite errno, so the fsync error is saved and restored for
  // SystemError.
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

bool ReplaceFile(const AnsiString& from, const AnsiString& to) {
  if (::rename(FsPath(from).toUtf8().constData(), FsPath(to).toUtf8().constData()) != 0) {
    return false;
  }
  // The rename is only an entry of the folder until the folder itself is on disk.
  return SyncFolderOf(to);
}

AnsiString SystemError() {
  return std::strerror(errno);
}

bool IsBareFileName(const AnsiString& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Separators, and the characters a Windows file name may not hold: a host on Windows
  // could never name such a file again.
  constexpr std::string_view kRefused = "/\\:?*<>|\"";
  for (unsigned char c : name) {
    // Control bytes below 0x20 and DEL (0x7F) are refused along with the separator and wildcard
    // characters.
    if (c < 0x20 || c == 0x7F || kRefused.find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

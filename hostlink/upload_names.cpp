#include "hostlink/upload_names.h"

#include <QFile>
#include <cstdio>
#include <string_view>

#include "platform/fspath.h"

AnsiString TemporaryUploadName(const AnsiString& path) {
  const size_t nameStart = path.find_last_of("/\\:");
  const size_t dot = path.find_last_of('.');
  if (dot == AnsiString::npos || (nameStart != AnsiString::npos && dot < nameStart)) {
    return path + "~";
  }
  return path.substr(0, dot + 1) + "~" + path.substr(dot + 1);
}

bool SwapInUpload(const AnsiString& path) {
  const AnsiString temporary = TemporaryUploadName(path);
  if (!FileExists(temporary)) return false;
  ReplaceFile(temporary, path);
  return true;
}

AnsiString PartialUploadName(const AnsiString& path) {
  return path + ".part";
}

bool IsPartialUploadName(const AnsiString& name) {
  constexpr std::string_view kSuffix = ".part";
  return name.size() > kSuffix.size() && std::string_view(name).ends_with(kSuffix);
}

void RemoveFile(const AnsiString& path) {
  QFile::remove(FsPath(path));
}

bool ReplaceFile(const AnsiString& from, const AnsiString& to) {
  return ::rename(FsPath(from).toUtf8().constData(), FsPath(to).toUtf8().constData()) == 0;
}

bool IsBareFileName(const AnsiString& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

AnsiString PrintableName(const AnsiString& name) {
  AnsiString shown = name;
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return shown;
}

#pragma once
// Content files of the data folders (pictures, page files, animations, videos) as a loader
// finds and reads them.  Names come from the host, so only bare file names are looked up.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/cp949.h"

// The file of `name` in `folder` (a full path, code page 949): the name as written, else the
// only spelling of it in another letter case inside the same folder, as a Windows host
// expects.  Empty when there is none, or when `name` is not a bare file name (a separator, a
// drive colon, "." or "..") and so can name no uploaded file.
QString FindContentFile(const AnsiString& folder, const AnsiString& name);

// The whole file, or nothing when it cannot be opened or read or holds more than `maxBytes`
// (a content file that large is not one the board can show).
std::optional<QByteArray> ReadContentFile(const QString& path, int64_t maxBytes);

// The extension of `name` lower-cased, dot included ("" when there is none).
AnsiString LowerExtension(const AnsiString& name);

// Little-endian fields of file headers.
inline uint16_t ReadU16(const QByteArray& bytes, int offset) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + offset;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ReadU32(const QByteArray& bytes, int offset) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData()) + offset;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

/*
 * Builds the data fields the host sends for block uploads, file reads and file deletes, and parses
 * the display's file-list reply. Numbers go little-endian through PutLe, and names go as fixed
 * 70-byte UTF-16LE fields. UploadCommand picks the command byte and UploadBlockData builds each
 * block; the payload may first be wrapped by CompressedPayload.
 */
#include "file_commands.h"

#include <QStringList>

#include "rle_encode.h"

namespace hostsim {

namespace {

// Low byte first, `size` bytes, higher bytes dropped: 0x1234 with size 2 gives 34 12.
void PutLe(QByteArray& out, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.append(static_cast<char>(value >> (8 * i)));
}

}  // namespace

uint8_t UploadCommand(UploadKind kind, bool windowed) {
  switch (kind) {
    case UploadKind::Playlist:
      return 0x51;
    case UploadKind::BgPlaylist:
      return 0x99;
    case UploadKind::Image:
      // `windowed` changes the code only for images, videos and glyph files.
      return windowed ? 0x92 : 0x52;
    case UploadKind::Video:
      return windowed ? 0x93 : 0x57;
    case UploadKind::Glyph:
      return windowed ? 0x98 : 0x86;
    case UploadKind::Firmware:
      return 0x9F;
  }
  return 0x52;
}

QByteArray WideNameField(const QString& name) {
  QByteArray field(70, '\0');
  // Names longer than 35 UTF-16 units are cut, and each unit goes low byte first.
  for (int i = 0; i < name.size() && i < 35; ++i) {
    field[2 * i] = static_cast<char>(name[i].unicode() & 0xFF);
    field[2 * i + 1] = static_cast<char>(name[i].unicode() >> 8);
  }
  return field;
}

QByteArray CompressedPayload(const QByteArray& plain) {
  QByteArray coded = RleEncode(plain);
  // The RLE form is kept only when it comes to under 900 bytes; the length prefix gives the size
  // of whichever form is sent.
  if (coded.size() >= 900) coded = plain;
  QByteArray out;
  PutLe(out, static_cast<uint32_t>(coded.size()), 2);
  return out + coded;
}

QByteArray UploadBlockData(UploadKind kind, uint32_t total, uint32_t index, const QString& name,
                           const QByteArray& head, const QByteArray& payload) {
  QByteArray d;
  switch (kind) {
    case UploadKind::Playlist:
    case UploadKind::BgPlaylist:
      PutLe(d, total, 1);
      PutLe(d, index, 1);
      break;
    case UploadKind::Image:
    case UploadKind::Glyph:
      // Four zero bytes, a 16-bit total, a 16-bit index and a zero byte (9 bytes); block 0 adds
      // the name field, or the glyph head cut or zero-padded to 16 bytes.
      d = QByteArray(4, '\0');
      PutLe(d, total, 2);
      PutLe(d, index, 2);
      d.append('\0');
      if (index == 0) {
        d +=
            kind == UploadKind::Image ? WideNameField(name) : head.left(16).leftJustified(16, '\0');
      }
      break;
    case UploadKind::Video:
      // The same shape with 32-bit counters (13 bytes).
      d = QByteArray(4, '\0');
      PutLe(d, total, 4);
      PutLe(d, index, 4);
      d.append('\0');
      if (index == 0) d += WideNameField(name);
      break;
    case UploadKind::Firmware:
      PutLe(d, total, 2);
      PutLe(d, index, 2);
      break;
  }
  return d + payload;
}

bool ParseFileList(const QByteArray& data, int& count, std::vector<StoredFile>& entries) {
  if (data.size() < 5) return false;
  // Bytes 0 and 1 hold the 16-bit list count and byte 2 this page's entry count; entries start at
  // byte 5, 76 bytes each: a 32-bit size, then up to 35 name units ending at the first zero unit.
  count = static_cast<uint8_t>(data[0]) | static_cast<uint8_t>(data[1]) << 8;
  const int n = static_cast<uint8_t>(data[2]);
  if (data.size() < 5 + 76 * n) return false;
  for (int k = 0; k < n; ++k) {
    const QByteArray e = data.mid(5 + 76 * k, 76);
    StoredFile file;
    for (int i = 0; i < 4; ++i) file.size |= uint32_t{static_cast<uint8_t>(e[i])} << (8 * i);
    for (int i = 0; i < 35; ++i) {
      const char16_t unit = static_cast<uint8_t>(e[4 + 2 * i]) | static_cast<uint8_t>(e[5 + 2 * i])
                                                                     << 8;
      if (unit == 0) break;
      file.name += QChar(unit);
    }
    // Entries are appended to what `entries` already holds.
    entries.push_back(file);
  }
  return true;
}

QByteArray FileReadData(uint32_t total, uint32_t index, const QString& name) {
  QByteArray d;
  PutLe(d, total, 4);
  PutLe(d, index, 4);
  if (index == 0) d += WideNameField(name);
  return d;
}

QByteArray FileDeleteData(const QStringList& names) {
  QByteArray d(1, static_cast<char>(names.size()));
  // A count byte, then 72 bytes per name: the name field and two zero bytes.
  for (const QString& name : names) d += WideNameField(name) + QByteArray(2, '\0');
  return d;
}

}  // namespace hostsim

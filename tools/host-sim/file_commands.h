#pragma once
// The host's side of block uploads and of the stored-file commands.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace hostsim {

enum class UploadKind { Playlist, BgPlaylist, Image, Video, Glyph, Firmware };

// The command that carries blocks of `kind`; `windowed` picks the code whose generic replies
// give way to window tokens.
uint8_t UploadCommand(UploadKind kind, bool windowed);

// A name field: 35 UTF-16LE units, zero-padded to 70 bytes.
QByteArray WideNameField(const QString& name);

// The payload as sent while the display's ImageComp is 1: a 16-bit length and the RLE form
// (escape 0xB4) when that is below 900 bytes, else the plain bytes.
QByteArray CompressedPayload(const QByteArray& plain);

// The data of block `index` of `total`: the family's header, the name field (pictures and
// videos) or the 16-byte head (glyph file) with block 0, then the payload.
QByteArray UploadBlockData(UploadKind kind, uint32_t total, uint32_t index, const QString& name,
                           const QByteArray& head, const QByteArray& payload);

struct StoredFile {
  QString name;
  uint32_t size = 0;
};
// A file-list reply: the count of the whole list and this page's entries.
bool ParseFileList(const QByteArray& data, int& count, std::vector<StoredFile>& entries);

QByteArray FileReadData(uint32_t total, uint32_t index, const QString& name);
QByteArray FileDeleteData(const QStringList& names);

}  // namespace hostsim

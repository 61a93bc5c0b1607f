#pragma once
// The host's side of uploads and stored-file requests, for tests and benchmarks: the data
// of each request frame, and the parsing of the display's replies.
#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "tools/host-sim/rle_encode.h"

namespace host {

inline void PutLe(QByteArray& out, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.append(static_cast<char>(value >> (8 * i)));
}

// A name field: 35 UTF-16LE units, zero-padded.
inline QByteArray WideName(const QString& name) {
  QByteArray field(70, '\0');
  for (int i = 0; i < name.size() && i < 35; ++i) {
    field[2 * i] = static_cast<char>(name[i].unicode() & 0xFF);
    field[2 * i + 1] = static_cast<char>(name[i].unicode() >> 8);
  }
  return field;
}

using hostsim::RleEncode;

// `size` bytes of file content that compress to nothing, the same for the same seed.
inline QByteArray RandomBytes(int size, uint32_t seed) {
  QRandomGenerator gen(seed);
  QByteArray out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen.bounded(256));
  return out;
}

// The payload as sent with ImageComp = 1: a 16-bit length, then the RLE form when it is
// below 900 bytes, else the plain bytes.
inline QByteArray CompressedPayload(const QByteArray& plain) {
  QByteArray coded = RleEncode(plain);
  if (coded.size() >= 900) coded = plain;
  QByteArray out;
  PutLe(out, static_cast<uint32_t>(coded.size()), 2);
  return out + coded;
}

inline QByteArray PlaylistBlock(int total, int index, const QByteArray& payload) {
  QByteArray d;
  PutLe(d, total, 1);
  PutLe(d, index, 1);
  return d + payload;
}

// Pictures (16-bit fields) and videos (32-bit fields); the name goes with block 0 only.
inline QByteArray ImageBlock(int total, int index, const QString& name, const QByteArray& payload) {
  QByteArray d(4, '\0');
  PutLe(d, total, 2);
  PutLe(d, index, 2);
  d.append('\0');
  if (index == 0) d += WideName(name);
  return d + payload;
}
inline QByteArray VideoBlock(uint32_t total, uint32_t index, const QString& name,
                             const QByteArray& payload) {
  QByteArray d(4, '\0');
  PutLe(d, total, 4);
  PutLe(d, index, 4);
  d.append('\0');
  if (index == 0) d += WideName(name);
  return d + payload;
}
inline QByteArray GlyphBlock(int total, int index, const QByteArray& head16,
                             const QByteArray& payload) {
  QByteArray d(4, '\0');
  PutLe(d, total, 2);
  PutLe(d, index, 2);
  d.append('\0');
  if (index == 0) d += head16.left(16).leftJustified(16, '\0');
  return d + payload;
}
inline QByteArray FirmwareBlock(int total, int index, const QByteArray& payload) {
  QByteArray d;
  PutLe(d, total, 2);
  PutLe(d, index, 2);
  return d + payload;
}
inline QByteArray FileRead(uint32_t total, uint32_t index, const QString& name) {
  QByteArray d;
  PutLe(d, total, 4);
  PutLe(d, index, 4);
  if (index == 0) d += WideName(name);
  return d;
}
inline QByteArray FileDelete(const QStringList& names) {
  QByteArray d(1, static_cast<char>(names.size()));
  for (const QString& name : names) d += WideName(name) + QByteArray(2, '\0');
  return d;
}

// One plain frame of the display: command and data (CRC, when flagged, left out).
struct Reply {
  bool valid = false;
  uint8_t address = 0;
  uint8_t command = 0;
  bool hasCrc = false;
  QByteArray data;
};
inline Reply ParseReply(const QByteArray& frame) {
  Reply r;
  if (frame.size() < 8 || frame[0] != '\x10' || frame[1] != '\x02') return r;
  const auto flags = static_cast<uint8_t>(frame[3]);
  const int length = ((flags & 0x1F) << 8) | static_cast<uint8_t>(frame[4]);
  r.hasCrc = (flags & 0x40) != 0;
  const int dataCount = length - 1 - (r.hasCrc ? 2 : 0);
  if (dataCount < 0 || 6 + dataCount > frame.size()) return r;
  r.address = static_cast<uint8_t>(frame[2]);
  r.command = static_cast<uint8_t>(frame[5]);
  r.data = frame.mid(6, dataCount);
  r.valid = true;
  return r;
}

}  // namespace host

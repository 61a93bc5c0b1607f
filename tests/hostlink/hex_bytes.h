#pragma once
// Byte strings written as hexadecimal text ("10 02 01") for frame tests.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>

inline QByteArray Hex(const char* text) {
  return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

inline std::string ToHex(const QByteArray& bytes) {
  return bytes.toHex(' ').toUpper().toStdString();
}

inline const uint8_t* U8(const QByteArray& bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.constData());
}

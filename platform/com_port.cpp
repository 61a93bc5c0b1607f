#include "platform/com_port.h"

TComPort::TComPort(QObject* parent) : QObject(parent) {}

bool TComPort::Open() {
  if (port_.isOpen()) return true;
  port_.setPortName(Port);
  return port_.open(QIODevice::ReadWrite);
}

void TComPort::Close() {
  if (port_.isOpen()) port_.close();
}

int TComPort::Write(const uint8_t* bytes, int count) {
  if (!port_.isOpen() || count < 0) return -1;
  const qint64 written = port_.write(reinterpret_cast<const char*>(bytes), count);
  port_.flush();
  return static_cast<int>(written);
}

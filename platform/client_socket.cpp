#include "platform/client_socket.h"

TClientSocket::TClientSocket(QObject* parent) : QObject(parent) {}

void TClientSocket::Open() {
  if (socket_.state() != QAbstractSocket::UnconnectedState) return;
  socket_.connectToHost(Address, Port);
}

void TClientSocket::Close() {
  socket_.abort();
}

int TClientSocket::SendBuf(const uint8_t* bytes, int count) {
  if (!Connected() || count < 0) return -1;
  const qint64 written = socket_.write(reinterpret_cast<const char*>(bytes), count);
  socket_.flush();
  return static_cast<int>(written);
}

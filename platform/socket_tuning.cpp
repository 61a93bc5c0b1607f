#include "platform/socket_tuning.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QAbstractSocket>
#include <QVariant>

void TuneForFrames(QAbstractSocket& socket) {
  socket.setSocketOption(QAbstractSocket::LowDelayOption, QVariant(1));
  AcknowledgeAtOnce(socket);
}

void AcknowledgeAtOnce(QAbstractSocket& socket) {
  const qintptr fd = socket.socketDescriptor();
  if (fd < 0) return;
  const int on = 1;
  setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

#include "platform/socket_tuning.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <QAbstractSocket>
#include <QVariant>
#include <cerrno>

namespace {

// The writes of WriteFrames so far and the socket of the last one.  Only ever compared with a
// mark taken on the same thread just before, so a socket address reused later does no harm.
uint64_t writes = 0;
const QAbstractSocket* lastWritten = nullptr;

}  // namespace

void TuneForFrames(QAbstractSocket& socket) {
  socket.setSocketOption(QAbstractSocket::LowDelayOption, QVariant(1));
  socket.setReadBufferSize(kFrameLinkReadBuffer);
  AcknowledgeAtOnce(socket);
}

void AcknowledgeAtOnce(QAbstractSocket& socket) {
  const qintptr fd = socket.socketDescriptor();
  if (fd < 0) return;
  const int on = 1;
  setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void KeepAliveForVanishingPeers(QAbstractSocket& socket) {
  const qintptr descriptor = socket.socketDescriptor();
  if (descriptor < 0) return;
  const int fd = static_cast<int>(descriptor);
  const auto set = [fd](int level, int option, int value) {
    return setsockopt(fd, level, option, &value, sizeof value) == 0;
  };
  // The times first: keep-alive is switched on only with them in place, never with the
  // system's default idle time of two hours.
  if (set(IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleS) &&
      set(IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalS) &&
      set(IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes))
    set(SOL_SOCKET, SO_KEEPALIVE, 1);
  // Whether or not keep-alive could be switched on: a peer that vanishes while replies to it
  // are in flight is dropped either way.
  set(IPPROTO_TCP, TCP_USER_TIMEOUT, kUserTimeoutMs);
}

qint64 WriteFrames(QAbstractSocket& socket, const char* data, qint64 count) {
  if (count <= 0) return count == 0 ? 0 : -1;
  qint64 sent = 0;
  const qintptr fd = socket.socketDescriptor();
  if (fd >= 0 && socket.socketType() == QAbstractSocket::TcpSocket &&
      socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() == 0) {
    const ssize_t n =
        ::send(static_cast<int>(fd), data, static_cast<size_t>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent = n;
    // The peer reset the connection: nothing can reach it any more.  Handed to the socket, the
    // bytes would fail again in its own write, which aborts it and throws away what the peer
    // sent before the reset, still unread; the socket's reads reach the reset and report the end.
    if (n < 0 && (errno == ECONNRESET || errno == EPIPE)) return -1;
  }
  if (sent > 0) {
    ++writes;
    lastWritten = &socket;
  }
  if (sent == count) return count;
  const qint64 queued = socket.write(data + sent, count - sent);
  if (queued < 0) return sent > 0 ? sent : -1;
  socket.flush();
  return sent + queued;
}

qint64 ReadArrived(QAbstractSocket& socket, char* buffer, qint64 size) {
  if (size <= 0 || socket.bytesAvailable() > 0 ||
      socket.socketType() != QAbstractSocket::TcpSocket ||
      socket.state() != QAbstractSocket::ConnectedState)
    return 0;
  const qintptr fd = socket.socketDescriptor();
  if (fd < 0) return 0;
  const ssize_t n = ::recv(static_cast<int>(fd), buffer, static_cast<size_t>(size), MSG_DONTWAIT);
  return n > 0 ? n : 0;
}

qint64 BytesWaiting(const QAbstractSocket& socket) {
  if (socket.state() != QAbstractSocket::ConnectedState) return 0;
  qint64 waiting = socket.bytesAvailable();
  const qintptr fd = socket.socketDescriptor();
  int queued = 0;
  if (fd >= 0 && ::ioctl(static_cast<int>(fd), FIONREAD, &queued) == 0 && queued > 0)
    waiting += queued;
  return waiting;
}

uint64_t WriteMark() {
  return writes;
}

bool WroteSince(const QAbstractSocket& socket, uint64_t mark) {
  return writes != mark && lastWritten == &socket;
}

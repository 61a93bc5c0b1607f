#include "platform/connection_end.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>
#include <cerrno>
#include <utility>

ConnectionEndWatch::ConnectionEndWatch(QAbstractSocket& socket) : QObject(&socket) {
  setObjectName(QStringLiteral("ConnectionEndWatch"));
  const QHostAddress address = socket.peerAddress();
  // An IPv4 host on a dual-stack server reads as ::ffff:a.b.c.d.
  bool v4 = false;
  const quint32 ipv4 = address.toIPv4Address(&v4);
  peer_ = (v4 ? QHostAddress(ipv4).toString() : address.toString()) + ':' +
          QString::number(socket.peerPort());
  if (socket.socketDescriptor() >= 0)
    descriptor_ = ::fcntl(static_cast<int>(socket.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
}

ConnectionEndWatch::~ConnectionEndWatch() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

ConnectionEndWatch* ConnectionEndWatch::Of(const QAbstractSocket* socket) {
  return socket ? socket->findChild<ConnectionEndWatch*>(QStringLiteral("ConnectionEndWatch"),
                                                         Qt::FindDirectChildrenOnly)
                : nullptr;
}

QString ConnectionEndWatch::EndReason(const QAbstractSocket& socket) {
  // The socket's last error: one the system named ("Connection timed out") comes before the
  // end; a reset comes as an orderly close.  An error left from earlier in the connection
  // (a wait that timed out) does not make an end that this side chose an error.
  const QAbstractSocket::SocketError error = socket.error();
  const bool named = error != QAbstractSocket::UnknownSocketError &&
                     error != QAbstractSocket::RemoteHostClosedError;
  const auto namedReason = [&] {
    const QString text = socket.errorString();
    return text.isEmpty() ? QStringLiteral("socket error %1").arg(int(error)) : text.toLower();
  };
  QString reason;
  if (descriptor_ < 0) {
    if (named) reason = namedReason();
    return reason;
  }
  tcp_info info{};
  socklen_t size = sizeof info;
  // CLOSE: a reset, or the kernel gave the peer up.  CLOSE_WAIT: the peer's FIN came and this
  // side had not closed (an orderly close).  ESTABLISHED and the rest: this side ended it.
  if (::getsockopt(descriptor_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
      info.tcpi_state == TCP_CLOSE) {
    int pending = 0;
    socklen_t pendingSize = sizeof pending;
    ::getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &pending, &pendingSize);
    if (named)
      reason = namedReason();
    else if (pending == ETIMEDOUT)
      reason = QStringLiteral("connection timed out");
    else
      reason = QStringLiteral("connection reset by the peer");
  }
  ::close(descriptor_);
  descriptor_ = -1;
  return reason;
}

bool PeerHasEnded(const QAbstractSocket& socket) {
  if (socket.socketType() != QAbstractSocket::TcpSocket ||
      socket.state() != QAbstractSocket::ConnectedState || socket.socketDescriptor() < 0)
    return false;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(static_cast<int>(socket.socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info,
                   &size) != 0)
    return false;
  // This side never half-closes a connection it still reads, so any state past ESTABLISHED
  // is the peer's doing: CLOSE_WAIT after its FIN, CLOSE after a reset or a timeout.
  return info.tcpi_state != TCP_ESTABLISHED;
}

UnreadEndWatch::UnreadEndWatch(QObject* parent,
                               std::function<std::vector<QPointer<QAbstractSocket>>()> sockets,
                               std::function<bool(const QAbstractSocket&)> readLater)
    : QObject(parent),
      timer_(new QTimer(this)),
      sockets_(std::move(sockets)),
      readLater_(std::move(readLater)) {
  timer_->setInterval(kUnreadEndCheckMs);
  connect(timer_, &QTimer::timeout, this, &UnreadEndWatch::Check);
}

void UnreadEndWatch::Arm() {
  if (!timer_->isActive()) timer_->start();
}

void UnreadEndWatch::Check() {
  bool unread = false;
  std::vector<QPointer<QAbstractSocket>> ended;
  for (const QPointer<QAbstractSocket>& socket : sockets_()) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState ||
        socket->bytesAvailable() <= 0)
      continue;
    // Bytes the owner comes back for are read up to the end, which the socket then reports.
    if (PeerHasEnded(*socket) && !(readLater_ && readLater_(*socket)))
      ended.push_back(socket);
    else
      unread = true;
  }
  if (!unread) timer_->stop();
  // Each abort reports a departure, whose handlers may end other connections (or this watch's
  // owner): the list holds only guarded pointers, and the watch is not used after them.
  for (const QPointer<QAbstractSocket>& socket : ended) {
    if (socket) socket->abort();
  }
}

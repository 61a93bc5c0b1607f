/*
 * Owns at most one UDP socket, bound on every IPv4 address, and reports each received datagram
 * through OnUDPRead. Bind replaces any earlier socket, Close lets it go, and HandleReadyRead
 * drains pending datagrams while MayRead allows. A callback may close the socket mid-read, so
 * reading_ and closed_ record the sockets under a running handler. Their deletion then waits until
 * the last such handler returns.
 */
#include "platform/udp_server.h"

#include <sys/socket.h>

#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>
#include <QVariant>
#include <algorithm>
#include <cstdint>

#include "platform/arrival_time.h"

TIdUDPServer::TIdUDPServer(QObject* parent) : QObject(parent) {}

TIdUDPServer::~TIdUDPServer() {
  Close();
}

bool TIdUDPServer::Bind(int32_t port) {
  Close();
  // Checked after Close, so an out-of-range port still leaves the server inactive.
  if (port < 0 || port > 65535) return false;
  auto* socket = new QUdpSocket(this);
  if (!socket->bind(QHostAddress::AnyIPv4, static_cast<quint16>(port))) {
    delete socket;
    return false;
  }
  binding_ = socket;
  // Each datagram carries the kernel's receive time (WaitingDatagrams).
  StampArrivals(static_cast<int>(socket->socketDescriptor()));
  connect(binding_, &QUdpSocket::readyRead, this, &TIdUDPServer::HandleReadyRead);
  return true;
}

void TIdUDPServer::Close() {
  if (!binding_) return;
  QUdpSocket* socket = binding_;
  binding_ = nullptr;
  socket->disconnect(this);
  socket->close();
  if (std::find(reading_.begin(), reading_.end(), socket) != reading_.end()) {
    closed_.push_back(socket);  // HandleReadyRead frees it when it returns
    return;
  }
  socket->deleteLater();
}

int64_t TIdUDPServer::SetReceiveBuffer(int64_t bytes) {
  if (!binding_) return 0;
  // Capped at half of INT32_MAX because getsockopt reports double the grant, so the doubled size
  // and the 2 * asked test below stay within int.
  const int asked = static_cast<int>(std::clamp<int64_t>(bytes, 0, INT32_MAX / 2));
  binding_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, asked);
  int64_t got = binding_->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toLongLong();
  // Past net.core.rmem_max only with CAP_NET_ADMIN (a display run as root); else it fails and
  // the capped size stays.
  if (got < 2 * static_cast<int64_t>(asked) && binding_->socketDescriptor() >= 0 &&
      ::setsockopt(static_cast<int>(binding_->socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE,
                   &asked, sizeof asked) == 0) {
    // Re-read only when SO_RCVBUFFORCE succeeded. Asking 1000000 under a cap of 212992 first reads
    // 425984, which is below 2000000, so the force is tried.
    got = binding_->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toLongLong();
  }
  return got;
}

int TIdUDPServer::Descriptor() const {
  return binding_ ? static_cast<int>(binding_->socketDescriptor()) : -1;
}

int32_t TIdUDPServer::BoundPort() const {
  return binding_ ? binding_->localPort() : 0;
}

int TIdUDPServer::SendBuffer(const AnsiString& host, int32_t port, const uint8_t* data, int count) {
  if (!binding_ || count < 0 || port < 0 || port > 65535) return -1;
  const QHostAddress address(Cp949ToQString(host));
  if (address.isNull()) return -1;
  const qint64 sent = binding_->writeDatagram(reinterpret_cast<const char*>(data), count, address,
                                              static_cast<quint16>(port));
  return sent < 0 ? -1 : static_cast<int>(sent);
}

void TIdUDPServer::HandleReadyRead() {
  QUdpSocket* const reading = binding_;
  // The QPointer goes null if a callback destroys the socket, ending the loop without touching
  // freed memory.
  QPointer<QUdpSocket> socket(binding_);
  reading_.push_back(reading);
  // Also stops once a callback has rebound or closed the server, because binding_ then no longer
  // equals this socket.
  while (socket && socket == binding_ && socket->hasPendingDatagrams() && (!MayRead || MayRead())) {
    const QNetworkDatagram datagram = socket->receiveDatagram();
    QHostAddress sender = datagram.senderAddress();
    bool ok = false;
    const quint32 v4 = sender.toIPv4Address(&ok);
    // An IPv4-mapped IPv6 sender is rewritten as plain IPv4, so the peer text is dotted.
    if (ok) sender = QHostAddress(v4);
    if (OnUDPRead) OnUDPRead(datagram.data(), QStringToCp949(sender.toString()));
  }
  // Erases a single entry, since each nested ReadWaiting call pushed its own.
  reading_.erase(std::find(reading_.begin(), reading_.end(), reading));
  // Closed while it was read: the deferred delete runs after the socket's own read
  // notification, still on the stack, has returned.
  const auto closed = std::find(closed_.begin(), closed_.end(), reading);
  if (closed != closed_.end() &&
      std::find(reading_.begin(), reading_.end(), reading) == reading_.end()) {
    closed_.erase(closed);
    if (socket) socket->deleteLater();
  }
}

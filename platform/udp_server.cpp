#include "platform/udp_server.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>

TIdUDPServer::TIdUDPServer(QObject* parent) : QObject(parent) {}

TIdUDPServer::~TIdUDPServer() {
  Close();
}

bool TIdUDPServer::Bind(int32_t port) {
  Close();
  if (port < 0 || port > 65535) return false;
  auto* socket = new QUdpSocket(this);
  if (!socket->bind(QHostAddress::AnyIPv4, static_cast<quint16>(port))) {
    delete socket;
    return false;
  }
  binding_ = socket;
  connect(binding_, &QUdpSocket::readyRead, this, &TIdUDPServer::HandleReadyRead);
  return true;
}

void TIdUDPServer::Close() {
  if (!binding_) return;
  QUdpSocket* socket = binding_;
  binding_ = nullptr;
  socket->disconnect(this);
  socket->close();
  socket->deleteLater();  // a read handler further up the stack may still hold it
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
  QPointer<QUdpSocket> socket(binding_);
  while (socket && socket == binding_ && socket->hasPendingDatagrams() && (!MayRead || MayRead())) {
    const QNetworkDatagram datagram = socket->receiveDatagram();
    QHostAddress sender = datagram.senderAddress();
    bool ok = false;
    const quint32 v4 = sender.toIPv4Address(&ok);
    if (ok) sender = QHostAddress(v4);
    if (OnUDPRead) OnUDPRead(datagram.data(), QStringToCp949(sender.toString()));
  }
}

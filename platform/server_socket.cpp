#include "platform/server_socket.h"

#include <malloc.h>

#include <QTcpServer>
#include <algorithm>

#include "platform/socket_tuning.h"

TServerSocket::TServerSocket(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
  connect(server_, &QTcpServer::newConnection, this, &TServerSocket::HandleNewConnection);
}

TServerSocket::~TServerSocket() {
  for (auto& client : clients_) {
    if (client) client->disconnect(this);
  }
}

bool TServerSocket::Open() {
  if (server_->isListening()) return true;
  if (Port < 0 || Port > 65535) return false;
  return server_->listen(QHostAddress::Any, static_cast<quint16>(Port));
}

bool TServerSocket::Close() {
  server_->close();
  const auto clients = clients_;
  for (const auto& client : clients) {
    if (client) client->abort();  // reports the departure through disconnected
  }
  return !server_->isListening();
}

bool TServerSocket::Active() const {
  return server_->isListening();
}

int TServerSocket::ActiveConnections() const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const auto& c) {
    return c && c->state() == QAbstractSocket::ConnectedState;
  }));
}

void TServerSocket::HandleNewConnection() {
  while (QTcpSocket* client = server_->nextPendingConnection()) {
    client->setParent(this);
    TuneForFrames(*client);
    KeepAliveForVanishingPeers(*client);
    clients_.emplace_back(client);
    connect(client, &QTcpSocket::readyRead, this, [this, client] { HandleClientRead(client); });
    connect(client, &QTcpSocket::disconnected, this, [this, client] { HandleClientGone(client); });
    connect(client, &QTcpSocket::errorOccurred, this, [this, client] {
      if (client->error() == QAbstractSocket::RemoteHostClosedError) return;
      int code = static_cast<int>(client->error()) + 1;
      if (OnClientError) OnClientError(client, code);
    });
    if (OnClientConnect) OnClientConnect(client);
  }
}

void TServerSocket::HandleClientRead(QTcpSocket* client) {
  // One read handler per client at a time: bytes that arrive while it waits are reported
  // after it returns.
  if (std::find(reading_.begin(), reading_.end(), client) != reading_.end()) return;
  reading_.push_back(client);
  QPointer<QTcpSocket> guard(client);
  auto left = [this, client] {
    return std::find(gone_.begin(), gone_.end(), client) != gone_.end();
  };
  // The bytes of a client that left during a handler are not read: nobody is there to answer.
  while (guard && !left() && guard->bytesAvailable() > 0 && OnClientRead) {
    const int64_t readBefore = readTotal_;
    const uint64_t writeMark = WriteMark();
    OnClientRead(guard);
    // Bytes no reply answered are acknowledged at once; a reply carried the acknowledgement.
    if (guard && !WroteSince(*guard, writeMark)) AcknowledgeAtOnce(*guard);
    if (readTotal_ == readBefore) break;  // the handler took nothing: do not spin
  }
  reading_.erase(std::find(reading_.begin(), reading_.end(), client));
  // A client that left while its handler waited is freed now: the deferred delete runs once
  // the socket's own read notification, still on the stack, has returned.
  if (auto it = std::find(gone_.begin(), gone_.end(), client); it != gone_.end()) {
    gone_.erase(it);
    if (guard) Free(guard);
  }
}

void TServerSocket::ReadWaiting() {
  const auto clients = clients_;
  for (const auto& client : clients) {
    if (client && client->bytesAvailable() > 0) HandleClientRead(client);
  }
}

void TServerSocket::HandleClientGone(QTcpSocket* client) {
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it == clients_.end()) return;
  clients_.erase(it);
  if (OnClientDisconnect) OnClientDisconnect(client);
  client->disconnect(this);
  // Its read handler may be waiting further up the stack, and a deferred delete would run
  // inside that wait: then it is freed when the handler returns.
  if (std::find(reading_.begin(), reading_.end(), client) != reading_.end()) {
    gone_.push_back(client);
    return;
  }
  Free(client);
}

void TServerSocket::Free(QTcpSocket* client) {
  // A client that took no replies leaves its unsent output behind in freed heap; hand the
  // free pages back once the socket is gone, so memory does not stay at its peak.
  connect(client, &QObject::destroyed, [] { malloc_trim(0); });
  client->deleteLater();
}

int TServerSocket::ReceiveBuf(QTcpSocket* client, uint8_t* data, int count) {
  if (!client || count <= 0) return 0;
  const qint64 got = client->read(reinterpret_cast<char*>(data), count);
  if (got <= 0) return 0;
  readTotal_ += got;
  return static_cast<int>(got);
}

int TServerSocket::ReceiveArrived(QTcpSocket* client, uint8_t* data, int count) {
  if (!client || count <= 0) return 0;
  const qint64 got = ReadArrived(*client, reinterpret_cast<char*>(data), count);
  readTotal_ += got;
  return static_cast<int>(got);
}

int TServerSocket::SendBuf(QTcpSocket* client, const uint8_t* data, int count) {
  if (!client || client->state() != QAbstractSocket::ConnectedState || count < 0) return -1;
  const qint64 queued = WriteFrames(*client, reinterpret_cast<const char*>(data), count);
  return queued < 0 ? -1 : static_cast<int>(queued);
}

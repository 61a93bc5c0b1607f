#include "platform/client_socket.h"

#include <QTcpSocket>

#include "platform/connection_end.h"
#include "platform/socket_tuning.h"

TClientSocket::TClientSocket(QObject* parent)
    : QObject(parent),
      socket_(new QTcpSocket(this)),
      unreadEnd_(new UnreadEndWatch(
          this,
          [this] {
            return std::vector<QPointer<QAbstractSocket>>{QPointer<QAbstractSocket>(socket_)};
          },
          [this](const QAbstractSocket&) { return ReadsPutOff && ReadsPutOff(); })) {
  connect(socket_, &QTcpSocket::connected, this, [this] {
    TuneForFrames(*socket_);
    KeepAliveForVanishingPeers(*socket_);
    delete ConnectionEndWatch::Of(socket_);  // the last connection's, should it be left
    new ConnectionEndWatch(*socket_);
    if (OnConnect) OnConnect();
  });
  connect(socket_, &QTcpSocket::readyRead, this, &TClientSocket::HandleReadyRead);
  connect(socket_, &QTcpSocket::disconnected, this, &TClientSocket::HandleDisconnected);
  connect(socket_, &QTcpSocket::errorOccurred, this, &TClientSocket::HandleError);
}

TClientSocket::~TClientSocket() {
  // No events into an owner that is being destroyed.
  socket_->disconnect(this);
}

void TClientSocket::Open() {
  if (socket_->state() != QAbstractSocket::UnconnectedState) {
    active_ = false;
    socket_->abort();
  }
  delete ConnectionEndWatch::Of(socket_);  // closes the dropped connection's second descriptor
  active_ = true;
  socket_->connectToHost(Address, static_cast<quint16>(Port));
}

void TClientSocket::Close() {
  const bool wasActive = active_;
  active_ = false;
  socket_->abort();
  ReportEnd();
  if (wasActive && OnDisconnect) OnDisconnect();
}

void TClientSocket::ReportEnd() {
  // Only a connection that was made has a watch: a refused attempt is no host dropped.
  ConnectionEndWatch* watch = ConnectionEndWatch::Of(socket_);
  if (!watch) return;
  const QString reason = watch->EndReason(*socket_);
  const QString peer = watch->Peer();
  delete watch;
  if (!reason.isEmpty() && OnFailed) OnFailed(peer, reason);
}

bool TClientSocket::Connected() const {
  return socket_->state() == QAbstractSocket::ConnectedState;
}

int TClientSocket::SendBuf(const uint8_t* data, int count) {
  if (!Connected() || count < 0) return -1;
  const qint64 queued = WriteFrames(*socket_, reinterpret_cast<const char*>(data), count);
  return queued < 0 ? -1 : static_cast<int>(queued);
}

int TClientSocket::ReceiveLength() const {
  return static_cast<int>(socket_->bytesAvailable());
}

int TClientSocket::ReceiveBuf(uint8_t* data, int count) {
  if (count <= 0) return 0;
  const qint64 got = socket_->read(reinterpret_cast<char*>(data), count);
  if (got <= 0) return 0;
  readTotal_ += got;
  return static_cast<int>(got);
}

int TClientSocket::ReceiveArrived(uint8_t* data, int count) {
  if (count <= 0) return 0;
  const qint64 got = ReadArrived(*socket_, reinterpret_cast<char*>(data), count);
  readTotal_ += got;
  return static_cast<int>(got);
}

void TClientSocket::HandleReadyRead() {
  // Bytes that arrive while a read handler waits are reported after it returns.
  if (inRead_) return;
  inRead_ = true;
  while (ReceiveLength() > 0 && OnRead) {
    const int64_t readBefore = readTotal_;
    const uint64_t writeMark = WriteMark();
    OnRead();
    // Bytes no reply answered are acknowledged at once; a reply carried the acknowledgement.
    if (!WroteSince(*socket_, writeMark)) AcknowledgeAtOnce(*socket_);
    if (readTotal_ == readBefore) break;
  }
  inRead_ = false;
  // Bytes left unread may stop the socket's reads, and with them the reading of its end.
  if (ReceiveLength() > 0) unreadEnd_->Arm();
}

void TClientSocket::HandleDisconnected() {
  if (!active_) return;  // Close has reported it already
  active_ = false;
  ReportEnd();
  if (OnDisconnect) OnDisconnect();
}

void TClientSocket::HandleError() {
  // A peer that closes is a disconnect, which the disconnected signal reports.
  if (socket_->error() == QAbstractSocket::RemoteHostClosedError) return;
  int code = static_cast<int>(socket_->error()) + 1;
  if (OnError) OnError(code);
}

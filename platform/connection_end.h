#pragma once
// Why a TCP connection ended, for the log of a host dropped on an error.  Qt reports a
// connection reset by the peer as RemoteHostClosedError, exactly as an orderly close (its read
// takes ECONNRESET for the end of the stream) and closes its descriptor before it says so.  So
// a second descriptor of the same socket is kept while the connection lives: once Qt reports
// the end, the kernel's state of the socket still tells a peer that closed in order (its FIN
// came: CLOSE_WAIT) from one that reset it or vanished (CLOSE).
#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QString>

class ConnectionEndWatch : public QObject {
 public:
  // Watches `socket`, a connected TCP socket, and becomes its child.  Without a descriptor to
  // spare (at the descriptor limit) it still reports the errors Qt names.
  explicit ConnectionEndWatch(QAbstractSocket& socket);
  ~ConnectionEndWatch() override;

  // The watch of `socket`, or null.
  static ConnectionEndWatch* Of(const QAbstractSocket* socket);

  // The peer as "ADDRESS:PORT", kept from when the connection was made.
  const QString& Peer() const { return peer_; }

  // Once the socket has reported its end: why, when the connection ended on an error
  // ("connection reset by the peer", "connection timed out", ...); empty when the peer closed
  // it in order or this side closed it.  Lets go of the second descriptor, so the connection
  // closes now.
  QString EndReason(const QAbstractSocket& socket);

 private:
  int descriptor_ = -1;
  QString peer_;
};

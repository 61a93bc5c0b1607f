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
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QTimer;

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

// Whether the peer of `socket`, a connected TCP socket, has ended the connection (its FIN came,
// it reset the connection, or the kernel gave it up) as the kernel sees it, whatever bytes of
// it still wait unread before that end.
bool PeerHasEnded(const QAbstractSocket& socket);

// How often the connections with bytes waiting unread are looked at, in ms: an end behind them
// is noticed within this (and the time the display's event loop runs late).
inline constexpr int kUnreadEndCheckMs = 250;

// Notices the end of connections whose bytes wait unread.  A socket whose owner leaves its
// bytes unread (a host whose command waits for the board) stops reading once its own buffer is
// full (QAbstractSocket::readBufferSize), so the FIN or reset behind them is never read, and the
// connection, its descriptors and its bytes would stay until its turn came.  While some socket
// has bytes unread, each such socket's kernel state is looked at every kUnreadEndCheckMs, and
// one whose peer has ended the connection is aborted: its departure is reported through its
// disconnected signal, as that of any connection that ended.  A FIN that the peer's kernel
// still holds behind bytes this side's full buffers have no room for is not seen: only the
// peer's reset or its kernel giving up ends such a connection.
// Bytes the owner put off reading by its own choice, to take them up in a later pass of the
// event loop (`readLater`), are waited for: the socket reads its end once it gets to them, and
// an abort would throw away what the peer sent before it went.
class UnreadEndWatch : public QObject {
 public:
  // `sockets` lists the connections to look at when a check runs; `readLater`, when set, tells
  // a connection whose unread bytes the owner will read of its own accord.
  UnreadEndWatch(QObject* parent, std::function<std::vector<QPointer<QAbstractSocket>>()> sockets,
                 std::function<bool(const QAbstractSocket&)> readLater = {});

  // A read left bytes unread: checks run until no connection has any.
  void Arm();

 private:
  void Check();

  QTimer* timer_;
  std::function<std::vector<QPointer<QAbstractSocket>>()> sockets_;
  std::function<bool(const QAbstractSocket&)> readLater_;
};

#pragma once
// A UDP endpoint with one binding on a local port (every IPv4 address).  Each datagram is
// reported on the GUI thread with its sender's address; sends go to any host and port.
#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/cp949.h"

class QUdpSocket;

class TIdUDPServer : public QObject {
  Q_OBJECT

 public:
  explicit TIdUDPServer(QObject* parent = nullptr);
  ~TIdUDPServer() override;

  // Binds (or rebinds) the one binding to `port`; false when the port cannot be had, and the
  // server is then inactive.
  bool Bind(int32_t port);
  // Frees the binding (once its read handler has returned); the server is inactive afterwards.
  void Close();
  bool Active() const { return binding_ != nullptr; }
  // The bound socket, null while inactive.
  QUdpSocket* Binding() const { return binding_; }
  // The bound socket's descriptor, -1 when none is bound.
  int Descriptor() const;
  int32_t BoundPort() const;
  // Asks the kernel for a receive buffer of `bytes` on the binding (SO_RCVBUF, which the
  // kernel caps at net.core.rmem_max and then doubles for its own accounting; past the cap
  // with SO_RCVBUFFORCE where the process may); the size it took, as getsockopt reports it
  // (twice what it granted), or 0 while inactive.
  int64_t SetReceiveBuffer(int64_t bytes);

  // One datagram to host:port; -1 when inactive or the send failed.
  int SendBuffer(const AnsiString& host, int32_t port, const uint8_t* data, int count);

  // One call per datagram, whatever its size; `peer` is the sender's dotted address.
  std::function<void(const QByteArray& datagram, const AnsiString& peer)> OnUDPRead;
  // When set and false, datagrams are left in the socket (the kernel's buffer, which drops
  // what does not fit, as UDP does) until ReadWaiting.
  std::function<bool()> MayRead;
  // Reads the datagrams waiting, as their arrival did.
  void ReadWaiting() { HandleReadyRead(); }

 private:
  void HandleReadyRead();

  QUdpSocket* binding_ = nullptr;
  // Bindings whose read handler is running (once per running handler), and those of them
  // Close let go of: a handler that waits lets events run, and a deferred delete would free
  // the socket inside that wait, under its own read notification.  Freed when the last of
  // its handlers returns.
  std::vector<QUdpSocket*> reading_;
  std::vector<QUdpSocket*> closed_;
};

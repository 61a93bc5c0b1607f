#pragma once
// One ICMP echo request over an unprivileged ICMP datagram socket.  Where the system forbids
// such sockets (net.ipv4.ping_group_range) the request cannot be sent and Ping says so.
#include <QObject>
#include <cstdint>
#include <functional>

#include "platform/cp949.h"

class TIdIcmpClient : public QObject {
  Q_OBJECT

 public:
  explicit TIdIcmpClient(QObject* parent = nullptr);

  AnsiString Host;                // dotted IPv4 address or host name
  int32_t ReceiveTimeout = 1000;  // ms

  // Sends one echo request with no payload and waits for its reply, keeping window messages
  // flowing.  False when the request cannot be sent (the name does not resolve, ICMP is not
  // permitted); otherwise OnReply has been called once, with the replying address, or
  // "0.0.0.0" when no reply came within ReceiveTimeout.
  bool Ping();
  // The address Host resolved to for the last Ping; empty when it did not resolve.
  AnsiString HostAddress() const { return hostAddress_; }

  std::function<void(const AnsiString& fromAddress)> OnReply;

 private:
  AnsiString hostAddress_;
  uint16_t sequence_ = 0;
};

#pragma once
// Free ports for a test's links.  A port the kernel picks for a probe (port 0) comes from its
// range of ephemeral ports, from which every outgoing connection of the machine takes its own
// local port too: with many tests connecting at once, another test's connection may take it
// before the display listens there.  These come from below that range, at random, checked
// free on every address.
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>
#include <random>

namespace free_port {

// The first port of the kernel's ephemeral range (32768 when it cannot be read).
inline int EphemeralLow() {
  QFile range("/proc/sys/net/ipv4/ip_local_port_range");
  bool ok = false;
  const int low = range.open(QIODevice::ReadOnly)
                      ? range.readAll().simplified().split(' ').value(0).toInt(&ok)
                      : 0;
  return ok && low > 0 ? low : 32768;
}

template <typename Bindable>
int Pick(Bindable bindable) {
  constexpr int kFirst = 10000;
  const int last = EphemeralLow() - 1;
  static std::mt19937 random{std::random_device{}()};
  for (int i = 0; i < 200 && last > kFirst; ++i) {
    const int port = std::uniform_int_distribution<int>(kFirst, last)(random);
    if (bindable(port)) return port;
  }
  return 0;
}

}  // namespace free_port

inline int FreeTcpPort() {
  const int port = free_port::Pick([](int p) {
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, static_cast<quint16>(p));
  });
  if (port != 0) return port;
  QTcpServer probe;  // no room below the ephemeral range: the kernel's choice
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

inline int FreeUdpPort() {
  const int port = free_port::Pick([](int p) {
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, static_cast<quint16>(p));
  });
  if (port != 0) return port;
  QUdpSocket probe;
  probe.bind(QHostAddress::AnyIPv4, 0);
  return probe.localPort();
}

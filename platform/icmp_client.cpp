/*
 * Resolves Host to an IPv4 address, sends one echo request over an ICMP datagram socket, and polls
 * for the matching reply while PumpEventsUntil runs. The resolved address is stored before
 * anything is sent, so HostAddress reports it even when the send fails. A per-client counter gives
 * each request a new sequence number, and only an echo reply carrying that number counts. FdGuard
 * closes the socket on every return.
 */
#include "platform/icmp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QHostInfo>
#include <cstring>

#include "platform/anti_freeze.h"

namespace {
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;

// The first IPv4 address of a dotted address or host name; null when there is none.
QHostAddress ResolveIpv4(const AnsiString& host) {
  const QString text = Cp949ToQString(host);
  QHostAddress direct(text);
  if (!direct.isNull()) {
    // A literal IPv6 address yields a null address instead of a name lookup.
    return direct.protocol() == QAbstractSocket::IPv4Protocol ? direct : QHostAddress();
  }
  if (text.trimmed().isEmpty()) return {};
  const QHostInfo info = QHostInfo::fromName(text);
  for (const QHostAddress& address : info.addresses()) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol) return address;
  }
  return {};
}

uint16_t InternetChecksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  // Sums big-endian 16-bit words, and an odd last byte counts as a high byte. For example, 08 00
  // 00 00 00 00 00 01 sums to 0x0801, which gives the checksum 0xF7FE.
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size & 1) sum += static_cast<uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Closes the descriptor on every way out.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

TIdIcmpClient::TIdIcmpClient(QObject* parent) : QObject(parent) {}

bool TIdIcmpClient::Ping() {
  hostAddress_.clear();
  const QHostAddress target = ResolveIpv4(Host);
  if (target.isNull()) return false;
  hostAddress_ = QStringToCp949(target.toString());

  FdGuard socketFd{::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP)};
  if (socketFd.fd < 0) return false;

  sockaddr_in to{};
  to.sin_family = AF_INET;
  // toIPv4Address is in host order, and sin_addr needs network order.
  to.sin_addr.s_addr = htonl(target.toIPv4Address());
  // The kernel puts its own identifier into a datagram-socket echo; the sequence tells our
  // reply apart from a late one of an earlier request.
  const uint16_t sequence = ++sequence_;
  uint8_t request[8] = {kEchoRequest,
                        0,
                        0,
                        0,
                        0,
                        0,
                        static_cast<uint8_t>(sequence >> 8),
                        static_cast<uint8_t>(sequence & 0xFF)};
  // The checksum is computed while bytes 2 and 3 are still zero, then stored big-endian.
  const uint16_t checksum = InternetChecksum(request, sizeof request);
  request[2] = static_cast<uint8_t>(checksum >> 8);
  request[3] = static_cast<uint8_t>(checksum & 0xFF);
  if (::sendto(socketFd.fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) != static_cast<ssize_t>(sizeof request)) {
    return false;
  }

  AnsiString from = "0.0.0.0";
  PumpEventsUntil(ReceiveTimeout, [&](int64_t) {
    uint8_t reply[1500];
    sockaddr_in source{};
    socklen_t sourceSize = sizeof source;
    for (;;) {
      const ssize_t got = ::recvfrom(socketFd.fd, reply, sizeof reply, 0,
                                     reinterpret_cast<sockaddr*>(&source), &sourceSize);
      // On the non-blocking socket, an empty queue returns -1 and ends this poll, as does a
      // datagram too short to hold a sequence.
      if (got < 8) return false;
      const uint16_t replySequence = static_cast<uint16_t>(reply[6] << 8 | reply[7]);
      if (reply[0] == kEchoReply && replySequence == sequence) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
        from = text;
        return true;
      }
      // recvfrom overwrote the size, so it is reset before the next datagram is drained.
      sourceSize = sizeof source;
    }
  });
  if (OnReply) OnReply(from);
  return true;
}

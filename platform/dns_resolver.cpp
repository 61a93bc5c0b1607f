/*
 * Looks up IPv4 addresses of a host name over UDP and finds the name server to ask. Resolve builds
 * a query with BuildDnsQuery under a random id, sends it to Host:Port and pumps events until a
 * reply from that address parses with ParseDnsAnswer, or ReceiveTimeout runs out. records_ is
 * cleared at each call and filled only from an accepted reply. FirstNameServer takes a server
 * address from a resolv.conf file, whose path ResolvConfPath gives unless SetResolvConfPath
 * overrode it.
 */
#include "platform/dns_resolver.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QUdpSocket>

#include "platform/anti_freeze.h"
#include "platform/clock.h"

namespace {
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kClassIn = 1;
constexpr int kHeaderSize = 12;

// An empty text means no override, so ResolvConfPath falls back to the default file.
QString& ResolvConfOverride() {
  static QString path;
  return path;
}

// Big-endian; callers check that both bytes lie inside the message.
uint16_t Read16(const QByteArray& m, int at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(m[at]) << 8) |
                               static_cast<uint8_t>(m[at + 1]));
}

void Append16(QByteArray& m, uint16_t v) {
  m.append(static_cast<char>(v >> 8));
  m.append(static_cast<char>(v & 0xFF));
}

// Moves `at` past a (possibly compressed) name; false when the name runs off the message.
bool SkipName(const QByteArray& m, int& at) {
  // Each label is a length byte and that many bytes, so "\3www\0" moves `at` from 0 to 5.
  while (at < m.size()) {
    const uint8_t len = static_cast<uint8_t>(m[at]);
    if (len == 0) {
      ++at;
      return true;
    }
    if ((len & 0xC0) == 0xC0) {  // a pointer ends the name
      at += 2;
      return at <= m.size();
    }
    // Length bytes with the top bits 01 or 10 are neither a label nor a pointer.
    if ((len & 0xC0) != 0) return false;
    at += 1 + len;
  }
  return false;
}
}  // namespace

TIdDNSResolver::TIdDNSResolver(QObject* parent) : QObject(parent) {}

bool TIdDNSResolver::Resolve(const AnsiString& name) {
  records_.clear();
  const QHostAddress server(Cp949ToQString(Host));
  if (server.isNull() || Port <= 0 || Port > 65535) return false;
  const uint16_t id = static_cast<uint16_t>(Clock::Random(0x10000));
  const QByteArray query = BuildDnsQuery(id, name);
  if (query.isEmpty()) return false;

  QUdpSocket socket;
  // Port 0 lets the system pick the local port; the wildcard address matches the server's family.
  if (!socket.bind(server.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6
                                                                      : QHostAddress::AnyIPv4,
                   0)) {
    return false;
  }
  if (socket.writeDatagram(query, server, static_cast<quint16>(Port)) != query.size()) return false;

  bool answered = false;
  // The callback returns true on the first reply it accepts and false while none has come.
  PumpEventsUntil(ReceiveTimeout, [&](int64_t) {
    while (socket.hasPendingDatagrams()) {
      const QNetworkDatagram reply = socket.receiveDatagram();
      // Only the server asked, with the query's id, is believed.
      if (!reply.senderAddress().isEqual(server, QHostAddress::TolerantConversion)) continue;
      std::vector<TDnsRecord> records;
      // A reply with another id, or one that is not a response, is dropped and the wait goes on.
      if (!ParseDnsAnswer(reply.data(), id, records)) continue;
      records_ = std::move(records);
      answered = true;
      return true;
    }
    return false;
  });
  return answered;
}

QByteArray BuildDnsQuery(uint16_t id, const AnsiString& name) {
  AnsiString host = name;
  // One trailing dot is dropped: "example.com." becomes "example.com".
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty() || host.size() > 253) return {};
  QByteArray m;
  Append16(m, id);
  Append16(m, 0x0100);  // a standard query, recursion desired
  Append16(m, 1);       // one question
  Append16(m, 0);
  Append16(m, 0);
  Append16(m, 0);
  size_t start = 0;
  // For "a.b" the labels are "a" (dot at 1) and "b" (end at 3); start then becomes 4 and the loop
  // ends. "a..b" has an empty label and gives an empty query.
  while (start <= host.size()) {
    size_t dot = host.find('.', start);
    if (dot == AnsiString::npos) dot = host.size();
    const size_t len = dot - start;
    if (len == 0 || len > 63) return {};
    m.append(static_cast<char>(len));
    m.append(host.data() + start, static_cast<qsizetype>(len));
    start = dot + 1;
  }
  // The zero-length root label ends the name.
  m.append('\0');
  Append16(m, kTypeA);
  Append16(m, kClassIn);
  return m;
}

bool ParseDnsAnswer(const QByteArray& m, uint16_t id, std::vector<TDnsRecord>& records) {
  records.clear();
  if (m.size() < kHeaderSize) return false;
  if (Read16(m, 0) != id) return false;
  // The top bit of byte 2 marks a response.
  if ((static_cast<uint8_t>(m[2]) & 0x80) == 0) return false;  // not a response
  const int questions = Read16(m, 4);
  const int answers = Read16(m, 6);
  int at = kHeaderSize;
  for (int q = 0; q < questions; ++q) {
    // A question section cut short still counts as a response, with no records.
    if (!SkipName(m, at) || at + 4 > m.size()) return true;
    at += 4;
  }
  for (int a = 0; a < answers; ++a) {
    // Type (2), class (2), TTL (4) and data length (2) follow the name: 10 bytes.
    if (!SkipName(m, at) || at + 10 > m.size()) break;
    const uint16_t type = Read16(m, at);
    const int length = Read16(m, at + 8);
    at += 10;
    if (at + length > m.size()) break;
    TDnsRecord record;
    record.Type = type;
    // Other types are listed with an empty Address.
    if (type == kTypeA && length == 4) {
      record.Address = std::to_string(static_cast<uint8_t>(m[at])) + "." +
                       std::to_string(static_cast<uint8_t>(m[at + 1])) + "." +
                       std::to_string(static_cast<uint8_t>(m[at + 2])) + "." +
                       std::to_string(static_cast<uint8_t>(m[at + 3]));
    }
    records.push_back(record);
    at += length;
  }
  return true;
}

AnsiString FirstNameServer(const QString& resolvConfPath) {
  QFile file(resolvConfPath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  while (!file.atEnd()) {
    const QString line = QString::fromLatin1(file.readLine()).trimmed();
    const QStringList words = line.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    if (words.size() >= 2 && words[0] == "nameserver") {
      QString address = words[1];
      const int zone = address.indexOf('%');  // fe80::1%eth0: the zone is no part of it
      if (zone >= 0) address.truncate(zone);
      // A line whose address does not parse is passed over for the next nameserver line.
      if (!QHostAddress(address).isNull()) return address.toStdString();
    }
  }
  return {};
}

QString ResolvConfPath() {
  return ResolvConfOverride().isEmpty() ? QStringLiteral("/etc/resolv.conf") : ResolvConfOverride();
}

void SetResolvConfPath(const QString& path) {
  ResolvConfOverride() = path;
}

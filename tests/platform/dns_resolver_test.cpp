/*
 * Checks the DNS query builder and answer parser against hand-built messages, then the resolver
 * against a local UDP server that answers every query with fixed records. Answer turns a query
 * into a reply by copying it and patching the header, so the id and question stay those the parser
 * matches. FakeNameServer binds to a free localhost port and counts the datagrams it answers; the
 * resolver tests aim Host and Port at it or at a socket that never replies. FirstNameServer is fed
 * small resolv.conf texts written to a temporary folder.
 */
#include "platform/dns_resolver.h"

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "platform/clock.h"

namespace {

// An answer to `query` with the given records (type, 4-byte address or other rdata).
QByteArray Answer(const QByteArray& query,
                  const std::vector<std::pair<uint16_t, QByteArray>>& rrs) {
  // Bytes 2 and 3 are the header flags and bytes 6 and 7 the answer count; the count is set in its
  // low byte alone, so fewer than 256 records fit.
  QByteArray m = query;
  m[2] = static_cast<char>(0x81);  // response, recursion desired
  m[3] = static_cast<char>(0x80);
  m[6] = 0;
  m[7] = static_cast<char>(rrs.size());
  for (const auto& [type, rdata] : rrs) {
    // 0xC0 0x0C is a compression pointer to offset 12, where the question's name starts after the
    // 12-byte header.
    m.append("\xC0\x0C", 2);  // the question's name
    m.append(static_cast<char>(type >> 8));
    m.append(static_cast<char>(type & 0xFF));
    // Class IN (1), then a TTL of 0x00000E10, which is 3600 seconds.
    m.append("\x00\x01\x00\x00\x0E\x10", 6);
    // The record data's length, as two big-endian bytes.
    m.append(static_cast<char>(rdata.size() >> 8));
    m.append(static_cast<char>(rdata.size() & 0xFF));
    m.append(rdata);
  }
  return m;
}

TEST(DnsMessageTest, QueryIsAStandardAQuestion) {
  const QByteArray q = BuildDnsQuery(0x1234, "host.example");
  // Twelve header bytes (id, recursion desired, one question), then "host" and "example" as
  // length-prefixed labels, a zero end, type A and class IN: 12 + 5 + 8 + 1 + 4 = 30.
  const QByteArray expected(
      "\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
      "\x04host\x07"
      "example\x00\x00\x01\x00\x01",
      30);
  EXPECT_EQ(q, expected);
  // An empty name, an empty label and a 64-byte label (labels hold at most 63) each build nothing.
  EXPECT_TRUE(BuildDnsQuery(1, "").isEmpty());
  EXPECT_TRUE(BuildDnsQuery(1, "a..b").isEmpty());
  EXPECT_TRUE(BuildDnsQuery(1, std::string(64, 'x')).isEmpty());
}

TEST(DnsMessageTest, AnswerRecordsInOrderAndCutShortSafely) {
  const QByteArray q = BuildDnsQuery(7, "display");
  const QByteArray a = Answer(q, {{5, QByteArray("\x01x\x00", 3)},
                                  {1, QByteArray("\x0A\x01\x02\x03", 4)},
                                  {1, QByteArray("\xC0\xA8\x00\x01", 4)}});
  std::vector<TDnsRecord> records;
  ASSERT_TRUE(ParseDnsAnswer(a, 7, records));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Type, 5);
  EXPECT_EQ(records[0].Address, "");
  EXPECT_EQ(records[1].Address, "10.1.2.3");
  EXPECT_EQ(records[2].Address, "192.168.0.1");

  EXPECT_FALSE(ParseDnsAnswer(a, 8, records));  // another query's answer
  EXPECT_FALSE(ParseDnsAnswer(q, 7, records));  // not a response
  // Every cut of the answer parses without reading past it.
  for (int n = 12; n < a.size(); ++n) {
    ParseDnsAnswer(a.left(n), 7, records);
    EXPECT_LE(records.size(), 3u);
  }
}

class FakeNameServer {
 public:
  explicit FakeNameServer(std::vector<std::pair<uint16_t, QByteArray>> rrs) : rrs_(std::move(rrs)) {
    socket_.bind(QHostAddress::LocalHost, 0);
    QObject::connect(&socket_, &QUdpSocket::readyRead, [this] {
      while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_.receiveDatagram();
        ++queries_;
        socket_.writeDatagram(Answer(d.data(), rrs_), d.senderAddress(), d.senderPort());
      }
    });
  }
  int port() const { return socket_.localPort(); }
  int queries() const { return queries_; }

 private:
  std::vector<std::pair<uint16_t, QByteArray>> rrs_;
  QUdpSocket socket_;
  int queries_ = 0;
};

TEST(TIdDNSResolverTest, ResolvesAgainstTheServer) {
  FakeNameServer server({{5, QByteArray("\x00", 1)}, {1, QByteArray("\x0A\x00\x00\x07", 4)}});
  TIdDNSResolver resolver;
  resolver.Host = "127.0.0.1";
  resolver.Port = server.port();
  ASSERT_TRUE(resolver.Resolve("display.example"));
  ASSERT_EQ(resolver.QueryResult().size(), 2u);
  EXPECT_EQ(resolver.QueryResult()[1].Address, "10.0.0.7");
  EXPECT_EQ(server.queries(), 1);
}

TEST(TIdDNSResolverTest, SilentServerOrNoServerFails) {
  QUdpSocket silent;
  ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
  int64_t now = 0;
  // Each read of the tick moves it 50 ms on, so the 4 s wait ends after about 80 reads.
  Clock::SetTickSource([&] { return now += 50; });  // the 4 s pass without real waiting
  TIdDNSResolver resolver;
  resolver.Host = "127.0.0.1";
  resolver.Port = silent.localPort();
  EXPECT_FALSE(resolver.Resolve("display.example"));
  resolver.Host = "";
  EXPECT_FALSE(resolver.Resolve("display.example"));
  Clock::SetTickSource({});
}

TEST(FirstNameServerTest, FirstNameserverLine) {
  QTemporaryDir dir;
  struct Case {
    const char* content;
    const char* server;
  };
  // The first usable nameserver line wins, a scope after "%" is dropped, and a line whose value is
  // no address is passed over.
  const Case cases[] = {
      {"# comment\nsearch lan\nnameserver 192.168.1.1\nnameserver 8.8.8.8\n", "192.168.1.1"},
      {"nameserver fe80::1%eth0\n", "fe80::1"},
      {"options ndots:1\n", ""},
      {"nameserver not-an-address\nnameserver 10.0.0.1\n", "10.0.0.1"},
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath("resolv.conf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.content);
    f.close();
    EXPECT_EQ(FirstNameServer(path), c.server) << c.content;
  }
  EXPECT_EQ(FirstNameServer(dir.filePath("missing")), "");
}

}  // namespace

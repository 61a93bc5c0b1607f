#pragma once
// An A-record look-up over UDP against one name server, and the first name server the
// machine is configured with.
#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/cp949.h"

// One answer record in the order the server gave it; Address is set for A records only.
struct TDnsRecord {
  uint16_t Type = 0;  // 1 = A
  AnsiString Address;
};

class TIdDNSResolver : public QObject {
  Q_OBJECT

 public:
  explicit TIdDNSResolver(QObject* parent = nullptr);

  AnsiString Host;                // the name server's address
  int32_t Port = 53;              // the name server's port
  int32_t ReceiveTimeout = 4000;  // ms

  // Sends one A query for `name` and reads the answer, keeping window messages flowing.
  // False when the query cannot be sent (no or bad server, bad name) or no answer came in
  // time; QueryResult() then is empty.
  bool Resolve(const AnsiString& name);
  const std::vector<TDnsRecord>& QueryResult() const { return records_; }

 private:
  std::vector<TDnsRecord> records_;
};

// The address of the first "nameserver" line of a resolv.conf file; empty when there is none.
AnsiString FirstNameServer(const QString& resolvConfPath);
// The file that the program reads name servers from (normally /etc/resolv.conf); tests point
// it elsewhere and pass an empty text to go back.
QString ResolvConfPath();
void SetResolvConfPath(const QString& path);

// DNS message helpers, exposed for tests.  The query is empty when the name is not a valid
// host name (a label over 63 bytes, an empty label, over 253 bytes in all).
QByteArray BuildDnsQuery(uint16_t id, const AnsiString& name);
// Reads the answer records of a response to query `id`; false when the message is not such
// a response.  A record cut short ends the list.
bool ParseDnsAnswer(const QByteArray& message, uint16_t id, std::vector<TDnsRecord>& records);

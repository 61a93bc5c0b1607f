// The UDP host link: opening with the configured host's address worked out (echo, then the
// name server, then 127.0.0.1), the datagram event, and the name look-up.
#include <string>

#include "core/form_main.h"
#include "hostlink/input_log.h"
#include "hostlink/link_params.h"
#include "hostlink/receive_loop.h"
#include "platform/clock.h"
#include "platform/dns_resolver.h"
#include "platform/icmp_client.h"
#include "platform/udp_server.h"

namespace {
// SO_RCVBUF asked of the kernel, which doubles it for its own accounting: 4 MiB then hold a
// whole acknowledgement window of the longest datagrams (255 of them, each about 4 kB of that
// accounting) several times over, or some 5,000 short ones.
constexpr int64_t kUdpReceiveBufferBytes = 2 * 1024 * 1024;
// The longest datagram the UDP link takes, bytes (its frames, one or more); a longer one is
// dropped whole, said once a minute per sender.  Not the socket's receive buffer above, which
// holds the datagrams waiting to be read.
constexpr int kUdpLargestDatagram = 2048;
constexpr int32_t kEchoTimeoutMs = 1000;
constexpr int32_t kEchoWaitMs = 3000;

bool IsBlank(const AnsiString& text) {
  return text.empty() || text == " ";
}
}  // namespace

uint8_t TFormMain::OpenUdpLink() {
  const AnsiString& host = Setup.UDPIPAddress;
  const AnsiString srcPort = std::to_string(Setup.Main_SRC_PORT);
  const bool isName = IsUdpHostName(host);
  Setup.DDNS = isName ? 1 : 0;

  if (!isName) {
    // Kept in its usual form: host tools may write "127.000.000.001", which the datagrams'
    // sender never reads as.
    UdpPeerAddress = NormalAddressText(host);
    UdpHostAddress = UdpPeerAddress;
  } else {
    ResolvedAddress.clear();
    IdIcmpClient1->Host = host;
    IdIcmpClient1->ReceiveTimeout = kEchoTimeoutMs;
    LinkConnected = 0;
    bool failed = !IdIcmpClient1->Ping();
    if (!failed) {
      WaitForLink(kEchoWaitMs);  // ends at once: the reply event has come already
      if (IsBlank(ResolvedAddress)) failed = !LookupARecord(host);
    }
    if (failed) {
      bool lookedUp = false;
      if (IsBlank(ResolvedAddress)) {
        lookedUp = true;
        if (!LookupARecord(host)) {
          WriteLog("", "IP:" + ResolvedAddress + ", PORT:" + srcPort + " Open [FAIL]", kLogRed);
          LinkConnected = 0;
          ResolvedAddress.clear();
          return 0;
        }
      }
      WriteLog("", "IP:" + ResolvedAddress + ", PORT:" + srcPort + " Open [FAIL]", kLogRed);
      if (!lookedUp) {
        LinkConnected = 0;
        ResolvedAddress.clear();
        return 0;
      }
    }
    if (LinkConnected) {
      LinkConnected = 0;
      UdpPeerAddress = ResolvedAddress;
    } else {
      UdpPeerAddress = "127.0.0.1";
    }
    // A host that did not answer the echo is still the one the system resolved the name to.
    UdpHostAddress = (UdpPeerAddress == "0.0.0.0" && !IdIcmpClient1->HostAddress().empty())
                         ? IdIcmpClient1->HostAddress()
                         : UdpPeerAddress;
  }

  LinkConnected = 0;
  if (ClosingDown) return 0;  // the program began to close during the look-ups
  if (!IdUDPServer->Bind(Setup.Main_DSP_PORT)) {
    UdpBinding = nullptr;
    WriteLog("", "UDP IP:" + UdpPeerAddress + ", PORT:" + srcPort + " UDP Open [FAIL]", kLogRed);
    return 0;
  }
  // A host may send a whole acknowledgement window (up to 255 upload frames, each a datagram
  // of up to kUdpLargestDatagram bytes) before it waits: the default buffer (about 50 such
  // datagrams, or 500 short commands) drops the rest while a pass is busy.
  const int64_t buffer = IdUDPServer->SetReceiveBuffer(kUdpReceiveBufferBytes);
  if (buffer < 2 * kUdpReceiveBufferBytes) {
    WriteLog("",
             "UDP receive buffer: " + std::to_string(buffer) + " bytes, not the " +
                 std::to_string(2 * kUdpReceiveBufferBytes) +
                 " asked (net.core.rmem_max caps it): a host with more datagrams in flight loses "
                 "some",
             kLogRed);
  }
  UdpBinding = IdUDPServer->Binding();
  DatagramSource = UdpBinding;
  ConnectionMade(UdpBinding);
  WriteLog("",
           "UDP IP:" + UdpPeerAddress + ", PORT:" + std::to_string(IdUDPServer->BoundPort()) +
               " UDP Open [OK]",
           kLogBlack);
  return 1;
}

void TFormMain::CloseUdpLink() {
  // What the binding had begun to send goes with it; a later binding may reuse its address.
  if (UdpBinding) ConnectionGone(UdpBinding);
  IdUDPServer->Close();
  UdpBinding = nullptr;
  DatagramSource = nullptr;
}

bool TFormMain::LookupARecord(const AnsiString& name) {
  IdDNSResolver->Host = FirstDnsServer();
  if (!IdDNSResolver->Resolve(name)) return false;
  for (const TDnsRecord& record : IdDNSResolver->QueryResult()) {
    if (record.Type == 1) {
      ResolvedAddress = record.Address;
      LinkConnected = 1;
      break;
    }
  }
  return true;
}

AnsiString TFormMain::FirstDnsServer() {
  return FirstNameServer(ResolvConfPath());
}

void TFormMain::IdIcmpClient1Reply(const AnsiString& fromAddress) {
  ResolvedAddress = fromAddress;
  LinkConnected = 1;
}

void TFormMain::LogDroppedDatagram(const AnsiString& peer) {
  // A sender that floods the port must not flood the log.
  const SenderLogLine line = CountForLog(UdpDrops, peer, Clock::MillisecondTick());
  if (line.count == 0) {
    WatchFloodCounts(*this);  // said within a minute, whether or not the sender sends again
    return;
  }
  WriteLog("",
           "UDP " + peer + (line.shared ? " and other senders" : "") +
               ": not the configured host " + UdpHostAddress + ", dropped" +
               (line.count > 1 ? " (" + std::to_string(line.count) + " datagrams)" : ""),
           kLogRed);
}

void TFormMain::LogOversizeDatagram(const AnsiString& peer, qsizetype bytes) {
  const SenderLogLine line = CountForLog(UdpOversizeDrops, peer, Clock::MillisecondTick());
  if (line.count == 0) {
    WatchFloodCounts(*this);
    return;
  }
  WriteLog("",
           "UDP " + peer + (line.shared ? " and other senders" : "") + ": datagram of " +
               std::to_string(bytes) + " bytes, over the " + std::to_string(kUdpLargestDatagram) +
               " the link takes, dropped" +
               (line.count > 1 ? " (" + std::to_string(line.count) + " datagrams)" : ""),
           kLogRed);
}

void TFormMain::IdUDPServerUDPRead(const QByteArray& datagram, const AnsiString& peer) {
  if (!UdpBinding) return;
  if (datagram.isEmpty()) return;
  CountWaitingHostBytes();  // what the other links hold came before this datagram was read
  // A datagram that is dropped gives up the places its look gave it while it waited, or
  // they would stand for a word still to be carried out.
  const auto dropped = [this, &datagram] {
    TakeCountedPlaces(*this, UdpBinding, datagram.size(), [](int64_t) { return WordPlace{}; });
  };
  if (datagram.size() > kUdpLargestDatagram) {
    dropped();
    LogOversizeDatagram(peer, datagram.size());
    return;
  }
  if (!SameAddress(peer, UdpHostAddress)) {
    dropped();
    LogDroppedDatagram(peer);
    return;
  }
  UdpPeerAddress = peer;
  ReceiveHostData(static_cast<int>(datagram.size()),
                  reinterpret_cast<const uint8_t*>(datagram.constData()), UdpBinding);
}

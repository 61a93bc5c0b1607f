#include "hostlink/input_log.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <string>
#include <utility>

#include "core/form_main.h"
#include "hostlink/receive_loop.h"
#include "hostlink/rx_step.h"
#include "platform/clock.h"
#include "platform/server_socket.h"
#include "platform/std_streams.h"

namespace {

// How often the timer looks for counts that are due, ms: a count is said at most this late.
constexpr int kFloodCountLookMs = 1000;

struct RefusalText {
  const char* one;   // "byte that is no frame"
  const char* many;  // "bytes that are no frame"
  const char* fate;  // what became of them
};
const RefusalText kRefusalTexts[kRxRefusalKinds] = {
    {"byte outside any frame", "bytes outside any frame", "dropped"},
    {"frame of an unknown command", "frames of an unknown command", "dropped unanswered"},
    {"frame whose length does not match where it ends",
     "frames whose length does not match where they end", "dropped unanswered"},
    {"frame whose CRC does not match", "frames whose CRC does not match",
     "carried out all the same"},
};

AnsiString AddressText(const QHostAddress& address) {
  // An IPv4 host on a dual-stack server reads as ::ffff:a.b.c.d.
  bool v4 = false;
  const quint32 ipv4 = address.toIPv4Address(&v4);
  return QStringToCp949(v4 ? QHostAddress(ipv4).toString() : address.toString());
}

// The host that sent a source's bytes, as the log names it and the count keys it: by its
// address (not its port), so a host that connects again is the same host.
AnsiString HostName(const TFormMain& form, HostLinkState::RxSource source) {
  if (!source) return "Host";
  if (source == form.ComPort1) return "Host on serial line " + form.Setup.PortUse1;
  if (source == form.ClientSocket1) return "Host " + form.Setup.IPAddress;
  if (source == form.UdpBinding) return "UDP host " + form.UdpPeerAddress;
  if (form.ServerSocket1) {
    if (const QTcpSocket* client = form.ServerSocket1->ClientOf(source))
      return "Host " + AddressText(client->peerAddress());
  }
  return "A host that has left";
}

AnsiString HexCode(uint8_t code) {
  static const char kDigits[] = "0123456789ABCDEF";
  return AnsiString("0x") + kDigits[code >> 4] + kDigits[code & 15];
}

// The first of a kind: "<host>: a frame of an unknown command (0x2D), dropped unanswered"
// (`code` the command's, -1 for none); a count since the line before: "<host>: 3 frames of an
// unknown command since the last line, ..." (`later`, the timer's: "3 more frames ...").
AnsiString RefusalLine(const AnsiString& host, int kind, uint64_t count, bool later, int code) {
  const RefusalText& text = kRefusalTexts[kind];
  if (count == 1 && !later) {
    AnsiString line = host + ": " + (kind == RxNotAFrame ? text.many : AnsiString("a ") + text.one);
    if (kind == RxUnknownCommand && code >= 0)
      line += " (" + HexCode(static_cast<uint8_t>(code)) + ")";
    return line + ", " + text.fate;
  }
  return host + ": " + std::to_string(count) + (later ? " more " : " ") +
         (count == 1 ? text.one : text.many) + " since the last line, " + text.fate;
}

}  // namespace

void SayRefusedHostInput(TFormMain& form) {
  if (form.HostRxRefused.empty()) return;
  const int64_t now = Clock::MillisecondTick();
  bool counted = false;
  for (const auto& [source, refused] : std::exchange(form.HostRxRefused, {})) {
    const AnsiString host = HostName(form, source);
    for (int kind = 0; kind < kRxRefusalKinds; ++kind) {
      const uint64_t events = refused.counts[kind];
      if (events == 0) continue;
      // As if counted one by one: the first may write a line (the host's first of its kind,
      // or the first after a minute, with the count since), the others are counted.  So the
      // log is the same however the reads grouped them.
      FloodLogPerSender& log = form.RefusedInputLogs[kind];
      const SenderLogLine line = CountForLog(log, host, now);
      if (line.count != 0) {
        form.WriteLog("",
                      RefusalLine(line.shared ? host + " and other hosts" : host, kind, line.count,
                                  false, refused.unknownCommand),
                      kLogRed);
      }
      if (events > 1) CountForLog(log, host, now, events - 1);  // within the line's minute
      counted = counted || line.count == 0 || events > 1;
    }
  }
  if (counted) WatchFloodCounts(form);
}

uint64_t CountForLogOrWatch(TFormMain& form, FloodLog& log, uint64_t events) {
  const uint64_t count = CountForLog(log, Clock::MillisecondTick(), events);
  if (log.since != 0) WatchFloodCounts(form);
  return count;
}

void WatchFloodCounts(TFormMain& form) {
  if (form.ClosingDown) return;
  if (!form.FloodCountTimer) {
    form.FloodCountTimer = new QTimer(&form);
    form.FloodCountTimer->setSingleShot(true);
    form.FloodCountTimer->setInterval(kFloodCountLookMs);
    QObject::connect(form.FloodCountTimer, &QTimer::timeout, &form,
                     [&form] { SayDueFloodCounts(form); });
  }
  if (!form.FloodCountTimer->isActive()) form.FloodCountTimer->start();
}

void SayDueFloodCounts(TFormMain& form) {
  if (form.ClosingDown) return;
  const int64_t now = Clock::MillisecondTick();
  bool waiting = false;
  for (int kind = 0; kind < kRxRefusalKinds; ++kind) {
    waiting |= TakeDueCounts(
        form.RefusedInputLogs[kind], now, [&](const AnsiString& host, uint64_t count, bool shared) {
          form.WriteLog("", RefusalLine(shared ? "Other hosts" : host, kind, count, true, -1),
                        kLogRed);
        });
  }
  waiting |=
      TakeDueCounts(form.UdpDrops, now, [&](const AnsiString& peer, uint64_t count, bool shared) {
        form.WriteLog("",
                      "UDP " + (shared ? AnsiString("other senders") : peer) +
                          ": not the configured host " + form.UdpHostAddress + ", " +
                          std::to_string(count) + " more datagrams dropped since the last line",
                      kLogRed);
      });
  waiting |= TakeDueCounts(form.UdpOversizeDrops, now,
                           [&](const AnsiString& peer, uint64_t count, bool shared) {
                             form.WriteLog("",
                                           "UDP " + (shared ? AnsiString("other senders") : peer) +
                                               ": " + std::to_string(count) +
                                               " more datagrams over the length the link takes "
                                               "dropped since the last line",
                                           kLogRed);
                           });
  // The lines said once a minute at most whatever their source: "N more" since the last.
  const auto sayDue = [&](FloodLog& log, const AnsiString& line) {
    if (const uint64_t count = TakeDueCount(log, now)) {
      std::string text = line;
      text.replace(text.find('#'), 1, std::to_string(count));
      form.WriteLog("", text, kLogRed);
    }
    waiting = waiting || log.since != 0;
  };
  sayDue(form.AbandonLog, "Host frames cut off in transit: # more dropped since the last line");
  sayDue(form.GoneReplyLog,
         "Replies to hosts that left while their commands were handled: # more dropped since "
         "the last line");
  sayDue(form.Control.StopRefusedLog,
         "Stop refused: not the stop guard word (StopGuardWord), # more since the last line");
  sayDue(form.BoardStrayLog, "Board frames that ended no wait: # more ignored since the last line");
  sayDue(form.BoardDropLog,
         "Board requests of hosts that left, dropped before their turn: # more since the last "
         "line");
  if (const uint64_t count = TakeDueCount(form.HostDroppedLog, now)) {
    // Also for whoever runs the display, as the line of the first drop is.
    const std::string text =
        "TCP links: " + std::to_string(count) + " more hosts dropped since the last line";
    WriteStandardError("zebl-display: " + text + "\n");
    form.WriteLog("", text, kLogRed);
  }
  waiting = waiting || form.HostDroppedLog.since != 0;
  if (waiting) WatchFloodCounts(form);
}

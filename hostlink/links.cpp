// The host links (serial, TCP client, TCP server; UDP in udp_link.cpp) and the board link:
// opening, closing, reconnection of the TCP client and the receive events.
#include <QAbstractEventDispatcher>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "core/form_main.h"
#include "hostlink/input_log.h"
#include "hostlink/link_params.h"
#include "hostlink/receive_loop.h"
#include "platform/anti_freeze.h"
#include "platform/arrival_time.h"
#include "platform/client_socket.h"
#include "platform/clock.h"
#include "platform/com_port.h"
#include "platform/dns_resolver.h"
#include "platform/epoll_poll.h"
#include "platform/event_loop_busy.h"
#include "platform/icmp_client.h"
#include "platform/server_socket.h"
#include "platform/socket_tuning.h"
#include "platform/std_streams.h"
#include "platform/udp_server.h"

namespace {
// How long an upload's log lines (and the blocks of a window) may stay held after the read
// that brought them, in ms: while a host uploads, its lines go to the log file and the memos
// in one write and one edit per this time instead of one per block or window.
constexpr int kHeldWritesMs = 50;

// Descriptors the TCP server keeps free while it takes hosts, so that the hosts connected can
// always do what they came for: each may have an upload file and a file read open at once, and
// the display itself needs a few whatever the hosts do (the day's log file opened anew and its
// folder listed at a roll-over, a settings save's copy and its folder, a stored upload's folder
// synced, a picture loaded for playback) and a small margin.
constexpr int kFilesPerHost = 2;
constexpr int kDescriptorsForTheDisplay = 10;

// The word "OPEN" of the serial lines' log lines, from the language table.
AnsiString OpenText(const FLanguage& language) {
  const QString text = language.Text("Message", "LogMessage44");
  return text.isEmpty() ? AnsiString("OPEN") : QStringToCp949(text);
}

void ApplySerialSettings(TComPort& port, const AnsiString& portName, uint8_t baudIndex,
                         uint8_t dtrMode, uint8_t rtsMode) {
  port.Port = Cp949ToQString(portName);
  port.BaudRate = BaudRateOfIndex(baudIndex);
  port.DTR = DtrModeOf(dtrMode);
  port.RTS = RtsModeOf(rtsMode);
}

// A serial line's log text up to its outcome: name, baud text, ", 8, 1, N - OPEN".
AnsiString SerialLineText(const TFormMain& form, const AnsiString& portName, uint8_t baudIndex) {
  return portName + " " + BaudRateText(baudIndex) + ", 8, 1, N - " + OpenText(form.Language);
}

// Opens a serial line and logs the outcome: name, baud text, ", 8, 1, N - OPEN [OK]".
uint8_t OpenSerialLine(TFormMain& form, TComPort& port, const AnsiString& portName,
                       uint8_t baudIndex) {
  const AnsiString line = SerialLineText(form, portName, baudIndex);
  if (!port.Open()) {
    form.WriteLog("", line + " [FAIL]", kLogRed);
    return 0;
  }
  form.WriteLog("", line + " [OK]", kLogBlack);
  if (!port.LeftOutModes().empty()) {
    form.WriteLog("", portName + " " + port.LeftOutModes() + ": not available here, left out",
                  kLogRed);
  }
  return 1;
}

// How often a TCP server port that could not be listened on is tried again, ms.
constexpr int kServerRetryMs = 2000;

// A line about a link that opened or failed after the start: also on standard error, as the
// start's own lines are, for whoever runs the display (a service manager's journal).
void WriteLinkLine(TFormMain& form, const AnsiString& text, uint32_t colour) {
  const bool echo = form.EchoLogToStderr;
  form.EchoLogToStderr = true;
  form.WriteLog("", text, colour);
  form.EchoLogToStderr = echo;
}

// A TCP link's failed open, `line` being its text up to " Open [FAIL]", `reason` why in a few
// words (none where the link cannot tell).  An open that was asked for is said at once; a
// retry, which comes every second or two while the peer or the port stays unavailable, only
// once a minute at most, with the count of failed tries it stands for.  True when a line was
// written.
bool SayOpenFailed(TFormMain& form, FloodLog& log, const AnsiString& line, const AnsiString& reason,
                   bool retry) {
  const int64_t now = Clock::MillisecondTick();
  AnsiString text = line + " Open [FAIL]";
  if (!retry) {
    log = FloodLog{now, 0};  // the retries' minute starts with this line
    form.WriteLog("", reason.empty() ? text : text + " (" + reason + ")", kLogRed);
    return true;
  }
  const uint64_t count = CountForLog(log, now);
  if (count == 0) return false;
  AnsiString why = reason;
  if (count > 1)
    why += (why.empty() ? "" : "; ") + std::to_string(count) + " tries failed since the last line";
  WriteLinkLine(form, why.empty() ? text : text + " (" + why + ")", kLogRed);
  return true;
}

uint8_t OpenServerLink(TFormMain& form, int32_t port, bool retry) {
  form.ServerSocket1->Port = port;
  if (!form.ServerSocket1->Open()) {
    SayOpenFailed(form, form.ServerOpenFailLog, "Server PORT:" + std::to_string(port),
                  QStringToCp949(form.ServerSocket1->OpenError()), retry);
    // Another program may hold the port for a while (one that is ending, or starting in the
    // wrong order), or an administrator may grant it: the display goes on trying instead of
    // running deaf.
    if (!form.ClosingDown) form.ServerRetryTimer->start();
    return 0;
  }
  form.ServerOpenFailLog.since = 0;  // the tries before this one are over
  // Port 0 lets the system pick one: the line names the port hosts must use.
  const AnsiString line =
      "Server PORT:" + std::to_string(form.ServerSocket1->ListeningPort()) + " Open [OK]";
  if (retry) {
    WriteLinkLine(form, line, kLogBlack);  // the start said it failed: now say it serves
  } else {
    form.WriteLog("", line, kLogBlack);
  }
  return 1;
}

// The client link's open, `line` being its text up to " Open [OK]".  An open that was asked
// for, or one that ends failures that were said, is said at once (a retry's also on standard
// error, where the failure went); a host that accepts and closes the connection in a loop
// makes a reconnection a second, said once a minute at most with its count, as failures are.
void SayClientOpened(TFormMain& form, const AnsiString& line, bool retry) {
  const int64_t now = Clock::MillisecondTick();
  const bool answersAFailure = form.ClientFailureSaid;
  form.ClientFailureSaid = false;
  if (!retry || answersAFailure) {
    form.ClientOpenedLog = FloodLog{now, 0};  // the reconnections' minute starts with this line
    if (retry) {
      WriteLinkLine(form, line + " Open [OK]", kLogBlack);
    } else {
      form.WriteLog("", line + " Open [OK]", kLogBlack);
    }
    return;
  }
  const uint64_t count = CountForLog(form.ClientOpenedLog, now);
  if (count == 0) return;
  WriteLinkLine(form,
                line + " Open [OK]" +
                    (count > 1 ? " (" + std::to_string(count) + " connections since the last line)"
                               : AnsiString()),
                kLogBlack);
}

uint8_t OpenClientLink(TFormMain& form, const AnsiString& tcpAddress, int32_t port, uint8_t ddns,
                       bool retry) {
  AnsiString address = tcpAddress;
  if (ddns) {
    form.LinkConnected = 0;
    if (!form.LookupARecord(tcpAddress)) {
      form.LinkConnected = 0;
      form.ResolvedAddress.clear();
      return 0;
    }
    if (form.LinkConnected) {
      address = form.ResolvedAddress;
      form.LinkConnected = 0;
    } else {
      address = "127.0.0.1";
    }
  }
  form.ClientSocket1->Address = Cp949ToQString(address);
  form.ClientSocket1->Port = port;
  const AnsiString line = "IP:" + address + ", PORT:" + std::to_string(port);

  form.LinkConnected = 0;
  // One attempt at a time: no reconnect tick starts another inside this one's wait, and a
  // refusal during it only marks it, so the next attempt is scheduled once this one ended.
  form.ClientAttemptRunning = true;
  form.ClientAttemptDropped = false;
  if (form.ClientTimer) form.ClientTimer->stop();
  form.ClientSocket1->Open();
  form.WaitForLink(form.Setup.CommWaitingTime);
  form.ClientAttemptRunning = false;
  if (!form.LinkConnected) {
    // The attempt keeps running: a late connect is still handled by ClientSocket1Connect,
    // a late refusal arms ClientTimer.
    if (SayOpenFailed(form, form.ClientOpenFailLog, line, AnsiString(), retry))
      form.ClientFailureSaid = true;
    if (form.ClientAttemptDropped && !form.ClosingDown && form.ClientTimer) {
      form.ClientTimer->start();
    }
    return 0;
  }
  form.LinkConnected = 0;
  // Failures from now on are new; the minute of the last line still bounds a host that
  // comes and goes.
  form.ClientOpenFailLog.since = 0;
  SayClientOpened(form, line, retry);
  return 1;
}

// A connection that ended with bytes still unread in its socket's own buffer (the display had
// put them off; the socket read the kernel's bytes up to the end meanwhile): they are the
// last its host sent, and join what it left, behind its other bytes, before it is forgotten.
// Only held here: its departure has them carried out from the event loop.  They keep the
// places their counts gave them while they waited.
void KeepWhatWasLeftUnread(TFormMain& form, QIODevice& socket, const void* source) {
  // A closed socket has nothing left to read (an attempt that was refused, or one this side
  // closed, whose close dropped its buffer): reading it would only make the toolkit warn.
  if (!socket.isOpen()) return;
  const QByteArray rest = socket.readAll();
  if (rest.isEmpty()) return;
  const int64_t now = Clock::MillisecondTick(), busy = EventLoopBusyMs();
  std::deque<HostLinkState::HeldChunk> chunks;
  qsizetype at = 0;
  for (const HostLinkState::CountedRun& run :
       TakeCountedPlaces(form, source, rest.size(), form.PlaceBytesNow())) {
    chunks.push_back({source, rest.mid(at, run.bytes), now, busy, run.place, run.spread});
    at += run.bytes;
  }
  PendHostChunks(form, std::move(chunks));
}

// What a read left in the toolkit's buffer (no room for it, or its host is held past the
// bound) takes its place now, after the read's own: the loop's looks see only what reaches
// the kernel's queue from now on, and bytes the toolkit took in after the last look would
// otherwise wait for their read, however late, for a place.
void PlaceWhatWasLeft(TFormMain& form, HostLinkState::RxSource source, int64_t waiting) {
  CountUnreadHostBytes(form, source, waiting, form.PlaceBytesNow());
}

// Datagrams looked at in one look at most: the rest are looked at in the next passes.
constexpr int kDatagramsPerLook = 256;

// Reads what a read event reports into a zero-filled buffer and hands over what was read.
template <typename ReadFn>
std::vector<uint8_t> ReadChunk(int count, ReadFn read) {
  if (count <= 0) return {};
  std::vector<uint8_t> buffer(static_cast<size_t>(count), 0);
  const int got = read(buffer.data(), count);
  buffer.resize(static_cast<size_t>(got > 0 ? got : 0));
  return buffer;
}
}  // namespace

void TFormMain::CreateLinkComponents() {
  HostRxYieldAfterMs = kHostYieldAfterMs;
  ComPort1 = new TComPort(this);
  ComPort1->setObjectName("ComPort1");
  ComPort2 = new TComPort(this);
  ComPort2->setObjectName("ComPort2");
  ClientSocket1 = new TClientSocket(this);
  ClientSocket1->setObjectName("ClientSocket1");
  ServerSocket1 = new TServerSocket(this);
  ServerSocket1->setObjectName("ServerSocket1");
  IdUDPServer = new TIdUDPServer(this);
  IdUDPServer->setObjectName("IdUDPServer");
  IdIcmpClient1 = new TIdIcmpClient(this);
  IdIcmpClient1->setObjectName("IdIcmpClient1");
  IdDNSResolver = new TIdDNSResolver(this);
  IdDNSResolver->setObjectName("IdDNSResolver");

  ComPort1->OnRxChar = [this](int count) { ComPort1RxChar(count); };
  ComPort2->OnRxChar = [this](int count) { ComPort2RxChar(count); };
  ComPort1->OnGone = [this](const QString& reason) { SerialLineGone(LinkComPort1, reason); };
  ComPort2->OnGone = [this](const QString& reason) { SerialLineGone(LinkComPort2, reason); };
  ClientSocket1->OnConnect = [this] { ClientSocket1Connect(); };
  ClientSocket1->OnDisconnect = [this] { ClientSocket1Disconnect(); };
  ClientSocket1->OnError = [this](int& code) { ClientSocket1Error(code); };
  ClientSocket1->OnFailed = [this](const QString& peer, const QString& reason) {
    LogHostDropped(LinkClientSocket, peer, reason);
  };
  ClientSocket1->OnRead = [this] { ClientSocket1Read(); };
  ServerSocket1->OnClientConnect = [this](QTcpSocket* s) { ServerSocket1ClientConnect(s); };
  ServerSocket1->OnClientDisconnect = [this](QTcpSocket* s) { ServerSocket1ClientDisconnect(s); };
  ServerSocket1->OnClientError = [this](QTcpSocket* s, int& code) {
    ServerSocket1ClientError(s, code);
  };
  ServerSocket1->OnClientFailed = [this](QTcpSocket*, const QString& peer, const QString& reason) {
    LogHostDropped(LinkServerSocket, peer, reason);
  };
  ServerSocket1->OnClientRead = [this](QTcpSocket* s) { ServerSocket1ClientRead(s); };
  ServerSocket1->KeepDescriptors(kFilesPerHost, kDescriptorsForTheDisplay);
  ServerSocket1->OpenFilesOfClients = [this] { return FilesOfConnected(); };
  ServerSocket1->OnAcceptPaused = [this](const QString& reason) {
    WriteLog("",
             "Server PORT:" + std::to_string(ServerSocket1->ListeningPort()) +
                 " accept paused: " + QStringToCp949(reason),
             kLogRed);
  };
  IdUDPServer->OnUDPRead = [this](const QByteArray& datagram, const AnsiString& peer) {
    IdUDPServerUDPRead(datagram, peer);
  };
  IdUDPServer->MayRead = [this] { return HostRxHasRoom(*this, UdpBinding); };
  // A host whose reads the display put off to give the others their turn is read up to its
  // end: what it sent before it closed is carried out.
  ServerSocket1->ReadsPutOff = [this](const void* client) { return HostReadsPutOff(*this, client); };
  ClientSocket1->ReadsPutOff = [this] { return HostReadsPutOff(*this, ClientSocket1); };
  IdIcmpClient1->OnReply = [this](const AnsiString& from) { IdIcmpClient1Reply(from); };
  // Each pass of the event loop first counts what waits unread at the links: bytes that
  // reached this machine take their place then, whichever link's event runs first and however
  // long the display leaves them unread.  Where the loop waits through the epoll set, the look
  // runs as its wait returns, before any event of the pass is handled (before the toolkit takes
  // a socket's bytes from the kernel's queue, where their receive time stays); elsewhere as
  // the dispatcher wakes.
  KeepArrivalStamps();  // the kernel stamps what the links receive from the first segment on
  if (!LoopWaitsThroughEpoll()) {
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
      connect(dispatcher, &QAbstractEventDispatcher::awake, this,
              [this] { CountWaitingHostBytes(); });
    }
  }
  LookAfterEachWait([form = QPointer<TFormMain>(this)] {
    if (form) form->CountWaitingHostBytes();
  });
  if (ClientTimer) connect(ClientTimer, &QTimer::timeout, this, [this] { ClientTimerTimer(); });
  ServerRetryTimer = new QTimer(this);
  ServerRetryTimer->setObjectName("ServerRetryTimer");
  ServerRetryTimer->setSingleShot(true);
  ServerRetryTimer->setInterval(kServerRetryMs);
  connect(ServerRetryTimer, &QTimer::timeout, this, [this] { ServerRetryTimerTimer(); });
  BoardTimer = new QTimer(this);
  BoardTimer->setObjectName("BoardTimer");
  BoardTimer->setSingleShot(true);
  connect(BoardTimer, &QTimer::timeout, this, [this] { BoardTimerTimer(); });
  // A host's half frame is cut off only after a second in which the display was free to read.
  StartEventLoopBusyProbe();
  HeldWritesTimer = new QTimer(this);
  HeldWritesTimer->setObjectName("HeldWritesTimer");
  HeldWritesTimer->setSingleShot(true);
  HeldWritesTimer->setInterval(kHeldWritesMs);
  connect(HeldWritesTimer, &QTimer::timeout, this, [this] { FlushDeferredWrites(); });
  FirmwareSilenceTimer = new QTimer(this);
  FirmwareSilenceTimer->setObjectName("FirmwareSilenceTimer");
  FirmwareSilenceTimer->setInterval(kFirmwareSilenceCheckMs);
  connect(FirmwareSilenceTimer, &QTimer::timeout, this, [this] { FirmwareSilenceTimerTimer(); });
}

uint8_t TFormMain::OpenHostLink(uint8_t kind, const AnsiString& portName, uint8_t baudIndex,
                                uint8_t dtrMode, uint8_t rtsMode, const AnsiString& tcpAddress,
                                int32_t tcpPort, uint8_t ddns, bool retry) {
  if (ClosingDown) return 0;  // a timer or a dialog inside a wait of the closing program
  // What opens now takes the place of a server port that is waiting to be tried again.
  ServerRetryTimer->stop();
  // Only the configured host may command the display: a UDP socket left bound would let
  // datagrams in while another link kind is in use.
  if (kind != LinkUdp) CloseUdpLink();
  if (ComPort1->IsOpen() || ClientSocket1->Connected() || ServerSocket1->Active()) {
    CloseHostLink(kind);  // the kind to open, not necessarily the kind that is open
  }
  switch (kind) {
    case LinkComPort1: {
      ApplySerialSettings(*ComPort1, portName, baudIndex, dtrMode, rtsMode);
      // Its closing failed: it stays as it is, with a conversation begun afresh.
      const uint8_t opened =
          ComPort1->IsOpen() ? 1 : OpenSerialLine(*this, *ComPort1, portName, baudIndex);
      if (opened) ConnectionMade(ComPort1);
      return opened;
    }
    case LinkServerSocket:
      return OpenServerLink(*this, tcpPort, false);
    case LinkUdp:
      return OpenUdpLink();
    default:
      return OpenClientLink(*this, tcpAddress, tcpPort, ddns, retry);
  }
}

uint8_t TFormMain::OpenHostLinkFromSettings(bool retry) {
  return OpenHostLink(Setup.ComKind, Setup.PortUse1, static_cast<uint8_t>(Setup.BaudRate1),
                      static_cast<uint8_t>(Setup.DTR1), static_cast<uint8_t>(Setup.RTS1),
                      Setup.IPAddress, Setup.ServerPort, Setup.DDNS, retry);
}

bool TFormMain::CloseHostLink(uint8_t kind) {
  // What the closing link had begun to send, and its upload under way, go with it.  The TCP
  // links' connections report their own departure.
  switch (kind) {
    case LinkClientSocket:
      ClientSocket1->Close();
      return true;
    case LinkServerSocket:
      ServerRetryTimer->stop();  // a port closed by choice is not tried again
      return ServerSocket1->Close();
    case LinkUdp:
      CloseUdpLink();
      ConnectionGone(ComPort1);
      return ComPort1->Close();
    default:
      ConnectionGone(ComPort1);
      return ComPort1->Close();
  }
}

uint8_t TFormMain::OpenBoardLink(const AnsiString& portName, uint8_t baudIndex, uint8_t dtrMode,
                                 uint8_t rtsMode) {
  if (ComPort2->IsOpen()) CloseBoardLink();
  ApplySerialSettings(*ComPort2, portName, baudIndex, dtrMode, rtsMode);
  if (ComPort2->IsOpen()) return 1;
  if (!OpenSerialLine(*this, *ComPort2, portName, baudIndex)) return 0;
  PortOpen = 1;
  return 1;
}

bool TFormMain::CloseBoardLink() {
  if (!ComPort2->Close()) return false;
  HostRxCounted.erase(ComPort2);  // what it counted went with the line
  PortOpen = 0;
  return true;
}

void TFormMain::CloseAllLinks() {
  ComPort1->Close();
  ComPort2->Close();  // PortOpen is kept: the next start opens the board link again
  HostRxCounted.erase(ComPort2);
  ClientSocket1->Close();
  ServerSocket1->Close();
  CloseUdpLink();
  if (ClientTimer) ClientTimer->stop();  // the client's close armed it
  ServerRetryTimer->stop();
}

void TFormMain::ResumeHostReads() {
  ServerSocket1->ReadWaiting();
  ClientSocket1->ReadWaiting();
  ComPort1->ReadWaiting();
  IdUDPServer->ReadWaiting();
}

void TFormMain::ClientTimerTimer() {
  ClientTimer->stop();
  if (ClosingDown) return;           // a closing program does not connect again
  if (ClientAttemptRunning) return;  // its end schedules the next one
  // An attempt waits for its connection: started inside another wait (a command's, a page's
  // pause) it would nest in it.  The next tick tries again.
  if (WaitsInProgress() > 0) {
    ClientTimer->start();
    return;
  }
  if (Setup.ComKind == LinkComPort1 && HostSerialGone) {
    ReopenHostSerialLine();
    return;
  }
  // The next attempt comes one interval after this one ended; a server port that failed is
  // tried again on a timer of its own.
  if (OpenHostLinkFromSettings(true) == 0 && Setup.ComKind != LinkServerSocket) {
    ClientTimer->start();
  }
}

void TFormMain::ServerRetryTimerTimer() {
  if (ClosingDown || ServerSocket1->Active()) return;
  // One try at a time and never inside a wait, whose handlers would run nested in it: the
  // next tick tries again.
  if (WaitsInProgress() > 0) {
    ServerRetryTimer->start();
    return;
  }
  OpenServerLink(*this, ServerSocket1->Port, true);
}

void TFormMain::SerialLineGone(uint8_t link, const QString& reason) {
  const bool hostLine = link == LinkComPort1;
  TComPort& port = hostLine ? *ComPort1 : *ComPort2;
  // What the line had begun to send, and its upload under way, go with it.
  if (hostLine) ConnectionGone(ComPort1);
  if (!hostLine) HostRxCounted.erase(ComPort2);
  WriteLog(
      "", QStringToCp949(port.Port) + ": device gone (" + QStringToCp949(reason) + "), port closed",
      kLogRed);
  // The board link's PortOpen stays: it is the stored wish to use the board port, and the
  // next start opens it again.  Relays meanwhile find the port closed.
  if (!hostLine || ClosingDown || Setup.ComKind != LinkComPort1) return;
  HostSerialGone = true;
  ClientTimer->start();
}

void TFormMain::ReopenHostSerialLine() {
  // One red line said the device went; each failed try would only repeat it.
  if (!ComPort1->IsOpen()) {
    ApplySerialSettings(*ComPort1, Setup.PortUse1, static_cast<uint8_t>(Setup.BaudRate1),
                        static_cast<uint8_t>(Setup.DTR1), static_cast<uint8_t>(Setup.RTS1));
    if (!ComPort1->Open()) {
      ClientTimer->start();
      return;
    }
    WriteLog("",
             SerialLineText(*this, Setup.PortUse1, static_cast<uint8_t>(Setup.BaudRate1)) + " [OK]",
             kLogBlack);
    ConnectionMade(ComPort1);
  }
  HostSerialGone = false;
}

void TFormMain::CountWaitingHostBytes() {
  if (ClosingDown) return;
  // Bytes of every source found waiting and not counted before, each look with when its
  // newest bytes reached this machine; they take their places in that order, whichever
  // source the look came to first.
  struct Found {
    RxSource source;
    int64_t waiting;    // the source's bytes waiting up to these
    int64_t arrivedNs;  // ArrivalClockNs of the newest of them (or of the look)
  };
  thread_local std::vector<Found> found;
  thread_local std::vector<int> readable;
  thread_local std::vector<WaitingDatagram> datagrams;
  found.clear();
  const int64_t lookNs = ArrivalClockNs();
  // A look never gives a time later than its own: a stamp of a clock set back meanwhile, or
  // none, reads as the look's.
  const auto when = [lookNs](int64_t stampNs) {
    return stampNs < 0 || stampNs > lookNs ? lookNs : stampNs;
  };
  const auto lookAtSocket = [&](RxSource source, const QAbstractSocket& socket) {
    const int64_t waiting = BytesWaiting(socket);
    if (waiting > CountedHostBytes(*this, source)) {
      found.push_back(
          {source, waiting, when(HeadArrivalNs(static_cast<int>(socket.socketDescriptor())))});
    } else {
      CountUnreadHostBytes(*this, source, waiting, {});  // only fewer: forgets those gone
    }
  };
  const auto lookAtLine = [&](TComPort& port) {
    const int64_t waiting = port.WaitingCount();
    if (waiting > CountedHostBytes(*this, &port))
      found.push_back({&port, waiting, when(port.NewestArrivalNs())});
    else
      CountUnreadHostBytes(*this, &port, waiting, {});
  };
  // Each datagram on its own: its bytes and its receive time.
  const auto lookAtDatagrams = [&] {
    const int64_t counted = CountedHostBytes(*this, UdpBinding);
    datagrams.clear();
    WaitingDatagrams(IdUDPServer->Descriptor(), counted, kDatagramsPerLook, datagrams);
    int64_t waiting = counted, lastNs = 0;
    for (const WaitingDatagram& datagram : datagrams) {
      waiting += datagram.bytes;
      lastNs = std::max(lastNs, when(datagram.arrivedNs));  // they are read in this order
      found.push_back({UdpBinding, waiting, lastNs});
    }
  };
  const bool udp = UdpBinding && IdUDPServer && IdUDPServer->Active();
  if (LoopReadableSince(readable)) {
    // Only what the loop found readable since the last look: what came since.
    const int hostLine = ComPort1 ? ComPort1->Descriptor() : -1;
    const int boardLine = ComPort2 ? ComPort2->Descriptor() : -1;
    const int client = ClientSocket1 && ClientSocket1->Connected()
                           ? static_cast<int>(ClientSocket1->Socket().socketDescriptor())
                           : -1;
    const int datagramSocket = udp ? IdUDPServer->Descriptor() : -1;
    for (const int fd : readable) {
      if (fd < 0) continue;
      if (fd == hostLine) {
        lookAtLine(*ComPort1);
      } else if (fd == boardLine) {
        lookAtLine(*ComPort2);
      } else if (fd == client) {
        lookAtSocket(ClientSocket1, ClientSocket1->Socket());
      } else if (fd == datagramSocket) {
        lookAtDatagrams();
      } else if (ServerSocket1) {
        if (QTcpSocket* host = ServerSocket1->ClientOfDescriptor(fd)) lookAtSocket(host, *host);
      }
    }
  } else {
    // The loop cannot tell what came: every source is looked at.
    if (ServerSocket1) {
      for (QTcpSocket* host : ServerSocket1->Clients()) lookAtSocket(host, *host);
    }
    if (ClientSocket1) lookAtSocket(ClientSocket1, ClientSocket1->Socket());
    if (ComPort1) lookAtLine(*ComPort1);
    if (ComPort2) lookAtLine(*ComPort2);
    if (udp) lookAtDatagrams();
  }
  if (found.empty()) return;
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.arrivedNs < b.arrivedNs; });
  const std::function<WordPlace(int64_t)> decide = PlaceBytesNow();
  for (const Found& one : found) CountUnreadHostBytes(*this, one.source, one.waiting, decide);
}

void TFormMain::ComPort1RxChar(int count) {
  CountWaitingHostBytes();
  if (!HostRxHasRoom(*this, ComPort1)) {  // taken up once the held chunks are done
    PlaceWhatWasLeft(*this, ComPort1, ComPort1->WaitingCount());
    return;
  }
  const std::vector<uint8_t> chunk =
      ReadChunk(count, [this](uint8_t* buffer, int n) { return ComPort1->Read(buffer, n); });
  if (!chunk.empty()) ReceiveHostData(static_cast<int>(chunk.size()), chunk.data(), ComPort1);
}

void TFormMain::ComPort2RxChar(int count) {
  // What the hosts sent before the board's frame came takes its place before it.
  CountWaitingHostBytes();
  const std::vector<uint8_t> chunk =
      ReadChunk(count, [this](uint8_t* buffer, int n) { return ComPort2->Read(buffer, n); });
  if (chunk.empty()) return;
  const std::vector<CountedRun> places =
      TakeCountedPlaces(*this, ComPort2, static_cast<int64_t>(chunk.size()), PlaceBytesNow());
  ReceiveBoardData(chunk.data(), static_cast<int>(chunk.size()), places);
}

void TFormMain::ClientSocket1Connect() {
  // Its segments carry the kernel's receive time (CountWaitingHostBytes).
  StampArrivals(static_cast<int>(ClientSocket1->Socket().socketDescriptor()));
  ConnectionMade(ClientSocket1);
  LinkConnected = 1;
  ClientTimer->stop();
}

void TFormMain::ClientSocket1Disconnect() {
  KeepWhatWasLeftUnread(*this, ClientSocket1->Socket(), ClientSocket1);
  ConnectionGone(ClientSocket1);  // the next connection starts with a clean record
  // A refusal inside an attempt's wait: that attempt's end arms the timer.
  if (ClientAttemptRunning) {
    ClientAttemptDropped = true;
    return;
  }
  ClientTimer->start();  // reconnection every 1,000 ms
}

void TFormMain::ClientSocket1Error(int& errorCode) {
  errorCode = 0;
  ClientSocket1->Close();  // raises the disconnect event, which arms ClientTimer
}

void TFormMain::ClientSocket1Read() {
  CountWaitingHostBytes();
  const auto placeTheRest = [this] {
    if (ClientSocket1 && ClientSocket1->Connected())
      PlaceWhatWasLeft(*this, ClientSocket1, BytesWaiting(ClientSocket1->Socket()));
  };
  if (!HostRxHasRoom(*this, ClientSocket1)) return placeTheRest();
  const std::vector<uint8_t> chunk =
      ReadChunk(HostRxReadSize(*this, ClientSocket1, ClientSocket1->ReceiveLength()),
                [this](uint8_t* buffer, int n) { return ClientSocket1->ReceiveBuf(buffer, n); });
  if (chunk.empty()) return placeTheRest();
  ReceiveHostData(static_cast<int>(chunk.size()), chunk.data(), ClientSocket1,
                  [this](uint8_t* buffer, int n) {
                    return ClientSocket1 ? ClientSocket1->ReceiveArrived(buffer, n) : 0;
                  });
  placeTheRest();
}

void TFormMain::ServerSocket1ClientConnect(QTcpSocket* socket) {
  ConnectionMade(socket);
  ServerClientSocket = socket;
  LinkConnected = 1;
}

void TFormMain::ServerSocket1ClientDisconnect(QTcpSocket* socket) {
  // The reply target must never outlive its client, nor its half frame the next client's.
  if (ServerClientSocket == socket) ServerClientSocket = nullptr;
  KeepWhatWasLeftUnread(*this, *socket, socket);
  ConnectionGone(socket);
}

void TFormMain::ServerSocket1ClientError(QTcpSocket*, int& errorCode) {
  errorCode = 0;
}

void TFormMain::LogHostDropped(LinkKind kind, const QString& peer, const QString& reason) {
  // A host that resets its connections in a loop must not roll the log: one line a minute.
  const uint64_t count = CountForLogOrWatch(*this, HostDroppedLog);
  if (count == 0) return;
  std::string text = kind == LinkClientSocket ? "TCP client link" : "TCP server link";
  text += ": host " + QStringToCp949(peer);
  text += " dropped: " + QStringToCp949(reason);
  if (count > 1) text += " (" + std::to_string(count) + " hosts dropped since the last line)";
  // Also for whoever runs the display (a service manager's journal): a link that lost its
  // host matters as much as one that did not open, which the start says there.
  WriteStandardError("zebl-display: " + text + "\n");
  WriteLog("", text, kLogRed);
}

void TFormMain::ServerSocket1ClientRead(QTcpSocket* socket) {
  // Bytes of every host that are on this machine take their places before these are read.
  CountWaitingHostBytes();
  const QPointer<QTcpSocket> reading = socket;
  const auto placeTheRest = [this, &reading] {
    if (reading && ServerSocket1->ClientOf(reading.data()) &&
        reading->state() == QAbstractSocket::ConnectedState)
      PlaceWhatWasLeft(*this, reading.data(), BytesWaiting(*reading));
  };
  if (!HostRxHasRoom(*this, socket)) return placeTheRest();
  const std::vector<uint8_t> chunk =
      ReadChunk(HostRxReadSize(*this, socket, static_cast<int>(socket->bytesAvailable())),
                [this, socket](uint8_t* buffer, int n) {
                  return ServerSocket1->ReceiveBuf(socket, buffer, n);
                });
  if (chunk.empty()) return placeTheRest();
  // Each frame's replies go to the client that sent it (WriteHostLink), whoever connected or
  // was read meanwhile: the reply target stays the client that connected last.
  ReceiveHostData(static_cast<int>(chunk.size()), chunk.data(), socket,
                  [this, reading](uint8_t* buffer, int n) {
                    return reading ? ServerSocket1->ReceiveArrived(reading, buffer, n) : 0;
                  });
  placeTheRest();
}

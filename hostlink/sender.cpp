// The frame sender: every byte the display sends goes through SendFrame or SendRaw.
#include <QHostAddress>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/form_main.h"
#include "hostlink/flood_log.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/input_log.h"
#include "hostlink/receive_loop.h"
#include "platform/client_socket.h"
#include "platform/clock.h"
#include "platform/com_port.h"
#include "platform/server_socket.h"
#include "platform/socket_tuning.h"

namespace {

LinkKind NormalisedLink(uint8_t link) {
  return link <= LinkComPort2 ? static_cast<LinkKind>(link) : LinkComPort1;
}

// StuffBuffer holds 40,960 bytes: any input up to half of that fits doubled.
constexpr int kStuffInputLimit = 40960 / 2;

// Output a peer has not taken yet, in bytes, past which a link stops queuing for it.  A host
// that never reads would otherwise make the display keep every reply in memory for as long
// as it stays connected; a real host, which reads its replies, stays far below this.
constexpr qint64 kMaxUnsentOutput = 1 << 20;

bool OutputFits(qint64 unsent, int count) {
  return unsent + count <= kMaxUnsentOutput;
}

const char* LinkName(LinkKind kind) {
  switch (kind) {
    case LinkClientSocket:
      return "TCP client link";
    case LinkServerSocket:
      return "TCP server link";
    case LinkUdp:
      return "UDP link";
    case LinkComPort2:
      return "Board serial line";
    case LinkComPort1:
    default:
      return "Host serial line";
  }
}

}  // namespace

bool TFormMain::WriteHostLink(uint8_t link, const uint8_t* bytes, int count) {
  // Every block handled before a reply is in its file when the reply leaves.  Their log
  // lines follow at the next flush: a host cannot read the log, and writing it here put
  // the log's lock, write and unlock and the memo's edit between every block and the reply
  // the host waits for.
  FlushHeldBlocks();
  LinkKind kind = NormalisedLink(link);
  if (ClosingDown) return false;  // the links are closed or about to be
  // A reply goes back on the link its request came from.  ComKind may name another link by
  // now (a dialog's link radio changes it at once and opens nothing): the reply would go to
  // a link that is not open, or wait inside this handler for it to connect.
  if (kind != LinkComPort2 && HostRxRunning && HostRxLink >= 0) {
    kind = static_cast<LinkKind>(HostRxLink);
  }
  // A host that left before its frame was read hears nothing, as it asked for nothing more.
  if (kind != LinkComPort2 && HostRxRunning && HostSourceDeparted(*this, HostRxSource)) {
    return false;
  }
  if (kind != LinkComPort2 && HostSourceGone(*this)) {
    // The host that sent the frame left while its handler waited: its answer must not go
    // to whoever is connected now, nor make the client link connect again for it.  Hosts
    // that leave in a loop must not roll the log: one line a minute, with the count.
    const uint64_t dropped = CountForLogOrWatch(*this, GoneReplyLog);
    if (dropped == 0) return false;
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", HostRx.FrameCmd);
    WriteLog(
        "",
        std::string(LinkName(kind)) + ": the host left while its command " + code +
            " was handled; its reply is dropped" +
            (dropped > 1 ? " (" + std::to_string(dropped) + " replies dropped since the last line)"
                         : std::string()),
        kLogRed);
    return false;
  }
  ++HostLinkWrites;
  if (LinkWriteHook) {
    LinkWriteHook(kind, QByteArray(reinterpret_cast<const char*>(bytes), std::max(count, 0)));
    return true;
  }
  switch (kind) {
    case LinkClientSocket:
      if (!ClientSocket1) return false;
      if (!ClientSocket1->Connected()) {
        LinkConnected = 0;
        ClientSocket1->Open();
        WaitForLink(Setup.CommWaitingTime);
        LinkConnected = 0;
        if (!ClientSocket1) return false;  // the wait may have let the link be torn down
      }
      if (!OutputFits(ClientSocket1->Unsent(), count)) {
        DropPeer(kind, ClientSocket1->Unsent());
        ClientSocket1->Close();  // the disconnect event arms the reconnect
        return false;
      }
      return ClientSocket1->SendBuf(bytes, count) == count;
    case LinkServerSocket: {
      // A frame's replies go to the client that sent it, whoever connected or was read while
      // its handler waited; what goes out between frames goes to the client that connected last.
      QTcpSocket* const client = HostRxRunning && HostRxLink == LinkServerSocket
                                     ? ServerSocket1->ClientOf(HostRxSource)
                                     : ServerClientSocket.data();
      if (!client || client->state() != QAbstractSocket::ConnectedState) return false;
      if (!OutputFits(client->bytesToWrite(), count)) {
        // Only this client goes; the server keeps serving the others.  Its departure is
        // reported inside abort(): what belongs to it is let go once this frame is handled.
        DropPeer(kind, client->bytesToWrite());
        client->abort();
        return false;
      }
      // A write error ends the connection inside the write too, with the same report.
      return WriteFrames(*client, reinterpret_cast<const char*>(bytes), count) == count;
    }
    case LinkUdp:
      if (!UdpBinding) return false;
      return UdpBinding->writeDatagram(reinterpret_cast<const char*>(bytes), count,
                                       QHostAddress(QString::fromStdString(UdpPeerAddress)),
                                       static_cast<quint16>(Setup.Main_SRC_PORT)) == count;
    case LinkComPort2:
      if (!ComPort2 || !ComPort2->Connected()) return false;
      return WriteSerial(kind, *ComPort2, bytes, count);
    case LinkComPort1:
    default:
      if (!ComPort1) return false;
      if (!ComPort1->Connected() && !ComPort1->Open()) return false;
      return WriteSerial(kind, *ComPort1, bytes, count);
  }
}

bool TFormMain::WriteSerial(LinkKind kind, TComPort& port, const uint8_t* bytes, int count) {
  // A line cannot be dropped like a client: output that does not fit is lost instead of
  // queued, with one red line for each spell of it.
  if (!OutputFits(port.Unsent(), count)) {
    if (!DroppingOutput[kind]) {
      WriteLog("",
               std::string(LinkName(kind)) + ": nothing takes the output (" +
                   std::to_string(port.Unsent()) + " bytes unsent); output dropped",
               kLogRed);
    }
    DroppingOutput[kind] = true;
    return false;
  }
  DroppingOutput[kind] = false;
  return port.Write(bytes, count) == count;
}

void TFormMain::DropPeer(LinkKind kind, qint64 unsent) {
  WriteLog("",
           std::string(LinkName(kind)) + ": the host takes no replies (" + std::to_string(unsent) +
               " bytes unsent); connection dropped",
           kLogRed);
}

void TFormMain::SendFrame(uint8_t link, uint8_t address, uint8_t command, int logMode,
                          const uint8_t* data, int length) {
  const bool withCrc = CrcEnabled || command == CmdFirmwareBlock;
  const bool stuffed = RxStuffed && command == CmdAckOnly47;
  const QByteArray frame = BuildLinkFrame(address, command, data, length, withCrc, stuffed);
  SentFrameText = logMode > 1 ? HexTextShort(frame) : HexText(frame);
  WriteHostLink(link, reinterpret_cast<const uint8_t*>(frame.constData()),
                static_cast<int>(frame.size()));
}

void TFormMain::SendFrame(uint8_t link, uint8_t address, uint8_t command, const uint8_t* data,
                          int length) {
  SendFrame(link, address, command, 0, data, length);
}

void TFormMain::SendRaw(uint8_t link, uint8_t /*address*/, const uint8_t* bytes, int length) {
  const QByteArray copy(reinterpret_cast<const char*>(bytes), std::max(length, 0));
  SentFrameText = HexText(copy);
  WriteHostLink(link, reinterpret_cast<const uint8_t*>(copy.constData()),
                static_cast<int>(copy.size()));
}

void TFormMain::SendRaw(uint8_t link, const uint8_t* bytes, int length) {
  SendRaw(link, 0, bytes, length);
}

uint8_t* TFormMain::StuffDle(const uint8_t* bytes, int count) {
  StuffBuffer.fill(0);
  count = std::clamp(count, 0, kStuffInputLimit);
  int i = 0;
  for (int k = 0; k < count; ++k) {
    StuffBuffer[i++] = bytes[k];
    if (bytes[k] == kDle) StuffBuffer[i++] = kDle;
  }
  return StuffBuffer.data();
}

bool TFormMain::StoreWideName(const uint8_t* field, int length) {
  NameBuffer.fill(0);
  bool exact = false;
  const AnsiString name = WideNameToCp949(field, length, &exact);
  std::memcpy(NameBuffer.data(), name.data(), name.size());
  return exact;
}

#pragma once
// The host link subsystem's state: the receive records of the host and board links, the
// flags each received frame sets (CRC, stuffing, no reply), the chunks held while a frame is
// executed, and the links' connection state.  The main window inherits it, so the members
// keep their names; the receive loop (hostlink/receive_loop.h) needs nothing else.
#include <QByteArray>
#include <QPointer>
#include <QTcpSocket>
#include <array>
#include <cstdint>
#include <functional>

#include "hostlink/link_kind.h"
#include "hostlink/rx_frame.h"
#include "platform/cp949.h"

class QUdpSocket;

struct HostLinkState {
  // ---- receiving ------------------------------------------------------------------------
  _STRxFrame HostRx{};
  _STRxFrame BoardRx{};
  uint8_t CrcFailed = 0;
  uint8_t RxStuffed = 0;      // the last frame came stuffed: 0x47 answers go out stuffed too
  uint8_t NoReplyWanted = 0;  // the host asked for no generic reply
  uint8_t CrcEnabled = 0;
  // FrameLength of the frame being executed, less its two CRC bytes: data count + 1.
  int32_t CommandLength = 0;
  QByteArray HostRxPending;  // chunks waiting for the frame being executed
  bool HostRxRunning = false;
  std::array<uint8_t, 40960> StuffBuffer{};
  std::array<uint8_t, 70> NameBuffer{};
  AnsiString SentFrameText;

  // ---- links ------------------------------------------------------------------------------
  AnsiString ResolvedAddress;
  uint8_t LinkConnected = 0;
  uint8_t BoardAnswered = 0;
  QPointer<QTcpSocket> ServerClientSocket;  // null as soon as the client goes away
  QUdpSocket* UdpBinding = nullptr;
  std::array<uint8_t, 1024> BoardAnswer{};
  uint8_t PortOpen = 0;
  uint8_t WaitCancelled = 0;
  AnsiString UdpPeerAddress;
  // The address of the configured UDP host (UDPIPAddress, resolved): the only sender whose
  // datagrams are taken.
  AnsiString UdpHostAddress;
  // Test seam: when set, every write of SendFrame and SendRaw goes here instead of to a
  // link, and no link is opened or waited for.
  std::function<void(LinkKind, const QByteArray&)> LinkWriteHook;
};

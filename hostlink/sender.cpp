// The frame sender: every byte the display sends goes through SendFrame or SendRaw.
#include <QHostAddress>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>
#include <cstring>

#include "core/form_main.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "platform/client_socket.h"
#include "platform/com_port.h"

namespace {

LinkKind NormalisedLink(uint8_t link) {
  return link <= LinkComPort2 ? static_cast<LinkKind>(link) : LinkComPort1;
}

// StuffBuffer holds 40,960 bytes: any input up to half of that fits doubled.
constexpr int kStuffInputLimit = 40960 / 2;

}  // namespace

bool TFormMain::WriteHostLink(uint8_t link, const uint8_t* bytes, int count) {
  const LinkKind kind = NormalisedLink(link);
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
      return ClientSocket1->SendBuf(bytes, count) == count;
    case LinkServerSocket:
      if (!ServerClientSocket || ServerClientSocket->state() != QAbstractSocket::ConnectedState)
        return false;
      {
        const qint64 written =
            ServerClientSocket->write(reinterpret_cast<const char*>(bytes), count);
        ServerClientSocket->flush();
        return written == count;
      }
    case LinkUdp:
      if (!UdpBinding) return false;
      return UdpBinding->writeDatagram(reinterpret_cast<const char*>(bytes), count,
                                       QHostAddress(QString::fromStdString(UdpPeerAddress)),
                                       static_cast<quint16>(Setup.Main_SRC_PORT)) == count;
    case LinkComPort2:
      if (!ComPort2 || !ComPort2->Connected()) return false;
      return ComPort2->Write(bytes, count) == count;
    case LinkComPort1:
    default:
      if (!ComPort1) return false;
      if (!ComPort1->Connected() && !ComPort1->Open()) return false;
      return ComPort1->Write(bytes, count) == count;
  }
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

void TFormMain::StoreWideName(const uint8_t* field, int length) {
  NameBuffer.fill(0);
  const AnsiString name = WideNameToCp949(field, length);
  std::memcpy(NameBuffer.data(), name.data(), name.size());
}

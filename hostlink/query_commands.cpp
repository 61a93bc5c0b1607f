// The host's questions about the display: the clock, the system information (which also sets
// the colour type and compression, or the acknowledgement window) and the version texts.
#include "core/form_main.h"
#include "hostlink/board_commands.h"
#include "hostlink/frame_codec.h"
#include "hostlink/info_texts.h"
#include "platform/clock.h"

namespace {

// The information and version replies end with this log line.
void LogInformationSent(TFormMain& form) {
  if (form.Setup.FlagPacketLogView != 0) return;
  form.SentFrameText = QStringToCp949(form.Language.Text("Message", "Message28"));
  form.WriteLog("", form.SentFrameText, kLogBlack);
}

}  // namespace

void TFormMain::CmdReadClockHandler() {
  const std::array<uint8_t, 7> reply = ClockReplyBytes(Clock::Now());  // one reading
  SendFrame(Setup.ComKind, HostRx.FrameAddr, HostRx.FrameCmd, 0, reply.data(),
            static_cast<int>(reply.size()));
  if (Setup.FlagPacketLogView == 0) {
    SentFrameText = QStringToCp949(Language.Text("Message", "Message22"));
    WriteLog("", SentFrameText, kLogBlack);
  }
}

void TFormMain::CmdSystemInfoHandler() {
  const uint8_t address = HostRx.FrameAddr, command = HostRx.FrameCmd;
  const AnsiString v = VersionV(VersionParts[1], VersionParts[2]);
  if (RequestByte(0) == kInfoExtended) {
    // Blocks per window token of the windowed uploads; kept in memory only.  The asking
    // connection's own: other connections keep the window they were made with.  A serial or
    // UDP host's is also the setting, which its link starts with when opened again.
    HostTransfer& own = CurrentTransfer();
    if (own.AckWindow >= 0) own.AckWindow = RequestByte(5);
    if (!IsConnectionSource(HostRxSource)) Setup.AckWindow = RequestByte(5);
    const uint8_t reply[kSystemInfoExtendedSize] = {kInfoExtended,
                                                    static_cast<uint8_t>(ActiveProgramType & 0xFF),
                                                    HexTextLowByte(VersionParts[0]),
                                                    HexTextLowByte(v),
                                                    0,
                                                    RequestByte(5)};
    SendFrame(Setup.ComKind, address, command, 0, reply, kSystemInfoExtendedSize);
  } else {
    const uint8_t colourType = RequestByte(2);
    ActiveProgramType = colourType;
    Setup.ProgramType = colourType;
    // Compressed uploads: the asking connection's own choice from now on, and the setting
    // (kept until the settings are next saved), which connections made later start with.
    // Connections made before keep the choice they were made with, whether they have sent
    // anything yet or not.  The colour type is the screen's: one for all.
    const uint8_t compressed = RequestByte(3) == 'C' ? 1 : 0;
    HostTransfer& own = CurrentTransfer();
    if (own.ImageComp >= 0) own.ImageComp = compressed;
    Setup.ImageComp = compressed;
    const QByteArray reply = FixedReply(
        colourType, InformationText(Setup.ModuleHeight, Setup.ModuleWidth, v, Setup.ProgramType),
        kSystemInfoClassicSize);
    SendFrame(Setup.ComKind, address, command, 0,
              reinterpret_cast<const uint8_t*>(reply.constData()), kSystemInfoClassicSize);
  }
  LogInformationSent(*this);
}

void TFormMain::CmdVersionInfoHandler() {
  const uint8_t address = HostRx.FrameAddr, command = HostRx.FrameCmd;
  const AnsiString v = VersionV(VersionParts[1], VersionParts[2]);
  const auto sendText = [this, address, command](const QByteArray& reply) {
    SendFrame(Setup.ComKind, address, command, 0,
              reinterpret_cast<const uint8_t*>(reply.constData()), static_cast<int>(reply.size()));
    LogInformationSent(*this);
  };
  if (RequestByte(0) != kInfoExtended) {
    sendText(
        FixedReply(kInfoClassic,
                   ClassicVersionText(Setup.ModuleHeight, Setup.ModuleWidth, v, Setup.ProgramType),
                   kVersionClassicSize));
    return;
  }
  const uint8_t received = StatusReceived;
  SendFrame(Setup.ComKind, address, command, 0, &received, 1);
  // The board is asked, but its answer is not forwarded: only whether its port is open shows
  // in the text.
  const uint8_t zero = 0;
  RelayToBoard(BoardVersion, &zero, 1, true, [this, v, sendText](RelayOutcome outcome, uint8_t) {
    const bool boardPort = outcome != RelayOutcome::PortClosed;
    const AnsiString m = boardPort ? VersionM(VersionParts[0]) : AnsiString("06");
    sendText(FixedReply(
        kInfoExtended,
        ExtendedVersionText(Setup.ModuleHeight, Setup.ModuleWidth, m, v, Setup.ProgramType),
        kVersionExtendedSize));
  });
}

// The relay to the panel's controller board and the board link's receiver.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/form_main.h"
#include "hostlink/board_commands.h"
#include "hostlink/rx_step.h"
#include "platform/anti_freeze.h"
#include "platform/com_port.h"

namespace {
constexpr int kBoardVersionSize = 113;  // bytes of the board's version text
constexpr int kDumpWholeBelow = 25;     // data bytes a dump shows in full
constexpr int kDumpHead = 21;           // data bytes a long dump shows before "~ "

// The board's answer codes and every host command code.
bool BoardAcceptsCode(uint8_t c) {
  return (c >= 0x11 && c <= 0x14) || (c >= 0x17 && c <= 0x1B) || c == 0x1F || c == 0x31 ||
         (c >= 0x3F && c <= 0x4F) || (c >= 0x51 && c <= 0x5A) || (c >= 0x61 && c <= 0x67) ||
         (c >= 0x69 && c <= 0x6B) || c == 0x6F || c == 0x81 || (c >= 0x83 && c <= 0x86) ||
         c == 0x88 || c == 0x89 || c == 0x8E || c == 0x8F || (c >= 0x91 && c <= 0x9C) ||
         (c >= 0x9F && c <= 0xA6);
}

bool KeepsStatusByte(uint8_t c) {
  return (c >= 0x11 && c <= 0x14) || (c >= 0x17 && c <= 0x1B);
}

AnsiString Hex2(uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  return AnsiString{digits[b >> 4], digits[b & 0x0F], ' '};
}

// "\r\n", 16 blanks, "\t ZEBLReceive : 10 02 ", header, data (long data cut as "~ "), "10 03 ".
AnsiString BoardFrameDump(const _STRxFrame& rx) {
  const bool hasCrc = (rx.FrameFlags & 0x40) != 0;
  int length = (rx.FrameFlags & 0x1F) * 256 + rx.FrameLenLow;
  if (length == 0) length = 2;
  // The stated length may claim more than the record holds; the dump never reads past it.
  const int m = std::clamp(length - 1 - (hasCrc ? 2 : 0), 0, kFrameDataSize);
  AnsiString text(kLogDumpBreak);
  text += " ZEBLReceive : 10 02 ";
  text += Hex2(rx.FrameAddr) + Hex2(rx.FrameFlags) + Hex2(rx.FrameLenLow) + Hex2(rx.FrameCmd);
  if (m < kDumpWholeBelow) {
    for (int i = 0; i < m; ++i) text += Hex2(rx.FrameData[i]);
  } else {
    for (int i = 0; i < kDumpHead; ++i) text += Hex2(rx.FrameData[i]);
    text += "~ " + Hex2(rx.FrameData[m - 2]) + Hex2(rx.FrameData[m - 1]);
    if (hasCrc) text += Hex2(rx.FrameCrc[0]) + Hex2(rx.FrameCrc[1]);
  }
  return text + "10 03 ";
}
}  // namespace

bool TFormMain::RelayCommand(uint8_t link, uint8_t address, bool showFailureBox, uint8_t command,
                             const uint8_t* data, int length) {
  // Nothing goes to the board once the program is closing: the port is closed or about to be.
  if (ClosingDown) return false;
  bool result = false;
  const uint64_t relay = ++BoardRelayGeneration;
  CrcFailed = 0;
  SentFrameText.clear();
  ResetRx(BoardRx);
  BoardAnswered = 0;
  // One Cancel ends one wait, as with the connection waits.
  WaitCancelled = 0;
  SendFrame(link, address, command, 0, data, length);

  // Each wait ends early when the program closes or another relay starts inside it (a
  // timer's or a dialog's): the board's next answer then belongs to that one.
  const auto overtaken = [this, relay] { return ClosingDown || BoardRelayGeneration != relay; };
  if (Setup.FlagReplyPacket == 1) {
    PumpEventsUntil(Setup.CommDelayTime,
                    [&](int64_t) { return WaitCancelled != 0 || overtaken(); });
    result = true;
  } else {
    PumpEventsUntil(Setup.CommWaitingTime, [&](int64_t) {
      return BoardAnswered != 0 || WaitCancelled != 0 || overtaken();
    });
    result = BoardAnswered && !CrcFailed;
  }
  if (overtaken()) {
    // What BoardAnswer holds is not this frame's answer; an answer taken as its own would
    // report another command's status.
    if (!ClosingDown) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", command);
      WriteLog("",
               std::string("Board relay ") + code +
                   ": another relay to the board began during its wait; counted as unanswered",
               kLogRed);
    }
    return false;
  }
  if (!result && showFailureBox && !WaitCancelled) {
    const QString text = Language.Text("Message", "Message44");
    ShowMessageBox("\r\n" + text + "\r\n", Language.Text("Message", "MessageButton04"), QString(),
                   QString(), static_cast<int32_t>(text.size()) - 2, 3, 1, kLogRed);
  }
  if (CrcFailed) SentFrameText += "[CRC FAIL]";
  return result;
}

void TFormMain::ReceiveBoardData(const uint8_t* bytes, int count) {
  // The board's frames set only CrcFailed; the host link's reply flags stay as they are.
  uint8_t noReply = 0, crcEnabled = 0, stuffed = 0;
  const RxFrameFlags flags{noReply, crcEnabled, stuffed, CrcFailed};
  const RxOptions options{&BoardAcceptsCode, false};
  for (int i = 0; i < count; ++i) {
    if (!RxFeedByte(BoardRx, bytes[i], options, flags)) continue;

    BoardAnswer.fill(0);
    // A relayed request's answer finds BoardAnswered clear; any frame after it the board sent
    // on its own, and its log line starts afresh instead of repeating every dump before it.
    const bool onItsOwn = BoardAnswered != 0;
    BoardAnswered = 1;
    const uint8_t command = BoardRx.FrameCmd;
    if (KeepsStatusByte(command)) {
      BoardAnswer[0] = BoardRx.FrameData[0];
    } else if (command == 0x1F) {
      std::memcpy(BoardAnswer.data(), BoardRx.FrameData, kBoardVersionSize);
    } else if (command == BoardScreenControl) {
      // Read before the screen step: it runs playback, which may relay and reset BoardRx.
      const uint8_t d0 = BoardRx.FrameData[0];
      BoardScreenControlFrame(d0);
    }
    if (Setup.FlagPacketLogView == 1) {
      // The request relayed to the board and its answer make one line.
      if (onItsOwn) SentFrameText.clear();
      SentFrameText += BoardFrameDump(BoardRx);
      WriteFrameDump(SentFrameText);
    }
    ResetRx(BoardRx);
  }
}

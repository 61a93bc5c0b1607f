// The relay to the panel's controller board and the board link's receiver.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/form_main.h"
#include "hostlink/board_commands.h"
#include "hostlink/frame_codec.h"
#include "hostlink/rx_step.h"
#include "platform/anti_freeze.h"
#include "platform/clock.h"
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

AnsiString CodeText(uint8_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", code);
  return text;
}

// The red line for a board frame that ended no wait, at most once a minute with the count
// since: a board that floods its line costs a few lines, not the log.
void LogIgnoredBoardFrame(TFormMain& form, const AnsiString& what) {
  const uint64_t count = CountForLog(form.BoardStrayLog, Clock::MillisecondTick());
  if (count == 0) return;
  const AnsiString waiting =
      form.BoardAwaited < 0
          ? " with no request waiting for it"
          : " while " + CodeText(static_cast<uint8_t>(form.BoardAwaited)) + " was awaited";
  form.WriteLog("",
                what + waiting + "; ignored" +
                    (count > 1 ? " (" + std::to_string(count) + " frames)" : AnsiString()),
                kLogRed);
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
  // The board answers with the request's code; only that frame can end this wait.
  BoardAwaited = command;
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
  // However the wait ended, an answer that comes from now on is late: it answers nothing.
  // (A relay that overtook this one has cleared it already on its own way out.)
  BoardAwaited = -1;
  if (overtaken()) {
    // What BoardAnswer holds is not this frame's answer; an answer taken as its own would
    // report another command's status.
    if (!ClosingDown) {
      WriteLog("",
               "Board relay " + CodeText(command) +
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
  // The board's frames set only their own CRC result; the host link's flags stay as they are,
  // and CrcFailed hears only of the awaited answer.
  uint8_t noReply = 0, crcEnabled = 0, stuffed = 0;
  const RxFrameFlags flags{noReply, crcEnabled, stuffed, BoardRxCrcFailed};
  const RxOptions options{&BoardAcceptsCode, false};
  for (int i = 0; i < count; ++i) {
    if (!RxFeedByte(BoardRx, bytes[i], options, flags)) continue;

    const uint8_t command = BoardRx.FrameCmd;
    // BoardRxCrcFailed is written at the CRC bytes, so it speaks only for a frame with a CRC.
    const bool crcFailed = (BoardRx.FrameFlags & FrameHasCrc) != 0 && BoardRxCrcFailed != 0;
    const AnsiString dump = Setup.FlagPacketLogView == 1 ? BoardFrameDump(BoardRx) : AnsiString();
    if (command == BoardAwaited) {
      // The waiting relay's answer, sound or failed: one per request, so a second frame of
      // the code before the wait notices is late like any other.
      BoardAwaited = -1;
      BoardAnswer.fill(0);
      BoardAnswered = 1;
      CrcFailed = crcFailed ? 1 : 0;
      if (KeepsStatusByte(command)) {
        BoardAnswer[0] = BoardRx.FrameData[0];
      } else if (command == BoardVersion) {
        std::memcpy(BoardAnswer.data(), BoardRx.FrameData, kBoardVersionSize);
      }
      ResetRx(BoardRx);
      // The request relayed to the board and its answer make one line.
      if (Setup.FlagPacketLogView == 1) {
        SentFrameText += dump;
        WriteFrameDump(SentFrameText);
      }
      continue;
    }

    // Anything else came on the board's own: its screen command, or an answer that is late,
    // for another request, or unasked for.  It answers nothing, and its dump is a line of its
    // own that leaves the dump of a request under way whole.
    const uint8_t d0 = BoardRx.FrameData[0];
    // Reset before the screen step: it runs playback, which may relay and read board frames.
    ResetRx(BoardRx);
    if (Setup.FlagPacketLogView == 1) WriteFrameDump(dump);
    if (crcFailed) {
      // Noise may have made any byte of it, the code too: nothing in it is acted on.
      LogIgnoredBoardFrame(*this, "Board frame " + CodeText(command) + " failed its CRC check");
    } else if (command == BoardScreenControl) {
      BoardScreenControlFrame(d0);
    } else {
      LogIgnoredBoardFrame(*this, "Board answer " + CodeText(command) + " came");
    }
  }
}

// The host receiver: bytes of whichever host link is open, assembled into frames and run.
#include <QPalette>

#include "core/form_main.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/rx_step.h"

namespace {

bool IsHostCommand(uint8_t code) {
  return FindHostCommand(code) != nullptr;
}

const RxOptions kHostRxOptions{&IsHostCommand, true};

}  // namespace

void TFormMain::ReceiveHostData(int count, const uint8_t* bytes) {
  if (count <= 0 || !bytes) return;
  HostRxPending.append(reinterpret_cast<const char*>(bytes), count);
  // A handler that waits lets link events run; their bytes must not disturb the request it
  // is still reading from HostRx, so the outer call takes them after the current frame.
  if (HostRxRunning) return;
  HostRxRunning = true;
  const RxFrameFlags flags{NoReplyWanted, CrcEnabled, RxStuffed, CrcFailed};
  while (!HostRxPending.isEmpty()) {
    const QByteArray chunk = std::exchange(HostRxPending, QByteArray());
    for (char c : chunk) {
      if (RxFeedByte(HostRx, static_cast<uint8_t>(c), kHostRxOptions, flags)) ExecuteHostFrame();
    }
  }
  HostRxRunning = false;
}

void TFormMain::ExecuteHostFrame() {
  const uint8_t command = HostRx.FrameCmd;
  const HostCommandInfo* info = FindHostCommand(command);
  CommandLength = FrameLengthOf(HostRx.FrameFlags, HostRx.FrameLenLow) - (CrcEnabled ? 2 : 0);
  SentFrameText.clear();

  const bool replies = info->reply == GenericReply::Yes ||
                       (info->reply == GenericReply::Window && Setup.AckWindow <= 0);
  if (replies && !NoReplyWanted) {
    const uint8_t status = StatusReceived;
    SendFrame(Setup.ComKind, HostRx.FrameAddr, command, 0, 1, &status);
  }

  if (FillTestActive && command != CmdPower && command != CmdFillScreen) EndColourTest();
  FillTestActive = 0;

  if (info->handler) (this->*(info->handler))();

  if (Setup.FlagPacketLogView) {
    // The stop command's guard word never reaches the log in the clear.
    const int masked = command == CmdStopPlayback ? 4 : 0;
    SentFrameText = ReceivedFrameDump(SentFrameText, HostRx, RxReceivedDataCount(HostRx), masked);
    WriteLog("", SentFrameText, kLogBlack);
  }
  ResetRx(HostRx);
}

void TFormMain::EndColourTest() {
  if (pnPreveiw) {
    QPalette black = pnPreveiw->palette();
    black.setColor(QPalette::Window, Qt::black);
    pnPreveiw->setPalette(black);
    pnPreveiw->update();
  }
  ScheduleIndex = 0;
  SetDisplayRunning(true);
}

// The host receiver: bytes of whichever host link is open, assembled into frames and run.
#include <QPalette>

#include "core/form_main.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/receive_loop.h"
#include "hostlink/rx_step.h"

void TFormMain::ReceiveHostData(int count, const uint8_t* bytes) {
  ReceiveHostBytes(*this, bytes, count, [this] { ExecuteHostFrame(); });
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
    SendFrame(Setup.ComKind, HostRx.FrameAddr, command, &status, 1);
  }

  if (FillTestActive && command != CmdPower && command != CmdFillScreen) EndColourTest();
  FillTestActive = 0;

  if (info->handler) (this->*(info->handler))();

  if (Setup.FlagPacketLogView) {
    SentFrameText = ReceivedFrameDump(SentFrameText, HostRx, RxReceivedDataCount(HostRx));
    WriteLog("", SentFrameText, kLogBlack);
  }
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

// The relay step shared by the host commands that pass a frame on to the controller board,
// and the status reply that tells the host how the board answered.
#include "core/form_main.h"
#include "hostlink/receive_loop.h"

void TFormMain::RelayToBoard(uint8_t boardCommand, const uint8_t* data, int length,
                             bool pauseWhenClosed, RelayDone then) {
  BoardRequest request;
  request.command = boardCommand;
  request.data = QByteArray(reinterpret_cast<const char*>(data), std::max(length, 0));
  request.pauseWhenClosed = pauseWhenClosed;
  request.done = std::move(then);
  // The frame being handled finishes once the board has answered, from the event loop; its
  // source's next frames wait for it, other sources' frames go on meanwhile.
  if (HostRxRunning) {
    request.frame = HoldCurrentFrame(*this);
    request.said = HostFramePlace();
    FrameFinishesLater = true;
  }
  QueueBoardRequest(std::move(request));
}

void TFormMain::SendStatusReply(uint8_t address, uint8_t command, uint8_t status) {
  SendFrame(Setup.ComKind, address, command, 0, &status, 1);
}

// The relay step shared by the host commands that pass a frame on to the controller board,
// and the status reply that tells the host how the board answered.
#include "core/form_main.h"
#include "platform/com_port.h"

namespace {
constexpr uint8_t kStatusNoAnswer = 0x80;
constexpr uint8_t kStatusBoardOffline = 0x00;
constexpr int kOfflinePauseMs = 100;  // keeps the host's timing as with a quick board
}  // namespace

TFormMain::RelayOutcome TFormMain::RelayToBoard(uint8_t boardCommand, const uint8_t* data,
                                                int length, bool pauseWhenClosed, uint8_t& status) {
  if (!ComPort2 || !ComPort2->IsOpen()) {
    status = kStatusBoardOffline;
    if (pauseWhenClosed) WaitMilliseconds(kOfflinePauseMs);
    // The program began to close during the pause: the command changes nothing more.
    if (ClosingDown) status = kStatusNoAnswer;
    return ClosingDown ? RelayOutcome::NoAnswer : RelayOutcome::PortClosed;
  }
  // Board frames carry no CRC; the host's reply that follows keeps the request's setting.
  const uint8_t crcEnabled = CrcEnabled;
  CrcEnabled = 0;
  const bool answered = RelayCommand(LinkComPort2, 0, false, boardCommand, data, length);
  CrcEnabled = crcEnabled;
  status = answered ? BoardAnswer[0] : kStatusNoAnswer;
  return answered ? RelayOutcome::Answered : RelayOutcome::NoAnswer;
}

void TFormMain::SendStatusReply(uint8_t address, uint8_t command, uint8_t status) {
  SendFrame(Setup.ComKind, address, command, 0, &status, 1);
}

void TFormMain::RestartPlayback() {
  if (ShowPreview()) SetDisplayRunning(false);
  LoadSchedule(Setup.LastSchName);  // a missing file leaves the table as it is
  ScheduleIndex = 0;
  SetDisplayRunning(true);
}

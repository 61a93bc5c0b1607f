#include "hostlink/receive_loop.h"

#include <utility>

#include "hostlink/host_commands.h"
#include "hostlink/rx_step.h"

namespace {

bool IsHostCommand(uint8_t code) {
  return FindHostCommand(code) != nullptr;
}

const RxOptions kHostRxOptions{&IsHostCommand, true};

}  // namespace

void ReceiveHostBytes(HostLinkState& state, const uint8_t* bytes, int count,
                      const std::function<void()>& onFrame) {
  if (count <= 0 || !bytes) return;
  state.HostRxPending.append(reinterpret_cast<const char*>(bytes), count);
  if (state.HostRxRunning) return;  // the outer call takes them after the current frame
  state.HostRxRunning = true;
  const RxFrameFlags flags{state.NoReplyWanted, state.CrcEnabled, state.RxStuffed, state.CrcFailed};
  while (!state.HostRxPending.isEmpty()) {
    const QByteArray chunk = std::exchange(state.HostRxPending, QByteArray());
    for (char c : chunk) {
      if (!RxFeedByte(state.HostRx, static_cast<uint8_t>(c), kHostRxOptions, flags)) continue;
      if (onFrame) onFrame();
      ResetRx(state.HostRx);
    }
  }
  state.HostRxRunning = false;
}

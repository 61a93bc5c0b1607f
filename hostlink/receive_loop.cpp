#include "hostlink/receive_loop.h"

#include <utility>

#include "hostlink/host_commands.h"
#include "hostlink/rx_step.h"

namespace {

bool IsHostCommand(uint8_t code) {
  return FindHostCommand(code) != nullptr;
}

const RxOptions kHostRxOptions{&IsHostCommand, true};

// The source of a record whose own source went away: no real source is ever equal to it,
// even one that reuses the address of the one that went.
const char kGoneSource = 0;

}  // namespace

void ReceiveHostBytes(HostLinkState& state, const uint8_t* bytes, int count,
                      const std::function<void()>& onFrame, HostLinkState::RxSource source) {
  if (count <= 0 || !bytes) return;
  state.HostRxPending.push_back({source, QByteArray(reinterpret_cast<const char*>(bytes), count)});
  state.HostRxPendingBytes += count;
  if (state.HostRxRunning) return;  // the outer call takes them after the current frame
  state.HostRxRunning = true;
  const RxFrameFlags flags{state.NoReplyWanted, state.CrcEnabled, state.RxStuffed, state.CrcFailed};
  while (!state.HostRxPending.empty() && !state.ClosingDown) {
    const HostLinkState::HeldChunk chunk = std::move(state.HostRxPending.front());
    state.HostRxPending.pop_front();
    state.HostRxPendingBytes -= chunk.bytes.size();
    if (chunk.source != state.HostRxSource) {
      ResetRx(state.HostRx);
      state.HostRxSource = chunk.source;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.bytes.constData());
    const int size = static_cast<int>(chunk.bytes.size());
    for (int i = 0; i < size; ++i) {
      // A frame's data goes in runs; the bytes around them one by one.
      i += RxStoreDataRun(state.HostRx, bytes + i, size - i, flags);
      if (i >= size) break;
      if (!RxFeedByte(state.HostRx, bytes[i], kHostRxOptions, flags)) continue;
      if (onFrame) onFrame();
      ResetRx(state.HostRx);
      if (state.HostRxSource != chunk.source) break;  // its source went during the frame
      if (state.ClosingDown) break;                   // no more frames once exit is requested
    }
  }
  // Closing: what is still held is never handled.
  state.HostRxPending.clear();
  state.HostRxPendingBytes = 0;
  state.HostRxRunning = false;
}

void ForgetHostSource(HostLinkState& state, HostLinkState::RxSource source) {
  std::erase_if(state.HostRxPending,
                [source](const HostLinkState::HeldChunk& held) { return held.source == source; });
  state.HostRxPendingBytes = 0;
  for (const HostLinkState::HeldChunk& held : state.HostRxPending)
    state.HostRxPendingBytes += held.bytes.size();
  if (state.HostRxSource != source) return;
  state.HostRxSource = &kGoneSource;
  // A frame being executed is still read by its handler; the loop resets it afterwards.
  if (!state.HostRxRunning) ResetRx(state.HostRx);
}

bool HostRxHasRoom(HostLinkState& state) {
  if (state.ClosingDown) return false;  // left unread: the program is on its way out
  if (!state.HostRxRunning || state.HostRxPendingBytes < kHostRxPendingLimit) return true;
  state.HostReadsLeft = true;
  return false;
}

bool HostSourceGone(const HostLinkState& state) {
  return state.HostRxRunning && state.HostRxSource == &kGoneSource;
}

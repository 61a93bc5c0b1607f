#include "hostlink/receive_loop.h"

#include <utility>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/rx_step.h"
#include "platform/clock.h"

namespace {

bool IsHostCommand(uint8_t code) {
  return FindHostCommand(code) != nullptr;
}

const RxOptions kHostRxOptions{&IsHostCommand, true};

// The source of a record whose own source went away: no real source is ever equal to it,
// even one that reuses the address of the one that went.
const char kGoneSource = 0;

// A frame whose bytes stop for this long is taken as cut off: at 9,600 baud a whole frame of
// 2 KiB arrives in about 2 s with no gap between its bytes anywhere near this long.
constexpr int64_t kFrameGapMs = 1000;

bool BeginsFrame(const QByteArray& bytes) {
  return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == kDle &&
         static_cast<uint8_t>(bytes[1]) == kStx;
}

// Drops the frame HostRx holds unfinished when `chunk` shows it will not be finished: its
// source fell silent for kFrameGapMs, or the chunk is a datagram that begins a new frame.
void AbandonCutFrame(HostLinkState& state, const HostLinkState::HeldChunk& chunk) {
  const bool midFrame = state.HostRx.State != RxWaitDle;
  const bool silent = chunk.arrivedAt - state.HostRxLastChunkAt >= kFrameGapMs;
  const bool nextDatagram =
      chunk.source != nullptr && chunk.source == state.DatagramSource && BeginsFrame(chunk.bytes);
  state.HostRxLastChunkAt = chunk.arrivedAt;
  if (!midFrame || (!silent && !nextDatagram)) return;
  ResetRx(state.HostRx);
  ++state.HostRxAbandoned;
}

// Makes HostRx the record of `source`.  A frame the record holds for the source before is
// parked for it with the flags it set, and the frame `source` had begun, if any, is taken up
// again with its own: bytes of one host never reset or complete another's half frame, and a
// frame is answered as its own header asked.
void SwitchSource(HostLinkState& state, HostLinkState::RxSource source) {
  if (state.HostRx.State != RxWaitDle && state.HostRxSource != &kGoneSource) {
    state.HostRxParked[state.HostRxSource] = {state.HostRx,        state.HostRxLastChunkAt,
                                              state.NoReplyWanted, state.CrcEnabled,
                                              state.RxStuffed,     state.CrcFailed};
    ResetRx(state.HostRx);
  }
  state.HostRxSource = source;
  const auto own = state.HostRxParked.find(source);
  if (own == state.HostRxParked.end()) return;
  const HostLinkState::ParkedRx& parked = own->second;
  state.HostRx = parked.rx;
  state.HostRxLastChunkAt = parked.lastChunkAt;
  state.NoReplyWanted = parked.NoReplyWanted;
  state.CrcEnabled = parked.CrcEnabled;
  state.RxStuffed = parked.RxStuffed;
  state.CrcFailed = parked.CrcFailed;
  state.HostRxParked.erase(own);
}

}  // namespace

void ReceiveHostBytes(HostLinkState& state, const uint8_t* bytes, int count,
                      const std::function<void()>& onFrame, HostLinkState::RxSource source) {
  if (count <= 0 || !bytes) return;
  state.HostRxPending.push_back(
      {source, QByteArray(reinterpret_cast<const char*>(bytes), count), Clock::MillisecondTick()});
  state.HostRxPendingBytes += count;
  if (state.HostRxRunning) return;  // the outer call takes them after the current frame
  state.HostRxRunning = true;
  const RxFrameFlags flags{state.NoReplyWanted, state.CrcEnabled, state.RxStuffed, state.CrcFailed};
  while (!state.HostRxPending.empty() && !state.ClosingDown) {
    const HostLinkState::HeldChunk chunk = std::move(state.HostRxPending.front());
    state.HostRxPending.pop_front();
    state.HostRxPendingBytes -= chunk.bytes.size();
    if (chunk.source != state.HostRxSource) SwitchSource(state, chunk.source);
    AbandonCutFrame(state, chunk);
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
  state.HostRxParked.erase(source);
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

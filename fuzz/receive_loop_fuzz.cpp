// Bytes through the host receive loop, fed whole and cut into chunks at places the input
// chooses: both readings must give the same frames with the same flags.  The first byte
// picks how many cuts there are, the next bytes where they fall; the rest is the stream.
// A third reading interleaves the cut pieces with those of a second source sending the same
// stream (two hosts on one server link): each source must still read exactly its frames.
#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "hostlink/frame_codec.h"
#include "hostlink/receive_loop.h"
#include "hostlink/rx_step.h"
#include "platform/clock.h"

namespace {

// One completed frame as the loop hands it over, with the flags it set.
QByteArray Snapshot(const HostLinkState& state) {
  const _STRxFrame& rx = state.HostRx;
  QByteArray out(reinterpret_cast<const char*>(&rx.FrameAddr), 1);
  out.append(static_cast<char>(rx.FrameFlags)).append(static_cast<char>(rx.FrameLenLow));
  out.append(static_cast<char>(rx.FrameCmd));
  const int count = std::clamp(RxReceivedDataCount(rx), 0, kFrameDataSize);
  out.append(reinterpret_cast<const char*>(rx.FrameData), count);
  out.append(reinterpret_cast<const char*>(rx.FrameCrc), 2);
  for (uint8_t flag : {state.CrcEnabled, state.RxStuffed, state.NoReplyWanted, state.CrcFailed})
    out.append(static_cast<char>(flag));
  return out;
}

std::vector<QByteArray> Feed(const uint8_t* stream, int size, const std::vector<int>& cuts) {
  auto state = std::make_unique<HostLinkState>();
  std::vector<QByteArray> frames;
  int from = 0;
  std::vector<int> ends = cuts;
  ends.push_back(size);
  for (int end : ends) {
    ReceiveHostBytes(*state, stream + from, end - from,
                     [&] { frames.push_back(Snapshot(*state)); });
    from = end;
  }
  if (!state->HostRxPending.empty() || state->HostRxRunning) std::abort();
  return frames;
}

// A frame without a CRC leaves CrcFailed as the last frame with one set it, which for a
// second source may be the other's: that byte says nothing of the frame, and is cleared.
std::vector<QByteArray> WithoutStaleCrcResult(std::vector<QByteArray> frames) {
  for (QByteArray& frame : frames) {
    if (!(static_cast<uint8_t>(frame[1]) & FrameHasCrc)) frame[frame.size() - 1] = 0;
  }
  return frames;
}

// The pieces of two sources, one after the other: A's first piece, B's first, A's second...
// The frames each source read, in order.
std::pair<std::vector<QByteArray>, std::vector<QByteArray>> FeedTwo(const uint8_t* stream, int size,
                                                                    const std::vector<int>& cuts) {
  auto state = std::make_unique<HostLinkState>();
  const char a = 0, b = 0;
  std::vector<QByteArray> framesOf[2];
  int from = 0;
  std::vector<int> ends = cuts;
  ends.push_back(size);
  for (int end : ends) {
    for (const void* source : {static_cast<const void*>(&a), static_cast<const void*>(&b)}) {
      ReceiveHostBytes(
          *state, stream + from, end - from,
          [&] { framesOf[state->HostRxSource == &a ? 0 : 1].push_back(Snapshot(*state)); }, source);
    }
    from = end;
  }
  if (!state->HostRxPending.empty() || state->HostRxRunning) std::abort();
  return {framesOf[0], framesOf[1]};
}

}  // namespace

// The loop abandons a half frame after a second of its source's silence, read from the
// millisecond tick: on the real clock a stall of the machine between two pieces of one input
// would cut a frame in one feed and not in the other.  The target's own clock stands still, so
// the result depends on the input alone (the silence rule has tests of its own).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Clock::SetTickSource([] { return int64_t{0}; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t cutCount = std::min<size_t>(data[0] % 8, (size - 1) / 2);
  const uint8_t* stream = data + 1 + 2 * cutCount;
  const int length = static_cast<int>(size - 1 - 2 * cutCount);
  std::vector<int> cuts;
  for (size_t i = 0; i < cutCount; ++i) {
    const int at = (data[1 + 2 * i] | data[2 + 2 * i] << 8) % (length + 1);
    cuts.push_back(at);
  }
  std::sort(cuts.begin(), cuts.end());
  const std::vector<QByteArray> whole = Feed(stream, length, {});
  if (whole != Feed(stream, length, cuts)) std::abort();
  const auto [ofA, ofB] = FeedTwo(stream, length, cuts);
  const std::vector<QByteArray> own = WithoutStaleCrcResult(whole);
  if (WithoutStaleCrcResult(ofA) != own || WithoutStaleCrcResult(ofB) != own) std::abort();
  return 0;
}

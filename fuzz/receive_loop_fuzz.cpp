// Bytes through the host receive loop, fed whole and cut into chunks at places the input
// chooses: both readings must give the same frames with the same flags.  The first byte
// picks how many cuts there are, the next bytes where they fall; the rest is the stream.
#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostlink/receive_loop.h"
#include "hostlink/rx_step.h"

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

}  // namespace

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
  if (Feed(stream, length, {}) != Feed(stream, length, cuts)) std::abort();
  return 0;
}

// Raw bytes through the receive step, as the host link and as a link that takes every code
// without the peer token.  Whatever arrives, the counts stay inside the record and a
// completed frame reports a data count that fits its data area; a dropped frame leaves the
// record as a reset leaves it.
#include <cstdlib>
#include <cstring>

#include "hostlink/host_commands.h"
#include "hostlink/rx_step.h"

namespace {

bool IsHostCommand(uint8_t code) {
  return FindHostCommand(code) != nullptr;
}
bool AnyCommand(uint8_t) {
  return true;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

const _STRxFrame kReset{};

void Run(const uint8_t* data, size_t size, const RxOptions& options) {
  _STRxFrame rx;
  ResetRx(rx);
  uint8_t noReply = 0, crc = 0, stuffed = 0, crcFailed = 0;
  const RxFrameFlags flags{noReply, crc, stuffed, crcFailed};
  for (size_t i = 0; i < size; ++i) {
    const uint8_t stateBefore = rx.State;
    const bool done = RxFeedByte(rx, data[i], options, flags);
    // A dropped frame leaves the record as a reset does, though only what it stored is cleared.
    if (!done && stateBefore != RxWaitDle && rx.State == RxWaitDle)
      Check(std::memcmp(&rx, &kReset, sizeof rx) == 0);
    Check(rx.DataCount >= 0 && rx.DataCount <= kFrameDataSize);
    Check(rx.StuffedCount >= 0 && rx.StuffedCount <= rx.DataCount);
    Check(rx.CrcCount >= 0 && rx.CrcCount <= 2);
    Check(rx.TokenCount >= 0 && rx.TokenCount <= kPeerTokenSize);
    if (done) {
      const int count = RxReceivedDataCount(rx);
      Check(count >= 0 && count <= kFrameDataSize);
      ResetRx(rx);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run(data, size, RxOptions{&IsHostCommand, true});
  Run(data, size, RxOptions{&AnyCommand, false});
  return 0;
}

#include "hostlink/rx_step.h"

#include <algorithm>
#include <cstring>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"

namespace {

bool HasCrc(const _STRxFrame& rx) {
  return rx.FrameFlags & FrameHasCrc;
}

// The four header bytes as received, in order.
void HeaderBytes(const _STRxFrame& rx, uint8_t out[4]) {
  out[0] = rx.FrameAddr;
  out[1] = rx.FrameFlags;
  out[2] = rx.FrameLenLow;
  out[3] = rx.FrameCmd;
}

// CRC over the header and `dataCount` data bytes, doubled or not.  A count below zero means
// the frame is too short to carry its CRC: that counts as a mismatch.
bool CrcMatches(const _STRxFrame& rx, int dataCount, bool doubled) {
  if (dataCount < 0) return false;
  uint8_t image[4 + kFrameDataSize];
  HeaderBytes(rx, image);
  std::memcpy(image + 4, rx.FrameData, static_cast<size_t>(dataCount));
  const int n = 4 + dataCount;
  const uint16_t crc = doubled ? Crc16Doubled(image, n) : Crc16(image, n);
  return (crc & 0xFF) == rx.FrameCrc[0] && (crc >> 8) == rx.FrameCrc[1];
}

// Stores `count` data bytes; false (nothing stored) when they would pass the data area.
bool StoreData(_STRxFrame& rx, const uint8_t* bytes, int count, bool stuffed) {
  if (rx.DataCount + count > kFrameDataSize) return false;
  for (int i = 0; i < count; ++i) rx.FrameData[rx.DataCount++] = bytes[i];
  if (stuffed) rx.StuffedCount += count;
  return true;
}

// Reading by length: the first byte after the command is always data, even when the stated
// length leaves room for none.
bool ReadByLength(_STRxFrame& rx, uint8_t b) {
  if (!StoreData(rx, &b, 1, false)) return false;
  const int length = FrameLengthOf(rx.FrameFlags, rx.FrameLenLow);
  const int limit = HasCrc(rx) ? length - 3 : length - 1;
  if (rx.DataCount >= limit) rx.State = HasCrc(rx) ? RxWaitCrc : RxWaitEndDle;
  return true;
}

// Reading stuffed: a doubled DLE is one data byte, DLE ETX ends the data, DLE and any other
// byte are both data.  PendingDle lives in the record, so chunk borders do not matter.
bool ReadStuffed(_STRxFrame& rx, uint8_t b, const RxFrameFlags& flags) {
  if (!rx.PendingDle) {
    if (b == kDle) {
      rx.PendingDle = 1;
      return true;
    }
    return StoreData(rx, &b, 1, true);
  }
  rx.PendingDle = 0;
  if (b == kDle) return StoreData(rx, &b, 1, true);
  if (b != kEtx) {
    const uint8_t pair[2] = {kDle, b};
    return StoreData(rx, pair, 2, true);
  }
  // End of data; with a CRC its two bytes close the data.
  if (HasCrc(rx)) {
    if (rx.StuffedCount >= 2) {
      rx.StuffedCount -= 2;
      rx.FrameCrc[0] = rx.FrameData[rx.StuffedCount];
      rx.FrameCrc[1] = rx.FrameData[rx.StuffedCount + 1];
      flags.CrcFailed = CrcMatches(rx, rx.StuffedCount, true) ? 0 : 1;
    } else {
      flags.CrcFailed = 1;
    }
  }
  rx.State = RxWaitEtx;
  return true;
}

// Drops the frame being read and leaves the record as ResetRx leaves it, clearing only what
// the frame stored: past DataCount (and past the token bytes) the data area is still zero
// from the last reset, as only this step writes there.  A refused byte so costs what its frame
// had stored, not the whole 2 KiB record, and a stream of refused bytes is read in time linear
// in its length with the small constant of an accepted one.
void DropFrame(_STRxFrame& rx) {
  std::memset(rx.FrameData, 0, static_cast<size_t>(std::clamp(rx.DataCount, 0, kFrameDataSize)));
  std::memset(rx.FrameData + kPeerTokenOffset, 0,
              static_cast<size_t>(std::clamp(rx.TokenCount, 0, kPeerTokenSize)));
  rx.State = rx.FrameAddr = rx.FrameFlags = rx.FrameLenLow = rx.Spare = rx.FrameCmd = rx.Status = 0;
  rx.FrameCrc[0] = rx.FrameCrc[1] = 0;
  rx.PendingDle = 0;
  rx.DataCount = rx.TokenCount = rx.CrcCount = rx.StuffedCount = 0;
}

// What refusing byte `b` in the record's state drops: the frame begun (by its kind), the
// bytes that began none (a DLE not followed by STX, a 'Q' that begins no token), or, from
// RxWaitDle, the byte itself.  The bytes after a refused frame, up to the next frame, are
// that frame's rest (passingOver), the byte that broke it included when it is read again.
void CountRefusal(const _STRxFrame& rx, uint8_t b, RxRefusals* refused) {
  if (!refused) return;
  uint64_t stray = 0;  // bytes outside any frame
  switch (rx.State) {
    case RxWaitDle:
      stray = 1;
      break;
    case RxWaitStx:
      stray = 1;  // the DLE
      break;
    case RxPeerToken:
      stray = static_cast<uint64_t>(std::max(rx.TokenCount, 0));
      break;
    case RxWaitCmd:
      if (refused->counts[RxUnknownCommand]++ == 0) refused->unknownCommand = b;
      refused->passingOver = true;
      break;
    case RxData:
    case RxWaitEndDle:
    case RxWaitEtx:
      ++refused->counts[RxWrongLength];
      refused->passingOver = true;
      break;
    default:
      break;
  }
  if (!refused->passingOver) refused->counts[RxNotAFrame] += stray;
}

}  // namespace

void ResetRx(_STRxFrame& rx) {
  std::memset(&rx, 0, sizeof rx);
}

bool RxFeedByte(_STRxFrame& rx, uint8_t b, const RxOptions& options, const RxFrameFlags& flags) {
  bool keep = true;
  switch (rx.State) {
    case RxWaitDle:
      if (b == kDle) {
        rx.State = RxWaitStx;
      } else if (options.peerToken && b == 'Q') {
        rx.FrameData[kPeerTokenOffset] = b;
        rx.TokenCount = 1;
        rx.State = RxPeerToken;
      } else {
        keep = false;
      }
      break;
    case RxWaitStx:
      if (b == kStx) {
        rx.State = RxWaitAddr;
        if (flags.refused) flags.refused->passingOver = false;  // a frame begins
      } else {
        keep = false;
      }
      break;
    case RxWaitAddr:
      rx.FrameAddr = b;
      rx.State = RxWaitFlags;
      break;
    case RxWaitFlags:
      rx.FrameFlags = b;
      flags.NoReplyWanted = (b & FrameNoReply) ? 1 : 0;
      rx.State = RxWaitLenLow;
      break;
    case RxWaitLenLow:
      rx.FrameLenLow = b;
      rx.State = RxWaitCmd;
      break;
    case RxWaitCmd:
      if (options.accepts(b)) {
        rx.FrameCmd = b;
        rx.State = RxData;
      } else {
        keep = false;
      }
      break;
    case RxData:
      flags.CrcEnabled = HasCrc(rx) ? 1 : 0;
      flags.RxStuffed = (rx.FrameFlags & FrameStuffed) ? 1 : 0;
      keep = ReadsStuffed(rx.FrameCmd, rx.FrameFlags) ? ReadStuffed(rx, b, flags)
                                                      : ReadByLength(rx, b);
      // The ETX of a stuffed frame's DLE ETX both ends the data and closes the frame.
      if (keep && rx.State == RxWaitEtx) return true;
      break;
    case RxWaitEndDle:
      if (b == kDle)
        rx.State = RxWaitEtx;
      else
        keep = false;
      break;
    case RxWaitEtx:
      if (b == kEtx) return true;
      keep = false;
      break;
    case RxWaitCrc:
      rx.FrameCrc[rx.CrcCount++] = b;
      if (rx.CrcCount >= 2) {
        const int length = FrameLengthOf(rx.FrameFlags, rx.FrameLenLow);
        flags.CrcFailed = CrcMatches(rx, length - 3, false) ? 0 : 1;
        rx.State = RxWaitEndDle;
      }
      break;
    case RxPeerToken:
      // Each of 'N' and 'T' is checked as it comes, so the byte that shows a 'Q' began no
      // token is the one read again below: a frame's DLE right after a stray 'Q' survives.
      if (rx.TokenCount < 3 && b != "QNT"[rx.TokenCount]) {
        keep = false;
        break;
      }
      rx.FrameData[kPeerTokenOffset + rx.TokenCount++] = b;
      if (rx.TokenCount >= kPeerTokenSize) {
        DropFrame(rx);  // the token is complete and dropped; its last byte is its own
        return false;
      }
      break;
    default:
      keep = false;
      break;
  }
  if (keep) return false;
  // The byte that broke a frame or a token begun may itself begin the next one (a DLE, a
  // 'Q'): it is read again from the start, so a noise byte costs at most the half frame it
  // broke.  From RxWaitDle a refused byte is only dropped, which ends the recursion.
  const bool broke = rx.State != RxWaitDle;
  CountRefusal(rx, b, flags.refused);
  DropFrame(rx);
  return broke && RxFeedByte(rx, b, options, flags);
}

int RxStoreDataRun(_STRxFrame& rx, const uint8_t* bytes, int count, const RxFrameFlags& flags) {
  if (rx.State != RxData || count <= 0) return 0;
  const bool stuffed = ReadsStuffed(rx.FrameCmd, rx.FrameFlags);
  // Room in the data area: the byte that would pass it is left to the byte step.
  int run = std::min(count, kFrameDataSize - rx.DataCount);
  if (stuffed) {
    if (rx.PendingDle) return 0;
    const void* dle = std::memchr(bytes, kDle, static_cast<size_t>(run));
    if (dle) run = static_cast<int>(static_cast<const uint8_t*>(dle) - bytes);
  } else {
    // The byte that reaches the stated length ends the data: left to the byte step.
    const int length = FrameLengthOf(rx.FrameFlags, rx.FrameLenLow);
    const int limit = HasCrc(rx) ? length - 3 : length - 1;
    run = std::min(run, limit - 1 - rx.DataCount);
  }
  if (run <= 0) return 0;
  flags.CrcEnabled = HasCrc(rx) ? 1 : 0;
  flags.RxStuffed = (rx.FrameFlags & FrameStuffed) ? 1 : 0;
  std::memcpy(rx.FrameData + rx.DataCount, bytes, static_cast<size_t>(run));
  rx.DataCount += run;
  if (stuffed) rx.StuffedCount += run;
  return run;
}

int RxReceivedDataCount(const _STRxFrame& rx) {
  return ReadsStuffed(rx.FrameCmd, rx.FrameFlags) ? rx.StuffedCount : rx.DataCount;
}

#pragma once
// The byte step of the receive state machine, shared by the host and the board receiver.
// It assembles one frame in a _STRxFrame, in either form, and says when its closing ETX has
// arrived; what is done with the frame is the caller's business.
#include <cstdint>

#include "hostlink/rx_frame.h"

enum RxState : uint8_t {
  RxWaitDle = 0,
  RxWaitStx = 1,
  RxWaitAddr = 3,
  RxWaitFlags = 4,
  RxWaitLenLow = 5,
  RxWaitCmd = 6,
  RxData = 7,
  RxWaitEndDle = 8,
  RxWaitEtx = 9,
  RxWaitCrc = 10,
  RxPeerToken = 11,
};

// Where the bytes of a host PeerToken ('Q' 'N' 'T' and two more) are collected.
constexpr int kPeerTokenOffset = 2060;
constexpr int kPeerTokenSize = 5;

// Why the step dropped what it was given, counted for the log (the protocol answers none
// of them).  RxBadCrc is not the step's: a frame whose CRC does not match is still complete
// and carried out; its counter is the receiver's.
enum RxRefusal : uint8_t {
  RxNotAFrame = 0,       // bytes outside any frame: counted in bytes
  RxUnknownCommand = 1,  // a frame of a command code the receiver does not take
  RxWrongLength = 2,     // a frame whose end is not where its length says, or too long
  RxBadCrc = 3,          // a frame whose CRC does not match
  kRxRefusalKinds = 4,
};
struct RxRefusals {
  uint64_t counts[kRxRefusalKinds] = {};
  uint8_t unknownCommand = 0;  // the code of the first RxUnknownCommand counted
  // A frame was refused and no frame has begun since: the bytes that follow are the rest of
  // that frame (its data, its DLE ETX), not bytes outside any frame.  The receive loop keeps
  // it per source across chunks, so the counts do not depend on where reads cut a stream.
  bool passingOver = false;
  bool any() const {
    for (const uint64_t count : counts) {
      if (count != 0) return true;
    }
    return false;
  }
  // The counts so far, which this record forgets (passingOver stays).
  RxRefusals TakeCounts() {
    RxRefusals taken = *this;
    for (uint64_t& count : counts) count = 0;
    return taken;
  }
};

// The main-window flags that the receiver sets from each frame, and where the step counts
// what it refuses (none: not counted).
struct RxFrameFlags {
  uint8_t& NoReplyWanted;
  uint8_t& CrcEnabled;
  uint8_t& RxStuffed;
  uint8_t& CrcFailed;
  RxRefusals* refused = nullptr;
};

struct RxOptions {
  bool (*accepts)(uint8_t command);  // a FrameCmd outside it refuses the frame
  bool peerToken;                    // drop the host's unframed 'Q' 'N' 'T' x x
};

// Zeroes the record: RxWaitDle with every count at 0.
void ResetRx(_STRxFrame& rx);

// Feeds one byte.  Returns true when the byte was the ETX that completes a frame; the
// record then holds the frame (State RxWaitEtx) until the caller resets it.  A malformed
// frame (or a 'Q' that begins no PeerToken) is dropped, and the offending byte is read again
// as the possible start of the next frame or token: "10 10 02 ..." loses only the first DLE.
// A frame whose data would pass the record's data area is dropped the same way, so nothing
// is ever stored past it.  The record must come from ResetRx and be written by this step only:
// a drop clears just the bytes the frame stored, so its cost follows the frame, not the
// record's size.
bool RxFeedByte(_STRxFrame& rx, uint8_t b, const RxOptions& options, const RxFrameFlags& flags);

// Stores the longest run of data bytes at `bytes` that RxFeedByte would store one by one
// without ending the data, refusing the frame or taking a DLE's turn; returns how many it
// took (0 when the record is not in the data of a frame).  The caller feeds the byte after
// the run to RxFeedByte.  Same result as feeding the run byte by byte, at a copy's cost.
int RxStoreDataRun(_STRxFrame& rx, const uint8_t* bytes, int count, const RxFrameFlags& flags);

// Data bytes a completed frame carries: for a frame read stuffed the count without its CRC
// bytes, for a frame read by length the bytes stored.
int RxReceivedDataCount(const _STRxFrame& rx);

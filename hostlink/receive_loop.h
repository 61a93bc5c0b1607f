#pragma once
// The host receiver's loop, free of any window: bytes of whichever host link is open go
// through the receive step into `HostLinkState::HostRx`, and each completed frame is handed
// to a callback.  The callback may wait (a handler that runs a nested event loop lets link
// events run): chunks that arrive meanwhile are held in HostRxPending, so the request the
// callback is still reading from HostRx is never disturbed, and are fed after it in order.
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "hostlink/host_link_state.h"

// Appends `count` bytes to the held bytes and, unless a frame is being executed further up
// the stack, feeds everything held.  `onFrame` runs once per completed frame with the frame
// in state.HostRx and its place in state.HostRxFrameRead (that of its last byte); HostRx is
// reset after it returns.  Frames take the flags CrcEnabled, RxStuffed, NoReplyWanted and
// CrcFailed of `state` as they are read.  `places` are the places the bytes took where they
// entered (TakeCountedPlaces), run by run in order; bytes past them take places of their own
// now (from HostRxPlacesGiven, for a harness with no play decision).
// Each source (a link, a client of the server link) reads its own frames: a frame never spans
// two sources, and bytes of one source that come between the parts of another's frame leave
// that frame as it was (HostRxParked).
void ReceiveHostBytes(HostLinkState& state, const uint8_t* bytes, int count,
                      const std::function<void()>& onFrame,
                      HostLinkState::RxSource source = nullptr,
                      std::span<const HostLinkState::CountedRun> places = {});
// Appends `chunks` (a hold's, handed back) to HostRxPending behind what waits there, counted
// as HostRxPending's own (its bytes, and a departed host's chunks).
void PendHostChunks(HostLinkState& state, std::deque<HostLinkState::HeldChunk>&& chunks);

// A source's waiting bytes, counted unread in its socket or port: the bytes of `waiting` not
// counted before take a place now (`decide`, given their number, reserves their places and
// returns the first's), which the read that takes them gives them later.  Returns the bytes
// counted now.  At most kMaxCountedRuns counts wait for a source (a run each): past them, new
// bytes join its last run and share the last place it reserved, a coarser place that is never
// after a word that came later than they did (only, at worst, before some that came earlier).
int64_t CountUnreadHostBytes(HostLinkState& state, HostLinkState::RxSource source, int64_t waiting,
                             const std::function<WordPlace(int64_t)>& decide);
inline constexpr size_t kMaxCountedRuns = 4096;
// The bytes of `source` counted waiting and not read yet.
int64_t CountedHostBytes(const HostLinkState& state, HostLinkState::RxSource source);
// The places of `count` bytes just read from `source`: those its counts gave them, in order,
// then places decided now (`decide`) for bytes read before any count saw them.
std::vector<HostLinkState::CountedRun> TakeCountedPlaces(
    HostLinkState& state, HostLinkState::RxSource source, int64_t count,
    const std::function<WordPlace(int64_t)>& decide);
// Whether host bytes placed before `place` wait to be carried out: read and held (behind the
// frame being handled, behind their host's board command, a give-way, a departed host's),
// the rest of the chunk whose frame is being handled, or counted waiting unread.  Bytes are
// not parsed for this: any such bytes may hold a word.
bool HostBytesPlacedBefore(const HostLinkState& state, WordPlace place);
// What the receive step refused of `source`'s bytes joins HostRxRefused, for the log.
void NoteRefusedHostInput(HostLinkState& state, HostLinkState::RxSource source,
                          const RxRefusals& refused);
// Feeds the chunks HostRxPending holds, as ReceiveHostBytes does after appending its own.
void FeedHostBytes(HostLinkState& state, const std::function<void()>& onFrame);
// A source has gone (a client left, a link closed): its half frame can no longer swallow the
// next source's bytes.  What it sent before it went (chunks held behind its command with the
// board, chunks waiting, the rest of the chunk whose frame is being executed) goes on as a
// departed host, the source this returns (nullptr when nothing is left): fed in order, its
// frames carried out with their replies dropped.  A frame of it that is being executed
// finishes.
HostLinkState::RxSource ForgetHostSource(HostLinkState& state, HostLinkState::RxSource source);
// A departed host whose chunks are all fed and whose frames are all handled goes: a half
// frame it left is dropped.
void ForgetDepartedHost(HostLinkState& state, HostLinkState::RxSource departed);
// Whether `source` is a departed host (ForgetHostSource).
bool HostSourceDeparted(const HostLinkState& state, HostLinkState::RxSource source);

// The bytes HostRxPending may hold before the links stop reading: past it a host's bytes wait
// in its socket (and the kernel, whose flow control then holds the host back), not here.  One
// read more may still come in over it, as a link's read is taken whole.
inline constexpr int64_t kHostRxPendingLimit = 64 * 1024;

// The display's work on one host's frames in a row after which that host gives way to the
// others (HostLinkState::HostRxYieldAfterMs of a display with links): a burst of a host keeps
// the rest waiting for about this long at most.
inline constexpr int64_t kHostYieldAfterMs = 50;

// Whether a link may read `source` now: never once the program is closing; otherwise unless
// the chunks held while a frame is executed, or those `source` holds while its command waits
// for the board, have reached kHostRxPendingLimit.  Then HostReadsLeft is set, so the reads
// are taken up again later.
bool HostRxHasRoom(HostLinkState& state, HostLinkState::RxSource source);
// Whether the display put off reading `source` of its own accord (it gave way to the other
// hosts) and takes its reads up again in a later pass: its link waits for them before it
// looks for the host's end behind them.
bool HostReadsPutOff(const HostLinkState& state, HostLinkState::RxSource source);
// Whether `source` has a command waiting for the board, so that its next frames wait too.
bool HostSourceHeld(const HostLinkState& state, HostLinkState::RxSource source);
// How much of `available` bytes a link whose reads can be taken in part may read for `source`
// now: all, unless the source is held, whose bytes are then kept only up to
// kHostRxPendingLimit; the rest stays with the link, to be read once the hold is released.
int HostRxReadSize(const HostLinkState& state, HostLinkState::RxSource source, int available);

// The source of the frame being executed has gone since the frame began (a handler's wait let
// its departure run), or left before its frame was read: whatever the handler has to say to
// it has nobody to go to.
bool HostSourceGone(const HostLinkState& state);

// The frame being executed (HostRx and what goes with it), kept for its handler to finish it
// once the board has answered; its source's later bytes wait until then (HostRxHolds).
HostLinkState::HeldFrame HoldCurrentFrame(HostLinkState& state);
// Makes `frame` the frame being handled again, outside the receive loop (which must not be
// running): the half frame HostRx held is parked for its source.  LeaveHeldFrame ends it.
void EnterHeldFrame(HostLinkState& state, const HostLinkState::HeldFrame& frame);
void LeaveHeldFrame(HostLinkState& state);
// How a take-up of a source that gave way went (ReleaseGiveWayHold).
enum class GiveWayRelease : uint8_t {
  Released,  // its hold is over: the chunks are its owner's to feed
  NotHeld,   // it went meanwhile, or was taken up already
  PutOff,    // a frame is being handled (this runs in its wait): to be tried again later
};
// Ends the hold of a source that gave way to the others (HostLinkState::HostRxYieldAfterMs):
// `chunks` are its held bytes, for its owner to append to HostRxPending and feed (their read
// time is now, their places those they entered with), unless the source is held for the board
// meanwhile (then they come with that hold's end).  Never while a frame is being handled: what the
// source sent meanwhile waits in HostRxPending, behind that frame, and its held bytes came before
// it.
GiveWayRelease ReleaseGiveWayHold(HostLinkState& state, HostLinkState::RxSource source,
                                  std::deque<HostLinkState::HeldChunk>& chunks);
// One command of `source` that waited for the board is finished: once none waits, the
// source's held chunks are handed back, to be fed in order (their read time is now, their
// places those they entered with).
std::deque<HostLinkState::HeldChunk> ReleaseHold(HostLinkState& state,
                                                 HostLinkState::RxSource source);

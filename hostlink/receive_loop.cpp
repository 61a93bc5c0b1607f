#include "hostlink/receive_loop.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/rx_step.h"
#include "platform/clock.h"
#include "platform/event_loop_busy.h"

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
// source fell silent for kFrameGapMs while the display was free to read it, or the chunk is
// a datagram that begins a new frame.  Time the display spent on other work (its event loop
// ran late) is taken off the gap: the host's bytes waited unread meanwhile.
void AbandonCutFrame(HostLinkState& state, const HostLinkState::HeldChunk& chunk) {
  const bool midFrame = state.HostRx.State != RxWaitDle;
  const int64_t busy = chunk.busyAt - state.HostRxLastChunkBusy;
  const bool silent = chunk.arrivedAt - state.HostRxLastChunkAt - busy >= kFrameGapMs;
  const bool nextDatagram =
      chunk.source != nullptr && chunk.source == state.DatagramSource && BeginsFrame(chunk.bytes);
  state.HostRxLastChunkAt = chunk.arrivedAt;
  state.HostRxLastChunkBusy = chunk.busyAt;
  if (!midFrame || (!silent && !nextDatagram)) return;
  ResetRx(state.HostRx);
  ++state.HostRxAbandoned;
}

}  // namespace

void NoteRefusedHostInput(HostLinkState& state, HostLinkState::RxSource source,
                          const RxRefusals& refused) {
  // Kept in the stream's order; what joins the last entry of its source and kinds is added
  // to it, so a host that sends nothing but noise costs one entry.
  const auto kinds = [](const RxRefusals& r) {
    unsigned set = 0;
    for (int kind = 0; kind < kRxRefusalKinds; ++kind) set |= r.counts[kind] != 0 ? 1u << kind : 0;
    return set;
  };
  auto& waiting = state.HostRxRefused;
  if (waiting.empty() || waiting.back().first != source ||
      kinds(waiting.back().second) != kinds(refused)) {
    waiting.push_back({source, refused});
    return;
  }
  RxRefusals& into = waiting.back().second;
  for (int kind = 0; kind < kRxRefusalKinds; ++kind) into.counts[kind] += refused.counts[kind];
}

namespace {

// The flags a frame sets as it is read, kept with a parked or held frame (both records name
// them as the state does) and put back when it is taken up again.
template <typename Record>
void SaveFrameFlags(Record& record, const HostLinkState& state) {
  record.NoReplyWanted = state.NoReplyWanted;
  record.CrcEnabled = state.CrcEnabled;
  record.RxStuffed = state.RxStuffed;
  record.CrcFailed = state.CrcFailed;
}
template <typename Record>
void RestoreFrameFlags(HostLinkState& state, const Record& record) {
  state.NoReplyWanted = record.NoReplyWanted;
  state.CrcEnabled = record.CrcEnabled;
  state.RxStuffed = record.RxStuffed;
  state.CrcFailed = record.CrcFailed;
}

// Parks the frame HostRx holds for its source, with the flags it set, and clears HostRx.
void ParkCurrentFrame(HostLinkState& state) {
  HostLinkState::ParkedRx& parked = state.HostRxParked[state.HostRxSource];
  parked.rx = state.HostRx;
  parked.lastChunkAt = state.HostRxLastChunkAt;
  parked.lastChunkBusy = state.HostRxLastChunkBusy;
  SaveFrameFlags(parked, state);
  ResetRx(state.HostRx);
}

bool IsHeld(const HostLinkState& state, HostLinkState::RxSource source) {
  const auto hold = state.HostRxHolds.find(source);
  return hold != state.HostRxHolds.end() && hold->second.waits > 0;
}

// Chunks a source's hold kept unread are read now: their time in the hold is not their host's
// silence.  Their places stay those stamped when they entered.
void ReadNow(std::deque<HostLinkState::HeldChunk>& chunks) {
  const int64_t now = Clock::MillisecondTick(), busy = EventLoopBusyMs();
  for (HostLinkState::HeldChunk& chunk : chunks) {
    chunk.arrivedAt = now;
    chunk.busyAt = busy;
  }
}

// Keeps `chunk` for its source, whose command waits for the board, behind what it holds.
void HoldChunk(HostLinkState& state, HostLinkState::HeldChunk chunk) {
  HostLinkState::SourceHold& hold = state.HostRxHolds[chunk.source];
  hold.bytes += chunk.bytes.size();
  hold.chunks.push_back(std::move(chunk));
}

// Makes HostRx the record of `source`.  A frame the record holds for the source before is
// parked for it with the flags it set, and the frame `source` had begun, if any, is taken up
// again with its own: bytes of one host never reset or complete another's half frame, and a
// frame is answered as its own header asked.
void SwitchSource(HostLinkState& state, HostLinkState::RxSource source) {
  if (state.HostRx.State != RxWaitDle && state.HostRxSource != &kGoneSource) {
    ParkCurrentFrame(state);
  }
  state.HostRxSource = source;
  const auto own = state.HostRxParked.find(source);
  if (own == state.HostRxParked.end()) return;
  const HostLinkState::ParkedRx& parked = own->second;
  state.HostRx = parked.rx;
  state.HostRxLastChunkAt = parked.lastChunkAt;
  state.HostRxLastChunkBusy = parked.lastChunkBusy;
  RestoreFrameFlags(state, parked);
  state.HostRxParked.erase(own);
}

// Now on the clock the work is counted on (HostLinkState::HostRxWorkClock), ns.
int64_t WorkClockNow(const HostLinkState& state) {
  if (state.HostRxWorkClock) return state.HostRxWorkClock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Work (ns) on one source's frames from `from` to now is added to its count.
void CountWork(HostLinkState& state, int64_t& from) {
  const int64_t now = WorkClockNow(state);
  state.HostRxWorkNs += now - from;
  from = now;
}

// Once the display has worked HostRxYieldAfterMs on the frames of `chunk`'s source in a row,
// the source gives way: its bytes from `next` on, and those it sends meanwhile, are held for
// it (in order, with their times and places) until the owner takes them up in a later pass.
// A departed host gives way as it did while it was there: what it left may be a long burst,
// and the others are served between its turns all the same.
// The bytes of `chunk` from `next` on, with their places, as `source`'s.
HostLinkState::HeldChunk RestOfChunk(const HostLinkState::HeldChunk& chunk, int next,
                                     HostLinkState::RxSource source) {
  const auto k = static_cast<uint64_t>(next);
  return {source,
          chunk.bytes.mid(next),
          chunk.arrivedAt,
          chunk.busyAt,
          WordPlaceAfter(chunk.place, k, chunk.spread),
          SpreadAfter(chunk.spread, k)};
}

bool GiveWay(HostLinkState& state, const HostLinkState::HeldChunk& chunk, int next) {
  if (state.HostRxYieldAfterMs <= 0 || state.HostRxWorkNs < state.HostRxYieldAfterMs * 1000000)
    return false;
  if (IsHeld(state, chunk.source)) return false;
  // Nothing of the source's is left to handle: there is nothing to give way with, and its
  // next read is handled when it comes.
  if (next >= chunk.bytes.size() &&
      std::none_of(
          state.HostRxPending.begin(), state.HostRxPending.end(),
          [&chunk](const HostLinkState::HeldChunk& held) { return held.source == chunk.source; }))
    return false;
  state.HostRxWorkNs = 0;
  ++state.HostRxHolds[chunk.source].waits;
  if (next < chunk.bytes.size()) {
    HoldChunk(state, RestOfChunk(chunk, next, chunk.source));
  }
  state.HostRxHeldForTakeUp.insert(chunk.source);
  state.HostRxTakeUpsToPost.push_back(chunk.source);
  return true;
}

}  // namespace

GiveWayRelease ReleaseGiveWayHold(HostLinkState& state, HostLinkState::RxSource source,
                                  std::deque<HostLinkState::HeldChunk>& chunks) {
  if (!state.HostRxHeldForTakeUp.contains(source)) return GiveWayRelease::NotHeld;
  if (state.HostRxRunning) return GiveWayRelease::PutOff;
  state.HostRxHeldForTakeUp.erase(source);
  chunks = ReleaseHold(state, source);
  return GiveWayRelease::Released;
}

void ReceiveHostBytes(HostLinkState& state, const uint8_t* bytes, int count,
                      const std::function<void()>& onFrame, HostLinkState::RxSource source,
                      std::span<const HostLinkState::CountedRun> places) {
  if (count > 0 && bytes) {
    const int64_t now = Clock::MillisecondTick(), busy = EventLoopBusyMs();
    // A chunk for each run of bytes that took one place; bytes past the runs given take a
    // place of their own now.
    int at = 0;
    for (const HostLinkState::CountedRun& run : places) {
      if (at >= count) break;
      const int size = static_cast<int>(std::clamp<int64_t>(run.bytes, 0, count - at));
      state.HostRxPending.push_back({source,
                                     QByteArray(reinterpret_cast<const char*>(bytes + at), size),
                                     now, busy, run.place, run.spread});
      at += size;
    }
    if (at < count) {
      const WordPlace place{now, state.HostRxPlacesGiven + 1};
      state.HostRxPlacesGiven += static_cast<uint64_t>(count - at);
      state.HostRxPending.push_back(
          {source, QByteArray(reinterpret_cast<const char*>(bytes + at), count - at), now, busy,
           place});
    }
    state.HostRxPendingBytes += count;
  }
  // Without bytes: what departed hosts left waiting is fed.
  FeedHostBytes(state, onFrame);
}

void PendHostChunks(HostLinkState& state, std::deque<HostLinkState::HeldChunk>&& chunks) {
  for (HostLinkState::HeldChunk& chunk : chunks) {
    state.HostRxPendingBytes += chunk.bytes.size();
    // A departed host's chunks come here only from the owner's take-up after it gave way (a
    // board hold's release and a connection's unread rest name live sources).  The count is
    // kept exact, so that `chunks` says what it says, though the host's release could not
    // tell: it only asks whether any are left, and never while these are queued (without this
    // the count would fall below zero as they leave, which reads as none too).  The take-up
    // runs with no frame handled and feeds them in the same call; the release runs from the
    // event loop, which a feed enters only in a handler's wait for the client link to connect
    // for a reply.  No departed host's frame waits so (its replies are dropped first), and no
    // live host's chunk is queued ahead of these (at the take-up only departed hosts' wait).
    if (const auto departed = state.DepartedHosts.find(chunk.source);
        departed != state.DepartedHosts.end()) {
      ++departed->second.chunks;
    }
    state.HostRxPending.push_back(std::move(chunk));
  }
  chunks.clear();
}

int64_t CountUnreadHostBytes(HostLinkState& state, HostLinkState::RxSource source, int64_t waiting,
                             const std::function<WordPlace(int64_t)>& decide) {
  const auto own = state.HostRxCounted.find(source);
  if (own == state.HostRxCounted.end() && waiting <= 0) return 0;
  std::deque<HostLinkState::CountedRun>& runs = state.HostRxCounted[source];
  int64_t counted = 0;
  for (const HostLinkState::CountedRun& run : runs) counted += run.bytes;
  // Fewer than counted: bytes went without a read (the link dropped them); the last counted
  // go first.
  while (counted > waiting && !runs.empty()) {
    const int64_t over = std::min(counted - waiting, runs.back().bytes);
    runs.back().bytes -= over;
    counted -= over;
    if (runs.back().bytes == 0) runs.pop_back();
  }
  int64_t added = 0;
  if (waiting > counted) {
    added = waiting - counted;
    if (runs.size() < kMaxCountedRuns) {
      runs.push_back({added, decide(added), static_cast<uint64_t>(added)});
    } else {
      // No room for a run of their own: they join the last run, sharing its last place,
      // which was decided before they came and so before any word that came after them.
      runs.back().bytes += added;
    }
  }
  if (runs.empty()) state.HostRxCounted.erase(source);
  return added;
}

int64_t CountedHostBytes(const HostLinkState& state, HostLinkState::RxSource source) {
  const auto own = state.HostRxCounted.find(source);
  if (own == state.HostRxCounted.end()) return 0;
  int64_t counted = 0;
  for (const HostLinkState::CountedRun& run : own->second) counted += run.bytes;
  return counted;
}

std::vector<HostLinkState::CountedRun> TakeCountedPlaces(
    HostLinkState& state, HostLinkState::RxSource source, int64_t count,
    const std::function<WordPlace(int64_t)>& decide) {
  std::vector<HostLinkState::CountedRun> taken;
  if (count <= 0) return taken;
  if (const auto own = state.HostRxCounted.find(source); own != state.HostRxCounted.end()) {
    std::deque<HostLinkState::CountedRun>& runs = own->second;
    while (count > 0 && !runs.empty()) {
      HostLinkState::CountedRun& run = runs.front();
      const int64_t size = std::min(count, run.bytes);
      taken.push_back({size, run.place, std::min<uint64_t>(run.spread, size)});
      run.bytes -= size;
      run.place = WordPlaceAfter(run.place, static_cast<uint64_t>(size), run.spread);
      run.spread = SpreadAfter(run.spread, static_cast<uint64_t>(size));
      count -= size;
      if (run.bytes == 0) runs.pop_front();
    }
    if (runs.empty()) state.HostRxCounted.erase(own);
  }
  if (count > 0) taken.push_back({count, decide(count)});
  return taken;
}

bool HostBytesPlacedBefore(const HostLinkState& state, WordPlace place) {
  const auto before = [&place](const HostLinkState::HeldChunk& chunk) {
    return chunk.place < place;
  };
  if (std::any_of(state.HostRxPending.begin(), state.HostRxPending.end(), before)) return true;
  for (const auto& [source, hold] : state.HostRxHolds) {
    if (std::any_of(hold.chunks.begin(), hold.chunks.end(), before)) return true;
  }
  for (const auto& [source, runs] : state.HostRxCounted) {
    if (!runs.empty() && runs.front().place < place) return true;
  }
  return state.HostRxChunkRest.seq != 0 && state.HostRxChunkRest < place;
}

void FeedHostBytes(HostLinkState& state, const std::function<void()>& onFrame) {
  if (state.HostRxRunning) return;  // the outer call takes them after the current frame
  state.HostRxRunning = true;
  RxRefusals refused;  // what the step refused of the chunk being fed
  const RxFrameFlags flags{state.NoReplyWanted, state.CrcEnabled, state.RxStuffed, state.CrcFailed,
                           &refused};
  while (!state.HostRxPending.empty() && !state.ClosingDown) {
    HostLinkState::HeldChunk chunk = std::move(state.HostRxPending.front());
    state.HostRxPending.pop_front();
    state.HostRxPendingBytes -= chunk.bytes.size();
    if (const auto departed = state.DepartedHosts.find(chunk.source);
        departed != state.DepartedHosts.end()) {
      --departed->second.chunks;
    }
    // A source whose command waits for the board reads on once it is finished.
    if (IsHeld(state, chunk.source)) {
      HoldChunk(state, std::move(chunk));
      continue;
    }
    if (chunk.source != state.HostRxSource) SwitchSource(state, chunk.source);
    AbandonCutFrame(state, chunk);
    refused.passingOver = state.HostRxPassingOver.count(chunk.source) != 0;
    if (chunk.source != state.HostRxWorkOf) {
      state.HostRxWorkOf = chunk.source;
      state.HostRxWorkNs = 0;
    }
    int64_t workFrom = WorkClockNow(state);
    const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.bytes.constData());
    const int size = static_cast<int>(chunk.bytes.size());
    for (int i = 0; i < size; ++i) {
      // A frame's data goes in runs; the bytes around them one by one.
      i += RxStoreDataRun(state.HostRx, bytes + i, size - i, flags);
      if (i >= size) break;
      const bool frameDone = RxFeedByte(state.HostRx, bytes[i], kHostRxOptions, flags);
      // Noted as they come, in the stream's order, so the log says the same however reads
      // cut the stream.
      if (refused.any()) NoteRefusedHostInput(state, chunk.source, refused.TakeCounts());
      if (!frameDone) continue;
      state.HostRxRunningDeparted = nullptr;
      // The frame's place is its last byte's; the rest of the chunk waits with its own.
      const WordPlace readBefore =
          std::exchange(state.HostRxFrameRead,
                        WordPlaceAfter(chunk.place, static_cast<uint64_t>(i), chunk.spread));
      state.HostRxChunkRest =
          i + 1 < size ? WordPlaceAfter(chunk.place, static_cast<uint64_t>(i + 1), chunk.spread)
                       : WordPlace{};
      if (onFrame) onFrame();
      state.HostRxChunkRest = {};
      state.HostRxFrameRead = readBefore;
      ResetRx(state.HostRx);
      if (state.HostRxSource != chunk.source) {
        // Its source went during the frame: the rest of the chunk came before it went, and
        // goes on first as the departed host, ahead of what that host left waiting.
        const HostLinkState::RxSource departed =
            std::exchange(state.HostRxRunningDeparted, nullptr);
        if (departed && i + 1 < size) {
          ++state.DepartedHosts[departed].chunks;
          state.HostRxPendingBytes += size - (i + 1);
          state.HostRxPending.push_front(RestOfChunk(chunk, i + 1, departed));
        }
        break;
      }
      if (state.ClosingDown) break;  // no more frames once exit is requested
      if (IsHeld(state, chunk.source) && i + 1 < size) {
        // The frame's command waits for the board: the source's next frames wait for it.
        HoldChunk(state, RestOfChunk(chunk, i + 1, chunk.source));
        break;
      }
      CountWork(state, workFrom);
      if (GiveWay(state, chunk, i + 1)) break;
    }
    // The rest of a refused frame may go on in the source's next chunk.
    if (refused.passingOver)
      state.HostRxPassingOver.insert(chunk.source);
    else
      state.HostRxPassingOver.erase(chunk.source);
  }
  // Closing: what is still held is never handled.
  state.HostRxPending.clear();
  state.HostRxPendingBytes = 0;
  state.HostRxRunning = false;
}

HostLinkState::RxSource ForgetHostSource(HostLinkState& state, HostLinkState::RxSource source) {
  // What the source sent before it went: the chunks held behind its command with the board
  // (read first), then those waiting in HostRxPending, and the frame it is executing.
  std::deque<HostLinkState::HeldChunk> left;
  if (const auto hold = state.HostRxHolds.find(source); hold != state.HostRxHolds.end()) {
    left = std::move(hold->second.chunks);
    state.HostRxHolds.erase(hold);
    ReadNow(left);
  }
  std::deque<HostLinkState::HeldChunk> others;
  for (HostLinkState::HeldChunk& held : state.HostRxPending) {
    if (held.source == source)
      left.push_back(std::move(held));
    else
      others.push_back(std::move(held));
  }
  const bool executing = state.HostRxRunning && state.HostRxSource == source;
  HostLinkState::RxSource departed = nullptr;
  if (!left.empty() || executing) {
    auto key = std::make_shared<char>();
    departed = key.get();
    HostLinkState::DepartedHost& host = state.DepartedHosts[departed];
    host.key = std::move(key);
    host.chunks = static_cast<int>(left.size());
    for (HostLinkState::HeldChunk& chunk : left) {
      chunk.source = departed;
      others.push_back(std::move(chunk));
    }
    // Its half frame goes on with its next bytes.
    if (const auto parked = state.HostRxParked.find(source); parked != state.HostRxParked.end()) {
      state.HostRxParked[departed] = parked->second;
    } else if (state.HostRxSource == source && !state.HostRxRunning &&
               state.HostRx.State != RxWaitDle) {
      state.HostRxSource = departed;
      ParkCurrentFrame(state);
      state.HostRxSource = &kGoneSource;  // the departed host's next chunk takes it up
    }
    if (executing) state.HostRxRunningDeparted = departed;
  }
  state.HostRxPending = std::move(others);
  state.HostRxPendingBytes = 0;
  for (const HostLinkState::HeldChunk& held : state.HostRxPending)
    state.HostRxPendingBytes += held.bytes.size();
  state.HostRxParked.erase(source);
  state.HostRxPassingOver.erase(source);
  state.HostRxCounted.erase(source);  // its socket goes: what it counted was read or is lost
  state.HostRxHeldForTakeUp.erase(source);
  if (state.HostRxWorkOf == source) state.HostRxWorkOf = nullptr;
  if (state.HostRxSource == source) {
    state.HostRxSource = &kGoneSource;
    // A frame being executed is still read by its handler; the loop resets it afterwards.
    if (!state.HostRxRunning) ResetRx(state.HostRx);
  }
  return departed;
}

void ForgetDepartedHost(HostLinkState& state, HostLinkState::RxSource departed) {
  const auto host = state.DepartedHosts.find(departed);
  if (host == state.DepartedHosts.end()) return;
  // Its half frame can never be finished: dropped, as any gone source's.
  ForgetHostSource(state, departed);
  state.DepartedHosts.erase(host);
}

bool HostSourceDeparted(const HostLinkState& state, HostLinkState::RxSource source) {
  return source != nullptr && state.DepartedHosts.contains(source);
}

bool HostRxHasRoom(HostLinkState& state, HostLinkState::RxSource source) {
  if (state.ClosingDown) return false;  // left unread: the program is on its way out
  const auto hold = state.HostRxHolds.find(source);
  const bool holdFull = hold != state.HostRxHolds.end() && hold->second.waits > 0 &&
                        hold->second.bytes >= kHostRxPendingLimit;
  const bool pendingFull = state.HostRxRunning && state.HostRxPendingBytes >= kHostRxPendingLimit;
  if (!holdFull && !pendingFull) return true;
  state.HostReadsLeft = true;
  return false;
}

bool HostReadsPutOff(const HostLinkState& state, HostLinkState::RxSource source) {
  return state.HostRxHeldForTakeUp.contains(source);
}

bool HostSourceHeld(const HostLinkState& state, HostLinkState::RxSource source) {
  return IsHeld(state, source);
}

int HostRxReadSize(const HostLinkState& state, HostLinkState::RxSource source, int available) {
  if (!IsHeld(state, source)) return available;
  const int64_t room = kHostRxPendingLimit - state.HostRxHolds.at(source).bytes;
  return static_cast<int>(std::clamp<int64_t>(room, 0, available));
}

bool HostSourceGone(const HostLinkState& state) {
  return state.HostRxRunning &&
         (state.HostRxSource == &kGoneSource || HostSourceDeparted(state, state.HostRxSource));
}

HostLinkState::HeldFrame HoldCurrentFrame(HostLinkState& state) {
  HostLinkState::HeldFrame frame;
  frame.rx = state.HostRx;
  // A departed host's command goes to the board as those of hosts that left do: the latest
  // of its kind, and its next frames do not wait for it.
  frame.gone = HostSourceGone(state);
  frame.source = frame.gone ? nullptr : state.HostRxSource;
  frame.link = state.HostRxLink;
  SaveFrameFlags(frame, state);
  frame.CommandLength = state.CommandLength;
  if (!frame.gone) ++state.HostRxHolds[frame.source].waits;
  return frame;
}

void EnterHeldFrame(HostLinkState& state, const HostLinkState::HeldFrame& frame) {
  // The half frame of whichever source the receiver was reading waits for it, parked.
  if (state.HostRx.State != RxWaitDle && state.HostRxSource != &kGoneSource) {
    ParkCurrentFrame(state);
  }
  state.HostRx = frame.rx;
  state.HostRxSource = frame.gone ? &kGoneSource : frame.source;
  state.HostRxLink = frame.link;
  RestoreFrameFlags(state, frame);
  state.CommandLength = frame.CommandLength;
  state.HostRxRunning = true;
}

void LeaveHeldFrame(HostLinkState& state) {
  ResetRx(state.HostRx);
  // Nobody's: the next chunk takes up its own source's parked frame, if any.
  state.HostRxSource = &kGoneSource;
  state.HostRxFrameRead = {};
  state.HostRxRunning = false;
}

std::deque<HostLinkState::HeldChunk> ReleaseHold(HostLinkState& state,
                                                 HostLinkState::RxSource source) {
  std::deque<HostLinkState::HeldChunk> chunks;
  const auto hold = state.HostRxHolds.find(source);
  if (hold == state.HostRxHolds.end()) return chunks;
  if (hold->second.waits > 0) --hold->second.waits;
  if (hold->second.waits > 0) return chunks;
  chunks = std::move(hold->second.chunks);
  state.HostRxHolds.erase(hold);
  ReadNow(chunks);
  return chunks;
}

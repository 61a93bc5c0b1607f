// The host receiver without a window: the receive step fed literal wire bytes, and the loop
// that holds bytes arriving while a frame is executed.
#include "hostlink/receive_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "hex_bytes.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/rx_step.h"

namespace {

// ---- the receive step, one table of wire bytes ----------------------------------------------

struct StepCase {
  const char* name;
  const char* wire;
  int completesAt;  // index of the byte that completes the frame; -1 when none does
  uint8_t addr;
  uint8_t cmd;
  const char* data;  // the data bytes the completed frame carries
  uint8_t crcFailed;
  uint8_t stuffed;
  uint8_t noReply;
};

void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.name << " [" << c.wire << "]";
}

bool IsHostCommand(uint8_t code) {
  return FindHostCommand(code) != nullptr;
}

class ReceiveStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(ReceiveStep, ReadsTheWireBytes) {
  const StepCase& c = GetParam();
  _STRxFrame rx{};
  uint8_t noReply = 0, crcEnabled = 0, stuffed = 0, crcFailed = 0;
  const RxFrameFlags flags{noReply, crcEnabled, stuffed, crcFailed};
  const RxOptions options{&IsHostCommand, true};
  const QByteArray wire = Hex(c.wire);
  int completedAt = -1;
  for (int i = 0; i < wire.size() && completedAt < 0; ++i) {
    if (RxFeedByte(rx, static_cast<uint8_t>(wire[i]), options, flags)) completedAt = i;
  }
  ASSERT_EQ(completedAt, c.completesAt);
  if (completedAt < 0) {
    EXPECT_EQ(rx.State, RxWaitDle);  // a refused frame leaves nothing behind
    return;
  }
  EXPECT_EQ(rx.FrameAddr, c.addr);
  EXPECT_EQ(rx.FrameCmd, c.cmd);
  const QByteArray data(reinterpret_cast<const char*>(rx.FrameData), RxReceivedDataCount(rx));
  EXPECT_EQ(ToHex(data), ToHex(Hex(c.data)));
  EXPECT_EQ(crcFailed, c.crcFailed);
  EXPECT_EQ(stuffed, c.stuffed);
  EXPECT_EQ(noReply, c.noReply);
}

INSTANTIATE_TEST_SUITE_P(
    WireBytes, ReceiveStep,
    ::testing::Values(
        StepCase{"LinkTest", "10 02 01 00 02 6A 30 10 03", 8, 0x01, 0x6A, "30", 0, 0, 0},
        StepCase{"NoiseBeforeTheFrame", "00 FF 03 10 02 07 00 02 6A 30 10 03", 11, 0x07, 0x6A, "30",
                 0, 0, 0},
        StepCase{"NoReplyFlag", "10 02 01 20 02 6A 30 10 03", 8, 0x01, 0x6A, "30", 0, 0, 1},
        StepCase{"SoundCrc", "10 02 01 40 04 41 00 59 91 10 03", 10, 0x01, 0x41, "00", 0, 0, 0},
        StepCase{"BadCrcStillCompletes", "10 02 01 40 04 41 00 59 92 10 03", 10, 0x01, 0x41, "00",
                 1, 0, 0},
        StepCase{"StuffedWithoutData", "10 02 03 80 00 47 10 03", 7, 0x03, 0x47, "", 0, 1, 0},
        StepCase{"StuffedDoubledDle", "10 02 03 80 00 47 10 10 41 10 03", 10, 0x03, 0x47, "10 41",
                 0, 1, 0},
        StepCase{"StuffedWithDoubledCrc", "10 02 01 C0 03 47 10 10 BD 9D 10 03", 11, 0x01, 0x47,
                 "10", 0, 1, 0},
        StepCase{"PeerTokenDroppedThenFrame", "51 4E 54 07 99 10 02 01 00 02 6A 30 10 03", 13, 0x01,
                 0x6A, "30", 0, 0, 0},
        StepCase{"UnknownCodeRefused", "10 02 01 00 02 50 00 10 03", -1, 0, 0, "", 0, 0, 0},
        StepCase{"LengthOneEatsTheClosingDle", "10 02 01 00 01 6A 10 03", -1, 0, 0, "", 0, 0, 0},
        StepCase{"TokenThatIsNoTokenLeavesTheFrame", "51 4E 10 02 01 00 02 6A 30 10 03", 10, 0x01,
                 0x6A, "30", 0, 0, 0},
        StepCase{"DleAfterDleBeginsTheFrame", "10 10 02 01 00 02 6A 30 10 03", 9, 0x01, 0x6A, "30",
                 0, 0, 0}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

// ---- data runs: the same record as byte by byte ----------------------------------------------

// What a receiver saw: the record at each completed frame and at the end, with the flags.
struct Trace {
  std::vector<QByteArray> records;
  std::vector<uint8_t> flags;
  bool operator==(const Trace&) const = default;
};

void Snapshot(Trace& trace, const _STRxFrame& rx, const uint8_t (&flags)[4]) {
  trace.records.emplace_back(reinterpret_cast<const char*>(&rx), static_cast<int>(sizeof rx));
  trace.flags.insert(trace.flags.end(), flags, flags + 4);
}

Trace FeedEachByte(const QByteArray& wire, bool runs) {
  _STRxFrame rx{};
  uint8_t f[4] = {};
  const RxFrameFlags flags{f[0], f[1], f[2], f[3]};
  const RxOptions options{&IsHostCommand, true};
  Trace trace;
  const int size = static_cast<int>(wire.size());
  for (int i = 0; i < size; ++i) {
    if (runs) {
      i += RxStoreDataRun(rx, U8(wire) + i, size - i, flags);
      if (i >= size) break;
    }
    if (!RxFeedByte(rx, static_cast<uint8_t>(wire[i]), options, flags)) continue;
    Snapshot(trace, rx, f);
    ResetRx(rx);
  }
  Snapshot(trace, rx, f);
  return trace;
}

// A stream of frames of every reading (by length, stuffed by flag or by code, with and without
// CRC, data past the record's area, lengths that lie) cut with noise and stray DLEs.
QByteArray RandomWire(std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 9), size(0, 2200);
  const uint8_t codes[] = {CmdVideoBlock93, CmdSystemInfo, CmdAckOnly47, 0x6A, 0x41};
  QByteArray wire;
  for (int frame = 0; frame < 30; ++frame) {
    const int kind = pick(rng);
    if (kind == 0) {
      for (int n = pick(rng); n > 0; --n) wire.append(static_cast<char>(byte(rng)));
      continue;
    }
    QByteArray data;
    for (int n = kind == 1 ? size(rng) : size(rng) % 1100; n > 0; --n)
      data.append(static_cast<char>(pick(rng) == 0 ? kDle : byte(rng)));
    const uint8_t code = codes[static_cast<size_t>(pick(rng)) % std::size(codes)];
    QByteArray built = BuildLinkFrame(static_cast<uint8_t>(byte(rng)), code, U8(data),
                                      static_cast<int>(data.size()), kind == 2, kind == 3);
    if (kind == 4) built[4] = static_cast<char>(byte(rng));  // a length that lies
    if (kind == 5) built.truncate(byte(rng) % built.size());
    wire += built;
  }
  return wire;
}

TEST(ReceiveStep, DataRunsLeaveTheRecordAsBytesOneByOneDo) {
  std::mt19937 rng(18);
  for (int round = 0; round < 200; ++round) {
    const QByteArray wire = RandomWire(rng);
    const Trace bytewise = FeedEachByte(wire, false);
    ASSERT_GT(bytewise.records.size(), 1u) << "round " << round << " completed no frame";
    ASSERT_EQ(FeedEachByte(wire, true), bytewise) << "round " << round;
  }
}

// The work of the receive step, counted rather than timed: how many bytes of the record's
// data area each fed byte writes (stores or clears).  A refused frame may clear only what it
// stored, so over a stream of refused frames of every kind the writes stay within twice the
// stream's length.  Clearing the whole 2 KiB record at every refused byte, as the step once
// did, writes some two thousand bytes for each: inputs of a few KiB of noise were the slowest.
TEST(ReceiveStepWork, ARefusedFrameClearsOnlyWhatItStored) {
  const char* refused[] = {
      "41",                                // noise before any frame
      "10 41",                             // DLE without STX
      "51 51 51",                          // 'Q' that starts no peer token
      "51 4E 54 07 99",                    // a whole peer token
      "10 02 01 00 05 50",                 // a code the display refuses
      "10 02 01 00 05 6A 55 55 55 55 41",  // stated length read, then no closing DLE
  };
  QByteArray stream;
  for (int round = 0; round < 40; ++round) {
    for (const char* hex : refused) stream += Hex(hex);
  }
  // A stuffed frame whose data overruns the record, then more noise.
  stream += Hex("10 02 01 80 00 47") + QByteArray(kFrameDataSize + 1, '\x55') + Hex("41 41");

  constexpr uint8_t kMark = 0xA5;  // a byte the stream never holds
  ASSERT_FALSE(stream.contains(static_cast<char>(kMark)));
  _STRxFrame rx;
  ResetRx(rx);
  uint8_t noReply = 0, crcEnabled = 0, stuffed = 0, crcFailed = 0;
  const RxFrameFlags flags{noReply, crcEnabled, stuffed, crcFailed};
  const RxOptions options{&IsHostCommand, true};
  int64_t writes = 0;
  for (char c : stream) {
    // Everything the frame has not stored is marked, so a write shows as a changed byte
    // (stored data is never zero or the mark, so its clearing shows too).
    for (int i = rx.DataCount; i < kFrameDataSize; ++i) {
      if (i < kPeerTokenOffset || i >= kPeerTokenOffset + rx.TokenCount) rx.FrameData[i] = kMark;
    }
    uint8_t before[kFrameDataSize];
    std::memcpy(before, rx.FrameData, sizeof before);
    ASSERT_FALSE(RxFeedByte(rx, static_cast<uint8_t>(c), options, flags));
    for (int i = 0; i < kFrameDataSize; ++i) writes += before[i] != rx.FrameData[i];
  }
  EXPECT_EQ(rx.State, RxWaitDle);
  EXPECT_GT(writes, 2 * kFrameDataSize);  // the overrun frame alone stores and clears its data
  EXPECT_LE(writes, 2 * static_cast<int64_t>(stream.size()));
}

// ---- the loop, on a bare state record -------------------------------------------------------

struct Seen {
  uint8_t cmd;
  uint8_t addr;
};

void Feed(HostLinkState& state, const char* hex, const std::function<void()>& onFrame) {
  const QByteArray bytes = Hex(hex);
  ReceiveHostBytes(state, U8(bytes), static_cast<int>(bytes.size()), onFrame);
}

TEST(ReceiveLoop, CallsBackOncePerFrameAndResetsTheRecordAfterIt) {
  HostLinkState state;
  std::vector<Seen> seen;
  Feed(state, "10 02 01 00 02 6A 30 10 03 10 02 05 20 02 48 00 10 03", [&] {
    seen.push_back({state.HostRx.FrameCmd, state.HostRx.FrameAddr});
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].cmd, 0x6A);
  EXPECT_EQ(seen[1].cmd, 0x48);
  EXPECT_EQ(seen[1].addr, 0x05);
  EXPECT_EQ(state.NoReplyWanted, 1);  // the flags of the last frame stay for its handler
  EXPECT_EQ(state.HostRx.State, RxWaitDle);
  EXPECT_EQ(state.HostRx.FrameCmd, 0);
  EXPECT_FALSE(state.HostRxRunning);
  EXPECT_TRUE(state.HostRxPending.empty());
}

TEST(ReceiveLoop, AFrameCutAcrossChunksCompletesOnItsLastByte) {
  HostLinkState state;
  int frames = 0;
  const QByteArray frame = Hex("10 02 09 00 02 6A 30 10 03");
  for (int i = 0; i < frame.size(); ++i) {
    EXPECT_EQ(frames, 0) << "before byte " << i;
    ReceiveHostBytes(state, U8(frame) + i, 1, [&] { ++frames; });
  }
  EXPECT_EQ(frames, 1);
}

TEST(ReceiveLoop, BytesArrivingWhileAFrameRunsAreHeldUntilItEnds) {
  HostLinkState state;
  std::vector<std::string> events;
  std::function<void()> onFrame = [&] {
    const uint8_t cmd = state.HostRx.FrameCmd;
    events.push_back("start " + std::to_string(cmd));
    if (cmd == 0x6A) {
      // A handler that waits: link events deliver the next request meanwhile.
      Feed(state, "10 02 02 00 02 48 00 10 03", onFrame);
      EXPECT_TRUE(state.HostRxRunning);
      EXPECT_FALSE(state.HostRxPending.empty());
      EXPECT_EQ(state.HostRx.FrameCmd, 0x6A);  // the request being read is untouched
      EXPECT_EQ(state.HostRx.FrameData[0], 0x30);
    }
    events.push_back("end " + std::to_string(cmd));
  };
  Feed(state, "10 02 01 00 02 6A 30 10 03", onFrame);
  EXPECT_EQ(events, (std::vector<std::string>{"start 106", "end 106", "start 72", "end 72"}));
  EXPECT_TRUE(state.HostRxPending.empty());
  EXPECT_FALSE(state.HostRxRunning);
}

// Two hosts on one server link: bytes of one that come between the parts of the other's
// frame neither end nor complete it, whatever frame state each is in.
TEST(ReceiveLoop, EachSourceGoesOnWithItsOwnHalfFrame) {
  HostLinkState state;
  int a = 0, b = 0;  // two clients, as sources
  // Source, FrameAddr and NoReplyWanted of each frame as it is handed over.
  using Frames = std::vector<std::tuple<const void*, int, int>>;
  Frames frames;
  auto feed = [&](const void* source, const char* hex) {
    const QByteArray bytes = Hex(hex);
    ReceiveHostBytes(
        state, U8(bytes), static_cast<int>(bytes.size()),
        [&] {
          frames.emplace_back(state.HostRxSource, state.HostRx.FrameAddr, state.NoReplyWanted);
        },
        source);
  };
  // A's half frame (no reply wanted), then B's whole one and a stray byte of B: A's rest
  // completes A's frame, still with its own flags.
  feed(&a, "10 02 01 20 02 6A");
  feed(&b, "10 02 02 00 02 6A 30 10 03 7E");
  feed(&a, "30 10 03");
  EXPECT_EQ(frames, (Frames{{&b, 2, 0}, {&a, 1, 1}}));
  // Both in the middle of a frame at once, stuffed and by length, their parts interleaved.
  frames.clear();
  feed(&a, "10 02 01 80 00 47 11 10");
  feed(&b, "10 02 02 00");
  feed(&a, "10 22 10 03");
  feed(&b, "02 6A 30 10 03");
  EXPECT_EQ(frames, (Frames{{&a, 1, 0}, {&b, 2, 0}}));
  EXPECT_TRUE(state.HostRxParked.empty());
  // A source's half frame alone never completes with the other's bytes.
  frames.clear();
  feed(&a, "10 02 01 00 02 6A 30");
  feed(&b, "10 03");
  EXPECT_TRUE(frames.empty());
  ForgetHostSource(state, &a);  // A leaves: its half frame with it
  EXPECT_TRUE(state.HostRxParked.empty());
}

TEST(ReceiveLoop, ASourceThatGoesTakesItsHalfFrameAndHeldBytesWithIt) {
  HostLinkState state;
  int a = 0;
  int frames = 0;
  const QByteArray half = Hex("10 02 01 00 02 6A");
  ReceiveHostBytes(
      state, U8(half), static_cast<int>(half.size()), [&] { ++frames; }, &a);
  ForgetHostSource(state, &a);
  EXPECT_EQ(state.HostRx.State, RxWaitDle);
  // A new source at the same address (a new client object where the old one was) starts
  // afresh too.
  const QByteArray rest = Hex("30 10 03 10 02 01 00 02 6A 30 10 03");
  ReceiveHostBytes(
      state, U8(rest), static_cast<int>(rest.size()), [&] { ++frames; }, &a);
  EXPECT_EQ(frames, 1);

  // Held while a frame runs, then its source goes: the whole frame it sent before it went
  // still runs, as a departed host (never as the source, whose address a new one may take),
  // and its half frame after it is dropped when the departed host goes.
  int b = 0;
  std::vector<uint8_t> commands;
  std::vector<HostLinkState::RxSource> sources;
  HostLinkState::RxSource departed = nullptr;
  std::function<void()> onFrame = [&] {
    commands.push_back(state.HostRx.FrameCmd);
    sources.push_back(state.HostRxSource);
    if (commands.size() == 1) {
      const QByteArray next = Hex("10 02 02 00 02 48 00 10 03 10 02 02");
      ReceiveHostBytes(state, U8(next), static_cast<int>(next.size()), onFrame, &b);
      departed = ForgetHostSource(state, &b);
    }
  };
  const QByteArray first = Hex("10 02 01 00 02 6A 30 10 03");
  ReceiveHostBytes(state, U8(first), static_cast<int>(first.size()), onFrame, &a);
  EXPECT_EQ(commands, (std::vector<uint8_t>{0x6A, 0x48}));
  ASSERT_NE(departed, nullptr);
  EXPECT_EQ(sources, (std::vector<HostLinkState::RxSource>{&a, departed}));
  EXPECT_TRUE(HostSourceDeparted(state, departed));
  EXPECT_TRUE(state.HostRxPending.empty());
  EXPECT_EQ(state.DepartedHosts.at(departed).chunks, 0);
  ForgetDepartedHost(state, departed);
  EXPECT_TRUE(state.DepartedHosts.empty());
  EXPECT_TRUE(state.HostRxParked.empty());
  EXPECT_EQ(state.HostRx.State, RxWaitDle);
}

// A source whose frames have kept the loop busy past HostRxYieldAfterMs gives way: the other
// source's bytes waiting behind it are fed first, and its own rest (and what it sends
// meanwhile) is held, in order and with the place it came with, until it is taken up.
TEST(ReceiveLoop, ABusySourceGivesWayAndIsTakenUpInOrder) {
  HostLinkState state;
  state.HostRxYieldAfterMs = 1;
  int a = 0, b = 0;                                 // two clients, as sources
  std::vector<std::pair<const void*, int>> frames;  // source and address, as handed over
  std::function<void()> onFrame;
  auto feed = [&](const void* source, const char* hex) {
    const QByteArray bytes = Hex(hex);
    ReceiveHostBytes(state, U8(bytes), static_cast<int>(bytes.size()), onFrame, source);
  };
  bool bSent = false;
  onFrame = [&] {
    frames.emplace_back(state.HostRxSource, state.HostRx.FrameAddr);
    if (!std::exchange(bSent, true)) {
      feed(&b, "10 02 09 00 02 6A 30 10 03");  // B's frame comes while A's first runs
      // A handler that keeps the display busy past A's share.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  };
  feed(&a, "10 02 01 00 02 6A 30 10 03 10 02 02 00 02 6A 30 10 03 10 02 03 00 02 6A");
  ASSERT_TRUE(HostSourceHeld(state, &a));
  const WordPlace place = state.HostRxHolds.at(&a).chunks.front().place;
  feed(&a, "30 10 03");  // held behind A's rest
  EXPECT_EQ(frames, (std::vector<std::pair<const void*, int>>{{&a, 1}, {&b, 9}}));
  ASSERT_EQ(state.HostRxTakeUpsToPost, (std::vector<HostLinkState::RxSource>{&a}));

  // Taken up once: its held bytes come back in order, with the places they came with.
  std::deque<HostLinkState::HeldChunk> rest, none;
  ASSERT_EQ(ReleaseGiveWayHold(state, &a, rest), GiveWayRelease::Released);
  EXPECT_EQ(ReleaseGiveWayHold(state, &a, none), GiveWayRelease::NotHeld);
  EXPECT_FALSE(HostSourceHeld(state, &a));
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest.front().place, place);
  frames.clear();
  state.HostRxYieldAfterMs = 0;
  for (HostLinkState::HeldChunk& chunk : rest) state.HostRxPending.push_back(std::move(chunk));
  FeedHostBytes(state, onFrame);
  EXPECT_EQ(frames, (std::vector<std::pair<const void*, int>>{{&a, 2}, {&a, 3}}));
}

// A source's take-up after it gave way that comes while another host's frame is handled (its
// handler waits, and the event loop runs in the wait) is put off until that frame is over:
// the rest the source held came before what it sends meanwhile, and is fed first.
TEST(ReceiveLoop, ATakeUpInAnotherFramesWaitKeepsTheSourcesOrder) {
  HostLinkState state;
  state.HostRxYieldAfterMs = 1;
  int64_t workNs = 0;  // the display's work, as its handlers say it
  state.HostRxWorkClock = [&workNs] { return workNs; };
  int a = 0, b = 0;
  std::vector<int> frames;  // addresses, in the order handed over
  std::function<void()> onFrame;
  auto feed = [&](const void* source, const char* hex) {
    const QByteArray bytes = Hex(hex);
    ReceiveHostBytes(state, U8(bytes), static_cast<int>(bytes.size()), onFrame, source);
  };
  // The owner's take-up of A: what its hold released goes behind what HostRxPending holds and
  // is fed; one put off is tried again later.
  bool putOff = false;
  auto takeUpA = [&] {
    std::deque<HostLinkState::HeldChunk> chunks;
    putOff = ReleaseGiveWayHold(state, &a, chunks) == GiveWayRelease::PutOff;
    for (HostLinkState::HeldChunk& chunk : chunks) {
      state.HostRxPendingBytes += chunk.bytes.size();
      state.HostRxPending.push_back(std::move(chunk));
    }
    FeedHostBytes(state, onFrame);
  };
  onFrame = [&] {
    frames.push_back(state.HostRx.FrameAddr);
    if (state.HostRx.FrameAddr == 1) workNs += 2000000;  // past A's share
    if (state.HostRx.FrameAddr == 9) {
      // B's frame waits: A's next frame arrives, and A's take-up runs, inside the wait.
      feed(&a, "10 02 04 00 02 6A 30 10 03");
      takeUpA();
    }
  };
  feed(&a, "10 02 01 00 02 6A 30 10 03 10 02 02 00 02 6A 30 10 03 10 02 03 00 02 6A 30 10 03");
  ASSERT_TRUE(HostSourceHeld(state, &a));
  state.HostRxYieldAfterMs = 0;  // no more giving way: the order alone is looked at
  feed(&b, "10 02 09 00 02 6A 30 10 03");
  EXPECT_TRUE(putOff);
  if (putOff) takeUpA();  // from the event loop, once no frame is handled
  EXPECT_EQ(frames, (std::vector<int>{1, 9, 2, 3, 4}));
  EXPECT_FALSE(HostSourceHeld(state, &a));
  EXPECT_TRUE(state.HostRxPending.empty());
}

// A source past its share whose read has been handled whole has nothing left to give way
// with: its next read is handled when it comes, not held for a pass that a caller feeding it
// read by read (a test, a serial line's small reads) may never give.
TEST(ReceiveLoop, ASourceWithNothingLeftDoesNotGiveWay) {
  HostLinkState state;
  state.HostRxYieldAfterMs = 1;
  std::vector<int> frames;
  const std::function<void()> onFrame = [&] {
    frames.push_back(state.HostRx.FrameAddr);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // past the share every frame
  };
  int a = 0;
  for (const char* hex : {"10 02 01 00 02 6A 30 10 03", "10 02 02 00 02 6A 30 10 03",
                          "10 02 03 00 02 6A 30 10 03"}) {
    const QByteArray bytes = Hex(hex);
    ReceiveHostBytes(state, U8(bytes), static_cast<int>(bytes.size()), onFrame, &a);
    EXPECT_FALSE(HostSourceHeld(state, &a)) << hex;
  }
  EXPECT_EQ(frames, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(state.HostRxTakeUpsToPost.empty());
}

TEST(ReceiveLoop, NothingFedIsNothingDone) {
  HostLinkState state;
  int frames = 0;
  ReceiveHostBytes(state, nullptr, 5, [&] { ++frames; });
  const uint8_t byte = 0x10;
  ReceiveHostBytes(state, &byte, 0, [&] { ++frames; });
  EXPECT_EQ(frames, 0);
  EXPECT_TRUE(state.HostRxPending.empty());
  EXPECT_EQ(state.HostRx.State, RxWaitDle);
}

}  // namespace

// Properties of the host receiver over random streams: the reading does not depend on how
// the bytes are cut into chunks, nor on where the host gives way to the others, every sound
// frame is answered as its code says, and random bytes never upset it.
#include <gtest/gtest.h>

#include <QTextEdit>
#include <numeric>
#include <ostream>
#include <random>
#include <set>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/receive_loop.h"
#include "platform/clock.h"
#include "playback/fake_timer_device.h"
#include "temp_app_dir.h"

namespace {

struct Outcome {
  std::vector<QByteArray> writes;
  QString log;
  bool operator==(const Outcome&) const = default;
};

// What a failed comparison shows: each reply in hex, then the log.
void PrintTo(const Outcome& o, std::ostream* os) {
  for (const QByteArray& w : o.writes) *os << w.toHex(' ').toStdString() << "\n";
  *os << o.log.toStdString();
}

// The work clock's step at every read of it, ms: against the share of kHostYieldAfterMs, a
// host gives way every few frames, at the same frames whatever the machine's load.
constexpr int64_t kWorkStepMs = 20;
// Take-up rounds after which held hosts are a fault: far more than a stream has frames.
constexpr int kTakeUpRounds = 1 << 16;

// How the window reads: as a receive loop with no event loop to come back to (the give-way
// off), or as the display reads its links, where a host gives way to the others once its
// frames took their share of the display's work, and the rest of its bytes wait for a take-up
// in a later pass.  With the give-way on, the test stands in for the event loop: it takes the
// held host up after a chunk (when `takeUpAfter` says so, else the next chunk joins the
// hold) and at the end.
struct Reading {
  bool giveWay = false;
  std::vector<bool> takeUpAfter;  // per chunk; missing: taken up
};

// Takes up every host that gave way, in turn, until none is held (a take-up may give way
// again); returns the take-ups run.
int TakeUpHeldHosts(TFormMain& form) {
  int takeUps = 0;
  for (int round = 0; round < kTakeUpRounds && !form.HostRxHeldForTakeUp.empty(); ++round) {
    form.HostRxTakeUpsToPost.clear();  // run here, not posted
    const std::set<HostLinkState::RxSource> held = form.HostRxHeldForTakeUp;
    for (HostLinkState::RxSource source : held) form.TakeUpYieldedHost(source);
    takeUps += static_cast<int>(held.size());
  }
  EXPECT_TRUE(form.HostRxHeldForTakeUp.empty()) << "a host is still held after the take-ups";
  return takeUps;
}

// Take-ups run by the feeds with the give-way on, so a test can tell that it gave way at all.
int takeUpsRun = 0;

// Feeds `stream` to a fresh window in chunks cut at `cuts` (sorted offsets).
Outcome FeedStream(const QByteArray& stream, const std::vector<int>& cuts,
                   const Reading& reading = {}) {
  // Commands that pause (the board relay step) or start playback must not let real time decide
  // what happens: the timers are fake and every pause passes in a fixed number of looks.
  FakeTimerDevice device;
  int64_t tick = 0;
  Clock::SetTickSource([&tick] { return tick += 5; });
  struct RestoreTick {
    ~RestoreTick() { Clock::SetTickSource(nullptr); }
  } restore;
  TempAppDir dir;
  auto form = reading.giveWay ? dir.makeForm() : dir.makeFormFedByHand();
  if (reading.giveWay) {
    form->HostRxYieldAfterMs = kHostYieldAfterMs;
    form->HostRxWorkClock = [now = int64_t{0}]() mutable { return now += kWorkStepMs * 1000000; };
  }
  form->Setup.FlagPacketLogView = 1;
  Outcome outcome;
  form->LinkWriteHook = [&](LinkKind, const QByteArray& b) { outcome.writes.push_back(b); };
  int from = 0;
  std::vector<int> ends = cuts;
  ends.push_back(static_cast<int>(stream.size()));
  for (size_t i = 0; i < ends.size(); ++i) {
    const int end = ends[i];
    form->ReceiveHostData(end - from, reinterpret_cast<const uint8_t*>(stream.constData()) + from);
    from = end;
    const bool last = i + 1 == ends.size();
    if (reading.giveWay && (last || i >= reading.takeUpAfter.size() || reading.takeUpAfter[i]))
      takeUpsRun += TakeUpHeldHosts(*form);
  }
  outcome.log = form->RichEditLog->toPlainText();
  return outcome;
}

std::vector<int> RandomCuts(std::mt19937& rng, int size) {
  std::vector<int> cuts;
  std::uniform_int_distribution<int> pos(0, size), count(0, 40);
  for (int n = count(rng); n > 0; --n) cuts.push_back(pos(rng));
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// A request as a host sends it; codes that are always read stuffed are sent doubled even
// without the stuffed flag.
QByteArray Request(uint8_t address, uint8_t command, const QByteArray& data, bool crc,
                   bool stuffedFlag, bool noReply) {
  const bool doubled = stuffedFlag || FindHostCommand(command)->reading == HostReading::Stuffed;
  const int length = static_cast<int>(data.size()) + 1 + (crc ? 2 : 0);
  const uint8_t header[4] = {
      address,
      static_cast<uint8_t>((length >> 8) | (crc ? FrameHasCrc : 0) |
                           (stuffedFlag ? FrameStuffed : 0) | (noReply ? FrameNoReply : 0)),
      static_cast<uint8_t>(length & 0xFF), command};
  QByteArray body(reinterpret_cast<const char*>(header), 4);
  body.append(data);
  const auto* bodyBytes = reinterpret_cast<const uint8_t*>(body.constData());
  QByteArray frame("\x10\x02", 2);
  frame.append(body.left(4));
  if (doubled) {
    AppendDoubled(frame, bodyBytes + 4, static_cast<int>(data.size()));
  } else {
    frame.append(data);
  }
  if (crc) {
    const uint16_t v = doubled ? Crc16Doubled(bodyBytes, static_cast<int>(body.size()))
                               : Crc16(bodyBytes, static_cast<int>(body.size()));
    const uint8_t crcBytes[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
    if (doubled)
      AppendDoubled(frame, crcBytes, 2);
    else
      frame.append(reinterpret_cast<const char*>(crcBytes), 2);
  }
  frame.append("\x10\x03", 2);
  return frame;
}

class FixedClock : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::SetNowSource([] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); });
  }
  void TearDown() override { Clock::SetNowSource({}); }
};

using ReceiverProperty = FixedClock;

// A stream of sound frames of random commands, with peer tokens between some, and the
// generic replies it must get.
struct SoundStream {
  QByteArray bytes;
  std::vector<QByteArray> replies;
  int frames = 0;
};

SoundStream RandomSoundStream(std::mt19937& rng) {
  const HostCommandInfo* table = HostCommandTable();
  SoundStream stream;
  stream.frames = std::uniform_int_distribution<int>(1, 12)(rng);
  for (int f = 0; f < stream.frames; ++f) {
    if (rng() % 5 == 0) stream.bytes.append("QNT\x10\x02", 5);  // a peer token between frames
    // The stored-file commands, the next-block query, the upload blocks (answered only when
    // stored) and the commands relayed to the board send answers of their own, which their
    // handlers' tests check; here only the generic replies are predicted.
    auto answersItself = [](uint8_t code) {
      const HostCommandHandler handler = FindHostCommand(code)->handler;
      for (HostCommandHandler upload :
           {&TFormMain::CmdPlaylistBlockHandler, &TFormMain::CmdImageBlockHandler,
            &TFormMain::CmdVideoBlockHandler, &TFormMain::CmdFontImageBlockHandler,
            &TFormMain::CmdFirmwareBlockHandler})
        if (handler == upload) return true;
      return (code >= CmdFileList && code <= CmdFileDelete) || code == CmdNextBlockIndex ||
             code == CmdPower || code == CmdFillScreen || code == CmdBoardParameters ||
             code == CmdBoardSwitch || code == CmdReadCds || code == CmdBrightness ||
             code == CmdSystemInfo || code == CmdSystemInfoNoAck || code == CmdScreenSize ||
             code == CmdReadClock || code == CmdVersionInfo;
    };
    const HostCommandInfo* pick = &table[rng() % kHostCommandCount];
    while (answersItself(pick->code)) pick = &table[rng() % kHostCommandCount];
    const HostCommandInfo& info = *pick;
    const uint8_t address = static_cast<uint8_t>(rng() % 3 == 0 ? 0x10 : rng());
    const bool crc = rng() % 2, stuffed = rng() % 3 == 0, noReply = rng() % 6 == 0;
    QByteArray data;
    const int count = static_cast<int>(1 + rng() % 40);
    for (int i = 0; i < count; ++i)
      data.append(static_cast<char>(rng() % 4 == 0 ? 0x10 : rng() % 4 == 0 ? 0x03 : rng()));
    stream.bytes.append(Request(address, info.code, data, crc, stuffed, noReply));
    if (info.reply != GenericReply::No && !noReply) {
      const uint8_t status = StatusReceived;
      stream.replies.push_back(BuildLinkFrame(address, info.code, &status, 1,
                                              crc || info.code == CmdFirmwareBlock,
                                              stuffed && info.code == CmdAckOnly47));
    }
  }
  return stream;
}

// The give-way on, the held host taken up after each chunk or left to gather the next ones,
// as `rng` says.
Reading GivingWay(std::mt19937& rng, size_t chunks) {
  Reading reading{true, {}};
  for (size_t i = 0; i < chunks; ++i) reading.takeUpAfter.push_back(rng() % 2 == 0);
  return reading;
}

std::vector<int> EveryByte(const QByteArray& stream) {
  std::vector<int> single(static_cast<size_t>(stream.size()));
  std::iota(single.begin(), single.end(), 0);
  return single;
}

TEST_F(ReceiverProperty, SoundFramesAreAnsweredAlikeHoweverTheStreamIsCut) {
  std::mt19937 rng(20240506);
  for (int round = 0; round < 40; ++round) {
    const SoundStream stream = RandomSoundStream(rng);
    const Outcome whole = FeedStream(stream.bytes, {});
    ASSERT_EQ(whole.writes, stream.replies) << "round " << round;
    EXPECT_EQ(whole.log.count("Receive : 10 02"), stream.frames) << "round " << round;
    for (int cut = 0; cut < 4; ++cut) {
      ASSERT_EQ(FeedStream(stream.bytes, RandomCuts(rng, static_cast<int>(stream.bytes.size()))),
                whole)
          << "round " << round;
    }
    ASSERT_EQ(FeedStream(stream.bytes, EveryByte(stream.bytes)), whole) << "round " << round;
  }
}

// The display's own reading: the host gives way to the others every few frames (the work
// clock is stepped, so it does so at the same frames on any machine load) and its held bytes
// are taken up later, some after further chunks joined them.  Where it gives way changes
// nothing of what it is answered, nor of the log.
TEST_F(ReceiverProperty, SoundFramesAreAnsweredAlikeWhereverTheHostGivesWay) {
  std::mt19937 rng(20261216);
  takeUpsRun = 0;
  for (int round = 0; round < 40; ++round) {
    const SoundStream stream = RandomSoundStream(rng);
    const Outcome reference = FeedStream(stream.bytes, {});
    ASSERT_EQ(reference.writes, stream.replies) << "round " << round;
    ASSERT_EQ(FeedStream(stream.bytes, {}, GivingWay(rng, 1)), reference) << "round " << round;
    for (int cut = 0; cut < 4; ++cut) {
      const std::vector<int> cuts = RandomCuts(rng, static_cast<int>(stream.bytes.size()));
      ASSERT_EQ(FeedStream(stream.bytes, cuts, GivingWay(rng, cuts.size() + 1)), reference)
          << "round " << round;
    }
    const std::vector<int> single = EveryByte(stream.bytes);
    ASSERT_EQ(FeedStream(stream.bytes, single, GivingWay(rng, single.size() + 1)), reference)
        << "round " << round;
  }
  EXPECT_GT(takeUpsRun, 40) << "the host hardly ever gave way: the property says little";
}

TEST_F(ReceiverProperty, RandomBytesReadTheSameWholeOrCutAndNeverUpsetTheReceiver) {
  std::mt19937 rng(77);
  for (int round = 0; round < 60; ++round) {
    QByteArray stream;
    const int size = std::uniform_int_distribution<int>(0, 3000)(rng);
    for (int i = 0; i < size; ++i) {
      // Lean towards the bytes that steer the machine, so frames do start and end.
      const uint8_t pick[] = {0x10, 0x02, 0x03, 'Q', 'N', 'T', 0x41, 0x47, 0x6A, 0xFF};
      stream.append(static_cast<char>(rng() % 2 ? pick[rng() % 10] : rng()));
    }
    const Outcome whole = FeedStream(stream, {});
    ASSERT_EQ(FeedStream(stream, RandomCuts(rng, size)), whole) << "round " << round;
    const std::vector<int> cuts = RandomCuts(rng, size);
    ASSERT_EQ(FeedStream(stream, cuts, GivingWay(rng, cuts.size() + 1)), whole)
        << "round " << round << ", giving way";
  }
}

}  // namespace

// A host frame's place among the words (the tick its bytes were first seen and its order among
// the words of that tick) is stamped where its bytes enter: at the read, or when the display
// counts them waiting unread in the socket.  It is kept with the bytes whatever holds them, and
// the display can ask whether a host word placed before a moment is still to be carried out.
// Hosts that left give way to the others as the hosts that stay do.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "hex_bytes.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/receive_loop.h"
#include "platform/clock.h"
#include "poll_until.h"
#include "several_hosts.h"

namespace word_places {

using several_hosts::GenericReply;

constexpr uint8_t kScreenControl = 0x8F;
constexpr uint8_t kScreenLayout = 0x4A;
constexpr uint8_t kLinkTestCommand = 0x6A;

constexpr WordPlace kAfterEverything{std::numeric_limits<int64_t>::max(), 0};

// ---- the receive loop alone -----------------------------------------------------------------

// Places handed out as a play decision would: DecideWords on a decision of the test's own.
struct Places {
  PlayDecision decision;
  int64_t tick = 100;
  std::function<WordPlace(int64_t)> Decide() {
    return
        [this](int64_t count) { return DecideWords(decision, tick, static_cast<uint64_t>(count)); };
  }
};

// Two frames of one chunk each take their own place, in the order of their bytes (that of the
// byte that ends each), and both come before the frame of a chunk read later in the same
// millisecond.
TEST(WordPlaces, FramesOfOneChunkKeepTheOrderOfTheirBytes) {
  HostLinkState state;
  Places places;
  int a = 0, b = 0;
  std::vector<WordPlace> seen;
  const auto onFrame = [&] { seen.push_back(state.HostRxFrameRead); };
  const QByteArray two = Hex("10 02 01 00 02 6A 30 10 03 10 02 02 00 02 6A 30 10 03");
  const std::vector<HostLinkState::CountedRun> first =
      TakeCountedPlaces(state, &a, two.size(), places.Decide());
  ASSERT_EQ(first.size(), 1u);
  const QByteArray one = Hex("10 02 03 00 02 6A 30 10 03");
  const std::vector<HostLinkState::CountedRun> later =
      TakeCountedPlaces(state, &b, one.size(), places.Decide());
  ReceiveHostBytes(state, U8(two), static_cast<int>(two.size()), onFrame, &a, first);
  ReceiveHostBytes(state, U8(one), static_cast<int>(one.size()), onFrame, &b, later);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], WordPlaceAfter(first[0].place, 8));
  EXPECT_EQ(seen[1], WordPlaceAfter(first[0].place, 17));
  EXPECT_EQ(seen[2], WordPlaceAfter(later[0].place, 8));
  EXPECT_LT(seen[0], seen[1]);
  EXPECT_LT(seen[1], seen[2]);
  EXPECT_EQ(state.HostRxFrameRead, WordPlace{});  // none is handled any more
}

// Bytes counted waiting unread take the place of their count when they are read, however much
// later and in however many reads; bytes no count saw take the place of their read.
TEST(WordPlaces, CountedBytesTakeThePlaceOfTheirCount) {
  HostLinkState state;
  Places places;
  int a = 0, b = 0;
  EXPECT_EQ(CountUnreadHostBytes(state, &a, 100, places.Decide()), 100);
  const WordPlace counted = state.HostRxCounted.at(&a).front().place;
  EXPECT_EQ(CountUnreadHostBytes(state, &a, 100, places.Decide()), 0);  // nothing new
  places.tick = 200;
  const WordPlace bRead = places.Decide()(10);  // another host's bytes, read later

  const std::vector<HostLinkState::CountedRun> first =
      TakeCountedPlaces(state, &a, 60, places.Decide());
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].bytes, 60);
  EXPECT_EQ(first[0].place, counted);
  const std::vector<HostLinkState::CountedRun> rest =
      TakeCountedPlaces(state, &a, 50, places.Decide());
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].bytes, 40);
  EXPECT_EQ(rest[0].place, WordPlaceAfter(counted, 60));
  EXPECT_LT(rest[0].place, bRead);
  EXPECT_EQ(rest[1].bytes, 10);  // read before any count saw them
  EXPECT_LT(bRead, rest[1].place);
  EXPECT_FALSE(state.HostRxCounted.contains(&a));
  EXPECT_FALSE(state.HostRxCounted.contains(&b));
}

// Whether host bytes placed before a moment wait: held behind a frame, behind a give-way, or
// counted unread; none once all are fed.
TEST(WordPlaces, BytesPlacedBeforeAreSeenWhereverTheyWait) {
  HostLinkState state;
  Places places;
  int a = 0;
  EXPECT_FALSE(HostBytesPlacedBefore(state, kAfterEverything));
  CountUnreadHostBytes(state, &a, 9, places.Decide());
  const WordPlace counted = state.HostRxCounted.at(&a).front().place;
  EXPECT_TRUE(HostBytesPlacedBefore(state, WordPlaceAfter(counted, 1)));
  EXPECT_FALSE(HostBytesPlacedBefore(state, counted));

  // Read while a frame is handled: held in HostRxPending, with the place of the count.
  const QByteArray frame = Hex("10 02 01 00 02 6A 30 10 03");
  state.HostRxRunning = true;
  const std::vector<HostLinkState::CountedRun> run =
      TakeCountedPlaces(state, &a, frame.size(), places.Decide());
  ReceiveHostBytes(state, U8(frame), static_cast<int>(frame.size()), {}, &a, run);
  EXPECT_TRUE(HostBytesPlacedBefore(state, WordPlaceAfter(counted, 1)));
  state.HostRxRunning = false;
  FeedHostBytes(state, {});
  EXPECT_FALSE(HostBytesPlacedBefore(state, kAfterEverything));
}

// Bytes counted that went without a read (fewer wait than were counted) are forgotten from
// the last count back: bytes that come after them take a place of their own, not one counted
// before they came.
TEST(WordPlaces, BytesThatWentUncountedLeaveNoPlaceToLaterBytes) {
  HostLinkState state;
  Places places;
  int a = 0;
  CountUnreadHostBytes(state, &a, 100, places.Decide());
  const WordPlace first = state.HostRxCounted.at(&a).front().place;
  EXPECT_EQ(CountUnreadHostBytes(state, &a, 40, places.Decide()), 0);  // 60 went unread
  places.tick = 300;
  EXPECT_EQ(CountUnreadHostBytes(state, &a, 100, places.Decide()), 60);  // 60 new ones
  const std::vector<HostLinkState::CountedRun> read =
      TakeCountedPlaces(state, &a, 100, places.Decide());
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].bytes, 40);
  EXPECT_EQ(read[0].place, first);
  EXPECT_EQ(read[1].bytes, 60);
  EXPECT_EQ(read[1].place.at, 300);
}

// A source's counts are bounded: past kMaxCountedRuns waiting, more bytes join its last run
// and share the last place that run reserved.  Their frames keep the order of their bytes and
// come before a word of another host decided after they were counted, however late they are
// read.
TEST(WordPlaces, BytesPastTheCountLimitKeepAPlaceBeforeLaterWords) {
  HostLinkState state;
  Places places;
  int a = 0;
  for (size_t i = 1; i <= kMaxCountedRuns + 10; ++i)
    CountUnreadHostBytes(state, &a, static_cast<int64_t>(i), places.Decide());
  EXPECT_EQ(state.HostRxCounted.at(&a).size(), kMaxCountedRuns);
  const WordPlace lastOwn = WordPlaceAfter(state.HostRxCounted.at(&a).back().place, 0);
  const WordPlace otherHost = places.Decide()(1);  // decided after every byte was counted
  places.tick = 500;
  const QByteArray two = Hex("10 02 01 00 02 6A 30 10 03 10 02 02 00 02 6A 30 10 03");
  EXPECT_EQ(CountUnreadHostBytes(state, &a, static_cast<int64_t>(kMaxCountedRuns + 10) + two.size(),
                                 places.Decide()),
            two.size());
  EXPECT_EQ(state.HostRxCounted.at(&a).size(), kMaxCountedRuns);
  EXPECT_TRUE(HostBytesPlacedBefore(state, otherHost));

  std::vector<uint8_t> bytes(kMaxCountedRuns + 10, 0);  // no frame: bytes between frames
  bytes.insert(bytes.end(), U8(two), U8(two) + two.size());
  const std::vector<HostLinkState::CountedRun> read =
      TakeCountedPlaces(state, &a, static_cast<int64_t>(bytes.size()), places.Decide());
  ASSERT_EQ(read.size(), kMaxCountedRuns);
  EXPECT_EQ(read.back().place, lastOwn);
  std::vector<WordPlace> frames;
  ReceiveHostBytes(
      state, bytes.data(), static_cast<int>(bytes.size()),
      [&] { frames.push_back(state.HostRxFrameRead); }, &a, read);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_LT(frames[0], otherHost);
  EXPECT_LT(frames[1], otherHost);
  EXPECT_FALSE(frames[1] < frames[0]);
  EXPECT_FALSE(state.HostRxCounted.contains(&a));
}

// A source that goes takes its counts with it: bytes counted waiting in its socket that no
// read took (a reset threw them away) are no word placed before anything decided later.
TEST(WordPlaces, AGoneSourcesCountsGoWithIt) {
  HostLinkState state;
  Places places;
  int a = 0, b = 0;
  CountUnreadHostBytes(state, &a, 9, places.Decide());
  CountUnreadHostBytes(state, &b, 4, places.Decide());
  const WordPlace later = places.Decide()(1);
  ASSERT_TRUE(HostBytesPlacedBefore(state, later));
  EXPECT_EQ(ForgetHostSource(state, &b), nullptr);  // nothing of it was read: nothing left
  EXPECT_FALSE(state.HostRxCounted.contains(&b));
  EXPECT_TRUE(HostBytesPlacedBefore(state, later));  // a's still wait
  ForgetHostSource(state, &a);
  EXPECT_FALSE(HostBytesPlacedBefore(state, kAfterEverything));
}

// Bytes held behind their host's own wait (a give-way or a board command) and the rest of the
// chunk whose frame is being handled are bytes placed before what comes later.
TEST(WordPlaces, HeldBytesAndTheRestOfTheChunkBeingFedAreSeen) {
  HostLinkState state;
  Places places;
  int a = 0, b = 0;
  const QByteArray two = Hex("10 02 01 00 02 6A 30 10 03 10 02 02 00 02 6A 30 10 03");
  const std::vector<HostLinkState::CountedRun> run =
      TakeCountedPlaces(state, &a, two.size(), places.Decide());
  const WordPlace later = places.Decide()(1);
  std::vector<bool> restSeen;
  ReceiveHostBytes(
      state, U8(two), static_cast<int>(two.size()),
      [&] { restSeen.push_back(HostBytesPlacedBefore(state, later)); }, &a, run);
  EXPECT_EQ(restSeen, (std::vector<bool>{true, false}));

  state.HostRxHolds[&b].waits = 1;
  state.HostRxHolds[&b].chunks.push_back({&b, Hex("10 02"), 0, 0, run[0].place});
  EXPECT_TRUE(HostBytesPlacedBefore(state, later));
  EXPECT_FALSE(HostBytesPlacedBefore(state, run[0].place));
}

// ---- the display --------------------------------------------------------------------------

class WordPlacesOnTheDisplay : public SeveralHosts {};

// A host's bytes that wait unread in the display's socket are seen by the count before any
// read: a place decided after the count finds them held; the read gives the frame the
// count's place, and then nothing is held.
TEST_F(WordPlacesOnTheDisplay, BytesWaitingInTheSocketKeepThePlaceOfTheirCount) {
  Host* a = Connect();
  ASSERT_NE(a, nullptr);
  form->show();
  ASSERT_TRUE(PumpUntil([&] { return !form->HostRxRunning; }));
  const QByteArray hide = HostFrame(kScreenControl, QByteArray(1, '\x01'));
  a->socket.write(hide);
  ASSERT_TRUE(a->socket.waitForBytesWritten(5000));  // no event of the display runs meanwhile
  const int fd = static_cast<int>(form->ServerSocket1->Clients().front()->socketDescriptor());
  ASSERT_TRUE(test_wait::PollUntil(
      5000,
      [fd] {
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
      },
      1));
  form->CountWaitingHostBytes();
  const WordPlace after = DecideWord(form->Play, Clock::MillisecondTick());
  EXPECT_TRUE(form->WordHeldBefore(after));
  ASSERT_EQ(form->HostRxCounted.size(), 1u);
  const WordPlace counted = form->HostRxCounted.begin()->second.front().place;
  EXPECT_FALSE(form->WordHeldBefore(counted));

  ASSERT_TRUE(Received(*a, GenericReply(kScreenControl).size()));
  EXPECT_EQ(form->Play.windowPlaced, WordPlaceAfter(counted, hide.size() - 1));
  EXPECT_FALSE(form->WordHeldBefore(kAfterEverything));
}

// A frame that waits for the board is a word placed before what comes later until it is
// finished; once it is, no frame is handled any more (its place is not left behind).
TEST_F(WordPlacesOnTheDisplay, AFrameWaitingForTheBoardIsHeldUntilItIsFinished) {
  Host* a = Connect();
  ASSERT_NE(a, nullptr);
  // A power command with the board port closed: relayed after the offline pause.
  Send(*a, CmdPower, QByteArray(1, '\x01'));
  ASSERT_TRUE(PumpUntil([&] { return form->BoardCurrent.has_value(); }, several_hosts::kWaitMs));
  ASSERT_TRUE(form->BoardCurrent->frame.has_value());
  const WordPlace later = DecideWord(form->Play, Clock::MillisecondTick());
  EXPECT_TRUE(form->WordHeldBefore(later));
  EXPECT_FALSE(form->WordHeldBefore(form->BoardCurrent->said));
  ASSERT_TRUE(BoardRequestsDone(*form));
  EXPECT_EQ(form->HostRxFramePlace, WordPlace{});
  EXPECT_FALSE(form->WordHeldBefore(kAfterEverything));
  EXPECT_TRUE(form->Play.powerOn);
}

// A host that writes a long burst of layouts and closes its end at once leaves most of it to
// be carried out as a departed host: its frames give way to the others as a live host's do, so
// another host's link test is answered between its turns, and every frame is carried out.
TEST_F(WordPlacesOnTheDisplay, ADepartedHostsBurstGivesWayToTheOthers) {
  constexpr int kFrames = 20000;
  Host* a = Connect();
  Host* b = Connect();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // A host's share is 1 ms here (50 ms as the program runs): the departed host's rest takes
  // many turns on any machine.
  form->HostRxYieldAfterMs = 1;
  QByteArray burst;
  for (int i = 0; i < kFrames - 1; ++i)
    burst += HostFrame(kScreenLayout, QByteArray("\x02\x04\x18", 3));
  burst += HostFrame(kScreenLayout, QByteArray("\x03\x06\x18", 3));  // the last: 3 x 6
  a->socket.write(burst);
  ASSERT_TRUE(a->socket.waitForBytesWritten(5000));
  ASSERT_TRUE(PumpUntil([&] { return a->socket.bytesToWrite() == 0; }, several_hosts::kWaitMs));
  ASSERT_EQ(::shutdown(static_cast<int>(a->socket.socketDescriptor()), SHUT_WR), 0);
  ASSERT_TRUE(PumpUntil([&] { return !form->DepartedHosts.empty(); }, several_hosts::kWaitMs));
  ASSERT_NE(form->Setup.ModuleWidth, 6) << "the burst was over when its host's end was found";

  Send(*b, kLinkTestCommand, QByteArray(1, '\x30'));
  ASSERT_TRUE(Received(*b, GenericReply(kLinkTestCommand).size()));
  EXPECT_NE(form->Setup.ModuleWidth, 6) << "B was answered only after the departed host's burst";
  EXPECT_FALSE(form->DepartedHosts.empty());

  EXPECT_TRUE(PumpUntil([&] { return form->Setup.ModuleWidth == 6; }, several_hosts::kWaitMs));
  EXPECT_EQ(form->Setup.ModuleHeight, 3);
  EXPECT_TRUE(PumpUntil([&] { return form->DepartedHosts.empty(); }, several_hosts::kWaitMs));
  EXPECT_FALSE(form->WordHeldBefore(kAfterEverything));
}

// A host that gave way is taken up from the event loop; a take-up that comes while another
// host's frame is handled (its handler's wait runs the event loop) is put off, and tried again
// once that frame is over: the host's rest is carried out.
TEST(WordPlacesFedByHand, ATakeUpPutOffInAnotherFramesWaitIsTriedAgain) {
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  form->Language = FLanguage::BuiltIn(false);
  form->Setup.ComKind = LinkServerSocket;
  form->HostRxYieldAfterMs = 1;
  int64_t workNs = 0;  // each reply is 2 ms of work: a host gives way after each frame
  form->HostRxWorkClock = [&workNs] { return workNs; };
  int a = 0, c = 0;
  int replies = 0;
  bool waited = false, takeUpRan = false, putOff = false;
  form->LinkWriteHook = [&](LinkKind, const QByteArray&) {
    ++replies;
    workNs += 2000000;
    if (form->HostRxSource != &c || std::exchange(waited, true)) return;
    // C's reply waits: the event loop runs, A's take-up with it (posted before the marker),
    // and a while more, in which a take-up tried again is put off again.
    QElapsedTimer waiting;
    waiting.start();
    while (waiting.elapsed() < several_hosts::kWaitMs && !takeUpRan)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const int64_t ran = waiting.elapsed();
    while (waiting.elapsed() < ran + 30) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    putOff = form->HostRxHeldForTakeUp.contains(&a);
  };
  QByteArray frames;
  for (int i = 0; i < 3; ++i) frames += HostFrame(kLinkTestCommand, QByteArray(1, '\x30'));
  form->ReceiveHostData(static_cast<int>(frames.size()), U8(frames), &a);
  ASSERT_EQ(replies, 1);  // A gave way after its first frame
  ASSERT_TRUE(form->HostRxHeldForTakeUp.contains(&a));
  // Posted after A's take-up: when it runs, the take-up has run.
  QTimer::singleShot(0, form.get(), [&takeUpRan] { takeUpRan = true; });
  const QByteArray cFrame = HostFrame(kLinkTestCommand, QByteArray(1, '\x30'));
  form->ReceiveHostData(static_cast<int>(cFrame.size()), U8(cFrame), &c);
  ASSERT_TRUE(waited);
  ASSERT_TRUE(takeUpRan);
  ASSERT_TRUE(putOff) << "A was taken up inside C's frame";
  EXPECT_TRUE(PumpUntil([&] { return replies == 4; }, several_hosts::kWaitMs))
      << replies << " replies of 4";
  EXPECT_FALSE(form->HostRxHeldForTakeUp.contains(&a));
  CloseForm(form);
}

}  // namespace word_places

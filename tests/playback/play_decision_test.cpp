// The record that says whether the screen plays, driven through orders of events with no
// window: the start-up's decision stands only until the first word, words replace each other
// by when they came whoever says them, a word decided before the board was asked stands when
// it lands only if no word placed after it landed first, and every hold keeps the screen dark
// until the last one ends.
#include "playback/play_decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Op {
  StartUpOn,  // the start-up's decision: on
  HostPlay,
  HostStop,
  ScheduleOn,            // the schedule's word, carried out at once
  ScheduleOffDecided,    // the schedule decides off and asks the board ...
  ScheduleOnDecided,     // ... or on ...
  LateSeenOnEdge,        // ... or on, at an edge that fell 100 ms before it was seen ...
  ScheduleDecidedLands,  // ... and carries it out once the board answered
  EarlyHostStop,         // a host's stop whose frame came 5 ms before the schedule's edge
                         // fell, carried out after it (it waited behind other frames)
  FirmwareA,             // upload A's block 0, then its end
  FirmwareAEnds,
  FirmwareB,
  FirmwareBEnds,
  FillShows,
  FillEnds,
};

struct Case {
  const char* name;
  std::vector<Op> ops;
  bool plays;
  bool decisionSaid = false;  // the schedule's decision became the word when it landed
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class PlayDecisionOrders : public ::testing::TestWithParam<Case> {};

TEST_P(PlayDecisionOrders, PlaysWhenTheLatestWordSaysSoAndNothingHolds) {
  PlayDecision d;
  EXPECT_FALSE(ShouldPlay(d)) << "nothing plays before the start-up's decision";
  uint64_t holdA = 0, holdB = 0;
  WordPlace decidedAt;
  bool decidedOn = false;
  // Every event comes 10 ms after the one before; the early stop came 5 ms before the edge.
  int64_t now = 1000;
  bool decisionSaid = false;
  for (const Op op : GetParam().ops) {
    now += 10;
    switch (op) {
      case Op::StartUpOn:
        d.startUpPlays = true;
        break;
      case Op::HostPlay:
        SayWord(d, true, PlayWordFrom::Host, now);
        break;
      case Op::HostStop:
        SayWord(d, false, PlayWordFrom::Host, now);
        break;
      case Op::EarlyHostStop:
        SayWord(d, false, PlayWordFrom::Host, decidedAt.at - 5);
        break;
      case Op::ScheduleOn:
        SayWord(d, true, PlayWordFrom::Schedule, now);
        break;
      case Op::ScheduleOffDecided:
      case Op::ScheduleOnDecided:
      case Op::LateSeenOnEdge:
        decidedOn = op != Op::ScheduleOffDecided;
        decidedAt = DecideWord(d, op == Op::LateSeenOnEdge ? now - 100 : now);
        break;
      case Op::ScheduleDecidedLands:
        decisionSaid = LandWord(d, decidedOn, PlayWordFrom::Schedule, decidedAt);
        break;
      case Op::FirmwareA:
        holdA = TakeFirmwareHold(d);
        break;
      case Op::FirmwareAEnds:
        EXPECT_TRUE(ReleaseFirmwareHold(d, holdA));
        EXPECT_FALSE(ReleaseFirmwareHold(d, holdA)) << "a hold ends once";
        break;
      case Op::FirmwareB:
        holdB = TakeFirmwareHold(d);
        break;
      case Op::FirmwareBEnds:
        EXPECT_TRUE(ReleaseFirmwareHold(d, holdB));
        break;
      case Op::FillShows:
        d.FillTestActive = true;
        break;
      case Op::FillEnds:
        d.FillTestActive = false;
        break;
    }
  }
  EXPECT_EQ(ShouldPlay(d), GetParam().plays);
  EXPECT_EQ(decisionSaid, GetParam().decisionSaid);
  EXPECT_FALSE(ReleaseFirmwareHold(d, 0)) << "0 names no hold";
}

INSTANTIATE_TEST_SUITE_P(
    Orders, PlayDecisionOrders,
    ::testing::Values(
        Case{"StartUpOn", {Op::StartUpOn}, true},
        // The start-up's decision is what stands before any word, not a word: a stop said
        // before it came stands over it.
        Case{"StopBeforeTheStartUpsDecision", {Op::HostStop, Op::StartUpOn}, false},
        Case{"StopAfterTheStartUpsDecision", {Op::StartUpOn, Op::HostStop}, false},
        Case{"StartUpHoldsUnderFirmware", {Op::StartUpOn, Op::FirmwareA}, false},
        Case{"StartUpPlaysOnceFirmwareEnds",
             {Op::FirmwareA, Op::StartUpOn, Op::FirmwareAEnds},
             true},
        Case{"HostPlay", {Op::HostPlay}, true},
        Case{"LaterWordWins", {Op::ScheduleOn, Op::HostStop}, false},
        Case{"ScheduleAfterHost", {Op::HostStop, Op::ScheduleOn}, true},
        Case{"DecisionLandsWithNoWordSince",
             {Op::ScheduleOn, Op::ScheduleOffDecided, Op::ScheduleDecidedLands},
             false,
             true},
        Case{"HostWordWhileTheBoardWasAsked",
             {Op::ScheduleOn, Op::ScheduleOffDecided, Op::HostPlay, Op::ScheduleDecidedLands},
             true},
        // Words take their place by when they came: a stop whose frame came before an edge
        // but was carried out after it is older than the edge's change ...
        Case{"StopThatCameBeforeAnEdgeCarriedOutAfterIt",
             {Op::HostStop, Op::ScheduleOnDecided, Op::ScheduleDecidedLands, Op::EarlyHostStop},
             true,
             true},
        // ... and a stop that came after the edge stands over it, though the edge was seen
        // and carried out later.
        Case{"StopAfterAnEdgeSeenLate",
             {Op::StartUpOn, Op::HostStop, Op::LateSeenOnEdge, Op::ScheduleDecidedLands},
             false},
        Case{"FirmwareHolds", {Op::HostPlay, Op::FirmwareA}, false},
        Case{"FirmwareEnds", {Op::HostPlay, Op::FirmwareA, Op::FirmwareAEnds}, true},
        Case{"StopDuringFirmwareStands",
             {Op::HostPlay, Op::FirmwareA, Op::HostStop, Op::FirmwareAEnds},
             false},
        Case{"PlayDuringFirmwareWaits", {Op::HostStop, Op::FirmwareA, Op::HostPlay}, false},
        Case{"TwoHoldsBothMustEnd",
             {Op::HostPlay, Op::FirmwareA, Op::FirmwareB, Op::FirmwareAEnds},
             false},
        Case{"TwoHoldsEnded",
             {Op::HostPlay, Op::FirmwareA, Op::FirmwareB, Op::FirmwareBEnds, Op::FirmwareAEnds},
             true},
        Case{"FillHolds", {Op::HostPlay, Op::FillShows}, false},
        Case{"FillEndsToPlay", {Op::HostPlay, Op::FillShows, Op::FillEnds}, true},
        Case{"FillEndsDuringFirmware",
             {Op::HostPlay, Op::FirmwareA, Op::FillShows, Op::FillEnds},
             false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The board's power is kept apart from the words on playing: the start-up tells the board the
// power a host's earlier power word left, in the host's byte, and the schedule's change at an
// edge gives way only to a power word that came after the edge.
TEST(PowerThatStands, IsTheLatestPowerWordByWhenItCame) {
  PlayDecision d;
  const PowerWord startUpOn{true, DisplayPowerByte(true)};
  const auto says = [&](WordPlace place) { return PowerThatStands(d, startUpOn, place); };
  EXPECT_TRUE(says({}).on) << "nothing said: the start-up's own decision";
  EXPECT_EQ(says({}).byte, 0) << "in the display's byte";
  SayWord(d, false, PlayWordFrom::Host, 100);  // a stop is no word on the power
  EXPECT_TRUE(says({}).on);
  EXPECT_TRUE(LandPowerWord(d, PowerWord{false, 0}, DecideWord(d, 200)));  // a host's off
  EXPECT_FALSE(says({}).on) << "the start-up after a host's power off";
  EXPECT_EQ(says({}).byte, 0) << "told again in the host's byte";
  EXPECT_TRUE(says(WordPlace{300, 9}).on) << "an edge after it";
  EXPECT_EQ(says(WordPlace{300, 9}).byte, 0) << "in the edge's own byte";
  EXPECT_FALSE(says(WordPlace{150, 9}).on) << "an edge before it";
  EXPECT_FALSE(LandPowerWord(d, PowerWord{true, 1}, WordPlace{150, 9}))
      << "an older word lands on nothing";
  EXPECT_FALSE(d.powerOn);
  EXPECT_EQ(d.powerByte, 0);
}

}  // namespace

// The record that says whether the screen plays, driven through orders of events with no
// window: words replace each other whoever says them, a word decided before the board was
// asked stands when it lands only if no word decided after it landed first, and every hold
// keeps the screen dark until the last one ends.
#include "playback/play_decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class Op {
  HostPlay,
  HostStop,
  ScheduleOn,            // the schedule's word, carried out at once
  ScheduleOffDecided,    // the schedule decides off and asks the board ...
  ScheduleDecidedLands,  // ... and carries it out once the board answered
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
  EXPECT_FALSE(ShouldPlay(d)) << "nothing plays before the first word";
  uint64_t holdA = 0, holdB = 0, decidedAt = 0;
  bool decisionSaid = false;
  for (const Op op : GetParam().ops) {
    switch (op) {
      case Op::HostPlay:
        SayWord(d, true, PlayWordFrom::Host);
        break;
      case Op::HostStop:
        SayWord(d, false, PlayWordFrom::Host);
        break;
      case Op::ScheduleOn:
        SayWord(d, true, PlayWordFrom::Schedule);
        break;
      case Op::ScheduleOffDecided:
        decidedAt = DecideWord(d);
        break;
      case Op::ScheduleDecidedLands:
        decisionSaid = LandWord(d, false, PlayWordFrom::Schedule, decidedAt);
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

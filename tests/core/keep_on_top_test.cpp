// The display's keeping on top with no window manager, as a record without a window: a window
// that covers it again at once after each of a few raises is let be, said once, until the
// display is shown again; other windows are still risen above.
#include "core/keep_on_top.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kA = 0x200001, kB = 0x400001, kC = 0x600001;
constexpr int64_t kSoon = 100;                     // well inside the fight's time
constexpr int64_t kLater = kKeepOnTopFightMs + 1;  // just outside it

struct Look {
  QList<uint32_t> covering;  // empty: the display is shown again (ShownAgain) instead
  int64_t after;             // milliseconds after the previous look
  bool raise, say;
};

struct KeepOnTopCase {
  std::string name;
  std::vector<Look> looks;
};

void PrintTo(const KeepOnTopCase& c, std::ostream* os) {
  *os << c.name;
}

// A fight: `window` covers the display again soon after every raise.
std::vector<Look> Fight(uint32_t window, bool said = true) {
  std::vector<Look> looks;
  for (int i = 0; i < kKeepOnTopTries; ++i) looks.push_back({{window}, kSoon, true, false});
  looks.push_back({{window}, kSoon, false, said});
  return looks;
}

std::vector<Look> Then(std::vector<Look> first, const std::vector<Look>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

class KeepOnTop : public ::testing::TestWithParam<KeepOnTopCase> {};

TEST_P(KeepOnTop, RaisesOrLetsBe) {
  KeepOnTopRecord record;
  int64_t now = 1000000;
  int index = 0;
  for (const Look& look : GetParam().looks) {
    SCOPED_TRACE("look " + std::to_string(index++));
    now += look.after;
    if (look.covering.isEmpty()) {
      ShownAgain(record);
      continue;
    }
    const KeepOnTopStep step = DecideKeepOnTop(record, look.covering, now);
    EXPECT_EQ(step.raise, look.raise);
    EXPECT_EQ(step.say, look.say);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Looks, KeepOnTop,
    ::testing::Values(
        KeepOnTopCase{"ACoveringWindowIsRisenAbove", {{{kA}, kSoon, true, false}}},
        KeepOnTopCase{"AWindowThatComesBackAtOnceIsLetBeAfterAFewRaisesSaidOnce",
                      Then(Fight(kA), {{{kA}, kSoon, false, false}, {{kA}, kLater, false, false}})},
        KeepOnTopCase{"AWindowThatComesBackSlowlyIsRisenAboveEachTime",
                      {{{kA}, kSoon, true, false},
                       {{kA}, kLater, true, false},
                       {{kA}, kLater, true, false},
                       {{kA}, kLater, true, false},
                       {{kA}, kLater, true, false}}},
        KeepOnTopCase{"NewWindowsAreRisenAboveEachTime",
                      {{{kA}, kSoon, true, false},
                       {{kB}, kSoon, true, false},
                       {{kC}, kSoon, true, false},
                       {{kA, kB}, kSoon, true, false}}},
        KeepOnTopCase{
            "AfterLettingOneBeAnotherCoveringIsStillRisenAbove",
            Then(Fight(kA), {{{kA, kB}, kSoon, true, false}, {{kA}, kSoon, false, false}})},
        KeepOnTopCase{"LetBeWhileAnotherCoversTooTheOtherIsRisenAbove",
                      {{{kA}, kSoon, true, false},
                       {{kA}, kSoon, true, false},
                       {{kA}, kSoon, true, false},
                       {{kA, kB}, kSoon, true, true},
                       {{kA}, kSoon, false, false}}},
        KeepOnTopCase{"ASecondFightInOneShowingIsNotSaidAgain", Then(Fight(kA), Fight(kB, false))},
        KeepOnTopCase{"ShownAgainTheWindowIsRisenAboveAndAFightSaidAgain",
                      Then(Then(Fight(kA), {{{}, kSoon, false, false}}), Fight(kA))}),
    [](const ::testing::TestParamInfo<KeepOnTopCase>& info) { return info.param.name; });

}  // namespace

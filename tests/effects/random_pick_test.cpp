/*
 * Checks DecodeEffectPair, the table that turns a randomly drawn code into an effect pair. Each
 * code the renderer can draw, 1 to 52, must give a showable pair, and codes outside the table give
 * (0, 0). The three-colour program type must swap its two blue blinks for red. The test also lists
 * exactly where the pairs differ from SplitEffectCode's play-list pairs. The play-list table and
 * brightness checks match those in the effect-code tests.
 */
#include "effects/random_pick.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "effects/fade_table.h"
#include "effects/playlist_codes.h"

namespace {

using Pair = std::pair<int, int>;

Pair Decode(int code, int programType) {
  // Bytes 128 to 255 turn negative through the int8_t cast, which is why 128, 200 and 255 below
  // decode as unlisted.
  const _STEffectPair p = DecodeEffectPair(static_cast<int8_t>(code), programType);
  return {p.EffectType, p.DirType};
}

Pair PlayListPair(int code) {
  uint8_t type = 0, dir = 0;
  // Wraps SplitEffectCode so its outputs compare as a pair with Decode.
  SplitEffectCode(static_cast<uint32_t>(code), type, dir);
  return {type, dir};
}

// The renderer draws a random pair's code from 1 to 52.
constexpr int kFirstDrawn = 1;
// Code 53 is in the table but is never drawn, so it is left out of the showability checks.
constexpr int kLastDrawn = 52;

TEST(RandomPick, EveryCodeTheRendererDrawsGivesAPairItCanShow) {
  std::set<int> groups;
  for (int code = kFirstDrawn; code <= kLastDrawn; ++code) {
    const _STEffectPair p = DecodeEffectPair(static_cast<int8_t>(code), 24);
    // Never another random pair (the draw would not end), never "no effect".
    EXPECT_NE(p.EffectType, EffectType::Random) << "code " << code;
    EXPECT_LE(p.EffectType, static_cast<uint8_t>(EffectType::ColumnBounce)) << "code " << code;
    EXPECT_LE(p.DirType, static_cast<uint8_t>(DirType::ShiftDown)) << "code " << code;
    groups.insert(p.EffectType);
  }
  // The draw reaches the plain show and every moving group up to the colour blinks.
  EXPECT_EQ(groups, (std::set<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(RandomPick, CodesOutsideTheTableShowThePagePlainly) {
  for (int code : {0, 54, 80, 111, 120, 127, 128, 200, 255}) {
    EXPECT_EQ(Decode(code, 24), Pair(0, 0)) << "code " << code;  // 128 and up are negative
  }
}

TEST(RandomPick, AThreeColourScreenBlinksRedWhereAFullColourOneBlinksBlue) {
  int blue = 0;
  for (int code = 0; code < 256; ++code) {
    Pair want = Decode(code, 24);
    // Counts the blue directions under program type 24; only those may change on the three-colour
    // type, becoming Red.
    if (want.second == static_cast<int>(DirType::Blue)) {
      ++blue;
      want.second = static_cast<int>(DirType::Red);
    }
    EXPECT_EQ(Decode(code, kThreeColourProgramType), want) << "code " << code;
  }
  // Exactly two codes blink blue, so exactly two differ between the program types.
  EXPECT_EQ(blue, 2);  // the two blue blinks, of the background and of the text
}

TEST(RandomPick, DiffersFromThePlayListCodesOnlyWhereListed) {
  // Where the two tables differ, the pick's own pair: (group, direction).
  const std::map<int, Pair> differing = {{3, {0, 1}},   {10, {2, 5}},  {11, {2, 10}}, {16, {3, 7}},
                                         {17, {3, 8}},  {22, {4, 7}},  {23, {4, 8}},  {28, {5, 16}},
                                         {29, {5, 18}}, {54, {0, 0}},  {55, {0, 0}},  {56, {0, 0}},
                                         {57, {0, 0}},  {121, {0, 0}}, {122, {0, 0}}};
  for (int code = 1; code <= 122; ++code) {
    // Both tables leave 58 to 111 and 120 unlisted, with different fallbacks, so comparing them
    // would fail.
    if (code > 57 && code < 112) continue;  // in neither table
    if (code == 120) continue;
    const auto it = differing.find(code);
    if (it == differing.end()) {
      EXPECT_EQ(Decode(code, 24), PlayListPair(code)) << "code " << code;
    } else {
      EXPECT_NE(Decode(code, 24), PlayListPair(code)) << "code " << code;
      EXPECT_EQ(Decode(code, 24), it->second) << "code " << code;
    }
  }
}

// The play-list and host code table, written out from its list.
std::map<int, Pair> PlayListCodes() {
  std::map<int, Pair> t = {{1, {0, 0}},   {2, {0, 1}},   {3, {0, 2}},   {4, {0, 3}},
                           {5, {0, 4}},   {10, {2, 11}}, {11, {2, 11}}, {22, {4, 9}},
                           {23, {4, 23}}, {29, {5, 29}}, {39, {7, 14}}, {121, {1, 31}},
                           {122, {1, 32}}};
  auto run = [&t](int from, int to, int type, int firstDir) {
    for (int c = from; c <= to; ++c) t[c] = {type, firstDir + c - from};
  };
  run(6, 9, 2, 5);
  run(12, 15, 3, 5);
  run(18, 21, 4, 5);
  run(24, 28, 5, 16);
  run(30, 34, 6, 5);
  run(35, 38, 7, 5);
  run(40, 43, 8, 22);
  run(44, 48, 9, 26);
  run(49, 53, 10, 26);
  run(54, 57, 11, 5);
  const int tests[] = {6, 7, 9, 5, 8, 14, 12, 13};
  // Type 12 directions are not in order: 112 gives 6, 114 gives 9, 115 gives 5.
  for (int i = 0; i < 8; ++i) t[112 + i] = {12, tests[i]};
  return t;
}

TEST(SplitEffectCodeTable, EveryByte) {
  const auto table = PlayListCodes();
  for (int code = 0; code < 256; ++code) {
    uint8_t type = 0, dir = 0;
    SplitEffectCode(static_cast<uint32_t>(code), type, dir);
    const auto it = table.find(code);
    // Unlisted bytes must set both outputs to 255.
    const Pair want = it != table.end() ? it->second : Pair{255, 255};
    EXPECT_EQ(Pair(type, dir), want) << "code " << code;
  }
}

TEST(BrightnessValue, GivenVectors) {
  struct Case {
    int percent;
    int index;
    int value;
  };
  const Case cases[] = {
      {100, 0, 0},     {100, 16, 1},   {100, 64, 16}, {100, 128, 64}, {100, 192, 144},
      {100, 255, 255}, {50, 0, 0},     {50, 16, 0},   {50, 64, 8},    {50, 128, 32},
      {50, 192, 72},   {50, 255, 127}, {10, 255, 25}, {0, 255, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BrightnessValue(c.index, c.percent), c.value) << c.percent << "% of " << c.index;
}

TEST(BrightnessValue, TableHoldsEveryIndex) {
  FadeTableArray table{};
  BuildBrightnessTable(table, 70);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(table[static_cast<size_t>(i)], BrightnessValue(i, 70));
    EXPECT_GE(table[static_cast<size_t>(i)], 0);
    // A 70 percent table stays within 0 to 178, the floor of 0.7 x 255.
    EXPECT_LE(table[static_cast<size_t>(i)], 178);  // 0.7 x 255
  }
}

}  // namespace

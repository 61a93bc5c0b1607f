/*
 * Checks two effect-code tables byte by byte against maps written out in this file.
 * DecodeEffectPair turns a signed random-pick code and a program type into an effect pair.
 * SplitEffectCode splits a play-list code into type and direction, and gives 255 for both on codes
 * it does not list. A further test collects exactly the codes where the two tables disagree. The
 * brightness tests compare BrightnessValue with given vectors, and check that BuildBrightnessTable
 * stores that same value at every one of its 256 indices.
 */
#include "effects/effect_codes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "effects/fade_table.h"
#include "hostlink/effect_codes.h"

namespace {

using Pair = std::pair<int, int>;

// The random-pick list, written out row by row.
const std::map<int, Pair> kRandomPicks = {
    {1, {0, 0}},     {2, {0, 1}},    {3, {0, 1}},    {4, {0, 3}},     {5, {0, 4}},
    {6, {2, 5}},     {7, {2, 6}},    {8, {2, 7}},    {9, {2, 8}},     {10, {2, 5}},
    {11, {2, 10}},   {12, {3, 5}},   {13, {3, 6}},   {14, {3, 7}},    {15, {3, 8}},
    {16, {3, 7}},    {17, {3, 8}},   {18, {4, 5}},   {19, {4, 6}},    {20, {4, 7}},
    {21, {4, 8}},    {22, {4, 7}},   {23, {4, 8}},   {24, {5, 16}},   {25, {5, 17}},
    {26, {5, 18}},   {27, {5, 19}},  {28, {5, 16}},  {29, {5, 18}},   {30, {6, 5}},
    {31, {6, 6}},    {32, {6, 7}},   {33, {6, 8}},   {34, {6, 9}},    {35, {7, 5}},
    {36, {7, 6}},    {37, {7, 7}},   {38, {7, 8}},   {39, {7, 14}},   {40, {8, 22}},
    {41, {8, 23}},   {42, {8, 24}},  {43, {8, 25}},  {44, {9, 26}},   {45, {9, 27}},
    {46, {9, 28}},   {47, {9, 29}},  {48, {9, 30}},  {49, {10, 26}},  {50, {10, 27}},
    {51, {10, 28}},  {52, {10, 29}}, {53, {10, 30}}, {112, {12, 6}},  {113, {12, 7}},
    {114, {12, 9}},  {115, {12, 5}}, {116, {12, 8}}, {117, {12, 14}}, {118, {12, 12}},
    {119, {12, 13}},
};

// The cast to int8_t turns bytes 128 to 255 into negative codes before decoding, so 200 arrives as
// -56; the pair comes back as ints so it compares directly with kRandomPicks entries.
Pair Decode(int code, int programType) {
  const _STEffectPair p = DecodeEffectPair(static_cast<int8_t>(code), programType);
  return {p.EffectType, p.DirType};
}

TEST(RandomEffectTable, EveryByteOnAFullColourScreen) {
  for (int code = 0; code < 256; ++code) {
    // Bytes of 128 and more are negative codes; they and unlisted codes give (0, 0).
    const auto it = kRandomPicks.find(code);
    // Any code missing from the map, including every byte of 128 and up, must decode to the plain
    // pair (0, 0).
    const Pair want = it != kRandomPicks.end() ? it->second : Pair{0, 0};
    EXPECT_EQ(Decode(code, 24), want) << "code " << code;
  }
}

TEST(RandomEffectTable, ThreeColourScreenBlinksRedInsteadOfBlue) {
  for (int code = 0; code < 256; ++code) {
    const auto it = kRandomPicks.find(code);
    Pair want = it != kRandomPicks.end() ? it->second : Pair{0, 0};
    // Program type 2 changes only codes 46 and 51, whose direction becomes 26; every other byte
    // must decode exactly as on type 24.
    if (code == 46 || code == 51) want.second = 26;
    EXPECT_EQ(Decode(code, 2), want) << "code " << code;
  }
}

// The play-list and host code table, written out from its list.
std::map<int, Pair> PlayListCodes() {
  std::map<int, Pair> t = {{1, {0, 0}},   {2, {0, 1}},   {3, {0, 2}},   {4, {0, 3}},
                           {5, {0, 4}},   {10, {2, 11}}, {11, {2, 11}}, {22, {4, 9}},
                           {23, {4, 23}}, {29, {5, 29}}, {39, {7, 14}}, {121, {1, 31}},
                           {122, {1, 32}}};
  // Fills consecutive codes with consecutive directions: run(24, 28, 5, 16) gives 24 to (5, 16)
  // and 28 to (5, 20), overwriting nothing listed above.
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
  // Codes 112 to 119 all have type 12 but take their directions from tests in order, so 112 gives
  // 6 and 115 gives 5.
  for (int i = 0; i < 8; ++i) t[112 + i] = {12, tests[i]};
  return t;
}

TEST(SplitEffectCodeTable, EveryByte) {
  const auto table = PlayListCodes();
  for (int code = 0; code < 256; ++code) {
    uint8_t type = 0, dir = 0;
    SplitEffectCode(static_cast<uint32_t>(code), type, dir);
    const auto it = table.find(code);
    // An unlisted code must set both outputs to 255, not leave them at the 0 they start with.
    const Pair want = it != table.end() ? it->second : Pair{255, 255};
    EXPECT_EQ(Pair(type, dir), want) << "code " << code;
  }
}

TEST(SplitEffectCodeTable, DiffersFromTheRandomPicksOnlyWhereListed) {
  const std::set<int> differing = {3, 10, 11, 16, 17, 22, 23, 28, 29, 54, 55, 56, 57, 121, 122};
  std::set<int> found;
  // Codes 58 to 111 and 120 are skipped: the random picks give (0, 0) there and the play-list
  // gives (255, 255), so they would count as differing.
  for (int code = 1; code <= 122; ++code) {
    if (code > 57 && code < 112) continue;
    if (code == 120) continue;  // listed in neither table
    uint8_t type = 0, dir = 0;
    SplitEffectCode(static_cast<uint32_t>(code), type, dir);
    if (Pair(type, dir) != Decode(code, 24)) found.insert(code);
  }
  EXPECT_EQ(found, differing);
}

TEST(BrightnessValue, GivenVectors) {
  struct Case {
    int percent;
    int index;
    int value;
  };
  // Values are not linear in the index: at 100 percent, 128 gives 64 and 192 gives 144, and 50
  // percent roughly halves each.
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
    // 0.7 x 255 is 178.5, so no entry of a 70 percent table may exceed 178.
    EXPECT_LE(table[static_cast<size_t>(i)], 178);  // 0.7 x 255
  }
}

}  // namespace

/*
 * Checks SplitEffectCode on the first, last and irregular codes of each group, and checks that
 * every code from 0 to 300 outside the listed ranges gives 255 for both type and direction. Also
 * checks DurationCodeText and DurationCodeValue: code 120 and codes 240 to 248 map to fixed labels
 * and values, and other codes pass through as their own number.
 */
#include "effects/playlist_codes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct PairCase {
  uint32_t code;
  uint8_t effectType;
  uint8_t dirType;
};

TEST(EffectCodes, ListedCodesGiveTheirPairs) {
  // First, last and irregular rows of each group.
  const PairCase cases[] = {
      {1, 0, 0},    {5, 0, 4},     {6, 2, 5},     {9, 2, 8},     {10, 2, 11},  {11, 2, 11},
      {12, 3, 5},   {15, 3, 8},    {18, 4, 5},    {22, 4, 9},    {23, 4, 23},  {24, 5, 16},
      {28, 5, 20},  {29, 5, 29},   {30, 6, 5},    {34, 6, 9},    {35, 7, 5},   {39, 7, 14},
      {40, 8, 22},  {43, 8, 25},   {44, 9, 26},   {48, 9, 30},   {49, 10, 26}, {53, 10, 30},
      {54, 11, 5},  {57, 11, 8},   {112, 12, 6},  {113, 12, 7},  {114, 12, 9}, {115, 12, 5},
      {116, 12, 8}, {117, 12, 14}, {118, 12, 12}, {119, 12, 13}, {121, 1, 31}, {122, 1, 32},
  };
  for (const PairCase& c : cases) {
    uint8_t type = 0, dir = 0;
    // Both outputs are written through the reference parameters; each expected pair is compared
    // field by field so a failure names the code.
    SplitEffectCode(c.code, type, dir);
    EXPECT_EQ(type, c.effectType) << "code " << c.code;
    EXPECT_EQ(dir, c.dirType) << "code " << c.code;
  }
}

TEST(EffectCodes, EveryUnlistedCodeIsNoEffect) {
  std::set<uint32_t> listed;
  // Codes 16, 17, 58 to 111, 120 and everything above 122 stay out of the set and must come back
  // as 255, 255.
  for (uint32_t c = 1; c <= 15; ++c) listed.insert(c);
  for (uint32_t c = 18; c <= 57; ++c) listed.insert(c);
  for (uint32_t c = 112; c <= 119; ++c) listed.insert(c);
  listed.insert(121);
  listed.insert(122);
  for (uint32_t code = 0; code <= 300; ++code) {
    uint8_t type = 0, dir = 0;
    SplitEffectCode(code, type, dir);
    const bool none = type == 255 && dir == 255;
    EXPECT_EQ(none, listed.count(code) == 0) << "code " << code;
  }
}

TEST(DurationCodes, FixedCodesAndPassThrough) {
  struct Case {
    int32_t code;
    const char* text;
    int32_t value;
  };
  // Fixed codes give twice the number in their label, so 241 reads "180(3Min)" and gives 360; 120
  // and 240 both give 240, and 249 passes through.
  const Case cases[] = {
      {120, "120(2Min)", 240},
      {240, "120(2Min)", 240},
      {241, "180(3Min)", 360},
      {242, "300(5Min)", 600},
      {243, "600(10Min)", 1200},
      {244, "1800(30Min)", 3600},
      {245, "3600(1Hour)", 7200},
      {246, "10800(3Hour)", 21600},
      {247, "18000(5Hour)", 36000},
      {248, "32400(9Hour)", 64800},
      {249, "249", 249},
      {0, "0", 0},
      {2, "2", 2},
      {119, "119", 119},
      {255, "255", 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DurationCodeText(c.code), c.text) << "code " << c.code;
    EXPECT_EQ(DurationCodeValue(c.code), c.value) << "code " << c.code;
  }
}

}  // namespace

// The window-free rules of the display control commands.
#include "hostlink/display_control_logic.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One row of the fill table: the four data bytes for FillScreenColour, the colour expected back,
// and the code BoardColourCode should give for that colour.
struct FillCase {
  const char* name;
  uint8_t d0, d1, d2, d3;
  FillColour colour;
  uint8_t boardCode;
};
void PrintTo(const FillCase& c, std::ostream* os) {
  *os << c.name;
}

class FillColours : public ::testing::TestWithParam<FillCase> {};

// BoardColourCode is fed the decoded colour, not the expected one, so a wrong decode also shows up
// as a wrong board code.
TEST_P(FillColours, ColourAndBoardCode) {
  const FillCase& c = GetParam();
  const FillColour colour = FillScreenColour(c.d0, c.d1, c.d2, c.d3);
  EXPECT_EQ(colour.red, c.colour.red);
  EXPECT_EQ(colour.green, c.colour.green);
  EXPECT_EQ(colour.blue, c.colour.blue);
  EXPECT_EQ(BoardColourCode(colour), c.boardCode);
}

// With d0 = 8, the rows read d1 as red in its low three bits, green in the next three and blue in
// the top two, widened to field*32+31 or field*64+63: 0b10'011'101 gives 191, 127, 191. With d0 =
// 0 or 5, d1..d3 pass as they stand. Only exact red, green, blue, white and black get the board
// codes 1 to 5, and any other colour gets 0.
INSTANTIATE_TEST_SUITE_P(
    Table, FillColours,
    ::testing::Values(
        FillCase{"TestRed", 2, 0x55, 0, 0, {255, 0, 0}, 1},
        FillCase{"TestGreen", 2, 0xAA, 0, 0, {0, 255, 0}, 2},
        FillCase{"TestYellowIsNoBoardColour", 2, 0xFF, 0, 0, {255, 255, 0}, 0},
        FillCase{"TestBlack", 2, 0x00, 9, 9, {0, 0, 0}, 5},
        FillCase{"TestOtherByteIsNearBlack", 2, 0x12, 0, 0, {1, 1, 1}, 0},
        FillCase{"ByteFFIsWhite", 8, 0xFF, 0, 0, {255, 255, 255}, 4},
        FillCase{"Byte00IsDarkBlue", 8, 0x00, 0, 0, {31, 31, 63}, 0},
        FillCase{"Byte3_3_2", 8, 0b10'011'101, 0, 0, {5 * 32 + 31, 3 * 32 + 31, 2 * 64 + 63}, 0},
        FillCase{"ByteWithOnesIsNearBlack", 8, 1, 1, 1, {1, 1, 1}, 0},
        FillCase{"RgbBlue", 0, 0, 0, 255, {0, 0, 255}, 3},
        FillCase{"RgbAsItStands", 5, 10, 20, 30, {10, 20, 30}, 0},
        FillCase{"RgbAlmostRedIsNoBoardColour", 0, 255, 0, 1, {255, 0, 1}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// High nibble is tens and low nibble is units, so 0x18 gives 18; a nibble above 9 in either place
// gives nullopt.
TEST(PackedBcd, DigitsAndRefusals) {
  EXPECT_EQ(DecodeBcd(0x18), 18);
  EXPECT_EQ(DecodeBcd(0x05), 5);
  EXPECT_EQ(DecodeBcd(0x99), 99);
  EXPECT_EQ(DecodeBcd(0x1A), std::nullopt);
  EXPECT_EQ(DecodeBcd(0xA0), std::nullopt);
}

// A single out-of-range or non-BCD byte in any of the four places fails the whole decode; 23:59 is
// the latest time accepted.
TEST(OnOffTimes, DecodedOnlyWhenEveryByteIsATime) {
  const auto good = DecodeOnOffTimes(0x08, 0x30, 0x22, 0x00);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->startHour, 8);
  EXPECT_EQ(good->startMinute, 30);
  EXPECT_EQ(good->endHour, 22);
  EXPECT_EQ(good->endMinute, 0);
  EXPECT_TRUE(DecodeOnOffTimes(0x23, 0x59, 0x00, 0x00));
  EXPECT_FALSE(DecodeOnOffTimes(0x24, 0x00, 0x22, 0x00));  // hour 24
  EXPECT_FALSE(DecodeOnOffTimes(0x08, 0x60, 0x22, 0x00));  // minute 60
  EXPECT_FALSE(DecodeOnOffTimes(0x08, 0x30, 0x2F, 0x00));  // not BCD
  EXPECT_FALSE(DecodeOnOffTimes(0x08, 0x30, 0x22, 0x0A));  // not BCD, last byte
}

// The rows fit reading*100/255 with truncation: 128 gives 12800/255 = 50.2, so 50.
TEST(CdsReading, ScaledToPercentTruncated) {
  EXPECT_EQ(ScaleCdsReading(255), 100);
  EXPECT_EQ(ScaleCdsReading(128), 50);
  EXPECT_EQ(ScaleCdsReading(1), 0);
  EXPECT_EQ(ScaleCdsReading(0), 0);
}

// February 29 is accepted only in a leap year such as 2024.
TEST(DDayDate, MonthAndDayMustNameADay) {
  EXPECT_TRUE(IsValidDDay(2024, 12, 25));
  EXPECT_TRUE(IsValidDDay(2024, 2, 29));
  EXPECT_FALSE(IsValidDDay(2023, 2, 29));
  EXPECT_FALSE(IsValidDDay(2024, 13, 1));
  EXPECT_FALSE(IsValidDDay(2024, 0, 1));
  EXPECT_FALSE(IsValidDDay(2024, 4, 31));
  EXPECT_FALSE(IsValidDDay(2024, 1, 0));
}

// Any case is accepted and the digits are taken in pairs as bytes in order; a length other than
// eight, a space or a non-hex letter gives nullopt.
TEST(GuardWordSetting, EightHexDigitsInOrder) {
  EXPECT_EQ(ParseGuardWord("5A45424C"), (GuardWord{0x5A, 0x45, 0x42, 0x4C}));
  EXPECT_EQ(ParseGuardWord("00ff10aB"), (GuardWord{0x00, 0xFF, 0x10, 0xAB}));
  EXPECT_EQ(ParseGuardWord("5A45424"), std::nullopt);
  EXPECT_EQ(ParseGuardWord("5A45424C0"), std::nullopt);
  EXPECT_EQ(ParseGuardWord("5A45 24C"), std::nullopt);
  EXPECT_EQ(ParseGuardWord("ZEBLZEBL"), std::nullopt);
}

// A trailing "[OK]" becomes " [FAIL]" with exactly one space before it, and a text without "[OK]"
// gets " [FAIL]" appended.
TEST(FailureLogText, TheClaimBecomesAFailure) {
  EXPECT_EQ(FailureLogText("Power On [OK]"), "Power On [FAIL]");
  EXPECT_EQ(FailureLogText("Read CDS Value[OK]"), "Read CDS Value [FAIL]");
  EXPECT_EQ(FailureLogText("Power Off"), "Power Off [FAIL]");
}

}  // namespace

// The page commands' wire values and stored texts, with no window.
#include "hostlink/page_data.h"

#include <gtest/gtest.h>

#include <map>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/rx_step.h"

namespace {

using namespace pagedata;

// The expected length is what follows the 16-byte header, halved and rounded down, and 0 below
// that. For example, 27 bytes leave 11, which gives 5, and 2070 leaves 2054, which gives 1027.
TEST(PageData, TextLengthIsHalfOfWhatFollowsTheHeader) {
  const std::map<int, int> cases = {{0, 0},  {15, 0}, {16, 0}, {17, 0}, {18, 1},
                                    {20, 2}, {21, 2}, {26, 5}, {27, 5}, {2070, 1027}};
  for (const auto& [size, k] : cases) EXPECT_EQ(PageTextLength(size), k) << size;
}

TEST(PageData, StoredNumbersOfTheHeaderBytes) {
  // The environment cases drop the high bit: 0x85 gives 5 and 0xFF gives 127.
  const std::map<int, int> environment = {{0x85, 5}, {0x80, 0}, {99, 99}, {0xFF, 127}, {0, 0}};
  for (const auto& [byte, stored] : environment) EXPECT_EQ(EnvironmentControl(byte), stored);
  // The message cases map 99 to 1 and add one to every other nonzero byte: 98 gives 99 and 255
  // gives 256.
  const std::map<int, int> message = {{0, 0}, {1, 2}, {98, 99}, {99, 1}, {100, 101}, {255, 256}};
  for (const auto& [byte, stored] : message) EXPECT_EQ(MessageControl(byte), stored);
  // Bytes below 200 stay as they are; the two higher cases fit the byte minus 180, so 255 gives
  // 75.
  const std::map<int, int> background = {{0, 0}, {199, 199}, {200, 20}, {255, 75}};
  for (const auto& [byte, stored] : background) EXPECT_EQ(BackgroundRow(byte), stored);
}

TEST(PageData, ColourTextsTakeOneNibbleEach) {
  // Each attribute byte gives one hex digit. The low nibble is taken when the flag is false (0x21
  // and 0x0F give "1F"), the high nibble when it is true. The count bounds the digits, and a count
  // of 0 gives an empty text.
  const uint8_t attributes[] = {0x21, 0x0F, 0xA0};
  EXPECT_EQ(ColourDigits(attributes, 2, false), "1F");
  EXPECT_EQ(ColourDigits(attributes, 2, true), "20");
  EXPECT_EQ(ColourDigits(attributes, 3, true), "20A");
  EXPECT_EQ(ColourDigits(attributes, 0, false), "");
}

TEST(PageData, SpeedAndHoldTimeTexts) {
  // Only 0 and 255 get their label in parentheses; every other speed is the bare number.
  EXPECT_EQ(SpeedText(0, "Fastest", "Slowest"), "0(Fastest)");
  EXPECT_EQ(SpeedText(255, "Fastest", "Slowest"), "255(Slowest)");
  EXPECT_EQ(SpeedText(7, "Fastest", "Slowest"), "7");
  EXPECT_EQ(SpeedText(254, "Fastest", "Slowest"), "254");
  // A delay's stay time is its leading number after any spaces, sign included. Text that starts
  // with no digit gives 0, and so does a number too large for the result.
  const std::map<AnsiString, int> delays = {{"180(3Min)", 180}, {"37", 37}, {" 12 (x)", 12},
                                            {"2", 2},           {"", 0},    {"abc", 0},
                                            {"(5)", 0},         {"-3", -3}, {"99999999999", 0}};
  for (const auto& [text, stay] : delays) EXPECT_EQ(StayTimeOfDelay(text), stay) << text;
}

// Every byte maps into 0 to 43, and each of the 43 nonzero fields comes from exactly one code. 0
// stands for no field.
TEST(PageData, EveryClockFieldHasExactlyOneCode) {
  std::map<int, int> codesOfField;
  for (int code = 0; code < 256; ++code) {
    const int field = ClockFieldType(static_cast<uint8_t>(code));
    ASSERT_GE(field, 0);
    ASSERT_LE(field, 43);
    if (field != 0) ++codesOfField[field];
  }
  EXPECT_EQ(codesOfField.size(), 43u);
  for (const auto& [field, codes] : codesOfField) EXPECT_EQ(codes, 1) << field;
  const std::map<int, int> samples = {{9, 27},  {16, 1},  {10, 35},  {30, 0},  {45, 19},
                                      {58, 20}, {146, 4}, {151, 14}, {0, 0},   {8, 0},
                                      {46, 0},  {57, 0},  {59, 0},   {152, 0}, {255, 0}};
  for (const auto& [code, field] : samples) EXPECT_EQ(ClockFieldType(code), field) << code;
}

TEST(PageData, NamesEndAtTheirFirstZeroByteOrTheirLimit) {
  const uint8_t field[] = {'A', 'r', 'i', 0, 'x', 'y'};
  EXPECT_EQ(ZeroEndedText(field, 6), "Ari");
  EXPECT_EQ(ZeroEndedText(field, 2), "Ar");
  EXPECT_EQ(ZeroEndedText(field + 3, 3), "");
}

// Feeds a whole frame to a fresh receive record.
_STRxFrame Received(const QByteArray& frame) {
  _STRxFrame rx{};
  uint8_t noReply = 0, crc = 0, stuffed = 0, crcFailed = 0;
  const RxFrameFlags flags{noReply, crc, stuffed, crcFailed};
  const RxOptions options{[](uint8_t c) { return FindHostCommand(c) != nullptr; }, true};
  // The bytes are fed one at a time in order, so the record ends as the receiver leaves it after
  // the last byte.
  for (char c : frame) RxFeedByte(rx, static_cast<uint8_t>(c), options, flags);
  return rx;
}

TEST(PageData, TheDataSizeIsWhatArrivedWhateverTheHeaderStates) {
  const uint8_t data[20] = {0, 1, 0x10, 3};
  for (bool crc : {false, true}) {
    SCOPED_TRACE(crc);
    // Plain: the stated length and the arrived bytes agree.
    EXPECT_EQ(ReceivedDataSize(Received(BuildLinkFrame(1, CmdEnvData, data, 20, crc, false))), 20);
    // Stuffed: the header states length 0; 20 data bytes arrived (the 0x10 doubled).
    EXPECT_EQ(ReceivedDataSize(Received(BuildLinkFrame(1, CmdEnvData, data, 20, crc, true))), 20);
  }
  // A stuffed frame whose header states far more than came.
  QByteArray frame = BuildLinkFrame(1, CmdEnvData, data, 3, false, true);
  // Byte 3 becomes 0x87 and byte 4 becomes 0xFF, so the header states 2,047 bytes while only 3
  // arrived; the size must still be 3.
  frame[3] = static_cast<char>(0x80 | 0x07);
  frame[4] = static_cast<char>(0xFF);
  EXPECT_EQ(ReceivedDataSize(Received(frame)), 3);
}

}  // namespace

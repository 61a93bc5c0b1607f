/*
 * Checks the link parameter helpers against case tables: a baud index gives a rate and its label,
 * a DTR or RTS mode byte gives a flow control mode, and a UDP host text is judged a name or a
 * numeric address. Each loop tags a failure with the case's input.
 */
#include "hostlink/link_params.h"

#include <gtest/gtest.h>

namespace {

TEST(LinkParamsTest, BaudIndexTable) {
  struct Case {
    uint8_t index;
    int32_t rate;
    const char* text;
  };
  // Indices 0 to 6 each give their own rate; 7, 9 and 255 all expect the 115,200 rate and label.
  const Case cases[] = {
      {0, 2400, ": 2,400bps"},       {1, 4800, ": 4,800bps"},     {2, 9600, ": 9,600bps"},
      {3, 19200, ": 19,200bps"},     {4, 38400, ": 38,400bps"},   {5, 57600, ": 57,600bps"},
      {6, 115200, ": 115,200bps"},   {7, 115200, ": 115,200bps"}, {9, 115200, ": 115,200bps"},
      {255, 115200, ": 115,200bps"},
  };
  for (const Case& c : cases) {
    // The index is widened to int so a failure prints it as a number, not as a character.
    EXPECT_EQ(BaudRateOfIndex(c.index), c.rate) << int(c.index);
    EXPECT_EQ(BaudRateText(c.index), c.text) << int(c.index);
  }
}

TEST(LinkParamsTest, UnknownLineModesCountAsOff) {
  EXPECT_EQ(DtrModeOf(1), TDTRFlowControl::Enable);
  EXPECT_EQ(DtrModeOf(2), TDTRFlowControl::Handshake);
  EXPECT_EQ(DtrModeOf(5), TDTRFlowControl::Disable);
  EXPECT_EQ(RtsModeOf(3), TRTSFlowControl::Toggle);
  EXPECT_EQ(RtsModeOf(7), TRTSFlowControl::Disable);
}

TEST(LinkParamsTest, UdpHostNameTest) {
  struct Case {
    const char* text;
    bool isName;
  };
  // Digit groups joined by dots count as an address, even the two groups of "0.5"; a bare number,
  // a leading dot or sign, a letter, or the empty text each make the input a name.
  const Case cases[] = {
      {"192.168.0.20", false}, {"0.5", false},  {"127.0.0.1", false}, {"display.example", true},
      {"localhost", true},     {"1234", true},  {"", true},           {".5", true},
      {"-1.2.3.4", true},      {"12a.3", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUdpHostName(c.text), c.isName) << c.text;
}

}  // namespace

// The board simulator against the display's relay, over a pair of linked pseudo-terminals.
#include <gtest/gtest.h>

#include "hostlink/board_sim_fixture.h"

namespace {

class BoardSimTest : public BoardSimFixture {
 protected:
  void SetUp() override {
    // The fixture's SetUp asserts before it makes the form, so a fatal failure there leaves form
    // empty and the wait time must not be set.
    BoardSimFixture::SetUp();
    if (HasFatalFailure()) return;
    form->Setup.CommWaitingTime = 5000;
  }
  // Relays one command over LinkComPort2 with a single zero data byte and returns whether
  // RelayCommand succeeded; the board's answer is then read from BoardAnswer.
  bool Relay(uint8_t command) {
    const uint8_t zero = 0;
    return form->RelayCommand(LinkComPort2, 0, false, command, &zero, 1);
  }
};

TEST_F(BoardSimTest, AnswersWithTheChosenStatusAndVersion) {
  StartSim({"--status", "7", "--version", "BOARD 1.0"});
  EXPECT_TRUE(Relay(0x19));
  EXPECT_EQ(form->BoardAnswer[0], 7);
  EXPECT_TRUE(Relay(0x1F));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(form->BoardAnswer.data())), "BOARD 1.0");
}

TEST_F(BoardSimTest, BadCrcAnswerFailsTheRelay) {
  StartSim({"--bad-crc"});
  EXPECT_FALSE(Relay(0x12));
  const std::string sent = form->SentFrameText;
  EXPECT_EQ(sent.substr(sent.size() - 10), "[CRC FAIL]");
}

}  // namespace

// The board simulator against the display's relay, over a pair of linked pseudo-terminals.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include "link_test_support.h"
#include "platform/pty_pair.h"
#include "temp_app_dir.h"

namespace {

class BoardSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boardEnd = app.file("board");
    displayEnd = app.file("display");
    socat.start("socat", {"pty,raw,echo=0,link=" + boardEnd, "pty,raw,echo=0,link=" + displayEnd});
    ASSERT_TRUE(socat.waitForStarted());
    ASSERT_TRUE(
        PumpUntil([&] { return QFileInfo::exists(boardEnd) && QFileInfo::exists(displayEnd); }));
    form = app.makeForm();
    form->Setup.CommWaitingTime = 5000;
  }
  void TearDown() override {
    form.reset();
    for (QProcess* p : {&sim, &socat}) {
      p->kill();
      p->waitForFinished();
    }
  }
  void StartSim(const QStringList& mode) {
    sim.start(QStringLiteral(ZEBL_BINARY_DIR "/board-sim"),
              QStringList{"--device", boardEnd} + mode);
    ASSERT_TRUE(sim.waitForStarted());
    ASSERT_TRUE(PumpUntil([&] { return sim.canReadLine(); }));
    EXPECT_EQ(sim.readLine().trimmed(), "ready");
    ASSERT_EQ(
        form->OpenBoardLink(QStringToCp949(QFileInfo(displayEnd).canonicalFilePath()), 6, 0, 0), 1);
  }
  bool Relay(uint8_t command) {
    const uint8_t zero = 0;
    return form->RelayCommand(LinkComPort2, 0, false, command, &zero, 1);
  }

  TempAppDir app;
  QString boardEnd, displayEnd;
  QProcess socat, sim;
  std::unique_ptr<TFormMain> form;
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

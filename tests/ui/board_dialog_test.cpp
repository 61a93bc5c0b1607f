// The board-port dialog: its port buttons follow the board link, its test colour reaches the
// board, and closing it writes nothing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include "core/form_message.h"
#include "dialog_test_support.h"
#include "platform/com_port.h"
#include "platform/combo_box.h"
#include "platform/pty_pair.h"
#include "ui/form_dvi_com_port.h"

namespace {

// Four [Main] keys for MakeLoadedForm, which puts the section header in front, so every line ends
// in CRLF and other tests can append more keys. The first test shows BaudRate2=6 displayed as
// "115200" and stored back as 6.
const std::string kSettings = "Lang=english\r\nBaudRate2=6\r\nComKind=2\r\nServerPort=0\r\n";

// The slave end of a pseudo-terminal pair acts as the board's serial device, so the port really
// opens without hardware. Each click swaps which of the two port buttons is enabled, and the baud
// box stays disabled throughout.
TEST(BoardDialog, OpensAndClosesTheBoardPortWithOneButtonEnabledAtATime) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings);
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TFormDVIComPort d(form.get());
  EXPECT_TRUE(d.BPortCon->isEnabled());
  EXPECT_FALSE(d.BPortClose->isEnabled());
  EXPECT_FALSE(d.BaudBox1->isEnabled());
  EXPECT_EQ(d.BaudBox1->currentText(), "115200");

  // BPortConClick takes the port from the combo's edit text and stores it in Setup.PortUse2 as
  // code page 949 bytes.
  d.ComBox1->setEditText(pty.SlavePath());
  d.BPortConClick();
  EXPECT_EQ(form->PortOpen, 1);
  EXPECT_EQ(form->Setup.PortUse2, QStringToCp949(pty.SlavePath()));
  EXPECT_EQ(form->Setup.BaudRate2, 6);
  EXPECT_TRUE(form->ComPort2->IsOpen());
  EXPECT_FALSE(d.BPortCon->isEnabled());
  EXPECT_TRUE(d.BPortClose->isEnabled());

  d.BPortCloseClick();
  EXPECT_EQ(form->PortOpen, 0);
  EXPECT_FALSE(form->ComPort2->IsOpen());
  EXPECT_TRUE(d.BPortCon->isEnabled());
  EXPECT_FALSE(d.BPortClose->isEnabled());
}

// After a successful open, a second connect to a path that does not exist must reset PortOpen to 0
// and put the buttons back in their connect state, instead of keeping the earlier open state.
TEST(BoardDialog, AFailedReopenClearsPortOpen) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings);
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TFormDVIComPort d(form.get());
  d.ComBox1->setEditText(pty.SlavePath());
  d.BPortConClick();
  ASSERT_EQ(form->PortOpen, 1);
  // dir.file names a path inside the temporary folder that is never created, so the open fails.
  d.ComBox1->setEditText(dir.file("no-such-tty"));
  d.BPortConClick();
  EXPECT_EQ(form->PortOpen, 0);
  EXPECT_TRUE(d.BPortCon->isEnabled());
  EXPECT_FALSE(d.BPortClose->isEnabled());
}

// The buttons follow form->PortOpen, not ComPort2: with nothing open, only Close is offered, and
// closing still clears the flag.
TEST(BoardDialog, PortOpenFromTheSettingsOffersOnlyClosePort) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings + "PortOpen=1\r\n");
  form->PortOpen = 1;  // the board port failed to open at start
  TFormDVIComPort d(form.get());
  EXPECT_FALSE(d.BPortCon->isEnabled());
  EXPECT_TRUE(d.BPortClose->isEnabled());
  d.BPortCloseClick();
  EXPECT_EQ(form->PortOpen, 0);
  EXPECT_TRUE(d.BPortCon->isEnabled());
}

// Apply starts disabled because no colour radio is checked, and the first click on any of them
// enables it.
TEST(BoardDialog, SendStaysDisabledUntilAColourIsChosen) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings);
  TFormDVIComPort d(form.get());
  for (QRadioButton* radio : d.rbColor) EXPECT_FALSE(radio->isChecked());
  EXPECT_FALSE(d.BitBtnApply->isEnabled());
  d.rbColor[2]->click();
  EXPECT_TRUE(d.BitBtnApply->isEnabled());
}

// The frame of each colour, as the board receives it: address 0, no CRC.
TEST(BoardDialog, EachColourGoesOutAsOneFillFrameWithoutCrc) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings + "FlagReplyPacket=1\r\nCommDelayTime=0\r\n");
  // CrcEnabled is switched on so the test shows that this frame still goes out without a CRC, and
  // that the flag is restored afterwards.
  form->CrcEnabled = 1;
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TFormDVIComPort d(form.get());
  d.ComBox1->setEditText(pty.SlavePath());
  d.BPortConClick();
  ASSERT_EQ(form->PortOpen, 1);
  for (int colour = 0; colour < 6; ++colour) {
    d.rbColor[static_cast<size_t>(colour)]->click();
    d.BitBtnApplyClick();
    std::string got;
    // The expected frame is six fixed leading bytes, then the colour index as one byte, then two
    // fixed closing bytes. For colour 2 that is nine bytes, the seventh 0x02. The length arguments
    // are needed because the literals contain NUL bytes.
    const std::string want = std::string("\x10\x02\x00\x00\x02\x11", 6) +
                             static_cast<char>(colour) + std::string("\x10\x03", 2);
    // The loop keeps the event loop running and gathers pty output until nine bytes have arrived.
    // Any extra bytes then make the comparison fail.
    EXPECT_TRUE(PumpUntil([&] {
      got += pty.ReadAvailable();
      return got.size() >= want.size();
    }));
    EXPECT_EQ(got, want) << colour;
    EXPECT_EQ(form->CrcEnabled, 1);  // put back after the send
  }
}

TEST(BoardDialog, TheColourReachesTheBoardSimulatorWhichAnswers) {
  TempAppDir dir;
  const QString boardEnd = dir.file("board"), displayEnd = dir.file("display");
  QProcess socat, sim;
  // socat joins two pseudo-terminals under link names in the temporary folder: the simulator takes
  // one end and the dialog the other. The loop waits for both links because the simulator opens
  // its end at start.
  socat.start("socat", {"pty,raw,echo=0,link=" + boardEnd, "pty,raw,echo=0,link=" + displayEnd});
  ASSERT_TRUE(socat.waitForStarted());
  ASSERT_TRUE(
      PumpUntil([&] { return QFileInfo::exists(boardEnd) && QFileInfo::exists(displayEnd); }));
  sim.start(QStringLiteral(ZEBL_BINARY_DIR "/board-sim"), {"--device", boardEnd});
  ASSERT_TRUE(sim.waitForStarted());
  // The simulator prints "ready" once it is listening, and later one line per request it receives.
  ASSERT_TRUE(PumpUntil([&] { return sim.canReadLine(); }));
  EXPECT_EQ(sim.readLine().trimmed(), "ready");

  auto form = MakeLoadedForm(dir, kSettings + "CommWaitingTime=5000\r\n");
  auto* d = new TFormDVIComPort(form.get());  // freed with the main window
  // canonicalFilePath resolves socat's link to the pseudo-terminal device it points to.
  d->ComBox1->setEditText(QFileInfo(displayEnd).canonicalFilePath());
  d->BPortConClick();
  ASSERT_EQ(form->PortOpen, 1);
  d->rbColor[5]->click();  // black
  {
    // The board answers, so no failure box may come; were one to come, this closes it.
    MessageBoxWatch boxes(*form);
    d->BitBtnApplyClick();
    EXPECT_TRUE(boxes.texts.isEmpty());
  }
  EXPECT_TRUE(form->BoardAnswered);
  ASSERT_TRUE(PumpUntil([&] { return sim.canReadLine(); }));
  // The trailing 05 matches the colour index chosen with rbColor[5].
  EXPECT_TRUE(sim.readLine().trimmed().startsWith("request 11 05"));

  // The form, and with it the dialog, goes first. Then both children are killed and waited for, so
  // neither outlives the test.
  form.reset();
  for (QProcess* p : {&sim, &socat}) {
    p->kill();
    p->waitForFinished();
  }
}

// The port is never opened and CommWaitingTime is only 50, so the wait ends quickly. Exactly one
// box must come, and MessageBoxWatch answers it with Yes.
TEST(BoardDialog, WithoutAnAnswerTheFailureBoxIsShown) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings + "CommWaitingTime=50\r\n");
  TFormDVIComPort d(form.get());  // board port closed: nothing goes out, nothing answers
  d.rbColor[1]->click();
  MessageBoxWatch boxes(*form);
  d.BitBtnApplyClick();
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_TRUE(boxes.texts[0].contains("Transmission failure"));
}

// WhenOpen queues the action so it runs inside the modal loop that NDVISetupClick starts. There it
// connects and presses OK. Afterwards PortOpen is 1, but the settings file is byte-for-byte
// unchanged until SaveSettings.
TEST(BoardDialog, ClosingWritesNothingToTheSettingsFile) {
  TempAppDir dir;
  auto form = MakeLoadedForm(dir, kSettings);
  const std::string before = dir.read("zebl-display.ini");
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  WhenOpen([&] {
    // An ASSERT inside the lambda only returns from the lambda, so a null dialog ends the action,
    // not the test.
    ASSERT_NE(form->DVIComPortForm, nullptr);
    form->DVIComPortForm->ComBox1->setEditText(pty.SlavePath());
    form->DVIComPortForm->BPortConClick();
    form->DVIComPortForm->BitBtnOkClick();
  });
  form->NDVISetupClick();
  EXPECT_EQ(form->PortOpen, 1);
  EXPECT_EQ(dir.read("zebl-display.ini"), before);
  // The port settings reach the file with the next save.
  ASSERT_TRUE(form->SaveSettings());
  EXPECT_NE(dir.read("zebl-display.ini").find("PortOpen=1"), std::string::npos);
}

}  // namespace

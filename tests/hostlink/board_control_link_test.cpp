// The relaying display commands end to end: a host on the display's TCP server link, the
// board simulator on a pseudo-terminal as the board port.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <algorithm>

#include "hex_bytes.h"
#include "hostlink/board_sim_fixture.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_sim_run.h"
#include "hostlink/loopback_host.h"
#include "playback/fake_timer_device.h"
#include "ui/language.h"

namespace {

struct RelayCase {
  const char* name;
  uint8_t command;
  const char* data;
  const char* boardFrame;  // what the board receives, byte for byte
  uint8_t status;          // of the status reply, with the board answering as set up below
};
void PrintTo(const RelayCase& c, std::ostream* os) {
  *os << c.name;
}

// Board answers: 7 to everything, 128 to the light sensor (50 percent).
const QStringList kBoardAnswers = {"--status", "7", "--answer", "0x19:128"};

class BoardControlLink : public BoardSimFixture {
 protected:
  void SetUp() override {
    BoardSimFixture::SetUp();
    if (HasFatalFailure()) return;
    form->Language = FLanguage::BuiltIn(false);
    form->Setup.CommWaitingTime = 3000;
    form->Setup.LastSchName = WriteBlankSchedule(app, {"only"});
    port = OpenServerLink(*form);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(ConnectHost(*form, host, port));
  }
  void TearDown() override {
    if (form->Preview) form->SetDisplayRunning(false);
    host.disconnectFromHost();
    form->CloseAllLinks();
    BoardSimFixture::TearDown();
  }
  // Sends one request and returns what came back once `expected` bytes have arrived.
  QByteArray Exchange(uint8_t command, const QByteArray& data, bool crc, int expected) {
    return AskHost(host, HostFrame(command, data, crc), expected);
  }
  QByteArray Reply(uint8_t command, uint8_t status, bool crc) const {
    return BuildLinkFrame(1, command, &status, 1, crc, false);
  }
  // The bytes of the next frame the board simulator reports having received.
  std::string NextBoardFrame() {
    PumpUntil([&] { return sim.canReadLine(); });
    const QString line = QString::fromLatin1(sim.readLine());
    const int open = line.indexOf('['), close = line.indexOf(']');
    return open < 0 || close < open ? line.toStdString()
                                    : line.mid(open + 1, close - open - 1).toStdString();
  }

  FakeTimerDevice device;
  QTcpSocket host;
  int port = 0;
};

class RelayedCommands : public BoardControlLink, public ::testing::WithParamInterface<RelayCase> {};

TEST_P(RelayedCommands, GenericReplyThenTheBoardsStatus) {
  const RelayCase& c = GetParam();
  StartSim(kBoardAnswers);
  for (bool crc : {false, true}) {
    SCOPED_TRACE(crc ? "with CRC" : "without CRC");
    const QByteArray expected = Reply(c.command, 0x03, crc) + Reply(c.command, c.status, crc);
    EXPECT_EQ(ToHex(Exchange(c.command, Hex(c.data), crc, static_cast<int>(expected.size()))),
              ToHex(expected));
    // Board frames never carry the host's CRC.
    EXPECT_EQ(NextBoardFrame(), c.boardFrame);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RelayedCommands,
    ::testing::Values(
        RelayCase{"PowerOn", 0x41, "01", "10 02 00 00 02 12 01 10 03", 7},
        RelayCase{"PowerOffPassesTheHostsByte", 0x41, "00", "10 02 00 00 02 12 00 10 03", 7},
        RelayCase{"FillRed", 0x42, "02 55", "10 02 00 00 02 11 01 10 03", 7},
        RelayCase{"FillYellowIsNormal", 0x42, "02 FF", "10 02 00 00 02 11 00 10 03", 7},
        RelayCase{"FillWhite", 0x42, "08 FF", "10 02 00 00 02 11 04 10 03", 7},
        RelayCase{"BoardParameters", 0x49, "01 02 03 04 05 06 07 08",
                  "10 02 00 00 08 1B 01 02 03 04 05 06 07 10 03", 7},
        RelayCase{"BoardSwitchOn", 0x4E, "00 05", "10 02 00 00 02 13 01 10 03", 7},
        RelayCase{"BoardSwitchOff", 0x4E, "00 00", "10 02 00 00 02 13 00 10 03", 7},
        RelayCase{"ReadCdsScaled", 0x69, "00", "10 02 00 00 02 19 00 10 03", 50}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardControlLink, PowerFollowsAnAnsweringBoard) {
  StartSim(kBoardAnswers);
  // The weekly schedule says on all day.
  form->Setup.Day = 0;
  form->Setup.StartTime.Hour = form->Setup.EndTime.Hour = 0;
  form->Setup.StartTime.Minute = form->Setup.EndTime.Minute = 0;
  form->DisplayState = 1;
  Exchange(0x41, Hex("01"), false, 18);
  ASSERT_TRUE(PlaybackSettled(*form));
  // The schedule's own last decision is its own: the host's word plays over it until the
  // schedule's decision next changes.
  EXPECT_EQ(form->DisplayState, 1);
  EXPECT_EQ(form->DisplayRunning, 1);
  EXPECT_EQ(LogTexts(*form).back(), "Power On [OK]");
}

TEST_F(BoardControlLink, SilentBoardGives80AndChangesNothing) {
  StartSim({"--silent"});
  form->Setup.CommWaitingTime = 300;
  form->DisplayState = 1;
  EXPECT_EQ(ToHex(Exchange(0x41, Hex("01"), false, 18)),
            ToHex(Reply(0x41, 0x03, false) + Reply(0x41, 0x80, false)));
  EXPECT_EQ(NextBoardFrame(), "10 02 00 00 02 12 01 10 03");
  EXPECT_EQ(form->DisplayState, 1);
  EXPECT_EQ(form->DisplayRunning, 0);
  EXPECT_EQ(LogTexts(*form).back(), "Power On [FAIL]");

  EXPECT_EQ(ToHex(Exchange(0x69, Hex("00"), false, 18)),
            ToHex(Reply(0x69, 0x03, false) + Reply(0x69, 0x80, false)));
  EXPECT_EQ(LogTexts(*form).back(), "Read CDS Value [FAIL]");
}

TEST_F(BoardControlLink, BadCrcAnswerGives80) {
  StartSim({"--bad-crc", "--status", "5"});
  for (uint8_t command : {0x41, 0x42, 0x49, 0x4E, 0x69}) {
    SCOPED_TRACE(int(command));
    EXPECT_EQ(ToHex(Exchange(command, Hex("01"), false, 18)),
              ToHex(Reply(command, 0x03, false) + Reply(command, 0x80, false)));
  }
}

TEST_F(BoardControlLink, ClosedBoardPortGives00) {
  for (uint8_t command : {0x41, 0x42, 0x49, 0x4E, 0x69}) {
    SCOPED_TRACE(int(command));
    EXPECT_EQ(ToHex(Exchange(command, Hex("01"), true, 22)),
              ToHex(Reply(command, 0x03, true) + Reply(command, 0x00, true)));
  }
}

TEST_F(BoardControlLink, TheBoardsOwnScreenCommandHidesAndShows) {
  StartSim(kBoardAnswers);
  form->show();
  const std::string settingsBefore = app.read("zebl-display.ini");
  sim.write("hide\n");
  ASSERT_TRUE(PumpUntil([&] { return form->isHidden(); }));
  EXPECT_EQ(form->DisplayRunning, 0);
  sim.write("show\n");
  ASSERT_TRUE(PumpUntil([&] { return !form->isHidden() && form->DisplayRunning == 1; }));
  EXPECT_EQ(app.read("zebl-display.ini"), settingsBefore);
  EXPECT_EQ(form->MainFormHide, 0);
  EXPECT_EQ(LogTexts(*form).back(), "ZEBL Display Screen Control [Show]");
}

// An answer no request waits for (typed into the simulator) is said and changes nothing: the
// next request still gets its own answer.
TEST_F(BoardControlLink, AnAnswerNobodyAskedForIsIgnored) {
  StartSim(kBoardAnswers);
  sim.write("answer 0x19 255\n");
  const std::string line = "Board answer 0x19 came with no request waiting for it; ignored";
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<std::string> log = LogTexts(*form);
    return std::find(log.begin(), log.end(), line) != log.end();
  }));
  EXPECT_EQ(form->BoardAnswered, 0);
  EXPECT_EQ(ToHex(Exchange(0x69, Hex("00"), false, 18)),
            ToHex(Reply(0x69, 0x03, false) + Reply(0x69, 50, false)));
}

TEST_F(BoardControlLink, HostSimDrivesTheCommandsByName) {
  StartSim(kBoardAnswers);
  const QString target = QString("127.0.0.1:%1").arg(port);
  const SimRun cds = RunHostSim({"--tcp", target, "read-cds"});
  EXPECT_EQ(cds.code, 0) << cds.output.toStdString();
  EXPECT_TRUE(cds.output.contains("status 32 light 50%")) << cds.output.toStdString();
  form->Setup.Day = 0x7F;  // the weekly schedule says off every day
  const SimRun power = RunHostSim({"--tcp", target, "--crc", "power", "off"});
  EXPECT_TRUE(power.output.contains("status 07 the board answered 7"))
      << power.output.toStdString();
  EXPECT_EQ(form->DisplayState, 0);  // the schedule's own last decision: no host changes it
  const SimRun hide = RunHostSim({"--tcp", target, "screen", "hide"});
  EXPECT_EQ(hide.code, 0);
  EXPECT_TRUE(form->isHidden());
  EXPECT_NE(app.read("zebl-display.ini").find("MainFormHide=1\r\n"), std::string::npos);
}

// A request the display did not carry out (status 80) is no success for the host: host-sim
// says so and ends with a status of its own, whether the display refused the request or the
// board never answered.
TEST_F(BoardControlLink, HostSimSaysWhenTheDisplayDidNotCarryARequestOut) {
  const QString target = QString("127.0.0.1:%1").arg(port);
  StartSim(kBoardAnswers);
  form->ScreenSideLimit = 8;  // the display refuses a larger screen itself
  const SimRun refused = RunHostSim({"--tcp", target, "screen-size", "24", "16", "16", "0"});
  EXPECT_EQ(refused.code, 4) << refused.output.toStdString();
  EXPECT_TRUE(refused.output.contains("status 80 the display did not carry it out"))
      << refused.output.toStdString();
  const SimRun carried = RunHostSim({"--tcp", target, "screen-size", "24", "4", "8", "0"});
  EXPECT_EQ(carried.code, 0) << carried.output.toStdString();
}

TEST_F(BoardControlLink, HostSimSaysWhenTheBoardDidNotAnswer) {
  StartSim({"--silent"});
  const SimRun run =
      RunHostSim({"--tcp", QString("127.0.0.1:%1").arg(port), "--wait", "15000", "power", "on"});
  EXPECT_EQ(run.code, 4) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("status 80 the display did not carry it out"))
      << run.output.toStdString();
}

// Every control action host-sim lists runs against the display: its answers all come (exit
// status 0) and the last one is printed decoded.
struct SimActionCase {
  const char* name;
  QStringList words;  // the action and its words
  const char* printed;
};
void PrintTo(const SimActionCase& c, std::ostream* os) {
  *os << c.name;
}

class HostSimActions : public BoardControlLink,
                       public ::testing::WithParamInterface<SimActionCase> {};

TEST_P(HostSimActions, RunAgainstTheDisplay) {
  StartSim(kBoardAnswers);
  const QString target = QString("127.0.0.1:%1").arg(port);
  const SimRun run = RunHostSim(QStringList{"--tcp", target} + GetParam().words);
  EXPECT_EQ(run.code, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains(GetParam().printed)) << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EveryListedAction, HostSimActions,
    ::testing::Values(
        SimActionCase{"ReadClock", {"read-clock"}, "clock 20"},
        SimActionCase{"SystemInfo", {"system-info", "24"}, "system: colour type"},
        SimActionCase{"SystemInfoExtended", {"system-info", "ext", "0"}, "system extended"},
        SimActionCase{"SystemInfoNoAck", {"system-info-noack", "24"}, "system: colour type"},
        SimActionCase{"Version", {"version"}, "version classic"},
        SimActionCase{"VersionExtended", {"version", "ext"}, "version extended"},
        SimActionCase{"VersionNotice", {"version-notice"}, "frame addr=01 cmd=84"},
        SimActionCase{"ScreenSize", {"screen-size", "24", "4", "8", "0"}, "status 07"},
        SimActionCase{"ScreenLayout", {"screen-layout", "4", "8", "24"}, "frame addr=01 cmd=4A"},
        SimActionCase{"Brightness",
                      {"brightness", "10", "20", "30", "40", "6", "12", "18", "22", "0", "1", "9",
                       "10", "200"},
                      "status 07"}),
    [](const ::testing::TestParamInfo<SimActionCase>& info) { return info.param.name; });

}  // namespace

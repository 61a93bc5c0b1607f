// A host's power command holds against the weekly on/off control: the control's timer ticks
// on (for real, once a second) and acts only when the schedule's own decision changes.  With
// the board port closed, and with the board simulator answering on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>

#include "hostlink/board_sim_fixture.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/loopback_host.h"
#include "hostlink/upload_frames.h"
#include "platform/server_socket.h"
#include "playback/fake_timer_device.h"
#include "playback/form_preview.h"
#include "ui/language.h"

namespace {

struct PowerCase {
  const char* name;
  bool board;        // the board simulator on the board port, else the port closed
  bool scheduleOn;   // the weekly schedule says on (all day) or off (every day)
  uint8_t hostByte;  // CmdPower's d0
};

void PrintTo(const PowerCase& c, std::ostream* os) {
  *os << c.name;
}

class PowerHold : public BoardSimFixture, public ::testing::WithParamInterface<PowerCase> {
 protected:
  void SetUp() override {
    BoardSimFixture::SetUp();
    if (HasFatalFailure()) return;
    form->Language = FLanguage::BuiltIn(false);
    form->Setup.ComKind = LinkServerSocket;
    form->Setup.CommWaitingTime = 5000;
    form->Setup.LastSchName = WriteBlankSchedule(app, {"first", "second"});
    // On all day (start = end), or off every day of the week.
    form->Setup.StartTime.Hour = form->Setup.StartTime.Minute = 0;
    form->Setup.EndTime.Hour = form->Setup.EndTime.Minute = 0;
    form->Setup.Day = GetParam().scheduleOn ? 0 : 0x7F;
    // The on/off control's timer, wired as start-up wires it.
    QObject::connect(form->DisplayTimer, &QTimer::timeout, form.get(),
                     &TFormMain::DisplayTimerTimer, Qt::UniqueConnection);
    // The host on a real connection to the server link.
    const int port = OpenServerLink(*form);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(ConnectHost(*form, host, port));
  }
  // The power command from the host; the display's two replies (generic, then status).
  std::vector<host::Reply> SendPower(uint8_t d0) {
    host.write(BuildLinkFrame(1, CmdPower, &d0, 1, false, false));
    host.flush();
    const QByteArray generic = BuildLinkFrame(1, CmdPower, &kReceived, 1, false, false);
    QByteArray got;
    PumpUntil([&] {
      got += host.readAll();
      return got.size() >= 2 * generic.size();
    });
    return {host::ParseReply(got.left(generic.size())), host::ParseReply(got.mid(generic.size()))};
  }
  // The data of every BoardPower frame the board has been sent so far.  A relay of another
  // code, answered, comes first: the simulator has printed every frame before it.
  std::vector<std::string> BoardPowerRequests() {
    const uint8_t zero = 0;
    EXPECT_TRUE(form->RelayCommand(LinkComPort2, 0, false, 0x19, &zero, 1));
    std::vector<std::string> requests;
    bool fenced = false;
    while (!fenced && PumpUntil([&] { return sim.canReadLine(); })) {
      while (sim.canReadLine()) {
        const std::string line = sim.readLine().trimmed().toStdString();
        if (line.rfind("request 12 ", 0) == 0) requests.push_back(line.substr(11, 2));
        if (line.rfind("request 19 ", 0) == 0) fenced = true;
      }
    }
    EXPECT_TRUE(fenced);
    return requests;
  }

  static constexpr uint8_t kReceived = 0x03;
  FakeTimerDevice device;
  QTcpSocket host;
};

TEST_P(PowerHold, TheHostsWordHoldsOverTwoTicksOfTheOnOffControl) {
  const PowerCase& c = GetParam();
  if (c.board) StartSim({"--status", "0"});
  if (HasFatalFailure()) return;
  const uint8_t scheduled = c.scheduleOn ? 0 : 1;
  // The control carries out the schedule's decision once, as at start, and ticks on.
  form->DisplayState = scheduled ^ 1;
  form->DisplayTimerTimer();
  ASSERT_TRUE(BoardRequestsDone(*form));  // the board is told first, in its turn
  ASSERT_TRUE(form->DisplayTimer->isActive());
  ASSERT_TRUE(PlaybackSettled(*form));
  ASSERT_EQ(form->DisplayRunning, c.scheduleOn ? 1 : 0);

  const std::vector<host::Reply> replies = SendPower(c.hostByte);
  ASSERT_TRUE(PlaybackSettled(*form));
  const uint8_t wanted = c.hostByte != 0 ? 1 : 0;
  ASSERT_EQ(form->DisplayRunning, wanted);
  EXPECT_EQ(replies[0].data, QByteArray(1, '\x03'));
  EXPECT_EQ(replies[1].data, QByteArray(1, '\0'));  // board status 0, or no board port
  if (wanted) {
    // Power on restarts playback from the first row of the schedule file.
    ASSERT_NE(form->Preview, nullptr);
    EXPECT_EQ(form->Preview->ContentText, "first");
  }

  // Connected after the control's handler: counts a tick once the handler has run.
  int ticks = 0;
  QObject::connect(form->DisplayTimer, &QTimer::timeout, [&] { ++ticks; });
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }, 10000));
  EXPECT_EQ(form->DisplayRunning, wanted);
  EXPECT_EQ(form->DisplayState, scheduled);

  if (c.board) {
    // The schedule's own frame at the first decision, then the host's byte as it came; no
    // tick sent another.
    const std::string own = scheduled ? "01" : "00";
    const std::string hosts = c.hostByte == 0 ? "00" : "01";
    EXPECT_EQ(BoardPowerRequests(), (std::vector<std::string>{own, hosts}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    HostPower, PowerHold,
    ::testing::Values(PowerCase{"OffInsideTheOnWindowPortClosed", false, true, 0},
                      PowerCase{"OnOutsideTheOnWindowPortClosed", false, false, 1},
                      PowerCase{"OffInsideTheOnWindowBoardAnswers", true, true, 0},
                      PowerCase{"OnOutsideTheOnWindowBoardAnswers", true, false, 1}),
    [](const ::testing::TestParamInfo<PowerCase>& info) { return std::string(info.param.name); });

}  // namespace

// Start and stop commands that land in the pause at the end of a pass: together they act
// once, the later one wins, and the pass does not start its first item again on top of them.  The
// renderer runs on virtual time; the commands are queued when the last item stops, and the
// pause runs in the event loop, after the renderer's handler that ended the item has returned.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hostlink/command_fixture.h"
#include "hostlink/host_commands.h"
#include "platform/pty_pair.h"
#include "playback/form_preview.h"

namespace {

constexpr int kItemMs = 100;  // how long the test loader's item shows

struct PauseCase {
  const char* name;
  std::vector<uint8_t> commands;  // the start-display command's data byte, in order
  bool runningAfter;
  // Item starts after the pass's last item stopped: the commands, handled in one pass of the
  // event loop, start playback once at most, as the last of them says.
  int startsAfter;
  // The pause ends right after the last command, before the decision it posted is carried
  // out, as a loaded machine that runs the pause's timer first has it.
  bool pauseEndsBeforeDecision = false;
};

const PauseCase kPauseCases[] = {
    {"Start", {0x01}, true, 1},
    {"StartTwice", {0x01, 0x01}, true, 1},
    {"Stop", {0x00}, false, 0},
    {"StopThenStart", {0x00, 0x01}, true, 1},
    {"StartThenStop", {0x01, 0x02}, false, 0},
    {"StartThenThePauseEnds", {0x01}, true, 1, true},
    {"StopThenThePauseEnds", {0x00}, false, 0, true},
};

std::string PauseCaseName(const ::testing::TestParamInfo<PauseCase>& info) {
  return info.param.name;
}
void PrintTo(const PauseCase& c, std::ostream* os) {
  *os << c.name;
}

class PassPause : public HostCommandFixture, public ::testing::WithParamInterface<PauseCase> {
 protected:
  void SetUp() override {
    HostCommandFixture::SetUp();
    // An item that shows for kItemMs and then ends, as an item with nothing to draw does.
    TFormPreview::SetLoaderOverride([this](TFormPreview& p, bool start) {
      if (!renderers.count(&p)) renderers[&p] = static_cast<int>(renderers.size()) + 1;
      const std::string who = " R" + std::to_string(renderers[&p]);
      if (!start) {
        p.DisplayTimer->SetEnabled(false);
        log.push_back("stop" + who);
        if (queueOnStop) {
          queueOnStop = false;
          for (uint8_t d0 : GetParam().commands) {
            QMetaObject::invokeMethod(
                qApp,
                [this, d0] {
                  ranInsideItemEnd = ranInsideItemEnd || insideItemEnd;
                  ++commandsRun;
                  Feed(0x45, QByteArray(1, static_cast<char>(d0)));
                  if (GetParam().pauseEndsBeforeDecision &&
                      commandsRun == GetParam().commands.size() && form->PassPauseTimer &&
                      form->PassPauseTimer->isActive()) {
                    form->PassPauseTimer->stop();
                    form->StartNextPass();  // what its timeout does
                  }
                },
                Qt::QueuedConnection);
          }
        }
        return;
      }
      log.push_back("start" + who + " mode " + std::to_string(p.PlayMode));
      p.Phase = PhaseEnd;
      p.DisplayTimer->SetInterval(kItemMs);
      p.DisplayTimer->SetEnabled(true);
    });
    std::memset(form->Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
    std::strncpy(form->Schedule[0].ContentName, "A", sizeof form->Schedule[0].ContentName - 1);
    form->ScheduleCount = 1;
    form->ScheduleIndex = 0;
  }
  void TearDown() override {
    HostCommandFixture::TearDown();
    TFormPreview::SetLoaderOverride(nullptr);
  }

  int StartsSince(size_t from) const {
    int starts = 0;
    for (size_t i = from; i < log.size(); ++i) starts += log[i].rfind("start", 0) == 0 ? 1 : 0;
    return starts;
  }

  // Ends the showing item on virtual time and returns once the pause after it is over.
  void EndItem() {
    insideItemEnd = true;
    device.Advance(kItemMs);
    insideItemEnd = false;
  }
  bool PauseOver() const { return !form->PassPauseTimer || !form->PassPauseTimer->isActive(); }

  std::map<const TFormPreview*, int> renderers;  // renderer -> its number in the log
  std::vector<std::string> log;
  bool queueOnStop = false;
  bool insideItemEnd = false;     // the renderer's timer handler is on the stack
  bool ranInsideItemEnd = false;  // a command ran in a loop nested in it
  size_t commandsRun = 0;
};

TEST_P(PassPause, CommandsInThePauseActOnceAndTheLaterWins) {
  form->SetDisplayRunning(true);
  ASSERT_EQ(log, (std::vector<std::string>{"start R1 mode 0"}));

  // The only item ends: it stops, and the commands run in the pause that follows, from the
  // event loop: no loop runs inside the renderer's handler.
  queueOnStop = true;
  EndItem();
  ASSERT_FALSE(queueOnStop) << "the item did not end";
  ASSERT_EQ(log[1], "stop R1");
  const size_t afterStop = 2;
  ASSERT_TRUE(PumpUntil(
      [&] {
        return commandsRun == GetParam().commands.size() && PauseOver() && !form->PlayApplyPosted;
      },
      20000));
  EXPECT_FALSE(ranInsideItemEnd);

  EXPECT_EQ(form->DisplayRunning != 0, GetParam().runningAfter);
  EXPECT_EQ(form->Preview != nullptr, GetParam().runningAfter);
  EXPECT_EQ(StartsSince(afterStop), GetParam().startsAfter);
  if (!GetParam().runningAfter) return;

  // The item the commands started is the one showing, with its end armed: it ends and the
  // next pass starts it again, once.
  const std::string current = log.back();
  EXPECT_EQ(current.rfind("start", 0), 0u) << current;
  EXPECT_TRUE(form->Preview->DisplayTimer->Enabled());
  const size_t beforeEnd = log.size();
  EndItem();
  ASSERT_TRUE(PumpUntil([&] { return StartsSince(beforeEnd) >= 1 && PauseOver(); }, 20000));
  EXPECT_EQ(StartsSince(beforeEnd), 1);
  EXPECT_EQ(log.back(), "start R" + std::to_string(renderers[form->Preview]) + " mode 1");
}

INSTANTIATE_TEST_SUITE_P(StartStop, PassPause, ::testing::ValuesIn(kPauseCases), PauseCaseName);

}  // namespace

namespace {

// A fresh folder has no play list: a colour test ended by the next command, or a power on,
// starts playback on a table without rows.  Nothing is shown, one line says so, and no pass
// starts again and again on a missing file; the next start with a play list plays it.
class EmptyTable : public HostCommandFixture {};

int LinesWith(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

TEST_F(EmptyTable, ShowsNothingSaysSoOnceAndTheNextPlayListPlays) {
  ASSERT_EQ(form->ScheduleCount, 0);
  Send(CmdFillScreen, QByteArray::fromHex("ff0000"));
  Send(CmdSystemInfo, QByteArray::fromHex("000018"));  // any command ends the colour test
  Send(CmdPower, QByteArray(1, '\1'));
  ASSERT_NE(form->Preview, nullptr);
  // Three seconds of renderer time, each step's pass pause (real time) included.
  for (int i = 0; i < 30; ++i) {
    device.Advance(100);
    ASSERT_TRUE(PumpUntil(
        [&] { return !form->PassPauseTimer || !form->PassPauseTimer->isActive(); }, 20000));
  }
  const std::vector<std::string> lines = Logs();
  EXPECT_EQ(LinesWith(lines, "No file found."), 0);
  EXPECT_EQ(LinesWith(lines, "Nothing to play"), 1);

  _STItem row{};
  row.FileType = 150;  // a kind that shows nothing and never ends by itself
  std::strcpy(row.ContentName, "first");
  dir.write("Data/Playlist/main.sch", std::string(reinterpret_cast<char*>(&row), sizeof row));
  form->Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/main.sch"));
  Send(CmdStartDisplay, QByteArray(1, '\1'));
  ASSERT_NE(form->Preview, nullptr);
  EXPECT_EQ(form->ScheduleCount, 1);
  EXPECT_EQ(form->Preview->ContentText, "first");
}

}  // namespace

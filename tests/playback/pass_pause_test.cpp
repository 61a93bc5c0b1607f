// Start and stop commands that land in the pause at the end of a pass: they act once, the
// later one wins, and the pass does not start its first item again on top of them.  The
// renderer runs on virtual time; the commands are queued when the last item stops, so the
// pause's own event processing is what runs them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hostlink/command_fixture.h"
#include "playback/form_preview.h"

namespace {

constexpr int kItemMs = 100;  // how long the test loader's item shows

struct PauseCase {
  const char* name;
  std::vector<uint8_t> commands;  // the start-display command's data byte, in order
  bool runningAfter;
  int startsAfter;  // item starts after the pass's last item stopped: one per start command
};

const PauseCase kPauseCases[] = {
    {"Start", {0x01}, true, 1},
    {"StartTwice", {0x01, 0x01}, true, 2},
    {"Stop", {0x00}, false, 0},
    {"StopThenStart", {0x00, 0x01}, true, 1},
    {"StartThenStop", {0x01, 0x02}, false, 1},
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
                qApp, [this, d0] { Send(0x45, QByteArray(1, static_cast<char>(d0))); },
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

  std::map<const TFormPreview*, int> renderers;  // renderer -> its number in the log
  std::vector<std::string> log;
  bool queueOnStop = false;
};

TEST_P(PassPause, CommandsInThePauseActOnceAndTheLaterWins) {
  form->SetDisplayRunning(true);
  ASSERT_EQ(log, (std::vector<std::string>{"start R1 mode 0"}));

  // The only item ends: it stops, the pass pauses, and the commands run inside the pause.
  queueOnStop = true;
  device.Advance(kItemMs);
  ASSERT_FALSE(queueOnStop) << "the item did not end";
  ASSERT_EQ(log[1], "stop R1");
  const size_t afterStop = 2;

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
  device.Advance(kItemMs);
  EXPECT_EQ(StartsSince(beforeEnd), 1);
  EXPECT_EQ(log.back(), "start R" + std::to_string(renderers[form->Preview]) + " mode 1");
}

INSTANTIATE_TEST_SUITE_P(StartStop, PassPause, ::testing::ValuesIn(kPauseCases), PauseCaseName);

}  // namespace

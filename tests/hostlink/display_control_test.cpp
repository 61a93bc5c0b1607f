// The host's start and stop of playback: command 'E' with its data byte.
#include <gtest/gtest.h>

#include <QTextEdit>
#include <cstring>
#include <string>
#include <vector>

#include "hostlink/frame_codec.h"
#include "hostlink/link_test_support.h"
#include "hostlink/upload_frames.h"
#include "platform/clock.h"
#include "playback/fake_timer_device.h"
#include "playback/form_preview.h"
#include "temp_app_dir.h"
#include "ui/language.h"

namespace {

// The fixture uses the server-socket link, captures every link write in writes, and names a
// two-row schedule file ("first", "second") as the last schedule.
class StartDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    form->Setup.ComKind = LinkServerSocket;
    form->Language = FLanguage::BuiltIn(false);
    form->LinkWriteHook = [this](LinkKind, const QByteArray& bytes) { writes.push_back(bytes); };
    // Each read of the tick returns one more than the last, so the program's time moves forward
    // without real waiting.
    Clock::SetTickSource([this] { return ++tick; });
    form->Setup.LastSchName = WriteBlankSchedule(dir, {"first", "second"});
  }
  void TearDown() override { CloseForm(form); }
  // Sends d0 to address 1 without CRC or stuffing, fed straight to ReceiveHostData as if it had
  // come from the host. writes is cleared first, so only this frame's reply is left to check.
  void Send(uint8_t d0) {
    const uint8_t data[1] = {d0};
    const QByteArray frame = BuildLinkFrame(1, 0x45, data, 1, false, false);
    writes.clear();
    form->ReceiveHostData(static_cast<int>(frame.size()),
                          reinterpret_cast<const uint8_t*>(frame.constData()));
    EXPECT_TRUE(PlaybackSettled(*form));
  }
  // Empty lines are skipped, so this is the last line with text, or an empty string when the log
  // is empty.
  QString LastLogLine() const {
    const QStringList lines = form->RichEditLog->toPlainText().split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.back();
  }

  FakeTimerDevice device;
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  std::vector<QByteArray> writes;
  int64_t tick = 0;
};

// In these rows the odd bytes 1, 3 and 255 start playback and the even bytes 0 and 2 stop it.
TEST_F(StartDisplay, StartsFromTheFirstRowOfTheScheduleFileOrStops) {
  struct Case {
    uint8_t d0;
    bool running;
    const char* log;
  } cases[] = {{1, true, "START ZEBL"},
               {2, false, "STOP ZEBL"},
               {3, true, "START ZEBL"},
               {0, false, "STOP ZEBL"},
               {255, true, "START ZEBL"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.d0));
    // Playback elsewhere in an older table.
    form->ScheduleCount = 5;
    form->ScheduleIndex = 3;
    Send(c.d0);
    EXPECT_EQ(form->DisplayRunning, c.running ? 1 : 0);
    EXPECT_EQ(form->Preview != nullptr, c.running);
    if (c.running) {
      EXPECT_EQ(form->ScheduleCount, 2);
      EXPECT_EQ(form->ScheduleIndex, 0);
      EXPECT_EQ(form->Preview->ContentText, "first");
    }
    EXPECT_TRUE(LastLogLine().endsWith(QString(" ") + c.log)) << LastLogLine().toStdString();
    // The generic reply only.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(host::ParseReply(writes[0]).data, QByteArray(1, '\x03'));
  }
}

// When LastSchName names no existing file, a start keeps the table already in memory and plays its
// row 0 instead of emptying it.
TEST_F(StartDisplay, WithoutAScheduleFileTheTableInMemoryRestarts) {
  form->Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/none.pla"));
  form->ScheduleCount = 1;
  form->ScheduleIndex = 0;
  std::strcpy(form->Schedule[0].ContentName, "kept");
  form->Schedule[0].FileType = 150;
  Send(1);
  ASSERT_NE(form->Preview, nullptr);
  EXPECT_EQ(form->Preview->ContentText, "kept");
}

}  // namespace

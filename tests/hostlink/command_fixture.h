#pragma once
// A main window in a temporary program folder fed host frames straight into its receiver:
// the replies are caught before any link, the tick source counts reads and the multimedia
// timers run on virtual time.  Send returns once the pass is over and its saves are written.  The
// fixture of the page and clock command tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostlink/frame_codec.h"
#include "hostlink/link_test_support.h"
#include "platform/clock.h"
#include "playback/fake_timer_device.h"
#include "playback/form_preview.h"
#include "temp_app_dir.h"

class HostCommandFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    form->Setup.ComKind = LinkServerSocket;
    form->LoadLanguage("english");
    form->LinkWriteHook = [this](LinkKind, const QByteArray& bytes) { writes.push_back(bytes); };
    Clock::SetTickSource([this] { return ++tick; });
  }
  void TearDown() override { CloseForm(form); }
  // Frames without data go stuffed: read by length, a frame carries at least one byte.  Returns
  // once the command is finished, also one that asks the board.
  // The frame of `command` read from the host link, handled; then the board's part and what
  // the frame decided on playing carried out.
  void Send(uint8_t command, const QByteArray& data) {
    Feed(command, data);
    EXPECT_TRUE(BoardRequestsDone(*form));
    // The files the command changed are written once the pass ends.
    EXPECT_TRUE(PumpUntil([&] { return !form->QueuedSavesPosted; }));
  }
  // The frames of one read from the host link, handled one after the other in one pass; then
  // as Send.
  void SendInOneRead(const std::vector<std::pair<uint8_t, QByteArray>>& frames) {
    QByteArray read;
    for (const auto& [command, data] : frames) read += Frame(command, data);
    FeedBytes(read);
    EXPECT_TRUE(BoardRequestsDone(*form));
    EXPECT_TRUE(PumpUntil([&] { return !form->QueuedSavesPosted; }));
  }
  // The frame handled, and nothing waited for: what it decides on playing is carried out once
  // control is back in the event loop.
  void Feed(uint8_t command, const QByteArray& data) { FeedBytes(Frame(command, data)); }
  static QByteArray Frame(uint8_t command, const QByteArray& data) {
    return BuildLinkFrame(1, command, reinterpret_cast<const uint8_t*>(data.constData()),
                          static_cast<int>(data.size()), false, data.isEmpty());
  }
  void FeedBytes(const QByteArray& bytes) {
    form->ReceiveHostData(static_cast<int>(bytes.size()),
                          reinterpret_cast<const uint8_t*>(bytes.constData()));
  }
  std::string Ini() const { return dir.read("zebl-display.ini"); }
  std::vector<std::string> Logs() const { return LogTexts(*form); }

  FakeTimerDevice device;  // before the form: outlives every timer
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeFormFedByHand();
  std::vector<QByteArray> writes;
  int64_t tick = 0;
};

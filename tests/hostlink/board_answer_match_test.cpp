// A board frame answers only the relay that waits for its code.  A host on the display's TCP
// server link sends relaying commands; a scripted board on a pseudo-terminal answers late,
// with another code first, or with its own screen command first, and the host's status must
// come from the board's answer to that very request.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <map>
#include <vector>

#include "hex_bytes.h"
#include "hostlink/display_control_logic.h"
#include "hostlink/frame_codec.h"
#include "hostlink/loopback_host.h"
#include "platform/com_port.h"
#include "playback/fake_timer_device.h"
#include "ui/language.h"

namespace {

constexpr int kRelayWaitMs = 500;  // CommWaitingTime: short, as a late answer costs one wait

// A frame as the board sends it: address 0, `code`, the one data byte `d0`.  With `badCrc`
// it carries a CRC that does not match.
std::string ScriptedBoardFrame(uint8_t code, uint8_t d0, bool badCrc = false) {
  QByteArray frame = BuildLinkFrame(0, code, &d0, 1, badCrc, false);
  // The CRC's low byte sits before the closing DLE ETX and its high byte.
  if (badCrc) frame[frame.size() - 4] = static_cast<char>(frame[frame.size() - 4] ^ 0x5A);
  return frame.toStdString();
}

// One request of the host and the status its second reply must carry.
struct HostAsks {
  uint8_t command;
  const char* data;
  uint8_t status;
};

struct ScriptCase {
  const char* name;
  std::vector<HostAsks> host;  // sent in turn, each once the one before was answered
  // What the board sends when it gets a request of a code, frame by frame, each once the
  // display has read the one before.  A code not listed gets no answer.
  std::map<uint8_t, std::vector<std::string>> board;
  // Frames the board sends on its own between the host's first and second request.
  std::vector<std::string> between;
  const char* redLine;  // the log line the ignored frame gets; "" when nothing is ignored
  bool hidden;          // the board's screen command hid the display
};
void PrintTo(const ScriptCase& c, std::ostream* os) {
  *os << c.name;
}

class RelayAnswersOverLinks : public ::testing::TestWithParam<ScriptCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    form = app.makeForm();
    form->Language = FLanguage::BuiltIn(false);
    form->Setup.CommWaitingTime = kRelayWaitMs;
    form->Setup.LastSchName = WriteBlankSchedule(app, {"only"});
    port = OpenServerLink(*form);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(ConnectHost(*form, host, port));
    ASSERT_EQ(form->OpenBoardLink(QStringToCp949(pty.SlavePath()), 6, 0, 0), 1);
    pty.OnData([this](const std::string& bytes) { BoardReads(bytes); });
    // The board's clock: the next frame goes out once the display has read the last.
    QObject::connect(&boardTick, &QTimer::timeout, [this] { BoardSendsNext(); });
    boardTick.start(1);
  }
  void TearDown() override {
    boardTick.stop();
    host.disconnectFromHost();
    CloseForm(form);
  }

  // Splits what the display sent into frames (none of these requests holds DLE ETX in its
  // data) and queues the script's frames for each request.
  void BoardReads(const std::string& bytes) {
    received += bytes;
    for (size_t end; (end = received.find("\x10\x03")) != std::string::npos;) {
      const std::string frame = received.substr(0, end + 2);
      received.erase(0, end + 2);
      if (frame.size() < 6) continue;
      const uint8_t code = static_cast<uint8_t>(frame[5]);
      requests.push_back(code);
      const auto step = GetParam().board.find(code);
      if (step != GetParam().board.end())
        outbox.insert(outbox.end(), step->second.begin(), step->second.end());
    }
    BoardSendsNext();
  }
  void BoardSendsNext() {
    if (outbox.empty() || !DisplayReadAll()) return;
    pty.Write(outbox.front());
    written += static_cast<int64_t>(outbox.front().size());
    outbox.pop_front();
  }
  // Everything the board wrote has been read, so handled: the display acts on what it reads.
  bool DisplayReadAll() const { return form->ComPort2->ReadTotal() >= written; }

  // The host's request and the status reply after the generic one.
  std::string Ask(const HostAsks& r) {
    const QByteArray request = HostFrame(r.command, Hex(r.data));
    const uint8_t taken = 0x03;  // the generic reply: request received
    const QByteArray generic = BuildLinkFrame(1, r.command, &taken, 1, false, false);
    const QByteArray replies = AskHost(host, request, static_cast<int>(2 * generic.size()));
    EXPECT_EQ(ToHex(replies.left(generic.size())), ToHex(generic));
    return ToHex(replies.mid(generic.size()));
  }
  static std::string StatusReply(uint8_t command, uint8_t status) {
    return ToHex(BuildLinkFrame(1, command, &status, 1, false, false));
  }

  FakeTimerDevice device;
  TempAppDir app;
  PtyPair pty;
  std::unique_ptr<TFormMain> form;
  QTcpSocket host;
  int port = 0;
  QTimer boardTick;
  std::string received;
  std::vector<uint8_t> requests;  // the codes the board was sent, in turn
  std::deque<std::string> outbox;
  int64_t written = 0;
};

TEST_P(RelayAnswersOverLinks, TheHostGetsTheStatusOfItsOwnRequest) {
  const ScriptCase& c = GetParam();
  form->show();
  std::vector<uint8_t> expectedRequests;
  for (size_t i = 0; i < c.host.size(); ++i) {
    const HostAsks& r = c.host[i];
    SCOPED_TRACE(testing::Message() << "request " << i << " 0x" << std::hex << int(r.command));
    if (i == 1 && !c.between.empty()) {
      outbox.insert(outbox.end(), c.between.begin(), c.between.end());
      ASSERT_TRUE(PumpUntil([&] { return outbox.empty() && DisplayReadAll(); }));
    }
    EXPECT_EQ(Ask(r), StatusReply(r.command, r.status));
  }
  // Every frame the script holds went out and was read, after the answers it had to precede.
  EXPECT_TRUE(PumpUntil([&] { return outbox.empty() && DisplayReadAll(); }));
  EXPECT_EQ(requests.size(), c.host.size());

  const std::vector<std::string> log = LogTexts(*form);
  size_t ignored = 0;
  for (const std::string& line : log) ignored += line.find("; ignored") != std::string::npos;
  if (*c.redLine) {
    EXPECT_NE(std::find(log.begin(), log.end(), c.redLine), log.end()) << c.redLine;
    EXPECT_EQ(ignored, 1u);
  } else {
    EXPECT_EQ(ignored, 0u);
  }
  EXPECT_EQ(form->isHidden(), c.hidden);
  if (c.hidden) {
    EXPECT_NE(std::find(log.begin(), log.end(), "ZEBL Display Screen Control [Hide]"), log.end());
  }
}

// The board answers 7 to its parameters (0x1B) and 200 from its light sensor (0x19, 78 % as
// the host hears it); its switch (0x13) answers 5.
const uint8_t kCdsOf200 = ScaleCdsReading(200);

INSTANTIATE_TEST_SUITE_P(
    Table, RelayAnswersOverLinks,
    ::testing::Values(
        // The parameters' answer comes after its wait ran out and the host heard 0x80: it
        // arrives during the light-sensor request's wait, and ends nothing.
        ScriptCase{"LateAnswerDuringTheNextRequest",
                   {{0x49, "01 02 03 04 05 06 07 08", 0x80}, {0x69, "00", kCdsOf200}},
                   {{0x19, {ScriptedBoardFrame(0x1B, 7), ScriptedBoardFrame(0x19, 200)}}},
                   {},
                   "Board answer 0x1B came while 0x19 was awaited; ignored",
                   false},
        // The late answer comes while no relay waits.
        ScriptCase{"LateAnswerBetweenRequests",
                   {{0x49, "01 02 03 04 05 06 07 08", 0x80}, {0x69, "00", kCdsOf200}},
                   {{0x19, {ScriptedBoardFrame(0x19, 200)}}},
                   {ScriptedBoardFrame(0x1B, 7)},
                   "Board answer 0x1B came with no request waiting for it; ignored",
                   false},
        ScriptCase{"AnotherCodeFirst",
                   {{0x4E, "00 05", 5}},
                   {{0x13, {ScriptedBoardFrame(0x12, 9), ScriptedBoardFrame(0x13, 5)}}},
                   {},
                   "Board answer 0x12 came while 0x13 was awaited; ignored",
                   false},
        // A frame whose CRC failed may have any code: it neither answers nor fails the wait.
        ScriptCase{"CorruptFrameOfAnotherCodeFirst",
                   {{0x4E, "00 05", 5}},
                   {{0x13, {ScriptedBoardFrame(0x12, 9, true), ScriptedBoardFrame(0x13, 5)}}},
                   {},
                   "Board frame 0x12 failed its CRC check while 0x13 was awaited; ignored",
                   false},
        // The board's own screen command is carried out in the wait, which goes on.
        ScriptCase{"ScreenCommandFirst",
                   {{0x4E, "00 05", 5}},
                   {{0x13, {ScriptedBoardFrame(0x8F, 1), ScriptedBoardFrame(0x13, 5)}}},
                   {},
                   "",
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// What a host sends that the display cannot take (bytes outside any frame, a frame of an
// unknown command, a frame whose length does not match its end, a CRC that does not match) is
// said in the log: once per host and kind, then counted and said once a minute while it lasts,
// whether or not the host sends more.  The host gets what the protocol gives: nothing for a
// refused frame, the usual answer for a frame with a bad CRC.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <memory>
#include <string>
#include <vector>

#include "hex_bytes.h"
#include "link_test_support.h"
#include "loopback_host.h"
#include "platform/clock.h"
#include "temp_app_dir.h"

namespace {

// Sets the clock's tick back to the system's at the end of a test, however it ends.
struct ClockBack {
  ~ClockBack() { Clock::SetTickSource(nullptr); }
};

std::vector<std::string> LinesWith(const TFormMain& form, const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : LogTexts(form)) {
    if (line.find(text) != std::string::npos) found.push_back(line);
  }
  return found;
}

struct BadInput {
  const char* name;
  const char* bytes;
  const char* line;  // its line, for bytes of no named host
  bool answered;     // the host gets an answer (the generic reply): only a carried-out frame
};

void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.name;
}

const BadInput kBadInputs[] = {
    {"UnknownCommand", "10 02 01 00 02 2D 00 10 03",
     "Host: a frame of an unknown command (0x2D), dropped unanswered", false},
    {"TwoUnknownCommands", "10 02 01 00 02 2D 00 10 03 10 02 01 00 02 EE 00 10 03",
     "Host: a frame of an unknown command (0x2D), dropped unanswered", false},
    {"BytesOutsideAnyFrame", "7E 00 FF 51 4E 10 55", "Host: bytes outside any frame, dropped",
     false},
    // Length 1: the closing DLE is taken as data and the ETX comes where the DLE belongs.
    {"WrongLength", "10 02 01 00 01 6A 10 03",
     "Host: a frame whose length does not match where it ends, dropped unanswered", false},
    {"BadCrc", "10 02 01 40 04 6A 30 00 00 10 03",
     "Host: a frame whose CRC does not match, carried out all the same", true},
};

class BadInputLog : public ::testing::TestWithParam<BadInput> {
 protected:
  void SetUp() override {
    Clock::SetTickSource([this] { return tick; });
    form->Setup.ComKind = LinkServerSocket;
    form->LinkWriteHook = [this](LinkKind, const QByteArray& bytes) { answers += bytes; };
  }
  void TearDown() override { CloseForm(form); }
  void Feed(const char* hex) {
    const QByteArray bytes = Hex(hex);
    form->ReceiveHostData(static_cast<int>(bytes.size()), U8(bytes));
  }

  int64_t tick = 3000000;
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeFormFedByHand();
  QByteArray answers;
};

TEST_P(BadInputLog, IsSaidOnceThenCountedAndTheCountSaidAfterAMinute) {
  const BadInput& c = GetParam();
  Feed(c.bytes);
  EXPECT_EQ(!answers.isEmpty(), c.answered) << ToHex(answers);
  EXPECT_EQ(LinesWith(*form, "Host"), std::vector<std::string>{c.line});
  // Again within the minute, three times: counted, not said.
  for (int i = 0; i < 3; ++i) {
    tick += 10000;
    Feed(c.bytes);
  }
  EXPECT_EQ(LinesWith(*form, "Host").size(), 1u);
  // The host falls quiet; a minute after the line, the count is said.
  tick += 30000;
  ASSERT_TRUE(PumpUntil([&] { return LinesWith(*form, "Host").size() == 2; }))
      << ::testing::PrintToString(LogTexts(*form));
  EXPECT_NE(LinesWith(*form, "Host").back().find(" more "), std::string::npos)
      << LinesWith(*form, "Host").back();
  EXPECT_NE(LinesWith(*form, "Host").back().find(" since the last line, "), std::string::npos)
      << LinesWith(*form, "Host").back();
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadInputLog, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                           return std::string(info.param.name);
                         });

// A refused frame cut by the reads anywhere is one refused frame: the rest of it in a later
// read is no bytes outside any frame.
TEST(BadInputLogReads, ARefusedFrameCutAnywhereIsSaidAlike) {
  // Up to the next frame, what follows a refused frame is its rest (here a byte more).
  const QByteArray frame = Hex("10 02 01 00 02 2D 00 10 03 7E");
  for (int cut = 1; cut < frame.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    TempAppDir dir;
    auto form = dir.makeFormFedByHand();
    form->ReceiveHostData(cut, U8(frame));
    form->ReceiveHostData(static_cast<int>(frame.size()) - cut, U8(frame) + cut);
    EXPECT_EQ(LinesWith(*form, "Host: "),
              (std::vector<std::string>{
                  "Host: a frame of an unknown command (0x2D), dropped unanswered"}));
    EXPECT_TRUE(form->RefusedInputLogs[RxNotAFrame].senders.empty());
    CloseForm(form);
  }
}

// The count line of three more unknown-command frames within the minute says three.
TEST(BadInputLogCount, TheMinutesLineCountsWhatCameSinceTheFirst) {
  int64_t tick = 3000000;
  Clock::SetTickSource([&tick] { return tick; });
  const ClockBack clockBack;
  TempAppDir dir;
  auto form = dir.makeFormFedByHand();
  const QByteArray frame = Hex("10 02 01 00 02 2D 00 10 03");
  for (int i = 0; i < 4; ++i) {
    form->ReceiveHostData(static_cast<int>(frame.size()), U8(frame));
    tick += 1000;
  }
  tick += 60000;
  ASSERT_TRUE(PumpUntil([&] { return LinesWith(*form, "Host: ").size() == 2; }));
  EXPECT_EQ(LinesWith(*form, "Host: ").back(),
            "Host: 3 more frames of an unknown command since the last line, dropped unanswered");
  CloseForm(form);
}

// Two hosts on the server link: each is said once by its address, whatever the other sent,
// and each kind of a host once.
TEST(BadInputLogHosts, EachHostAndKindIsSaidOnce) {
  TempAppDir dir;
  auto form = dir.makeForm();
  const int port = OpenServerLink(*form);
  ASSERT_NE(port, 0);
  QTcpSocket first, second;
  ASSERT_TRUE(second.bind(QHostAddress("127.0.0.2"), 0));
  ASSERT_TRUE(ConnectHost(*form, first, port));
  ASSERT_TRUE(ConnectHost(*form, second, port));
  const QByteArray noise = Hex("7E 7E");
  const QByteArray unknown = Hex("10 02 01 00 02 2D 00 10 03");
  for (int i = 0; i < 3; ++i) {
    for (QTcpSocket* host : {&first, &second}) {
      host->write(noise + unknown);
      host->flush();
    }
    // Every frame read: the first of each host said, the others counted.
    ASSERT_TRUE(PumpUntil([&] {
      uint64_t counted = 0;
      for (const auto& [host, log] : form->RefusedInputLogs[RxUnknownCommand].senders)
        counted += log.since;
      return LinesWith(*form, "of an unknown command").size() == 2 && counted == 2u * i;
    })) << ::testing::PrintToString(LogTexts(*form));
  }
  const auto said = [&](const std::string& host, const std::string& kind) {
    int n = 0;
    for (const std::string& line : LinesWith(*form, host))
      n += line.find(kind) != std::string::npos;
    return n;
  };
  for (const char* host : {"Host 127.0.0.1: ", "Host 127.0.0.2: "}) {
    EXPECT_EQ(said(host, " outside any frame, dropped"), 1) << host;
    EXPECT_EQ(said(host, "a frame of an unknown command (0x2D), dropped unanswered"), 1) << host;
  }
  EXPECT_EQ(LinesWith(*form, "Host ").size(), 4u) << ::testing::PrintToString(LogTexts(*form));
  CloseForm(form);
}

}  // namespace

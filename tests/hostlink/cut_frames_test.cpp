// Frames cut off in transit, on real links: a loopback UDP socket and a pseudo-terminal.  The
// next link test is answered whatever the cut frame left in the receive state; a flood of
// strangers' datagrams from many addresses costs the log a bounded number of lines.
#include <gtest/gtest.h>

#include <QDate>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include "hostlink/rx_step.h"
#include "link_test_support.h"
#include "platform/clock.h"
#include "platform/pty_pair.h"
#include "temp_app_dir.h"

namespace {

const std::string kAbandonLine = "Host frame cut off in transit, dropped";

struct CutFrame {
  const char* name;
  std::string bytes;
};

void PrintTo(const CutFrame& c, std::ostream* os) {
  *os << c.name;
}

// What a lossy link leaves of a frame: each keeps the receiver in the middle of a frame.
const CutFrame kCutFrames[] = {
    {"StartClaiming8191Bytes", Bytes({0x10, 0x02, 0x01, 0x1F, 0xFF, 0x6A})},
    {"JunkEndingInAFrameStart", "noise" + Bytes({0x10, 0x02, 0x01, 0x1F, 0xFF, 0x6A, 0x00})},
    {"HalfALinkTest", Bytes({0x10, 0x02, 0x01, 0x00, 0x02})},
    {"StuffedDataEndingInDle", Bytes({0x10, 0x02, 0x01, 0x80, 0x00, 0x47, 0x11, 0x22, 0x10})},
    {"ALoneDle", Bytes({0x10})},
    {"APeerTokenStart", "QN"},
};

class CutFrameTest : public ::testing::TestWithParam<CutFrame> {
 protected:
  void SetUp() override {
    form = app.makeForm();
    form->Setup.CommWaitingTime = 5000;
    Clock::SetTickSource([this] { return tick; });
  }
  void TearDown() override {
    form->CloseAllLinks();
    Clock::SetTickSource({});
  }
  // Opens the display's host serial line on the far end of `pty`.
  bool OpenSerialLinkOn(const PtyPair& pty) {
    form->Setup.ComKind = LinkComPort1;
    return pty.ok() && form->OpenHostLink(LinkComPort1, QStringToCp949(pty.SlavePath()), 9, 0, 0,
                                          "", 0, 0) == 1;
  }
  int AbandonLines() const {
    int n = 0;
    for (const std::string& line : LogTexts(*form)) n += line.rfind(kAbandonLine, 0) == 0;
    return n;
  }

  int64_t tick = 5000000;
  TempAppDir app;
  std::unique_ptr<TFormMain> form;
};

// A datagram is the host's unit: one that begins a frame gives up the frame left unfinished,
// at once (the tick stands still here).
TEST_P(CutFrameTest, OverUdpTheNextDatagramsLinkTestIsAnswered) {
  QUdpSocket host;
  ASSERT_TRUE(OpenUdpLinkFor(*form, host));
  const auto send = [&](const std::string& bytes) {
    host.writeDatagram(bytes.data(), static_cast<qint64>(bytes.size()), QHostAddress::LocalHost,
                       form->Setup.Main_DSP_PORT);
  };
  send(GetParam().bytes);
  ASSERT_TRUE(PumpUntil([&] { return form->HostRx.State != RxWaitDle; }));
  send(kLinkTest);
  ASSERT_TRUE(PumpUntil([&] { return host.hasPendingDatagrams(); }));
  EXPECT_EQ(host.receiveDatagram().data().toStdString(), kLinkTestReply);
  EXPECT_EQ(AbandonLines(), 1);
}

// On the serial line the bytes are a stream: a frame that gets no byte for a second is over.
TEST_P(CutFrameTest, OnTheSerialLineALinkTestASecondLaterIsAnswered) {
  PtyPair pty;
  ASSERT_TRUE(OpenSerialLinkOn(pty));
  pty.Write(GetParam().bytes);
  ASSERT_TRUE(PumpUntil([&] { return form->HostRx.State != RxWaitDle; }));
  tick += 1000;
  pty.Write(kLinkTest);
  std::string reply;
  EXPECT_TRUE(PumpUntil([&] {
    reply += pty.ReadAvailable();
    return reply.size() >= kLinkTestReply.size();
  }));
  EXPECT_EQ(reply, kLinkTestReply);
  EXPECT_EQ(AbandonLines(), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryCut, CutFrameTest, ::testing::ValuesIn(kCutFrames),
                         [](const ::testing::TestParamInfo<CutFrame>& info) {
                           return std::string(info.param.name);
                         });

// What may not be abandoned: a frame whose bytes come slower than a second apart only just
// not, and a frame spread over datagrams that do not begin a frame.
TEST_F(CutFrameTest, AFrameInPiecesJustUnderASecondApartIsAnswered) {
  PtyPair pty;
  ASSERT_TRUE(OpenSerialLinkOn(pty));
  pty.Write(kLinkTest.substr(0, 5));
  ASSERT_TRUE(PumpUntil([&] { return form->HostRx.State == RxWaitCmd; }));
  tick += 999;
  pty.Write(kLinkTest.substr(5));
  std::string reply;
  EXPECT_TRUE(PumpUntil([&] {
    reply += pty.ReadAvailable();
    return reply.size() >= kLinkTestReply.size();
  }));
  EXPECT_EQ(reply, kLinkTestReply);
  EXPECT_EQ(AbandonLines(), 0);
}

TEST_F(CutFrameTest, AFrameSpreadOverDatagramsIsAnswered) {
  QUdpSocket host;
  ASSERT_TRUE(OpenUdpLinkFor(*form, host));
  for (const std::string& piece :
       {kLinkTest.substr(0, 2), kLinkTest.substr(2, 4), kLinkTest.substr(6)}) {
    host.writeDatagram(piece.data(), static_cast<qint64>(piece.size()), QHostAddress::LocalHost,
                       form->Setup.Main_DSP_PORT);
  }
  ASSERT_TRUE(PumpUntil([&] { return host.hasPendingDatagrams(); }));
  EXPECT_EQ(host.receiveDatagram().data().toStdString(), kLinkTestReply);
  EXPECT_EQ(AbandonLines(), 0);
}

// A noisy serial line: whatever noise comes before a frame costs at most the half frame it
// breaks, never the frame after it.  40 link tests, each behind its noise (the tick stands
// still, so nothing is abandoned for silence), and 40 answers.
TEST_F(CutFrameTest, NoiseBeforeEachLinkTestOnTheSerialLineCostsNoFrame) {
  PtyPair pty;
  ASSERT_TRUE(OpenSerialLinkOn(pty));
  // Random noise of 1 to 16 bytes, all values but a DLE STX pair (which begins a real frame)
  // and "QNT" (which begins a real token); the same each run.
  std::mt19937 random(51);
  const auto noise = [&] {
    std::string bytes(1 + random() % 16, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    for (size_t i = 1; i < bytes.size(); ++i) {
      if (bytes[i - 1] == 0x10 && bytes[i] == 0x02) bytes[i] = 0x03;
      if (i >= 2 && bytes.compare(i - 2, 3, "QNT") == 0) bytes[i] = 'X';
    }
    return bytes;
  };
  const struct {
    const char* name;
    std::function<std::string()> before;
  } cases[] = {
      {"a stray DLE", [] { return Bytes({0x10}); }},
      {"a stray 'Q'", [] { return std::string("Q"); }},
      {"noise ending in DLE", [&] { return noise() + Bytes({0x10}); }},
      {"random noise", noise},
  };
  constexpr int kFrames = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reply;
    for (int i = 0; i < kFrames; ++i) pty.Write(c.before() + kLinkTest);
    EXPECT_TRUE(PumpUntil([&] {
      reply += pty.ReadAvailable();
      return reply.size() >= kFrames * kLinkTestReply.size();
    }));
    std::string expected;
    for (int i = 0; i < kFrames; ++i) expected += kLinkTestReply;
    EXPECT_EQ(reply, expected);
  }
}

// Cut frames by the hundred within a minute: the first gets its line, the others wait for the
// next minute's line, which counts them.
TEST_F(CutFrameTest, ManyCutFramesLogOnceAMinuteWithTheirCount) {
  QUdpSocket host;
  ASSERT_TRUE(OpenUdpLinkFor(*form, host));
  const std::string cut = Bytes({0x10, 0x02, 0x01, 0x1F, 0xFF, 0x6A});
  for (int i = 0; i < 100; ++i) {
    host.writeDatagram(cut.data(), static_cast<qint64>(cut.size()), QHostAddress::LocalHost,
                       form->Setup.Main_DSP_PORT);
    PumpUntil([&] {
      return form->HostRx.State != RxWaitDle && form->HostRxAbandoned >= static_cast<uint64_t>(i);
    });
  }
  EXPECT_EQ(AbandonLines(), 1);
  // With the host quiet, the timer says the count once the minute is over ...
  tick += 60000;
  ASSERT_TRUE(PumpUntil([&] {
    return LogTexts(*form).back() ==
           "Host frames cut off in transit: 98 more dropped since the last line";
  }));
  // ... and, with the timer held off, the first cut frame after the next minute does.
  for (int i = 0; i < 2; ++i) {
    host.writeDatagram(cut.data(), static_cast<qint64>(cut.size()), QHostAddress::LocalHost,
                       form->Setup.Main_DSP_PORT);
    ASSERT_TRUE(PumpUntil([&] { return form->HostRxAbandoned >= 100u + i; }));
  }
  ASSERT_NE(form->FloodCountTimer, nullptr);
  form->FloodCountTimer->stop();
  form->FloodCountTimer->setInterval(3600000);
  tick += 60000;
  host.writeDatagram(kLinkTest.data(), static_cast<qint64>(kLinkTest.size()),
                     QHostAddress::LocalHost, form->Setup.Main_DSP_PORT);
  ASSERT_TRUE(PumpUntil([&] { return host.hasPendingDatagrams(); }));
  EXPECT_EQ(AbandonLines(), 2);
  EXPECT_EQ(LogTexts(*form).back(), kAbandonLine + " (3 frames)");
}

// 300 strangers, more than the display keeps track of one by one, each sending three times
// within a minute: every one of the first gets its line, the rest share one, and the log
// stays small.
TEST_F(CutFrameTest, AFloodFromThreeHundredStrangersLogsABoundedFewLines) {
  QUdpSocket host;
  ASSERT_TRUE(OpenUdpLinkFor(*form, host));
  form->Setup.LogAutoSave = 1;
  const QString logFile = app.file("Log/" + QDate::currentDate().toString("yyyyMMdd") + "_1.log");
  const qint64 sizeBefore = QFileInfo(logFile).size();
  constexpr int kSenders = 300;
  std::vector<std::unique_ptr<QUdpSocket>> strangers;
  for (int i = 0; i < kSenders; ++i) {
    // 127.0.0.2 on: every one a sender address of its own.
    const int n = i + 2;
    auto socket = std::make_unique<QUdpSocket>();
    ASSERT_TRUE(socket->bind(QHostAddress(QString("127.0.%1.%2").arg(n / 256).arg(n % 256)), 0))
        << n;
    strangers.push_back(std::move(socket));
  }
  const auto dropLines = [&] {
    int n = 0;
    for (const std::string& line : LogTexts(*form))
      n += line.rfind("UDP 127.", 0) == 0 &&
           line.find("not the configured host") != std::string::npos;
    return n;
  };
  for (int round = 0; round < 3; ++round) {
    for (auto& stranger : strangers) {
      stranger->writeDatagram(kLinkTest.data(), static_cast<qint64>(kLinkTest.size()),
                              QHostAddress::LocalHost, form->Setup.Main_DSP_PORT);
      // The display's socket buffer holds a few hundred: it reads as they come.
      QCoreApplication::processEvents();
    }
    // The host's own datagram comes after the round's: once answered, the round is read.
    host.writeDatagram(kLinkTest.data(), static_cast<qint64>(kLinkTest.size()),
                       QHostAddress::LocalHost, form->Setup.Main_DSP_PORT);
    ASSERT_TRUE(PumpUntil([&] { return host.hasPendingDatagrams(); }));
    host.receiveDatagram();
  }
  const int lines = dropLines();
  EXPECT_GE(lines, 2);
  EXPECT_LE(lines, kSenders + 1) << "strangers past the table each logged again";
  EXPECT_LT(QFileInfo(logFile).size() - sizeBefore, 40 * 1000);
  int shared = 0;
  for (const std::string& line : LogTexts(*form))
    shared += line.find(" and other senders: not the configured host") != std::string::npos;
  EXPECT_EQ(shared, 1);
}

}  // namespace

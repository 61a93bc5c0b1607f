// Block uploads hold their file and log writes back while a read is handled.  What a host
// and an operator can rely on: every block handled before a reply is in the file when that
// reply leaves; the log lines of the blocks reach the log file and the memos in order, and
// the memo shows what the file holds.  In the middle of an upload the lines are held until
// anything else the display does or until a short timer runs out; the last block, or any
// other command, finds every block and line in its file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/loopback_host.h"
#include "hostlink/upload_frames.h"
#include "platform/pty_pair.h"
#include "temp_app_dir.h"

namespace {

constexpr int kBlocks = 20;
const char kVideoLine[] = "Video File";     // the log text of a video block (English)
const char kIndexLine[] = "Setup Block";    // the log text of the next-block query
const char kStoredLine[] = "Upload v.ani stored: ";  // the upload's closing line
const char kTokenHead[] = {'Q', 'N', 'T'};  // a window token's first bytes

struct Case {
  const char* name;
  int window;      // AckWindow: 0 generic replies, else window tokens
  int chunkBytes;  // bytes per read; 0: one frame per read
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Occurrences of `text` in `haystack`.
int Count(const std::string& haystack, const std::string& text) {
  int n = 0;
  for (size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + 1))
    ++n;
  return n;
}

class HeldWrites : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    form->Setup.ComKind = LinkServerSocket;
    form->Language = FLanguage::BuiltIn(false);  // English log texts
    form->Setup.LogAutoSave = 1;
    form->Setup.AckWindow = GetParam().window;
    form->RichEditLog->clear();
    for (int i = 0; i < kBlocks; ++i) {
      content += QByteArray(1024, static_cast<char>('a' + i));
    }
  }
  // The day's log file as it is on disk now (the only one in the folder).
  std::string LogFile() const {
    const QStringList logs = QDir(dir.file("Log")).entryList({"*.log"}, QDir::Files);
    return logs.size() == 1 ? dir.read("Log/" + logs.front()) : std::string();
  }
  // The upload's file as it is on disk now, under either of its names.
  std::string UploadFile() const {
    const std::string partial = dir.read("Data/Video/v.ani.part");
    return partial.empty() ? dir.read("Data/Video/v.ani") : partial;
  }
  // Where the case's reads end: after each frame, or every chunkBytes bytes.
  std::vector<qsizetype> ReadEnds(const QByteArray& wire,
                                  const std::vector<qsizetype>& frameEnds) const {
    if (GetParam().chunkBytes == 0) return frameEnds;
    std::vector<qsizetype> ends;
    for (qsizetype at = GetParam().chunkBytes; at < wire.size(); at += GetParam().chunkBytes)
      ends.push_back(at);
    ends.push_back(wire.size());
    return ends;
  }
  // Video blocks 0 to kBlocks - 1 of `content`, and where each frame ends.
  QByteArray VideoFrames(std::vector<qsizetype>& frameEnds, std::string* order = nullptr) const {
    QByteArray wire;
    for (int i = 0; i < kBlocks; ++i) {
      wire += HostFrame(CmdVideoBlock93, host::VideoBlock(kBlocks, static_cast<uint32_t>(i),
                                                          "v.ani", content.mid(i * 1024, 1024)));
      frameEnds.push_back(wire.size());
      if (!order) continue;
      if (i == 0) *order += 'V';  // the upload's first line; its other blocks write none
      // Now and then a query that writes its log line at once.
      if (i % 7 == 3) {
        wire += HostFrame(CmdNextBlockIndex, QByteArray(1, '\0'));
        frameEnds.push_back(wire.size());
        *order += 'I';
      }
    }
    if (order) *order += 'S';  // its closing line
    return wire;
  }
  void Receive(const QByteArray& wire, qsizetype from, qsizetype to) {
    form->ReceiveHostData(static_cast<int>(to - from),
                          reinterpret_cast<const uint8_t*>(wire.constData() + from));
  }

  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeFormFedByHand();
  QByteArray content;
};

TEST_P(HeldWrites, EveryBlockBeforeAReplyIsInItsFileWhenTheReplyLeavesAndEveryLineInTheLog) {
  std::vector<qsizetype> frameEnds;
  const QByteArray wire = VideoFrames(frameEnds);
  const int window = GetParam().window;
  int replies = 0;
  int flushed = 0;  // blocks that the last reply found in the file
  // The upload's first line in the log file or still held: there once block 0 is handled.
  const auto lines = [&] {
    int held = 0;
    for (const LogEntry& e : form->DeferredLogEntries) held += Count(e.bytes, kVideoLine);
    return Count(LogFile(), kVideoLine) + held;
  };
  form->LinkWriteHook = [&](LinkKind, const QByteArray& bytes) {
    // A generic reply goes once its own block is written, a token once the block that
    // completes its window (or the last block) is: the blocks before that one are handled,
    // and that one is in the file too, but its log line is yet to come.
    const bool token = bytes.startsWith(QByteArray(kTokenHead, 3));
    EXPECT_EQ(token, window > 0);
    const int before = token ? std::min(kBlocks - 1, (replies + 1) * window - 1) : replies;
    ++replies;
    // The answer to the last block waits until the file is stored whole under its name.
    const bool lastAnswer = replies == (window > 0 ? (kBlocks + window - 1) / window : kBlocks);
    EXPECT_EQ(static_cast<int>(UploadFile().size()), (lastAnswer ? kBlocks : before + 1) * 1024)
        << "reply " << replies;
    if (lastAnswer) {
      EXPECT_FALSE(QFile::exists(dir.file("Data/Video/v.ani.part")));
    }
    EXPECT_EQ(lines(), std::min(before, 1)) << "reply " << replies;
    flushed = before + 1;
  };
  qsizetype from = 0;
  for (const qsizetype to : ReadEnds(wire, frameEnds)) {
    Receive(wire, from, to);
    from = to;
    // The read's handling has ended.  In the middle of the upload a window's blocks wait for
    // its token, and the lines for the timer; the last block puts everything out.
    const int done = static_cast<int>(std::upper_bound(frameEnds.begin(), frameEnds.end(), to) -
                                      frameEnds.begin());
    const bool held = done > 0 && done < kBlocks;
    EXPECT_EQ(static_cast<int>(UploadFile().size()), (held && window > 0 ? flushed : done) * 1024)
        << "after the read ending at " << to;
    EXPECT_EQ(lines(), std::min(done, 1)) << "after " << to;
    if (!held) {
      EXPECT_EQ(Count(LogFile(), kVideoLine), std::min(done, 1)) << "after " << to;
    }
    EXPECT_EQ(form->HeldWritesTimer->isActive(), held) << "after " << to;
  }
  EXPECT_EQ(dir.read("Data/Video/v.ani"), content.toStdString());
  EXPECT_EQ(replies, window > 0 ? (kBlocks + window - 1) / window : kBlocks);
}

// A command that writes its line at once, amid held block lines of the same read, keeps its
// place; the memo shows the file's lines.
TEST_P(HeldWrites, LinesWrittenAtOnceKeepTheirPlaceAndTheMemoShowsTheFile) {
  form->LinkWriteHook = [](LinkKind, const QByteArray&) {};
  std::vector<qsizetype> frameEnds;
  std::string expected;
  const QByteArray wire = VideoFrames(frameEnds, &expected);
  qsizetype from = 0;
  for (const qsizetype to : ReadEnds(wire, frameEnds)) {
    Receive(wire, from, to);
    from = to;
  }
  const std::string file = LogFile();
  std::string order;
  for (size_t at = 0; at < file.size();) {
    const size_t end = file.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    const std::string line = file.substr(at, end - at);
    order += line.find(kVideoLine) != std::string::npos    ? 'V'
             : line.find(kIndexLine) != std::string::npos  ? 'I'
             : line.find(kStoredLine) != std::string::npos ? 'S'
                                                           : '?';
    at = end + 4;
  }
  EXPECT_EQ(order, expected);
  // The memo shows each entry followed by an empty line, as the file holds it.
  const QString memo = form->RichEditLog->toPlainText() + "\n";
  EXPECT_EQ(memo.toStdString(), QString::fromStdString(file).replace("\r\n", "\n").toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, HeldWrites,
    ::testing::Values(Case{"RepliesOneFramePerRead", 0, 0}, Case{"RepliesAllInOneRead", 0, 1 << 20},
                      Case{"RepliesReadsOf700Bytes", 0, 700}, Case{"WindowOneFramePerRead", 8, 0},
                      Case{"WindowAllInOneRead", 8, 1 << 20},
                      Case{"WindowReadsOf700Bytes", 8, 700}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// An upload the host stops in the middle of (a window left open, a block left unanswered):
// its blocks and lines go out when anything else happens, and at the latest when the timer
// runs out.
TEST(HeldUpload, GoesOutWhenAnythingElseHappensOrTheLinkStaysQuiet) {
  struct Case {
    const char* name;
    std::function<void(TFormMain&)> then;
  };
  const Case cases[] = {
      {"the link stays quiet",
       [](TFormMain& f) { PumpUntil([&] { return !f.HeldWritesTimer->isActive(); }); }},
      {"another command",
       [](TFormMain& f) {
         const QByteArray query = HostFrame(CmdNextBlockIndex, QByteArray(1, '\0'));
         f.ReceiveHostData(static_cast<int>(query.size()),
                           reinterpret_cast<const uint8_t*>(query.constData()));
       }},
      {"a log entry", [](TFormMain& f) { f.WriteLog("", "x", kLogBlack); }},
      {"the host goes away", [](TFormMain& f) { f.AbandonTransfer(nullptr); }},
  };
  for (const Case& c : cases)
    for (const int window : {0, 8}) {
      TempAppDir dir;
      auto form = dir.makeFormFedByHand();
      form->Setup.ComKind = LinkServerSocket;
      form->Language = FLanguage::BuiltIn(false);
      form->Setup.LogAutoSave = 1;
      form->Setup.AckWindow = window;
      form->LinkWriteHook = [](LinkKind, const QByteArray&) {};
      QByteArray wire;
      for (uint32_t i = 0; i < 5; ++i)
        wire += HostFrame(CmdVideoBlock93, host::VideoBlock(20, i, "v.ani", QByteArray(1024, 'v')));
      form->ReceiveHostData(static_cast<int>(wire.size()),
                            reinterpret_cast<const uint8_t*>(wire.constData()));
      const auto logged = [&] {
        const QStringList logs = QDir(dir.file("Log")).entryList({"*.log"}, QDir::Files);
        return logs.size() == 1 ? Count(dir.read("Log/" + logs.front()), kVideoLine) : 0;
      };
      // Blocks answered one by one are in the file; a window's wait for its token.
      const size_t replied = window == 0 ? 5u * 1024 : 0u;
      EXPECT_EQ(logged(), 0) << c.name << window;
      EXPECT_EQ(dir.read("Data/Video/v.ani.part").size(), replied) << c.name << window;
      EXPECT_TRUE(form->HeldWritesTimer->isActive()) << c.name << window;
      c.then(*form);
      EXPECT_EQ(logged(), 1) << c.name << window;
      if (std::string(c.name) == "the host goes away") {
        // An upload its host left is over: its partial file goes.
        EXPECT_FALSE(QFile::exists(dir.file("Data/Video/v.ani.part"))) << c.name << window;
      } else {
        EXPECT_EQ(dir.read("Data/Video/v.ani.part").size(), 5u * 1024) << c.name << window;
      }
      EXPECT_EQ(form->RichEditLog->toPlainText().count(kVideoLine), 1) << c.name << window;
    }
}

// Held writes of an upload the program ends in the middle of reach their files.
TEST(HeldUpload, GoesOutWhenTheWindowCloses) {
  TempAppDir dir;
  {
    auto form = dir.makeFormFedByHand();
    form->Setup.LogAutoSave = 1;
    form->Language = FLanguage::BuiltIn(false);
    form->Setup.AckWindow = 8;
    form->LinkWriteHook = [](LinkKind, const QByteArray&) {};
    const QByteArray frame =
        HostFrame(CmdVideoBlock93, host::VideoBlock(20, 0, "v.ani", QByteArray(1024, 'v')));
    form->ReceiveHostData(static_cast<int>(frame.size()),
                          reinterpret_cast<const uint8_t*>(frame.constData()));
    ASSERT_TRUE(form->HeldWritesTimer->isActive());
  }
  const QStringList logs = QDir(dir.file("Log")).entryList({"*.log"}, QDir::Files);
  ASSERT_EQ(logs.size(), 1);
  EXPECT_EQ(Count(dir.read("Log/" + logs.front()), kVideoLine), 1);
  EXPECT_EQ(dir.read("Data/Video/v.ani.part"), std::string(1024, 'v'));
}

// A window's blocks held for its token are in their file when a reply to another connection
// leaves: a reply waits for every connection's held blocks, not only its own.
TEST(HeldUpload, IsInItsFileWhenAReplyToAnotherConnectionLeaves) {
  TempAppDir dir;
  auto form = dir.makeFormFedByHand();
  form->Setup.ComKind = LinkServerSocket;
  form->Language = FLanguage::BuiltIn(false);
  int windowed = 0, answered = 0;  // two connections, named by these addresses
  std::vector<size_t> heldFileAtReply;
  form->LinkWriteHook = [&](LinkKind, const QByteArray&) {
    heldFileAtReply.push_back(dir.read("Data/Video/v.ani.part").size());
  };
  const auto receive = [&](const QByteArray& wire, const void* source) {
    form->ReceiveHostData(static_cast<int>(wire.size()),
                          reinterpret_cast<const uint8_t*>(wire.constData()), source);
  };
  // The first connection answers with a token every 8 blocks; it sends 5.
  form->Setup.AckWindow = 8;
  form->ConnectionMade(&windowed);
  QByteArray wire;
  for (uint32_t i = 0; i < 5; ++i)
    wire += HostFrame(CmdVideoBlock93, host::VideoBlock(20, i, "v.ani", QByteArray(1024, 'v')));
  receive(wire, &windowed);
  ASSERT_TRUE(heldFileAtReply.empty());
  ASSERT_EQ(dir.read("Data/Video/v.ani.part").size(), 0u);
  // The second is answered block by block.
  form->Setup.AckWindow = 0;
  form->ConnectionMade(&answered);
  receive(HostFrame(CmdVideoBlock93, host::VideoBlock(20, 0, "w.ani", QByteArray(1024, 'w'))),
          &answered);
  ASSERT_EQ(heldFileAtReply.size(), 1u);
  EXPECT_EQ(heldFileAtReply.front(), 5u * 1024);
}

// Bytes that arrived while a read was handled join it until one of its frames answers the
// host (a window's token), and at most eight more reads of them.
TEST(ArrivedBytes, JoinTheReadUntilItAnswersTheHost) {
  struct Case {
    int window;
    int offered;   // frames the host has written behind the first one
    int expected;  // arrived reads taken, the empty one that ends them included
  };
  // Window 8: frames 1 to 7 arrive one by one; the seventh completes the window and its token
  // ends the read.  Window 0: the first frame's reply ends it at once.  Window 30: the bound.
  for (const Case c : {Case{8, 12, 7}, Case{0, 12, 0}, Case{30, 12, 8}, Case{8, 3, 4}}) {
    TempAppDir dir;
    auto form = dir.makeFormFedByHand();
    form->Setup.ComKind = LinkServerSocket;
    form->Setup.AckWindow = c.window;
    int writes = 0;
    form->LinkWriteHook = [&](LinkKind, const QByteArray&) { ++writes; };
    std::vector<QByteArray> frames;
    for (int i = 0; i <= c.offered; ++i) {
      frames.push_back(HostFrame(CmdVideoBlock93,
                                 host::VideoBlock(40, static_cast<uint32_t>(i), "v.ani",
                                                  QByteArray(1024, static_cast<char>('a' + i)))));
    }
    size_t next = 1;
    int taken = 0;
    form->ReceiveHostData(static_cast<int>(frames[0].size()),
                          reinterpret_cast<const uint8_t*>(frames[0].constData()), nullptr,
                          [&](uint8_t* buffer, int size) {
                            ++taken;
                            if (next >= frames.size()) return 0;
                            const QByteArray& frame = frames[next++];
                            EXPECT_LE(frame.size(), size);
                            std::copy(frame.begin(), frame.end(), buffer);
                            return static_cast<int>(frame.size());
                          });
    EXPECT_EQ(taken, c.expected) << c.window << "/" << c.offered;
    // Everything taken was handled, and is in the file once the window's held writes are
    // put out.
    form->FlushDeferredWrites();
    const int handled = static_cast<int>(next);  // the first frame and those taken
    EXPECT_EQ(static_cast<int>(dir.read("Data/Video/v.ani.part").size()), handled * 1024)
        << c.window << "/" << c.offered;
    EXPECT_EQ(writes, c.window == 0 ? 1 : handled / c.window);
  }
}

}  // namespace

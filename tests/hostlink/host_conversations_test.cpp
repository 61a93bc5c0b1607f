// Several hosts on the display's TCP server link at once, each holding its own conversation
// over a real loopback connection: the replies to a host's frame go to that host whatever
// another host sends or whoever connects while the frame's command waits; each connection
// has its own acknowledgement window and compression choice; a window token acknowledges only
// stored blocks; each reads its own stored file block by block, one file from block 0 on.
#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpSocket>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostlink/board_commands.h"
#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/loopback_host.h"
#include "hostlink/several_hosts.h"
#include "hostlink/upload_frames.h"
#include "link_test_support.h"
#include "platform/pty_pair.h"
#include "platform/server_socket.h"
#include "temp_app_dir.h"

namespace {

using several_hosts::GenericReply;
using several_hosts::Hex;
using several_hosts::kQuietMs;
using several_hosts::kWaitMs;
constexpr int kBlock = 1024;  // the block size of uploads and file reads

using host::RandomBytes;

QByteArray LittleEndian(uint32_t value, int size) {
  QByteArray out;
  host::PutLe(out, value, size);
  return out;
}

// The size of the whole frame that begins at `at` of `bytes`; 0 while part of it is missing.
qsizetype WholeFrameAt(const QByteArray& bytes, qsizetype at) {
  if (bytes.size() < at + 5) return 0;
  const int length =
      ((static_cast<uint8_t>(bytes[at + 3]) & 0x1F) << 8) | static_cast<uint8_t>(bytes[at + 4]);
  const qsizetype size = 5 + length + 2;  // header, command and data, DLE ETX
  return bytes.size() >= at + size ? size : 0;
}

QByteArray TokenOf(int window) {
  const auto token = WindowToken(window);
  return QByteArray(reinterpret_cast<const char*>(token.data()), token.size());
}

// The hosts of one test, each on its own connection to the display's server link.
class HostConversations : public SeveralHosts {
 protected:
  // Asks for `window` blocks per token; true when the display confirmed it to this host.
  static bool AskWindow(Host& host, int window) {
    const QByteArray extended = QByteArray::fromHex("F100000000") + QByteArray(1, char(window));
    host.got.clear();
    Send(host, CmdSystemInfo, extended);
    const qsizetype infoSize = 14;  // 10 02 01 00 07 67 + 6 data bytes + 10 03
    if (!Received(host, GenericReply(CmdSystemInfo).size() + infoSize)) return false;
    const host::Reply info = host::ParseReply(host.got.mid(GenericReply(CmdSystemInfo).size()));
    host.got.clear();
    return info.valid && info.data.size() == 6 && info.data[5] == char(window);
  }
};

// --- Replies while another host's command waits ---------------------------------------------

// How the board command waits: the board port closed (a short pause stands for the board's
// answer), or a board that answers only once the test lets it.
enum class Board { PortClosed, AnswersWhenLet };
// What the other host does while the first host's command waits.
enum class Other { SendsLinkTest, Connects };

struct WaitCase {
  const char* name;
  Board board;
  Other other;
};

void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << c.name;
}

class RepliesDuringAWait : public HostConversations,
                           public ::testing::WithParamInterface<WaitCase> {
 protected:
  PtyPair board;  // the board's end of its serial line, for the board that answers
};

TEST_P(RepliesDuringAWait, EachHostGetsExactlyItsOwnReplies) {
  const WaitCase& c = GetParam();
  constexpr uint8_t kBoardStatus = 0x05;
  if (c.board == Board::AnswersWhenLet) {
    ASSERT_TRUE(board.ok());
    form->Setup.FlagReplyPacket = 0;        // the relay waits for the board's answer,
    form->Setup.CommWaitingTime = kWaitMs;  // which comes when the test writes it
    ASSERT_EQ(form->OpenBoardLink(QStringToCp949(board.SlavePath()), 6, 0, 0), 1);
  }
  Host* waiting = Connect();
  ASSERT_NE(waiting, nullptr);
  Host* other = nullptr;
  if (c.other == Other::SendsLinkTest) {
    ASSERT_NE(other = Connect(), nullptr);
  }

  // The generic reply comes before the relay's wait and arrives inside it: the other host
  // acts then, and the board (if any) answers once the display has taken what it did.
  bool acted = false, actedInWait = false, taken = false, answeredInWait = true;
  const QMetaObject::Connection trigger =
      QObject::connect(&waiting->socket, &QIODevice::readyRead, &waiting->socket, [&] {
        if (acted) return;
        acted = true;
        actedInWait = form->BoardCurrent.has_value();  // the board command waits for the board
        if (c.other == Other::SendsLinkTest) {
          other->socket.write(kLinkTestBytes);
          other->socket.flush();
          // The other host's frame is answered at once, not after the wait.
          taken = PumpUntil([&] { return !other->got.isEmpty(); }, kWaitMs);
          // The board that answers only when let is still awaited: the answer came inside it.
          if (c.board == Board::AnswersWhenLet) answeredInWait = form->BoardCurrent.has_value();
        } else {
          other = Connect();
          taken = other != nullptr;
        }
        if (c.board == Board::AnswersWhenLet) {
          board.Write(
              Bytes({0x10, 0x02, 0x00, 0x00, 0x02, BoardParameters, kBoardStatus, 0x10, 0x03}));
        }
      });
  const auto untrigger = qScopeGuard([&] { QObject::disconnect(trigger); });
  Send(*waiting, CmdBoardParameters, QByteArray(7, '\0'));

  const uint8_t status = c.board == Board::PortClosed ? 0x00 : kBoardStatus;
  const QByteArray waitingGets =
      GenericReply(CmdBoardParameters) + HostFrame(CmdBoardParameters, QByteArray(1, char(status)));
  const QByteArray otherGets = c.other == Other::SendsLinkTest ? kLinkTestReplyBytes : QByteArray();
  // Every reply has left once as many bytes as expected have come, to whichever host.  What
  // came while the trigger above ran is read here: a socket does not signal readyRead again
  // from inside its own readyRead handler, which the trigger is.
  const auto drain = [&] {
    waiting->got += waiting->socket.readAll();
    if (other) other->got += other->socket.readAll();
  };
  PumpUntil(
      [&] {
        drain();
        return waiting->got.size() + (other ? other->got.size() : 0) >=
               waitingGets.size() + otherGets.size();
      },
      kWaitMs);
  PumpUntil([] { return false; }, kQuietMs);  // and nothing more follows
  drain();

  ASSERT_TRUE(acted) << "the waiting host got no reply";
  EXPECT_TRUE(actedInWait) << "the other host acted only after the wait";
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(taken) << "the display did not take what the other host did during the wait";
  EXPECT_TRUE(answeredInWait) << "the other host was answered only after the wait";
  EXPECT_EQ(Hex(waiting->got), Hex(waitingGets)) << "the host whose command waited";
  EXPECT_EQ(Hex(other->got), Hex(otherGets)) << "the other host";
}

INSTANTIATE_TEST_SUITE_P(
    BoardCommand, RepliesDuringAWait,
    ::testing::Values(
        WaitCase{"PortClosed_OtherSendsLinkTest", Board::PortClosed, Other::SendsLinkTest},
        WaitCase{"PortClosed_OtherConnects", Board::PortClosed, Other::Connects},
        WaitCase{"BoardAnswersLate_OtherSendsLinkTest", Board::AnswersWhenLet,
                 Other::SendsLinkTest},
        WaitCase{"BoardAnswersLate_OtherConnects", Board::AnswersWhenLet, Other::Connects}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// --- Each connection's acknowledgement window -----------------------------------------------

// A host uploading a picture with the windowed block command: the window it asks for (-1: it
// never asks, and keeps the window a new connection starts with) and its block count.
struct Uploader {
  int window;
  int blocks;
};

struct WindowCase {
  const char* name;
  Uploader a, b;  // a asks first, then b
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

class WindowPerHost : public HostConversations, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowPerHost, UploadingAtOnceEachHostIsAnsweredByItsOwnWindow) {
  const WindowCase& c = GetParam();
  struct Upload {
    Uploader who;
    Host* host;
    QString name;
    QByteArray content;
    QByteArray expected;  // the tokens and generic replies it is due so far
  };
  Host* a = Connect();
  Host* b = Connect();
  ASSERT_TRUE(a && b);
  Upload uploads[] = {{c.a, a, "a_up.bin", RandomBytes(c.a.blocks * kBlock - 100, 31), {}},
                      {c.b, b, "b_up.bin", RandomBytes(c.b.blocks * kBlock - 200, 32), {}}};
  for (const Upload& u : uploads) {
    if (u.who.window >= 0) {
      ASSERT_TRUE(AskWindow(*u.host, u.who.window)) << u.name.toStdString();
    }
  }

  // Block i of each host in turn; a host that is due an answer waits for it before going on.
  const int rounds = std::max(c.a.blocks, c.b.blocks);
  for (int i = 0; i < rounds; ++i) {
    for (Upload& u : uploads) {
      if (i >= u.who.blocks) continue;
      SCOPED_TRACE(u.name.toStdString() + " block " + std::to_string(i));
      const bool last = i == u.who.blocks - 1;
      Send(*u.host, CmdImageBlock92,
           host::ImageBlock(u.who.blocks, i, u.name, u.content.mid(i * kBlock, kBlock)));
      const int window = std::max(u.who.window, 0);
      if (window == 0) {
        u.expected += GenericReply(CmdImageBlock92);
      } else if (i % window == window - 1 || last) {
        u.expected += TokenOf(window);
      } else {
        continue;  // nothing is due: the host sends on
      }
      ASSERT_TRUE(Received(*u.host, u.expected.size()))
          << "due " << Hex(u.expected) << ", got " << Hex(u.host->got);
    }
  }
  PumpUntil([] { return false; }, kQuietMs);  // nothing more follows

  for (const Upload& u : uploads) {
    SCOPED_TRACE(u.name.toStdString());
    EXPECT_EQ(Hex(u.host->got), Hex(u.expected));
    EXPECT_EQ(u.host->got.count("QNT"), u.expected.count("QNT")) << "window tokens";
    EXPECT_EQ(QByteArray::fromStdString(dir.read("Data/Image/" + u.name)), u.content);
  }
}

INSTANTIATE_TEST_SUITE_P(
    TwoHosts, WindowPerHost,
    ::testing::Values(
        // Today's faults as the hosts met them: the second ask took the other's window too.
        WindowCase{"EightAndFour", {8, 10}, {4, 10}},
        WindowCase{"EightAndBlockByBlock", {8, 10}, {-1, 5}},
        WindowCase{"EightAndAskedZero", {8, 9}, {0, 4}}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// --- Window tokens acknowledge stored blocks only --------------------------------------------

// A windowed upload in one write, one block of it lost on the way: the blocks per token, the
// block count and the block that never arrives.
struct LostBlockCase {
  const char* name;
  int window;
  int blocks;
  int lost;
};

void PrintTo(const LostBlockCase& c, std::ostream* os) {
  *os << c.name;
}

class LostBlock : public HostConversations, public ::testing::WithParamInterface<LostBlockCase> {};

TEST_P(LostBlock, NoTokenCoversTheGapAndTheBlockSentAgainCompletesTheFile) {
  const LostBlockCase& c = GetParam();
  Host* up = Connect();
  ASSERT_NE(up, nullptr);
  ASSERT_TRUE(AskWindow(*up, c.window));
  const QByteArray content = RandomBytes(c.blocks * kBlock - 300, 51);
  const auto block = [&](int i) {
    return HostFrame(CmdImageBlock92,
                     host::ImageBlock(c.blocks, i, "lost.bin", content.mid(i * kBlock, kBlock)));
  };
  QByteArray burst;
  for (int i = 0; i < c.blocks; ++i) {
    if (i != c.lost) burst += block(i);
  }
  up->socket.write(burst);
  up->socket.flush();

  // Tokens at the window ends before the gap; none after it, and no final one: the file lacks
  // a block.
  QByteArray expected;
  for (int i = c.window - 1; i < c.lost; i += c.window) expected += TokenOf(c.window);
  Received(*up, expected.size());
  // Every block has been handled once the next-block query is answered, with the lost block.
  Send(*up, CmdNextBlockIndex, QByteArray(1, '\0'));
  expected += HostFrame(CmdNextBlockIndex, LittleEndian(c.lost, 4));
  ASSERT_TRUE(Received(*up, expected.size())) << "got " << Hex(up->got);
  PumpUntil([] { return false; }, kQuietMs);
  EXPECT_EQ(Hex(up->got), Hex(expected));
  EXPECT_TRUE(dir.read("Data/Image/lost.bin").empty()) << "stored without block " << c.lost;

  // The lost block sent again completes the file: now the final token comes.
  up->socket.write(block(c.lost));
  up->socket.flush();
  expected += TokenOf(c.window);
  Received(*up, expected.size());
  PumpUntil([] { return false; }, kQuietMs);
  EXPECT_EQ(Hex(up->got), Hex(expected));
  EXPECT_EQ(QByteArray::fromStdString(dir.read("Data/Image/lost.bin")), content);
  EXPECT_EQ(QDir(dir.file("Data/Image")).entryList(QDir::Files | QDir::Hidden),
            QStringList{"lost.bin"})
      << "no partial file is left";
}

INSTANTIATE_TEST_SUITE_P(Windowed, LostBlock,
                         ::testing::Values(LostBlockCase{"WindowFour_LosesAMiddleBlock", 4, 10, 5},
                                           LostBlockCase{"WindowFour_LosesAWindowEnd", 4, 10, 3},
                                           LostBlockCase{"WindowEighty_LosesBlock62", 80, 80, 62}),
                         [](const ::testing::TestParamInfo<LostBlockCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Each connection's compression choice ---------------------------------------------------

// One host of a compression case: what it asks for with the classic information request
// ('C' compressed, 'P' plain, 0 nothing: it keeps what its connection started with), the round
// it asks in, the round of its block 0, whether it sends its blocks compressed, and the round
// it connects in (in its turn, so after the hosts listed before it acted in that round).
struct Compressor {
  char asks;
  int askRound;
  int firstRound;
  bool compressed;
  int connectRound = 0;
};

struct CompressionCase {
  const char* name;
  uint8_t setting;  // the display's ImageComp before any host asks
  std::vector<Compressor> hosts;
};

void PrintTo(const CompressionCase& c, std::ostream* os) {
  *os << c.name;
}

class CompressionPerHost : public HostConversations,
                           public ::testing::WithParamInterface<CompressionCase> {
 protected:
  // Waits for the next whole frame of `host` after the `due` bytes it has had; its bytes, and
  // `due` moved past it.
  static QByteArray NextFrame(const Host& host, qsizetype& due) {
    const qsizetype start = due;
    if (!PumpUntil([&] { return WholeFrameAt(host.got, start) > 0; }, kWaitMs)) return {};
    due = start + WholeFrameAt(host.got, start);
    return host.got.mid(start, due - start);
  }
};

TEST_P(CompressionPerHost, EachUploadIsDecodedByItsOwnHostsChoice) {
  const CompressionCase& c = GetParam();
  constexpr int kBlocks = 10;
  form->Setup.ImageComp = c.setting;
  struct Upload {
    Compressor who;
    Host* host;
    std::string name;
    QByteArray content;
    qsizetype due = 0;
  };
  std::vector<Upload> uploads;
  int rounds = 0;
  for (const Compressor& who : c.hosts) {
    const int n = static_cast<int>(uploads.size());
    // Half of each block a run, so that a compressed block is RLE data, not plain bytes.
    QByteArray content;
    for (int i = 0; i < kBlocks; ++i) {
      content += RandomBytes(kBlock / 2, 60 + 10 * n + i) + QByteArray(kBlock / 2, char('a' + n));
    }
    content.chop(kBlock / 3);
    uploads.push_back({who, nullptr, "comp" + std::to_string(n) + ".bin", content});
    rounds = std::max(rounds, who.firstRound + kBlocks);
  }

  for (int round = 0; round < rounds; ++round) {
    for (Upload& u : uploads) {
      SCOPED_TRACE(u.name + " round " + std::to_string(round));
      if (round == u.who.connectRound) {
        ASSERT_NE(u.host = Connect(), nullptr);
      }
      if (!u.host) continue;
      if (u.who.asks != 0 && round == u.who.askRound) {
        // The classic form: d2 the colour type (the screen's, unchanged), d3 the choice.
        const QByteArray classic =
            QByteArray(2, '\0') + char(form->Setup.ProgramType) + (u.who.asks == 'C' ? 'C' : 'N');
        Send(*u.host, CmdSystemInfo, classic);
        ASSERT_EQ(Hex(NextFrame(*u.host, u.due)), Hex(GenericReply(CmdSystemInfo)));
        const host::Reply info = host::ParseReply(NextFrame(*u.host, u.due));
        ASSERT_TRUE(info.valid);
        ASSERT_EQ(info.data.size(), 72);
      }
      const int i = round - u.who.firstRound;
      if (i < 0 || i >= kBlocks) continue;
      const QByteArray plain = u.content.mid(i * kBlock, kBlock);
      Send(*u.host, CmdImageBlock,
           host::ImageBlock(kBlocks, i, QString::fromStdString(u.name),
                            u.who.compressed ? host::CompressedPayload(plain) : plain));
      ASSERT_EQ(Hex(NextFrame(*u.host, u.due)), Hex(GenericReply(CmdImageBlock)))
          << "block " << i << " not answered";
    }
  }
  PumpUntil([] { return false; }, kQuietMs);  // nothing more follows

  for (const Upload& u : uploads) {
    SCOPED_TRACE(u.name);
    EXPECT_EQ(u.host->got.size(), u.due) << "more came: " << Hex(u.host->got.mid(u.due, 32));
    const QByteArray stored =
        QByteArray::fromStdString(dir.read(QString::fromStdString("Data/Image/" + u.name)));
    EXPECT_EQ(stored.size(), u.content.size());
    EXPECT_TRUE(stored == u.content) << "stored differently";
  }
}

INSTANTIATE_TEST_SUITE_P(
    TwoHosts, CompressionPerHost,
    ::testing::Values(
        // Both ask before uploading, each for the other choice, and upload at once.
        CompressionCase{"AskFirst_CompressedAndPlain", 0, {{'C', 0, 0, true}, {'P', 0, 0, false}}},
        // A host uploads with the choice its connection was made with; after its block 4
        // another asks for the other choice (hosts take their turns in the order listed) and
        // uploads.  A host whose connection was made before that ask keeps the old choice,
        // also when its first block comes after it; one connected after it (in round 5,
        // after the asker's turn) starts with the new setting.
        CompressionCase{
            "OtherAsksCompressedMidUpload",
            0,
            {{'C', 5, 5, true}, {0, 0, 0, false}, {0, 0, 16, false}, {0, 0, 16, true, 5}}},
        CompressionCase{
            "OtherAsksPlainMidUpload",
            1,
            {{'P', 5, 5, false}, {0, 0, 0, true}, {0, 0, 16, false, 5}, {0, 0, 16, true}}}),
    [](const ::testing::TestParamInfo<CompressionCase>& info) {
      return std::string(info.param.name);
    });

// --- Each connection's file read --------------------------------------------------------------

enum class Act { Read, Delete, NextBlock, Upload };

// One request of host 'A' or 'B' and its answer: Read block `number` of `file` (the bytes of
// the file its block 0 found); Delete `file`; NextBlock answered `number`; Upload new content
// of `number` bytes as `file`, a block a frame, each answered by the generic reply.
struct ReadStep {
  char host;
  Act act;
  const char* file;
  uint32_t number;
};

struct ReadCase {
  const char* name;
  std::vector<ReadStep> steps;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class FileReadPerHost : public HostConversations, public ::testing::WithParamInterface<ReadCase> {
 protected:
  // The stored files, by name.
  QByteArray Content(const QString& name) const {
    return QByteArray::fromStdString(dir.read("Data/Image/" + name));
  }
  // What a read answer carries, for a failure's message: whose block it is.
  std::string Describe(const QByteArray& data) const {
    for (const auto& [name, content] : contents) {
      for (int k = 0; k * kBlock < content.size(); ++k) {
        if (data.mid(6) == content.mid(k * kBlock, kBlock))
          return name + " block " + std::to_string(k);
      }
    }
    return Hex(data.left(16)) + "...";
  }

  std::map<std::string, QByteArray> files = {{"a.dat", RandomBytes(2500, 41)},
                                             {"b.dat", RandomBytes(2900, 42)},
                                             {"c.dat", RandomBytes(300, 43)}};
  // Every content a file has had, named for failure messages ("a.dat", "a.dat upload").
  std::vector<std::pair<std::string, QByteArray>> contents;
};

TEST_P(FileReadPerHost, EachHostReadsItsOwnFile) {
  for (const auto& [name, content] : files) {
    dir.write(QString("Data/Image/") + name.c_str(), content.toStdString());
    contents.emplace_back(name, content);
  }
  Host* a = Connect();
  Host* b = Connect();
  ASSERT_TRUE(a && b);

  // The bytes each host is due so far: one answer a request.
  std::map<const Host*, qsizetype> due = {{a, 0}, {b, 0}};
  // The content of the file each host's read found at its block 0.
  std::map<const Host*, QByteArray> reading;
  // The next frame of `host` after what it is due: its data; invalid when none came.
  const auto answer = [&](const Host& host) {
    const qsizetype start = due[&host];
    if (!PumpUntil([&] { return WholeFrameAt(host.got, start) > 0; }, kWaitMs)) {
      ADD_FAILURE() << "no answer; got " << Hex(host.got.mid(start));
      return host::Reply{};
    }
    due[&host] = start + WholeFrameAt(host.got, start);
    const host::Reply reply = host::ParseReply(host.got.mid(start, due[&host] - start));
    EXPECT_TRUE(reply.valid) << Hex(host.got.mid(start, 32));
    return reply;
  };
  for (const ReadStep& step : GetParam().steps) {
    Host& host = step.host == 'A' ? *a : *b;
    const Host& bystander = step.host == 'A' ? *b : *a;
    SCOPED_TRACE(std::string(1, step.host) + ": " +
                 (step.act == Act::Read
                      ? "read " + std::string(step.file) + " block " + std::to_string(step.number)
                  : step.act == Act::Delete ? "delete " + std::string(step.file)
                  : step.act == Act::Upload ? "upload " + std::string(step.file)
                                            : "next block"));
    QByteArray expected;
    switch (step.act) {
      case Act::Read: {
        if (step.number == 0) reading[&host] = files.at(step.file);
        const QByteArray& content = reading[&host];
        const QByteArray bytes = content.mid(step.number * kBlock, kBlock);
        Send(host, CmdFileRead,
             host::FileRead((content.size() + kBlock - 1) / kBlock, step.number, step.file));
        expected = LittleEndian(step.number, 4) + LittleEndian(bytes.size(), 2) + bytes;
        break;
      }
      case Act::Delete:
        Send(host, CmdFileDelete, host::FileDelete({step.file}));
        expected = QByteArray(1, '\x01');
        break;
      case Act::NextBlock:
        Send(host, CmdNextBlockIndex, QByteArray(1, '\0'));
        expected = LittleEndian(step.number, 4);
        break;
      case Act::Upload: {
        const QByteArray content = RandomBytes(static_cast<int>(step.number), 44);
        contents.emplace_back(step.file + std::string(" upload"), content);
        const int blocks = (content.size() + kBlock - 1) / kBlock;
        for (int i = 0; i + 1 < blocks; ++i) {
          Send(host, CmdImageBlock,
               host::ImageBlock(blocks, i, step.file, content.mid(i * kBlock, kBlock)));
          ASSERT_EQ(Hex(answer(host).data), "03") << "block " << i;
        }
        Send(host, CmdImageBlock,
             host::ImageBlock(blocks, blocks - 1, step.file, content.mid((blocks - 1) * kBlock)));
        files[step.file] = content;
        expected = QByteArray(1, '\x03');
        break;
      }
    }
    const host::Reply reply = answer(host);
    ASSERT_TRUE(reply.valid);
    if (step.act == Act::Read) {
      EXPECT_TRUE(reply.data == expected) << "holds " << Describe(reply.data);
    } else {
      EXPECT_EQ(Hex(reply.data), Hex(expected));
    }
    if (step.act == Act::Delete) {
      EXPECT_TRUE(Content(step.file).isEmpty());
    }
    if (step.act == Act::Upload) {
      EXPECT_TRUE(Content(step.file) == files[step.file]) << "the upload is stored";
    }
    EXPECT_EQ(bystander.got.size(), due[&bystander])
        << "the other host got " << Hex(bystander.got.mid(due[&bystander], 32));
  }
  PumpUntil([] { return false; }, kQuietMs);  // nothing more follows
  EXPECT_EQ(a->got.size(), due[a]);
  EXPECT_EQ(b->got.size(), due[b]);
}

INSTANTIATE_TEST_SUITE_P(
    TwoHosts, FileReadPerHost,
    ::testing::Values(
        // Block by block in turn; each next-block query answers its own host's read.
        ReadCase{"ReadsInTurn",
                 {{'A', Act::Read, "a.dat", 0},
                  {'B', Act::Read, "b.dat", 0},
                  {'A', Act::Read, "a.dat", 1},
                  {'B', Act::Read, "b.dat", 1},
                  {'B', Act::Read, "b.dat", 2},
                  {'A', Act::NextBlock, nullptr, 2},
                  {'B', Act::NextBlock, nullptr, 3},
                  {'A', Act::Read, "a.dat", 2},
                  {'A', Act::NextBlock, nullptr, 3}}},
        // Another host's delete between two blocks leaves the read under way as it was.
        ReadCase{"DeleteBetweenBlocks",
                 {{'A', Act::Read, "a.dat", 0},
                  {'A', Act::Read, "a.dat", 1},
                  {'B', Act::Delete, "c.dat", 0},
                  {'A', Act::NextBlock, nullptr, 2},
                  {'A', Act::Read, "a.dat", 2},
                  {'B', Act::Read, "b.dat", 0},
                  {'A', Act::NextBlock, nullptr, 3},
                  {'B', Act::NextBlock, nullptr, 1}}},
        // Another host deletes the file being read: the read goes on with the bytes its
        // block 0 found.
        ReadCase{"FileDeletedBetweenBlocks",
                 {{'A', Act::Read, "a.dat", 0},
                  {'B', Act::Delete, "a.dat", 0},
                  {'A', Act::Read, "a.dat", 1},
                  {'A', Act::Read, "a.dat", 2}}},
        // ... and uploads new content under its name: never a mix of the two files.  A new
        // block 0 reads the new file.
        ReadCase{"FileReplacedBetweenBlocks",
                 {{'A', Act::Read, "a.dat", 0},
                  {'A', Act::Read, "a.dat", 1},
                  {'B', Act::Delete, "a.dat", 0},
                  {'B', Act::Upload, "a.dat", 5800},
                  {'A', Act::Read, "a.dat", 2},
                  {'A', Act::Read, "a.dat", 1},
                  {'A', Act::Read, "a.dat", 0},
                  {'A', Act::Read, "a.dat", 5}}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

}  // namespace

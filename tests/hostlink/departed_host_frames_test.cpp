// A host that sends several commands and closes without waiting for the replies (a script, a
// `printf ... | nc`): every frame that arrived whole before the display saw it leave is carried
// out in order as if it had stayed, its replies dropped.  Its first command waits for a board
// that holds its answers back until the display has let the host go, so the frames behind it
// are still unread when the host leaves.  Board commands reach the board as the latest of
// each kind; queries are dropped; an upload whose last block came is stored, one whose last
// block did not is removed.  Real loopback connections, the board on a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <string>
#include <vector>

#include "hostlink/board_commands.h"
#include "hostlink/host_commands.h"
#include "hostlink/scripted_board.h"
#include "hostlink/several_hosts.h"
#include "hostlink/upload_frames.h"
#include "platform/pty_pair.h"

namespace departed_host_frames {

using several_hosts::kWaitMs;

const QByteArray kParameters("\x01\x02\x03\x04\x05\x06\x07", 7);
const QByteArray kPicture = host::RandomBytes(1500, 11);  // two blocks of 1,024 bytes

QByteArray PictureBlock(int index) {
  return HostFrame(CmdImageBlock,
                   host::ImageBlock(2, index, "left.bin", kPicture.mid(index * 1024, 1024)));
}

struct LeaveCase {
  const char* name;
  QByteArray sent;             // after a power off, which waits for the board
  bool reset;                  // the host resets its connection, else closes it (FIN)
  std::vector<uint8_t> board;  // the commands the board gets, in order
  bool pictureStored;
  bool fills;          // the fill test shows when all is done
  bool plays = false;  // the screen plays when all is done: the host's last word was play
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
  *os << c.name;
}

class DepartedHostFrames : public SeveralHosts, public ::testing::WithParamInterface<LeaveCase> {
 protected:
  void SetUp() override {
    SeveralHosts::SetUp();
    if (HasFatalFailure()) return;
    form->Setup.CommWaitingTime = kWaitMs;
    ASSERT_TRUE(board.Open(*form));
    SayWord(form->Play, true, PlayWordFrom::Host, 0);
  }
  std::vector<uint8_t> BoardCommands() const {
    std::vector<uint8_t> commands;
    for (const ScriptedBoard::Frame& f : board.Frames()) commands.push_back(f.command);
    return commands;
  }
  ScriptedBoard board;
};

TEST_P(DepartedHostFrames, AreCarriedOutAsIfItHadStayed) {
  const LeaveCase& c = GetParam();
  board.HoldBack();
  Host* h = Connect();
  ASSERT_NE(h, nullptr);
  const int connected = form->ServerSocket1->ActiveConnections();
  h->socket.write(HostFrame(CmdPower, QByteArray(1, '\0')) + c.sent);
  h->socket.flush();
  ASSERT_TRUE(PumpUntil([&] { return !board.Frames().empty(); }, kWaitMs));
  if (c.reset) {
    const linger abortive{1, 0};  // the close sends an RST
    ::setsockopt(static_cast<int>(h->socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                 sizeof abortive);
    h->socket.abort();
  } else {
    h->socket.disconnectFromHost();
  }
  ASSERT_TRUE(
      PumpUntil([&] { return form->ServerSocket1->ActiveConnections() < connected; }, kWaitMs));
  board.AnswerHeldBack();
  ASSERT_TRUE(PumpUntil(
      [&] {
        return !form->BoardCurrent && form->BoardQueue.empty() && form->DepartedHosts.empty() &&
               form->HostRxPending.empty();
      },
      kWaitMs));
  EXPECT_EQ(BoardCommands(), c.board);
  EXPECT_EQ(QFile::exists(dir.file("Data/Image/left.bin")), c.pictureStored);
  if (c.pictureStored) {
    EXPECT_EQ(QByteArray::fromStdString(dir.read("Data/Image/left.bin")), kPicture);
  }
  EXPECT_FALSE(QFileInfo::exists(dir.file("Data/Image/left.bin.part"))) << "no partial file";
  for (const ScriptedBoard::Frame& f : board.Frames()) {
    if (f.command == BoardParameters) {
      EXPECT_EQ(f.data, kParameters) << "the latest of its kind";
    }
  }
  EXPECT_EQ(form->Play.FillTestActive, c.fills);
  EXPECT_EQ(form->DisplayRunning != 0, c.plays) << "the host's last word stands";
  EXPECT_TRUE(form->Transfers.empty()) << "nothing of the host is kept";
}

INSTANTIATE_TEST_SUITE_P(
    Leaves, DepartedHostFrames,
    ::testing::Values(
        LeaveCase{"BoardCommandsThenFin",
                  HostFrame(CmdBoardParameters, kParameters) +
                      HostFrame(CmdFillScreen, QByteArray("\x02\x55", 2)),
                  false,
                  {BoardPower, BoardParameters, BoardFillColor},
                  false,
                  true},
        LeaveCase{"BoardCommandsThenReset",
                  HostFrame(CmdBoardParameters, kParameters) +
                      HostFrame(CmdFillScreen, QByteArray("\x02\x55", 2)),
                  true,
                  {BoardPower, BoardParameters, BoardFillColor},
                  false,
                  true},
        // A query's answer has nobody to go to; the latest of a kind replaces the one before.
        LeaveCase{"QueryDroppedLatestOfAKindKept",
                  HostFrame(CmdReadCds, QByteArray(1, '\0')) +
                      HostFrame(CmdBoardParameters, QByteArray(7, '\x01')) +
                      HostFrame(CmdBoardParameters, kParameters),
                  false,
                  {BoardPower, BoardParameters},
                  false,
                  false},
        // Its start came after its power off: the start stands, as had it stayed.
        LeaveCase{"AStartAfterThePowerOff",
                  HostFrame(CmdStartDisplay, QByteArray(1, '\x01')),
                  false,
                  {BoardPower},
                  false,
                  false,
                  true},
        LeaveCase{"UploadWithItsLastBlock",
                  PictureBlock(0) + PictureBlock(1),
                  false,
                  {BoardPower},
                  true,
                  false},
        // The half frame at the end is dropped; the upload without its last block goes.
        LeaveCase{"UploadWithoutItsLastBlock",
                  PictureBlock(0) + PictureBlock(1).left(200),
                  false,
                  {BoardPower},
                  false,
                  false}),
    [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

// A host on the serial link whose link closes while its power command waits for the board:
// the window it asked for after it is, as a serial host's, the link's setting too, which the
// link starts with when opened again (a TCP host's is its connection's alone).
TEST(DepartedSerialHost, KeepsItsLinkKind) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->Setup.CommWaitingTime = kWaitMs;
  form->Setup.AckWindow = 0;
  ScriptedBoard board;
  ASSERT_TRUE(board.Open(*form));
  board.HoldBack();
  PtyPair host;
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(
      form->OpenHostLink(LinkComPort1, QStringToCp949(host.SlavePath()), 9, 0, 0, "", 0, 0), 1);
  const QByteArray window("\xF1\x00\x00\x00\x00\x08", 6);  // extended information, window 8
  host.Write((HostFrame(CmdPower, QByteArray(1, '\x01')) + HostFrame(CmdSystemInfo, window))
                 .toStdString());
  ASSERT_TRUE(PumpUntil([&] { return form->BoardCurrent.has_value(); }, kWaitMs));
  // The information request waits, read, behind the power command.
  ASSERT_TRUE(PumpUntil(
      [&] {
        const auto hold = form->HostRxHolds.find(form->ComPort1);
        return hold != form->HostRxHolds.end() && !hold->second.chunks.empty();
      },
      kWaitMs));
  EXPECT_TRUE(form->CloseHostLink(LinkComPort1));
  board.AnswerHeldBack();
  ASSERT_TRUE(BoardRequestsDone(*form));
  ASSERT_TRUE(PumpUntil([&] { return form->DepartedHosts.empty(); }, kWaitMs));
  EXPECT_EQ(form->Setup.AckWindow, 8);
  form->CloseBoardLink();
  CloseForm(form);
}

}  // namespace departed_host_frames

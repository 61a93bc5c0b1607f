// A host on the server link that is dropped while one of its frames is being handled, over
// real loopback connections.  QAbstractSocket::abort() emits disconnected() at once, inside
// the write that found the connection unusable: the output cap (a host that never reads) or a
// write error (a host that reset its connection), both inside a reply of the frame's handler.
// The handler must live on (under AddressSanitizer: no use of the host's freed upload record),
// another host must still be answered, and once the event loop has run nothing of the dropped
// host is left: no upload record, no partial file.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QDirIterator>
#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <string>

#include "hostlink/host_commands.h"
#include "hostlink/loopback_host.h"
#include "hostlink/upload_frames.h"
#include "playback/fake_timer_device.h"
#include "temp_app_dir.h"

namespace {

constexpr int kWaitMs = 20000;          // a loaded machine under the sanitizers answers within this
constexpr qint64 kOutputCap = 1 << 20;  // the display's bound on a link's unsent output
constexpr int kStoredFileSize = 64 * 1024;
// A read reply: frame head (5), command, block index (4), length (2), 1,024 bytes, DLE ETX.
constexpr qint64 kReadReplySize = 5 + 1 + 6 + 1024 + 2;
// The uploads' declared block counts: none of them completes.  A play list counts in a byte.
constexpr int kBlocks = 1000;
constexpr int kPlayListBlocks = 250;
// Frames the host writes after the one it is still waiting on when it resets.
constexpr int kFollowing = 60;

QByteArray Payload(int index) {
  return QByteArray(1024, static_cast<char>('a' + index % 26));
}
QByteArray PictureBlock(int index) {
  return HostFrame(CmdImageBlock, host::ImageBlock(kBlocks, index, "dropped.jpg", Payload(index)));
}
QByteArray BigFileRead(int) {
  return HostFrame(CmdFileRead, host::FileRead(kStoredFileSize / 1024, 0, "big.bin"));
}

// Every partial upload file below `root`, relative to it.
QStringList PartialFiles(const QString& root) {
  QStringList found;
  QDirIterator it(root, {"*.part"}, QDir::Files | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(root).relativeFilePath(it.next());
  return found;
}

// Resets the connection (an RST, not a FIN): SO_LINGER with no time, then close.
void ResetConnection(QTcpSocket& socket) {
  const linger hard{1, 0};
  ::setsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
               sizeof hard);
  socket.abort();
}

class HostDroppedMidFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    form->Language = FLanguage::BuiltIn(false);  // English log texts
    form->Setup.AckWindow = 0;                   // every block answered
    form->Setup.CommWaitingTime = 300;           // a silent board's wait, ms
    dir.write("Data/Image/big.bin", std::string(kStoredFileSize, 'x'));
    port = OpenServerLink(*form);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(ConnectHost(*form, other, port));
    otherOnDisplay = form->ServerClientSocket.data();
    ASSERT_TRUE(ConnectHost(*form, host, port));
    onDisplay = form->ServerClientSocket.data();
  }
  void TearDown() override { CloseForm(form); }

  // Writes `frames` on the host and waits until the display has written `replies` more times
  // or has dropped the host.
  bool Send(const QByteArray& frames, int replies) {
    const uint64_t before = form->HostLinkWrites;
    host.write(frames);
    host.flush();
    return PumpUntil([&] { return !onDisplay || form->HostLinkWrites >= before + replies; },
                     kWaitMs);
  }

  // What must hold once the host is gone: the other host is answered, and nothing of the
  // dropped one is left once the event loop has run (the other's record, made with its
  // connection, is all there is).
  void ExpectNothingLeftOfTheDroppedHost() {
    EXPECT_EQ(AskHost(other, kLinkTestBytes, static_cast<int>(kLinkTestReplyBytes.size())),
              kLinkTestReplyBytes);
    EXPECT_TRUE(PumpUntil(
        [&] {
          return form->Transfers.size() == 1 && form->Transfers.contains(otherOnDisplay) &&
                 form->GoneTransfers.empty();
        },
        kWaitMs))
        << form->Transfers.size() << " upload records left, " << form->GoneTransfers.size()
        << " waiting to be let go";
    EXPECT_EQ(PartialFiles(dir.path()), QStringList{});
  }

  FakeTimerDevice device;  // before the window: outlives every timer
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  int port = 0;
  QTcpSocket other;                      // a host that stays and is answered all along
  QTcpSocket host;                       // the host that is dropped
  QPointer<QTcpSocket> onDisplay;        // its connection on the display's side
  const void* otherOnDisplay = nullptr;  // the other host's
};

// A host that sends and never reads: its unread replies reach the output cap, and the reply
// that would pass it is an upload block's.  Big file-read replies fill the output first, so
// a few thousand frames do it; small buffers on both sides leave the filling to the display.
TEST_F(HostDroppedMidFrame, AHostThatNeverReadsIsDroppedInsideAnUploadBlocksReply) {
  ASSERT_TRUE(onDisplay);
  onDisplay->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4096);
  host.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);

  // Read replies while they surely fit, whatever the system buffers took meanwhile.
  for (;;) {
    ASSERT_TRUE(onDisplay) << "dropped at a file read's reply";
    const qint64 room = kOutputCap - onDisplay->bytesToWrite();
    const int reads = static_cast<int>(std::min<qint64>(room / kReadReplySize - 1, 64));
    if (reads <= 0) break;
    QByteArray frames;
    for (int i = 0; i < reads; ++i) frames += BigFileRead(i);
    ASSERT_TRUE(Send(frames, reads));
  }
  // Then upload blocks, whose 9-byte replies fill the rest.
  ASSERT_TRUE(Send(PictureBlock(0), 1));
  ASSERT_FALSE(PartialFiles(dir.path()).isEmpty()) << "the upload did not begin";
  for (int index = 1; onDisplay && index + 16 <= kBlocks; index += 16) {
    QByteArray frames;
    for (int i = index; i < index + 16; ++i) frames += PictureBlock(i);
    ASSERT_TRUE(Send(frames, 16));
  }
  ASSERT_FALSE(onDisplay) << "the host that never reads was never dropped";
  int dropLines = 0;
  for (const std::string& line : LogTexts(*form))
    dropLines += line.find("TCP server link: the host takes no replies") != std::string::npos;
  EXPECT_EQ(dropLines, 1);
  ExpectNothingLeftOfTheDroppedHost();
}

// A host that reads its replies, writes a frame and more behind it, and resets its
// connection before the display has read them: the display reads the frames, and the first
// reply it writes fails (Qt aborts the socket from inside flush()).  Each row's host begins
// an upload first (its frame 0, a block 0, is sent alone and answered), so a record and a
// partial file of it exist when it goes.
enum class Board { PortClosed, Silent };

struct DropCase {
  const char* name;
  QByteArray (*frame)(int index);  // the host's frame `index`
  Board board = Board::PortClosed;
};

void PrintTo(const DropCase& c, std::ostream* os) {
  *os << c.name;
}

QByteArray PictureThen(int index, uint8_t command, const QByteArray& data) {
  return index == 0 ? PictureBlock(0) : HostFrame(command, data);
}

const QByteArray kBoardParameters(7, '\0');

const DropCase kDropCases[] = {
    {"PictureBlock", PictureBlock},
    {"VideoBlock",
     [](int i) {
       return HostFrame(CmdVideoBlock, host::VideoBlock(kBlocks, static_cast<uint32_t>(i),
                                                        "dropped.ani", Payload(i)));
     }},
    {"PlayListBlock",
     [](int i) {
       return HostFrame(CmdPlaylistBlock, host::PlaylistBlock(kPlayListBlocks, i, Payload(i)));
     }},
    {"GlyphFileBlock",
     [](int i) {
       return HostFrame(CmdFontImageBlock86,
                        host::GlyphBlock(kBlocks, i, "glyph-head-16byt", Payload(i)));
     }},
    {"FirmwareBlock",
     [](int i) {
       return HostFrame(CmdFirmwareBlock, host::FirmwareBlock(kBlocks, i, Payload(i)));
     }},
    {"FileList", [](int i) { return PictureThen(i, CmdFileList, QByteArray(1, '\0')); }},
    {"FileRead", [](int i) { return i == 0 ? PictureBlock(0) : BigFileRead(i); }},
    {"NextBlockQuery",
     [](int i) { return PictureThen(i, CmdNextBlockIndex, QByteArray(1, '\0')); }},
    {"BoardRelayPortClosed",
     [](int i) { return PictureThen(i, CmdBoardParameters, kBoardParameters); }},
    {"BoardRelaySilentBoard",
     [](int i) { return PictureThen(i, CmdBoardParameters, kBoardParameters); }, Board::Silent},
};

class HostResetMidFrame : public HostDroppedMidFrame,
                          public ::testing::WithParamInterface<DropCase> {};

TEST_P(HostResetMidFrame, TheDisplayLivesOnAndNothingOfTheHostIsLeft) {
  const DropCase& c = GetParam();
  PtyPair board;
  if (c.board == Board::Silent) {
    ASSERT_TRUE(board.ok());
    ASSERT_EQ(form->OpenBoardLink(QStringToCp949(board.SlavePath()), 6, 0, 0), 1);
  }
  ASSERT_TRUE(Send(c.frame(0), 1));
  QByteArray reply;  // read as it comes: PumpUntil asks more than once
  ASSERT_TRUE(PumpUntil(
      [&] {
        reply += host.readAll();
        return !reply.isEmpty();
      },
      kWaitMs));
  ASSERT_FALSE(PartialFiles(dir.path()).isEmpty()) << "the upload did not begin";

  QByteArray frames;
  for (int i = 1; i <= kFollowing; ++i) frames += c.frame(i);
  host.write(frames);
  host.flush();
  ASSERT_EQ(host.bytesToWrite(), 0) << "the system did not take the frames at once";
  const uint64_t writesBefore = form->HostLinkWrites;
  ResetConnection(host);
  ASSERT_TRUE(PumpUntil([&] { return !onDisplay && !form->HostRxRunning; }, kWaitMs))
      << "the host that reset was never dropped";
  // The departure met a reply: the door this test is about, not the reset seen as a read.
  EXPECT_GT(form->HostLinkWrites, writesBefore) << "no reply was written to the host that reset";
  ExpectNothingLeftOfTheDroppedHost();
}

INSTANTIATE_TEST_SUITE_P(EveryReplyingKind, HostResetMidFrame, ::testing::ValuesIn(kDropCases),
                         [](const ::testing::TestParamInfo<DropCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

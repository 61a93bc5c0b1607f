#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <vector>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/link_test_support.h"
#include "hostlink/upload_frames.h"
#include "platform/clock.h"
#include "temp_app_dir.h"
#include "ui/language.h"

namespace {

// Drives the display's receiver with host frames and keeps every write it makes.
class Uploads : public ::testing::Test {
 protected:
  void SetUp() override {
    form->Setup.ComKind = LinkServerSocket;
    form->LinkWriteHook = [this](LinkKind, const QByteArray& bytes) { writes.push_back(bytes); };
  }
  void Send(uint8_t command, const QByteArray& data, bool withCrc = false) {
    const QByteArray frame =
        BuildLinkFrame(1, command, reinterpret_cast<const uint8_t*>(data.constData()),
                       static_cast<int>(data.size()), withCrc, false);
    form->ReceiveHostData(static_cast<int>(frame.size()),
                          reinterpret_cast<const uint8_t*>(frame.constData()));
  }
  // Sends `content` as 1,024-byte blocks through `makeBlock(total, index, payload)`.
  template <typename MakeBlock>
  void Upload(uint8_t command, const QByteArray& content, MakeBlock makeBlock,
              bool compressed = false) {
    const int total = std::max<int>(1, static_cast<int>((content.size() + 1023) / 1024));
    for (int i = 0; i < total; ++i) {
      const QByteArray plain = content.mid(i * 1024, 1024);
      Send(command, makeBlock(total, i, compressed ? host::CompressedPayload(plain) : plain));
    }
  }
  QByteArray FileBytes(const char* relative) {
    QFile f(dir.file(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // What the writes were, in order: "R" generic reply, "T" window token, "F<cmd>" other frame.
  std::string Kinds() {
    std::string kinds;
    for (const QByteArray& w : writes) {
      if (w == QByteArray("QNT") + char(form->Setup.AckWindow)) {
        kinds += 'T';
      } else {
        const host::Reply r = host::ParseReply(w);
        kinds += (r.valid && r.data == QByteArray(1, '\x03')) ? 'R' : 'F';
      }
    }
    return kinds;
  }

  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  std::vector<QByteArray> writes;
};

using host::RandomBytes;

// Compressible content: runs, lone escape bytes and noise.
QByteArray RunsBytes(int size) {
  QByteArray out;
  for (int i = 0; out.size() < size; ++i) {
    out += QByteArray(1 + i % 9, static_cast<char>(i % 7 == 0 ? 0xB4 : i));
  }
  return out.left(size);
}

TEST_F(Uploads, PicturesAndVideosArriveByteIdenticalPlainAndCompressed) {
  const QByteArray noise = RandomBytes(2500, 1);
  const QByteArray runs = RunsBytes(3000);
  struct Case {
    bool compressed;
    const QByteArray* content;
  };
  for (const Case c : {Case{false, &noise}, Case{true, &noise}, Case{true, &runs}}) {
    form->Setup.ImageComp = c.compressed ? 1 : 0;
    QFile::remove(dir.file("Data/Image/p.bmp"));
    QFile::remove(dir.file("Data/Video/v.ani"));
    Upload(
        CmdImageBlock, *c.content,
        [](int t, int i, const QByteArray& p) { return host::ImageBlock(t, i, "p.bmp", p); },
        c.compressed);
    Upload(
        CmdVideoBlock, *c.content,
        [](int t, int i, const QByteArray& p) { return host::VideoBlock(t, i, "v.ani", p); },
        c.compressed);
    EXPECT_EQ(FileBytes("Data/Image/p.bmp"), *c.content) << c.compressed;
    EXPECT_EQ(FileBytes("Data/Video/v.ani"), *c.content) << c.compressed;
  }
}

TEST_F(Uploads, AKoreanNameIsStoredAsUtf8) {
  Upload(CmdImageBlockA2, "abc", [](int t, int i, const QByteArray& p) {
    return host::ImageBlock(t, i, QString::fromUtf8("사진.jpg"), p);
  });
  EXPECT_EQ(FileBytes("Data/Image/사진.jpg"), "abc");
}

TEST_F(Uploads, ASecondUploadWaitsUntilAListNamesIt) {
  auto picture = [](const char* name) {
    return [name](int t, int i, const QByteArray& p) { return host::ImageBlock(t, i, name, p); };
  };
  Upload(CmdImageBlock, "first", picture("a.jpg"));
  Upload(CmdImageBlock, "second", picture("a.jpg"));
  EXPECT_EQ(FileBytes("Data/Image/a.jpg"), "first");
  EXPECT_EQ(FileBytes("Data/Image/a.~jpg"), "second");

  // A one-entry play list (extended form) naming the picture.
  QByteArray list(19 + 104, '\0');
  list[8] = 1;
  list[10] = 2;
  list[19] = 2;  // picture
  list.replace(48, 70, host::WideName("a.jpg"));
  Upload(CmdPlaylistBlock, list, host::PlaylistBlock);
  EXPECT_EQ(FileBytes("Data/Image/a.jpg"), "second");
  EXPECT_FALSE(QFile::exists(dir.file("Data/Image/a.~jpg")));
  EXPECT_EQ(form->ScheduleCount, 1);
  EXPECT_STREQ(form->Schedule[0].ContentName, "a.jpg");
  EXPECT_EQ(form->Setup.LastSchName, QStringToCp949(dir.file("Data/Playlist/main_000.pla")));

  // The list again: it goes to its temporary name and the import puts it in place.
  list[19] = 4;  // text page
  Upload(CmdPlaylistBlock91, list, host::PlaylistBlock);
  EXPECT_EQ(form->Schedule[0].FileType, 0);
  EXPECT_FALSE(QFile::exists(dir.file("Data/Playlist/main_000.~pla")));
}

TEST_F(Uploads, BackgroundListLeavesTheMainScheduleInTheTable) {
  _STItem main{};
  main.FileType = 20;
  form->Schedule[0] = main;
  form->ScheduleCount = 1;
  form->Setup.LastSchName = QStringToCp949(dir.file("main.sch"));
  ASSERT_TRUE(form->SaveSchedule(form->Setup.LastSchName));
  QByteArray list(19 + 104 * 2, '\0');
  list[8] = 2;
  list[10] = 2;
  list[19] = 2;
  list[19 + 104] = 2;
  Upload(CmdBgPlaylistBlock99, list, host::PlaylistBlock);
  EXPECT_EQ(form->ScheduleCount, 1);
  EXPECT_EQ(form->Schedule[0].FileType, 20);
  EXPECT_EQ(FileBytes("Data/Playlist/book_000.bgp").size(), 2 * 288);
  EXPECT_EQ(form->Setup.BlockImageFileName, QStringToCp949(dir.file("Data/Playlist/book_000.bgp")));
}

TEST_F(Uploads, WindowTokensAndGenericReplies) {
  const QByteArray content = RandomBytes(10 * 1024, 2);
  auto picture = [](int t, int i, const QByteArray& p) {
    return host::ImageBlock(t, i, "w.bmp", p);
  };
  struct Case {
    int ackWindow;
    uint8_t command;
    const char* kinds;
  };
  const Case cases[] = {
      {4, CmdImageBlock92, "TTT"},          // tokens after blocks 3, 7 and 9 only
      {4, CmdImageBlock, "RRRRTRRRRTRRT"},  // generic replies besides them
      {0, CmdImageBlock92, "RRRRRRRRRR"},   // no window: replies, no tokens
      {8, CmdVideoBlock9B, "TT"},           // blocks 7 and 9 (the last)
  };
  for (const Case& c : cases) {
    form->Setup.AckWindow = c.ackWindow;
    writes.clear();
    if (c.command == CmdVideoBlock9B) {
      Upload(c.command, content,
             [](int t, int i, const QByteArray& p) { return host::VideoBlock(t, i, "w.avi", p); });
    } else {
      Upload(c.command, content, picture);
    }
    EXPECT_EQ(Kinds(), c.kinds) << c.ackWindow << " " << int(c.command);
  }
  // A token is the four raw bytes 'Q' 'N' 'T' and the window size.
  EXPECT_EQ(writes.back(), QByteArray("QNT\x08"));
}

TEST_F(Uploads, NextBlockIndexAnswersTheFollowingBlock) {
  const QByteArray content = RandomBytes(6 * 1024, 3);
  Upload(CmdImageBlock, content.left(6 * 1024), [](int t, int i, const QByteArray& p) {
    return host::ImageBlock(t + 4, i, "n.bmp", p);  // an upload of 10 blocks, cut after block 5
  });
  writes.clear();
  Send(CmdNextBlockIndex, QByteArray(1, '\0'));
  ASSERT_EQ(writes.size(), 1u);
  const host::Reply reply = host::ParseReply(writes[0]);
  EXPECT_EQ(reply.command, CmdNextBlockIndex);
  EXPECT_EQ(reply.data, QByteArray("\x06\x00\x00\x00", 4));
}

TEST_F(Uploads, GlyphHeadIsNeverCompressed) {
  form->Setup.ImageComp = 1;
  const QByteArray head("HEAD-0123456789a");
  const QByteArray body = RunsBytes(600);
  Send(CmdFontImageBlock86, host::GlyphBlock(1, 0, head, host::CompressedPayload(body)));
  EXPECT_EQ(FileBytes("Sys/nfont_00.fnt"), head + body);
}

TEST_F(Uploads, FirmwareRepliesCarryACrcAndTheFileIsOverwritten) {
  dir.write("Sys/Firmware.dat", std::string(5000, 'x'));
  const QByteArray content = RandomBytes(2100, 4);
  Upload(CmdFirmwareBlock, content, host::FirmwareBlock);
  EXPECT_EQ(FileBytes("Sys/Firmware.dat"), content);
  ASSERT_EQ(writes.size(), 3u);
  for (const QByteArray& w : writes) EXPECT_TRUE(host::ParseReply(w).hasCrc);
}

TEST_F(Uploads, HostileNamesWriteNothing) {
  dir.write("Data/victim.bmp", "kept");
  // An earlier upload, whose file the later blocks of a refused one must not reach.
  Upload(CmdImageBlock, "earlier", [](int t, int i, const QByteArray& p) {
    return host::ImageBlock(t, i, "earlier.bmp", p);
  });
  for (const char* name : {"../victim.bmp", "/etc/passwd", "..", "a/b", "c:x", ""}) {
    Upload(CmdImageBlock, RandomBytes(1500, 5),
           [name](int t, int i, const QByteArray& p) { return host::ImageBlock(t, i, name, p); });
  }
  EXPECT_EQ(FileBytes("Data/victim.bmp"), "kept");
  EXPECT_EQ(FileBytes("Data/Image/earlier.bmp"), "earlier");
  EXPECT_EQ(QDir(dir.file("Data/Image")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList{"earlier.bmp"});
}

TEST_F(Uploads, BlocksOutOfOrderGiveTheSameFile) {
  const QByteArray content = RandomBytes(2500, 6);
  for (int i : {0, 2, 1}) {
    Send(CmdImageBlock, host::ImageBlock(3, i, "o.bmp", content.mid(i * 1024, 1024)));
  }
  EXPECT_EQ(FileBytes("Data/Image/o.bmp"), content);
}

// An upload says itself in the log twice: its first block's line and, once stored under its
// name, one line with its blocks, bytes and time; the blocks between write nothing.  A block
// sent again counts once.
TEST_F(Uploads, AnUploadWritesItsFirstBlocksLineAndOneClosingLine) {
  int64_t tick = 7000000;
  Clock::SetTickSource([&tick] { return tick; });
  form->Language = FLanguage::BuiltIn(false);  // English log texts
  const QByteArray content = RandomBytes(4500, 7);
  for (int i : {0, 1, 2, 2, 3, 4}) {
    Send(CmdVideoBlock, host::VideoBlock(5, i, "clip.avi", content.mid(i * 1024, 1024)));
    tick += 400;
  }
  EXPECT_EQ(FileBytes("Data/Video/clip.avi"), content);
  const auto logs = LogTexts(*form);
  const auto count = [&logs](const std::string& text) {
    return std::count_if(logs.begin(), logs.end(), [&text](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  EXPECT_EQ(count("Video File"), 1) << ::testing::PrintToString(logs);
  EXPECT_EQ(count("Upload clip.avi stored: 5 blocks, 4500 bytes in 2.0 s"), 1)
      << ::testing::PrintToString(logs);
  Clock::SetTickSource(nullptr);
}

TEST_F(Uploads, MalformedCompressedBlocksWriteNothing) {
  form->Setup.ImageComp = 1;
  dir.write("Data/Image/m.bmp", "");
  Send(CmdImageBlock, host::ImageBlock(1, 0, "m.bmp", QByteArray("\x10\x00", 2) + "abc"));
  // Length field past the frame: refused, the existing file untouched (and no temporary).
  EXPECT_EQ(FileBytes("Data/Image/m.bmp"), "");
  // An RLE run that would pass the 2,048-byte buffer.
  QByteArray rle;
  for (int i = 0; i < 9; ++i) rle += QByteArray("\xB4\x41\xFF", 3);
  QByteArray payload;
  host::PutLe(payload, static_cast<uint32_t>(rle.size()), 2);
  Send(CmdImageBlock, host::ImageBlock(1, 0, "big.bmp", payload + rle));
  EXPECT_FALSE(QFile::exists(dir.file("Data/Image/big.bmp")));
}

TEST_F(Uploads, VideoBlockFieldsAreReadAsUnsignedNumbers) {
  // A total of 0x80000000 blocks: its last index, 0x7FFFFFFF, is within the count but lies
  // past 2 GiB; it is not written, so it gets no token although it is the last.  Block 999
  // ends a window of 1,000: its token comes once blocks 0 to 999 are all stored.
  form->Setup.AckWindow = 1000;
  Send(CmdVideoBlock93, host::VideoBlock(0x80000000u, 0, "v.avi", "x"));
  Send(CmdVideoBlock93, host::VideoBlock(0x80000000u, 0x7FFFFFFFu, "", "x"));
  EXPECT_EQ(Kinds(), "");
  Send(CmdVideoBlock93, host::VideoBlock(0x80000000u, 999, "", "y"));
  EXPECT_EQ(Kinds(), "") << "blocks 1 to 998 are missing";
  for (uint32_t i = 1; i < 999; ++i)
    Send(CmdVideoBlock93, host::VideoBlock(0x80000000u, i, "", "y"));
  EXPECT_EQ(Kinds(), "");
  Send(CmdVideoBlock93, host::VideoBlock(0x80000000u, 999, "", "y"));
  EXPECT_EQ(Kinds(), "T");
  // The file holds what was written before the token left, and nothing past 2 GiB.
  EXPECT_EQ(QFileInfo(dir.file("Data/Video/v.avi.part")).size(), 999 * 1024 + 1);
  EXPECT_FALSE(QFile::exists(dir.file("Data/Video/v.avi")));
}

// A record on the list of those that hold blocks whose flag was lost (another record moved
// over it) ahead of one that holds blocks: the flush takes each off the list and ends (it
// turned for good on the first before), and the other's blocks are let go as flushed.
TEST_F(Uploads, AHeldBlockFlushEndsWhenARecordLostItsFlag) {
  const int first = 0, second = 0;
  HostTransfer& lost = form->Transfers[&first];
  HostTransfer& holding = form->Transfers[&second];
  form->HoldBlocks(lost);
  form->HoldBlocks(holding);
  ASSERT_EQ(form->HeldBlockTransfers.size(), 2u);
  lost = HostTransfer{};  // its flag goes, its place on the list stays
  ASSERT_FALSE(lost.TransferUnflushed);

  form->FlushHeldBlocks();
  EXPECT_TRUE(form->HeldBlockTransfers.empty());
  EXPECT_FALSE(holding.TransferUnflushed);
  // Held again, it is listed again: the list still follows the flags.
  form->HoldBlocks(holding);
  EXPECT_EQ(form->HeldBlockTransfers.size(), 1u);
  form->FlushHeldBlocks();
  EXPECT_TRUE(form->HeldBlockTransfers.empty());
}

}  // namespace

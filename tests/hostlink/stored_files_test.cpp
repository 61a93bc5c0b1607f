/*
 * Tests of the stored-file commands (list, read and delete), driven straight into the form with no
 * socket. Ask frames one request, hands it to ReceiveHostData, and parses each buffer the write
 * hook caught as one reply frame, so every answer is there when Ask returns. Entries decodes a
 * list page: a 5-byte head, then 76-byte entries. The cases cover paging, block reads and the file
 * a read is bound to, folder search order and letter case, delete counts, refused and hostile
 * names, and how these meet a save the layout command has queued.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/upload_frames.h"
#include "link_test_support.h"
#include "temp_app_dir.h"

namespace {

class StoredFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The link kind is set before any request arrives; the hook then keeps each buffer the form
    // writes, in order.
    form->Setup.ComKind = LinkServerSocket;
    form->LinkWriteHook = [this](LinkKind, const QByteArray& bytes) { writes.push_back(bytes); };
  }
  // Sends one request; returns the display's frames, parsed.
  std::vector<host::Reply> Ask(uint8_t command, const QByteArray& data) {
    // Only this request's answers are returned, because earlier writes are dropped first.
    writes.clear();
    const QByteArray frame =
        BuildLinkFrame(1, command, reinterpret_cast<const uint8_t*>(data.constData()),
                       static_cast<int>(data.size()), false, false);
    form->ReceiveHostData(static_cast<int>(frame.size()),
                          reinterpret_cast<const uint8_t*>(frame.constData()));
    std::vector<host::Reply> replies;
    // Each write is parsed as exactly one frame, so a write that held two frames would show up as
    // a single reply.
    for (const QByteArray& w : writes) replies.push_back(host::ParseReply(w));
    return replies;
  }
  // The list reply's entries as "name:size".
  static std::vector<std::string> Entries(const QByteArray& data) {
    std::vector<std::string> out;
    // data[2] is the number of entries on this page, read unsigned; the total over all pages is in
    // data[0..1].
    for (int k = 0; k < static_cast<uint8_t>(data[2]); ++k) {
      // Each entry is 76 bytes after the 5-byte head: a 4-byte size, a 70-byte name field and 2
      // padding bytes. Entry 2, for example, starts at 5 + 152 = 157.
      const QByteArray entry = data.mid(5 + 76 * k, 76);
      // The size is little-endian. The top byte is widened to 32 bits before the 24-bit shift, so
      // a byte of 0x80 or more does not shift into an int's sign bit.
      const uint32_t size = static_cast<uint8_t>(entry[0]) | static_cast<uint8_t>(entry[1]) << 8 |
                            static_cast<uint8_t>(entry[2]) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(entry[3])) << 24;
      QString name;
      // The name is up to 35 UTF-16LE units and ends at the first zero unit; a name that fills all
      // 35 has no terminator.
      for (int i = 0; i < 35; ++i) {
        const char16_t unit =
            static_cast<uint8_t>(entry[4 + 2 * i]) | static_cast<uint8_t>(entry[5 + 2 * i]) << 8;
        if (unit == 0) break;
        name += QChar(unit);
      }
      // The two padding bytes after the name must be zero.
      EXPECT_EQ(entry.mid(74, 2), QByteArray(2, '\0'));
      out.push_back(name.toStdString() + ":" + std::to_string(size));
    }
    return out;
  }

  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  std::vector<QByteArray> writes;
};

// The layout command leaves one row in the table and queues its save to the end of the pass;
// a list, read or delete in the same pass finds the file as that save makes it.
TEST_F(StoredFiles, AListReadOrDeleteInTheSamePassFindsTheQueuedSave) {
  // The layout command saves to the schedule file this setting names, so the queued save lands on
  // the file the checks look at.
  form->Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/main_000.pla"));
  struct Case {
    const char* name;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"list",
       [&] {
         const auto replies = Ask(CmdFileList, QByteArray(1, '\0'));
         ASSERT_FALSE(replies.empty());  // the layout's reply may come with it
         const auto entries = Entries(replies.back().data);
         EXPECT_NE(std::find(entries.begin(), entries.end(), "main_000.pla:288"), entries.end());
       }},
      {"read",
       [&] {
         const auto replies = Ask(CmdFileRead, host::FileRead(1, 0, "main_000.pla"));
         ASSERT_FALSE(replies.empty());
         // One block: a 6-byte head (4-byte index, 2-byte length) and all 288 bytes, since 288 is
         // below the 1,024-byte block.
         EXPECT_EQ(replies.back().data.size(), 6 + 288);
       }},
      {"delete",
       [&] {
         Ask(CmdFileDelete, host::FileDelete({"main_000.pla"}));
         // After the delete the queued save must run and still leave no file, so the delete is not
         // undone by the save.
         EXPECT_TRUE(PumpUntil([&] { return !form->ScheduleSaveQueued; }));
         EXPECT_FALSE(QFile::exists(dir.file("Data/Playlist/main_000.pla")));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 576 bytes, two rows, are written before each case, so seeing 288 shows the check met the
    // queued save and not the file on disk.
    dir.write("Data/Playlist/main_000.pla", std::string(2 * 288, '\0'));  // two rows before
    Ask(CmdScreenLayout, QByteArray("\x02\x04\x18", 3));
    ASSERT_TRUE(form->ScheduleSaveQueued);
    c.check();
    // Each case waits for its save to finish, so the next case starts with none queued.
    ASSERT_TRUE(PumpUntil([&] { return !form->ScheduleSaveQueued; }));
  }
}

// 27 entries: 3 files in Playlist and Sys, 20 pictures, 3 videos and the subfolder. The .bak file
// is not listed. At 13 entries a page, that gives pages of 13, 13 and 1.
TEST_F(StoredFiles, ListPagesCountWhatTheyList) {
  dir.write("Data/Playlist/main_000.pla", "m");
  dir.write("Data/Playlist/book_000.bgp", "bb");
  dir.write("Data/Playlist/main_000.pla.bak", "not listed");
  dir.write("Sys/nfont_00.fnt", "fff");
  std::set<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    const QString name = QString("p%1.jpg").arg(i, 2, 10, QChar('0'));
    dir.write("Data/Image/" + name, std::string(i + 1, 'x'));
    expected.insert(name.toStdString() + ":" + std::to_string(i + 1));
  }
  for (int i = 0; i < 3; ++i) {
    dir.write(QString("Data/Video/v%1.avi").arg(i), std::string(1000 + i, 'v'));
    expected.insert("v" + std::to_string(i) + ".avi:" + std::to_string(1000 + i));
  }
  QDir().mkpath(dir.file("Data/Image/sub"));

  auto page = [&](int p) {
    // The no-ack list answers with one frame only, where the plain list first sends a generic
    // reply.
    const auto replies = Ask(CmdFileListNoAck, QByteArray(1, static_cast<char>(p)));
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].command, CmdFileListNoAck);
    EXPECT_EQ(replies[0].data.mid(0, 2), QByteArray("\x1B\x00", 2));  // 27 entries
    // Bytes 3 and 4 of the head are zero on every page, whichever page is asked for.
    EXPECT_EQ(replies[0].data.mid(3, 2), QByteArray(2, '\0'));
    return replies[0].data;
  };
  const QByteArray p0 = page(0), p1 = page(1), p2 = page(2);
  EXPECT_EQ(p0.size(), 5 + 76 * 13);
  EXPECT_EQ(p1.size(), 5 + 76 * 13);
  EXPECT_EQ(p2.size(), 5 + 76);
  std::vector<std::string> all = Entries(p0);
  // The first three entries have a fixed order; the rest are compared as sets, since the order
  // they come back in is not fixed.
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3),
            (std::vector<std::string>{"main_000.pla:1", "book_000.bgp:2", "nfont_00.fnt:3"}));
  for (const QByteArray& p : {p1, p2}) {
    for (const std::string& e : Entries(p)) all.push_back(e);
  }
  std::multiset<std::string> listed(all.begin() + 3, all.end());
  EXPECT_EQ(listed.count(":0"), 1u);  // the subfolder: no size, no name
  listed.erase(":0");
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
  // Sizes are compared as well, because the set comparison alone would hide a duplicated entry.
  EXPECT_EQ(listed.size(), expected.size());

  // Past the end: the count and no entries.
  EXPECT_EQ(page(3).size(), 5);
}

TEST_F(StoredFiles, EmptyStoreAndTheGenericReplyOfA) {
  const auto replies = Ask(CmdFileList, QByteArray(1, '\0'));
  // The plain list sends a generic reply with data 0x03, then a list head of five zero bytes: no
  // entries on page 0.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].data, QByteArray(1, '\x03'));
  EXPECT_EQ(replies[1].command, CmdFileList);
  EXPECT_EQ(replies[1].data, QByteArray(5, '\0'));
}

TEST_F(StoredFiles, ReadsGiveBlocksOfTheFile) {
  QByteArray content(2500, '\0');
  for (int i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  dir.write("Data/Image/r.bin", content.toStdString());
  dir.write("Data/Video/even.bin", std::string(2048, 'e'));
  struct Case {
    const char* name;
    uint32_t index;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"r.bin", 0, content.mid(0, 1024)},
      {"", 1, content.mid(1024, 1024)},
      {"", 2, content.mid(2048)},
      {"", 5, QByteArray(452, '\0')},
      {"even.bin", 0, QByteArray(1024, 'e')},
      {"", 2, QByteArray(1024, '\0')},
      {"R.BIN", 0, content.mid(0, 1024)},  // another letter case in the same folder
  };
  for (const Case& c : cases) {
    // The declared total of 9 does not change which bytes are answered; the file's own size does.
    const auto replies = Ask(CmdFileRead, host::FileRead(9, c.index, c.name));
    ASSERT_EQ(replies.size(), 1u) << c.name << c.index;
    QByteArray head;
    host::PutLe(head, c.index, 4);
    host::PutLe(head, static_cast<uint32_t>(c.bytes.size()), 2);
    EXPECT_EQ(replies[0].data, head + c.bytes) << c.name << c.index;
  }
  // The next-block query follows the read.
  Ask(CmdFileRead, host::FileRead(9, 4, ""));
  // The last read asked for block 4, so the next-block query answers 5, as four little-endian
  // bytes.
  const auto next = Ask(CmdNextBlockIndex, QByteArray(1, '\0'));
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].data, QByteArray("\x05\x00\x00\x00", 4));
}

// A read's later blocks come from the file its block 0 found, or not at all: whatever holds
// the name meanwhile is another file.
TEST_F(StoredFiles, LaterBlocksReadOnlyTheFileBlockZeroFound) {
  const QByteArray before = host::RandomBytes(2500, 71), after = host::RandomBytes(3000, 72);
  struct Case {
    const char* name;
    bool exists;                       // the file is there when block 0 asks
    std::function<void()> between;     // what happens to it before block 1
    std::optional<QByteArray> block1;  // its answer; none: no answer
  };
  const Case cases[] = {
      {"ReplacedByRename", true,
       [&] {
         dir.write("Data/Image/new.tmp", after.toStdString());
         ASSERT_EQ(std::rename(dir.file("Data/Image/new.tmp").toLocal8Bit().constData(),
                               dir.file("Data/Image/r.bin").toLocal8Bit().constData()),
                   0);
       },
       before.mid(1024, 1024)},
      {"Deleted", true, [&] { ASSERT_TRUE(QFile::remove(dir.file("Data/Image/r.bin"))); },
       before.mid(1024, 1024)},
      {"AppearsAfterBlockZero", false, [&] { dir.write("Data/Image/r.bin", after.toStdString()); },
       std::nullopt},
      {"DeletedByTheReader", true, [&] { Ask(CmdFileDelete, host::FileDelete({"r.bin"})); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(dir.file("Data/Image/r.bin"));
    if (c.exists) dir.write("Data/Image/r.bin", before.toStdString());
    // Block 0 is answered only when the file is there when block 0 asks.
    EXPECT_EQ(Ask(CmdFileRead, host::FileRead(3, 0, "r.bin")).size(), c.exists ? 1u : 0u);
    c.between();
    // Block 1 carries no name, so it can only mean the file that block 0 found.
    const auto replies = Ask(CmdFileRead, host::FileRead(3, 1, ""));
    if (!c.block1) {
      EXPECT_TRUE(replies.empty());
      continue;
    }
    ASSERT_EQ(replies.size(), 1u);
    QByteArray head;
    host::PutLe(head, 1, 4);
    host::PutLe(head, static_cast<uint32_t>(c.block1->size()), 2);
    // The check uses == rather than EXPECT_EQ, so a mismatch prints the message instead of 1 KiB
    // of bytes.
    EXPECT_TRUE(replies[0].data == head + *c.block1) << "not the bytes block 0 found";
  }
}

TEST_F(StoredFiles, FolderOrderAndUnknownNames) {
  dir.write("Data/Image/same.bin", "image");
  dir.write("Data/Video/same.bin", "video");
  dir.write("zebl-display.ini", "settings");
  // Data/Image is searched before Data/Video, so its copy of same.bin wins.
  auto replies = Ask(CmdFileRead, host::FileRead(1, 0, "same.bin"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].data.mid(6), "image");
  // The folder order holds over letter case: the first folder with the name in any case.
  dir.write("Data/Image/Case.BIN", "image");
  dir.write("Data/Video/case.bin", "video");
  replies = Ask(CmdFileRead, host::FileRead(1, 0, "case.bin"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].data.mid(6), "image");
  // Only the data folders are reached: the program's own folder is not.
  EXPECT_TRUE(Ask(CmdFileRead, host::FileRead(1, 0, "zebl-display.ini")).empty());
  EXPECT_TRUE(Ask(CmdFileRead, host::FileRead(1, 0, "nothing.bin")).empty());
  // With no earlier block 0 that found a file, a nameless block has nothing to read.
  EXPECT_TRUE(Ask(CmdFileRead, host::FileRead(1, 1, "")).empty());  // no name to go on
}

TEST_F(StoredFiles, DeleteRemovesAndAnswersTheCount) {
  dir.write("Data/Image/a.jpg", "a");
  dir.write("Data/Video/b.avi", "b");
  dir.write("Sys/param000.set", "c");
  // Names are matched whatever their letter case (B.AVI deletes b.avi), and the Sys folder is
  // reached as well as the data folders.
  auto replies = Ask(CmdFileDelete, host::FileDelete({"a.jpg", "B.AVI", "param000.set"}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].data, QByteArray(1, '\x03'));
  for (const char* gone : {"Data/Image/a.jpg", "Data/Video/b.avi", "Sys/param000.set"}) {
    EXPECT_FALSE(QFile::exists(dir.file(gone))) << gone;
  }
  replies = Ask(CmdFileDelete, host::FileDelete({}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].data, QByteArray(1, '\0'));
  replies = Ask(CmdFileDelete, host::FileDelete({"missing.jpg"}));
  ASSERT_EQ(replies.size(), 1u);
  // The reply counts the names asked for, not the files removed, so a missing file still counts 1.
  EXPECT_EQ(replies[0].data, QByteArray(1, '\x01'));
}

TEST_F(StoredFiles, DeleteSkipsEmptyAndRefusedNamesAndDeletesTheRest) {
  dir.write("Data/Image/one.bin", "1");
  dir.write("Data/Video/two.bin", "2");
  dir.write("Data/Image/up.jpg.part", "an upload arriving");
  const auto replies =
      Ask(CmdFileDelete, host::FileDelete({"one.bin", "", "up.jpg.part", "two.bin"}));
  ASSERT_EQ(replies.size(), 1u);
  // 4 is the number of names sent. The empty name and the .part name are skipped, and each writes
  // its own refusal line.
  EXPECT_EQ(replies[0].data, QByteArray(1, '\x04'));
  EXPECT_FALSE(QFile::exists(dir.file("Data/Image/one.bin")));
  EXPECT_FALSE(QFile::exists(dir.file("Data/Video/two.bin")));
  EXPECT_EQ(dir.read("Data/Image/up.jpg.part"), "an upload arriving");
  const std::vector<std::string> logs = LogTexts(*form);
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "File delete name refused: "), 1);
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "File delete name refused: up.jpg.part"), 1);
}

TEST_F(StoredFiles, HostileNamesReadAndDeleteNothing) {
  dir.write("x", "outside");
  dir.write("Data/x", "outside");
  dir.write("Data/Image/keep.jpg", "keep");
  QDir().mkpath(dir.file("Data/Image/a"));
  dir.write("Data/Image/a/b", "nested");
  int i = 0;
  for (const char* name : {"../x", "/etc/passwd", "..", "a/b", "..\\x"}) {
    // A refused name on block 0 leaves no file for a later nameless block to read.
    EXPECT_TRUE(Ask(CmdFileRead, host::FileRead(1, 0, name)).empty()) << name;
    EXPECT_TRUE(Ask(CmdFileRead, host::FileRead(1, 1, "")).empty()) << name;
    // The hostile name deletes nothing; the bare name beside it is deleted, and the reply
    // carries the requested count.
    const QString other = QString("other%1.jpg").arg(++i);
    dir.write("Data/Image/" + other, "other");
    const auto replies = Ask(CmdFileDelete, host::FileDelete({other, name}));
    ASSERT_EQ(replies.size(), 1u) << name;
    // 2 counts both names, the hostile one included.
    EXPECT_EQ(replies[0].data, QByteArray(1, '\x02')) << name;
    EXPECT_FALSE(QFile::exists(dir.file("Data/Image/" + other))) << name;
  }
  EXPECT_EQ(dir.read("x"), "outside");
  EXPECT_EQ(dir.read("Data/x"), "outside");
  EXPECT_EQ(dir.read("Data/Image/keep.jpg"), "keep");
  EXPECT_EQ(dir.read("Data/Image/a/b"), "nested");
  EXPECT_TRUE(QFile::exists("/etc/passwd"));
}

}  // namespace

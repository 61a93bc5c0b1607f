// Uploads over a real loopback connection, as a host on a lossy link meets them: a file is
// stored under its name only once every block of it has come, blocks that belong to no upload
// under way are refused, the next-block query answers what is stored, names the code page
// cannot hold are refused by every command that takes one, and a store that fails says so in
// the log and leaves the stored files as they were.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/loopback_host.h"
#include "hostlink/upload_frames.h"
#include "hostlink/upload_names.h"
#include "read_only_mount.h"
#include "temp_app_dir.h"

namespace {

constexpr int kWaitMs = 20000;  // a loaded machine answers well within this
constexpr int kQuietMs = 300;   // how long an answer that must not come is waited for

using host::RandomBytes;

// The display's plain frames in `bytes`, in order; what follows the last whole one is left.
std::vector<host::Reply> SplitFrames(const QByteArray& bytes) {
  std::vector<host::Reply> frames;
  for (qsizetype at = 0; at + 8 <= bytes.size();) {
    const auto flags = static_cast<uint8_t>(bytes[at + 3]);
    const int length = ((flags & 0x1F) << 8) | static_cast<uint8_t>(bytes[at + 4]);
    const qsizetype size = 5 + length + 2;
    if (at + size > bytes.size()) break;
    frames.push_back(host::ParseReply(bytes.mid(at, size)));
    at += size;
  }
  return frames;
}

uint32_t LittleEndian(const QByteArray& bytes) {
  uint32_t value = 0;
  for (int i = static_cast<int>(bytes.size()) - 1; i >= 0; --i)
    value = (value << 8) | static_cast<uint8_t>(bytes[i]);
  return value;
}

int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

class UploadLink : public ::testing::Test {
 protected:
  void SetUp() override {
    form->Language = FLanguage::BuiltIn(false);  // English log texts
    form->Setup.AckWindow = 0;
    port = OpenServerLink(*form);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(ConnectHost(*form, host, port));
  }
  void TearDown() override {
    host.abort();
    CloseForm(form);
  }

  // Sends one frame on `client` and returns the frames that came back: `frames` of them are
  // awaited; with none awaited, the quiet time shows that none comes.
  std::vector<host::Reply> Ask(uint8_t command, const QByteArray& data, size_t frames,
                               QTcpSocket* client = nullptr) {
    QTcpSocket& socket = client ? *client : host;
    socket.write(HostFrame(command, data));
    socket.flush();
    QByteArray got;
    const auto enough = [&] {
      got += socket.readAll();
      return SplitFrames(got).size() >= frames;
    };
    EXPECT_TRUE(PumpUntil(enough, kWaitMs)) << "no answer to command " << int(command);
    if (frames == 0) PumpUntil([] { return false; }, kQuietMs);
    got += socket.readAll();
    return SplitFrames(got);
  }
  // Picture block `index` of `total` of `content` (1,024-byte blocks); true when its generic
  // reply came (or, with `answered` false, when none came).
  bool Picture(int total, int index, const QString& name, const QByteArray& content,
               bool answered = true, QTcpSocket* client = nullptr) {
    const auto replies =
        Ask(CmdImageBlock, host::ImageBlock(total, index, name, content.mid(index * 1024, 1024)),
            answered ? 1 : 0, client);
    if (!answered) return replies.empty();
    return replies.size() == 1 && replies[0].command == CmdImageBlock &&
           replies[0].data == QByteArray(1, '\x03');
  }
  uint32_t NextBlock(QTcpSocket* client = nullptr) {
    const auto replies = Ask(CmdNextBlockIndex, QByteArray(1, '\0'), 1, client);
    return replies.size() == 1 && replies[0].data.size() == 4 ? LittleEndian(replies[0].data)
                                                              : 0xFFFFFFFFu;
  }
  QByteArray FileBytes(const QString& relative) const {
    QFile f(dir.file(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  std::vector<std::string> Logs() const { return LogTexts(*form); }

  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  QTcpSocket host;
  int port = 0;
};

// One step of an upload: a block of `content` (or of `other`, the content of an upload whose
// block 0 was lost), whether the file is under its name after it, and whether the block is
// refused (then it gets no answer).
struct Step {
  int index;
  bool fromOther;
  bool storedAfter;
  bool refused = false;
};

struct BlockCase {
  const char* name;
  int total;  // the count the blocks declare
  std::vector<Step> steps;
  uint32_t next;        // the next-block answer at the end
  const char* refusal;  // a red line the case must write; nullptr none
};

void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name;
}

class UploadBlocks : public UploadLink, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(UploadBlocks, TheStoredFileIsExactlyTheUploadOnceEveryBlockHasCome) {
  const BlockCase& c = GetParam();
  const QByteArray content = RandomBytes(c.total * 1024 - 72, 7);
  const QByteArray other = RandomBytes((c.total + 1) * 1024, 8);
  for (const Step& step : c.steps) {
    SCOPED_TRACE("block " + std::to_string(step.index));
    ASSERT_TRUE(
        Picture(c.total, step.index, "f.bin", step.fromOther ? other : content, !step.refused));
    EXPECT_EQ(QFile::exists(dir.file("Data/Image/f.bin")), step.storedAfter);
  }
  EXPECT_EQ(FileBytes("Data/Image/f.bin"), content);
  EXPECT_FALSE(QFile::exists(dir.file("Data/Image/f.bin.part")));
  EXPECT_EQ(NextBlock(), c.next);
  if (c.refusal) {
    EXPECT_EQ(CountContaining(Logs(), c.refusal), 1) << c.refusal;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, UploadBlocks,
    ::testing::Values(
        BlockCase{
            "InOrder", 3, {{0, false, false}, {1, false, false}, {2, false, true}}, 3, nullptr},
        // The next upload's block 0 is lost: its later blocks must not reach this file.
        BlockCase{"StrayBlocksAfterTheEnd",
                  3,
                  {{0, false, false},
                   {1, false, false},
                   {2, false, true},
                   {1, true, true, true},
                   {2, true, true, true}},
                  3,
                  "Upload block 1 refused: its upload f.bin is complete"},
        BlockCase{"IndexAtTheCount",
                  3,
                  {{0, false, false}, {1, false, false}, {3, true, false, true}, {2, false, true}},
                  3,
                  "Upload block 3 refused: past the 3 blocks of its upload"},
        BlockCase{"OutOfOrder",
                  4,
                  {{0, false, false}, {3, false, false}, {1, false, false}, {2, false, true}},
                  4,
                  nullptr},
        BlockCase{"Repeated",
                  3,
                  {{0, false, false}, {1, true, false}, {1, false, false}, {2, false, true}},
                  3,
                  nullptr}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST_F(UploadLink, NextBlockQueryAnswersTheBlocksReallyStored) {
  const QByteArray content = RandomBytes(10 * 1024, 9);
  // Before any transfer: block 0, so a host that connects again starts from the beginning.
  EXPECT_EQ(NextBlock(), 0u);
  {
    SCOPED_TRACE("in order, cut after block 5");
    for (int i = 0; i <= 5; ++i) ASSERT_TRUE(Picture(10, i, "a.bin", content));
    EXPECT_EQ(NextBlock(), 6u);
  }
  {
    SCOPED_TRACE("a gap");
    for (int i : {0, 1, 2, 5}) ASSERT_TRUE(Picture(10, i, "b.bin", content));
    EXPECT_EQ(NextBlock(), 3u);
  }
  {
    SCOPED_TRACE("a refused name");
    for (int i = 0; i <= 2; ++i) ASSERT_TRUE(Picture(10, i, "c?.bin", content, false));
    EXPECT_EQ(NextBlock(), 0u);
  }
  {
    SCOPED_TRACE("the folder is a regular file");
    ASSERT_TRUE(QDir(dir.file("Data/Image")).removeRecursively());
    dir.write("Data/Image", "not a folder");
    for (int i = 0; i <= 2; ++i) ASSERT_TRUE(Picture(10, i, "d.bin", content, false));
    EXPECT_EQ(NextBlock(), 0u);
    EXPECT_EQ(CountContaining(Logs(), "Upload d.bin not stored: cannot create"), 1);
    ASSERT_TRUE(QFile::remove(dir.file("Data/Image")));
    ASSERT_TRUE(QDir().mkpath(dir.file("Data/Image")));
  }
  {
    SCOPED_TRACE("another connection's block");
    for (int i = 0; i <= 2; ++i) ASSERT_TRUE(Picture(10, i, "e.bin", content));
    QTcpSocket second;
    ASSERT_TRUE(ConnectHost(*form, second, port));
    ASSERT_TRUE(Picture(10, 3, "e.bin", content, false, &second));
    EXPECT_EQ(CountContaining(Logs(), "Upload block 3 refused: no upload of its kind"), 1);
    // Each connection is answered for its own upload.
    EXPECT_EQ(NextBlock(&second), 0u);
    EXPECT_EQ(NextBlock(), 3u);
  }
}

// A host whose connection dropped in the middle of an upload connects again and asks where to
// go on: its partial file went with the connection, so it is told block 0, and the upload
// sent from there as told is stored byte for byte.
TEST_F(UploadLink, AHostThatReconnectsIsToldToStartFromBlock0) {
  const QByteArray content = RandomBytes(10 * 1024 - 100, 31);
  for (int i = 0; i <= 4; ++i) ASSERT_TRUE(Picture(10, i, "again.jpg", content));
  host.abort();
  ASSERT_TRUE(PumpUntil([&] { return form->Transfers.empty(); }, kWaitMs));
  EXPECT_EQ(QDir(dir.file("Data/Image")).entryList({"*.part"}, QDir::Files | QDir::Hidden),
            QStringList{});

  ASSERT_TRUE(ConnectHost(*form, host, port));
  const uint32_t next = NextBlock();
  EXPECT_EQ(next, 0u);
  for (uint32_t i = next; i < 10; ++i) {
    ASSERT_TRUE(Picture(10, static_cast<int>(i), "again.jpg", content)) << "block " << i;
  }
  EXPECT_EQ(FileBytes("Data/Image/again.jpg"), content);
}

// Two hosts on the server link uploading at once: each connection has its own upload under
// way, so blocks of one never end or land in the other's, and each file is stored byte for
// byte.  One file is written by one connection at a time: a second connection's block 0 of
// the same name is refused, and not answered.
TEST_F(UploadLink, TwoHostsUploadingAtOnceEachStoreTheirOwnFile) {
  QTcpSocket second;
  ASSERT_TRUE(ConnectHost(*form, second, port));
  const QByteArray a = RandomBytes(3 * 1024 - 100, 21);
  const QByteArray b = RandomBytes(700, 22);
  const QByteArray c = RandomBytes(2 * 1024, 23);
  // A: blocks 0 and 1 of three; B: a whole picture of one block; A: its last block.
  ASSERT_TRUE(Picture(3, 0, "a_file.jpg", a));
  ASSERT_TRUE(Picture(3, 1, "a_file.jpg", a));
  ASSERT_TRUE(Picture(1, 0, "b_file.jpg", b, true, &second));
  ASSERT_TRUE(Picture(3, 2, "a_file.jpg", a));
  EXPECT_EQ(FileBytes("Data/Image/a_file.jpg"), a);
  EXPECT_EQ(FileBytes("Data/Image/b_file.jpg"), b);

  // Both in the middle of an upload, blocks alternating.
  ASSERT_TRUE(Picture(2, 0, "c_file.jpg", c));
  ASSERT_TRUE(Picture(3, 0, "d_file.jpg", a, true, &second));
  ASSERT_TRUE(Picture(3, 1, "d_file.jpg", a, true, &second));
  ASSERT_TRUE(Picture(2, 1, "c_file.jpg", c));
  ASSERT_TRUE(Picture(3, 2, "d_file.jpg", a, true, &second));
  EXPECT_EQ(FileBytes("Data/Image/c_file.jpg"), c);
  EXPECT_EQ(FileBytes("Data/Image/d_file.jpg"), a);

  // The same name from both: the second connection is refused while the first writes it.
  ASSERT_TRUE(Picture(2, 0, "same.jpg", c));
  ASSERT_TRUE(Picture(1, 0, "same.jpg", b, false, &second));
  ASSERT_TRUE(Picture(2, 1, "same.jpg", c));
  EXPECT_EQ(FileBytes("Data/Image/same.jpg"), c);
  EXPECT_EQ(CountContaining(Logs(), "Upload same.jpg refused: another connection is uploading it"),
            1);
  // Once it is stored, the other may upload it again: as any second upload of a name, it
  // waits under its temporary name for a list that names it.
  ASSERT_TRUE(Picture(1, 0, "same.jpg", b, true, &second));
  EXPECT_EQ(FileBytes("Data/Image/same.~jpg"), b);

  // A host that leaves takes its own upload with it, and only that.
  ASSERT_TRUE(Picture(2, 0, "left.jpg", c, true, &second));
  ASSERT_TRUE(Picture(2, 0, "stays.jpg", c));
  second.abort();
  ASSERT_TRUE(PumpUntil([&] { return form->Transfers.size() == 1; }, kWaitMs));
  ASSERT_TRUE(Picture(2, 1, "stays.jpg", c));
  EXPECT_EQ(FileBytes("Data/Image/stays.jpg"), c);
  EXPECT_FALSE(QFile::exists(dir.file("Data/Image/left.jpg")));
  EXPECT_EQ(QDir(dir.file("Data/Image")).entryList({"*.part"}, QDir::Files | QDir::Hidden),
            QStringList{});
}

// Names round trip through upload, list, read and delete; two names that differ only in
// characters code page 949 lacks are never taken for one.
TEST_F(UploadLink, NamesOutsideTheCodePageAreRefusedByEveryCommand) {
  const QString cafe = QString::fromUtf8("café.dat");
  const QString cafu = QString::fromUtf8("cafü.dat");
  const QString korean = QString::fromUtf8("사진.dat");
  // What an older program stored for either name, and a file of the name put there by hand.
  dir.write("Data/Image/caf?.dat", "stored as caf?");
  dir.write("Data/Video/" + cafe, "put there by hand");

  for (const QString& name :
       {cafe, cafu, QString("a*b.dat"), QString("a<b.dat"), QString("a>b.dat"), QString("a|b.dat"),
        QString("a\"b.dat"), QString("a?b.dat")}) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(Picture(1, 0, name, "new bytes", false));
  }
  EXPECT_EQ(CountContaining(Logs(), "Upload file name refused: caf?.dat (characters outside"), 2);
  EXPECT_EQ(CountContaining(Logs(), "Upload file name refused: "), 8);
  EXPECT_EQ(QDir(dir.file("Data/Image")).entryList(QDir::Files | QDir::NoDotAndDotDot),
            QStringList{"caf?.dat"});
  EXPECT_EQ(FileBytes("Data/Image/caf?.dat"), "stored as caf?");

  // A name the code page holds goes all the way round.
  ASSERT_TRUE(Picture(1, 0, korean, "korean"));
  EXPECT_EQ(FileBytes("Data/Image/" + korean), "korean");

  // The list names only what a host can name again.
  auto replies = Ask(CmdFileListNoAck, QByteArray(1, '\0'), 1);
  ASSERT_EQ(replies.size(), 1u);
  const QByteArray& list = replies[0].data;
  ASSERT_EQ(list.size(), 5 + 76 * 3);
  EXPECT_EQ(list[0], 3);
  QStringList names;
  for (int k = 0; k < 3; ++k) {
    QString name;
    for (int i = 0; i < 35; ++i) {
      const char16_t unit = static_cast<uint8_t>(list[5 + 76 * k + 4 + 2 * i]) |
                            static_cast<uint8_t>(list[5 + 76 * k + 5 + 2 * i]) << 8;
      if (unit == 0) break;
      name += QChar(unit);
    }
    names << name;
  }
  names.sort();
  EXPECT_EQ(names, (QStringList{"", "", korean}));

  // Reads: the colliding names get no answer (a red line); the Korean name its bytes.
  for (const QString& name : {cafe, cafu}) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(Ask(CmdFileRead, host::FileRead(1, 0, name), 0).empty());
  }
  EXPECT_EQ(CountContaining(Logs(), "File read name refused: caf?.dat (characters outside"), 2);
  replies = Ask(CmdFileRead, host::FileRead(1, 0, korean), 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].data.mid(6), "korean");

  // Deletes: the count comes back; only the name the code page holds is deleted.
  replies = Ask(CmdFileDelete, host::FileDelete({cafu, cafe, korean}), 1);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].data, QByteArray(1, '\x03'));
  EXPECT_EQ(CountContaining(Logs(), "File delete name refused: caf?.dat (characters outside"), 2);
  EXPECT_EQ(FileBytes("Data/Image/caf?.dat"), "stored as caf?");
  EXPECT_EQ(FileBytes("Data/Video/" + cafe), "put there by hand");
  EXPECT_FALSE(QFile::exists(dir.file("Data/Image/" + korean)));
}

// An upload that cannot be stored: one red line that says why, no partial file left, no
// answer to a block that was not written nor to the last block, nothing stored changed; once the
// folder takes writes again the same upload is stored.
struct FailureCase {
  const char* name;
  const char* folder;  // the folder the upload goes to
  uint8_t command;
  const char* fileName;  // as stored
  const char* fault;     // "readonly", "file" (the folder is a regular file) or "taken" (a
                         // folder holds the name the file is renamed to)
  const char* because;   // the reason the red line gives
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class UploadFailures : public UploadLink, public ::testing::WithParamInterface<FailureCase> {
 protected:
  QByteArray Block(int total, int index, const QByteArray& content) const {
    const QByteArray payload = content.mid(index * 1024, 1024);
    switch (GetParam().command) {
      case CmdPlaylistBlock:
        return host::PlaylistBlock(total, index, payload);
      case CmdFontImageBlock86:
        return host::GlyphBlock(total, index, content.left(16),
                                index == 0 ? content.mid(16, 1008) : payload);
      default:
        return host::ImageBlock(total, index, GetParam().fileName, payload);
    }
  }
  // Uploads `content` in three blocks; true when the first `answered` blocks were answered
  // and the others not.
  bool Upload(const QByteArray& content, int answered) {
    for (int i = 0; i < 3; ++i) {
      const size_t expected = i < answered ? 1 : 0;
      if (Ask(GetParam().command, Block(3, i, content), expected).size() != expected) return false;
    }
    return true;
  }
  // Every stored file of the program's folder but the log, with its bytes.
  std::map<QString, QByteArray> Stored() const {
    std::map<QString, QByteArray> files;
    const QDir root(dir.path());
    QStringList pending{dir.path()};
    while (!pending.isEmpty()) {
      const QDir folder(pending.takeFirst());
      for (const QFileInfo& info :
           folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString relative = root.relativeFilePath(info.filePath());
        if (relative.startsWith("Log")) continue;
        if (info.isDir()) {
          pending << info.filePath();
          files[relative + "/"] = {};
        } else {
          QFile f(info.filePath());
          files[relative] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unread>");
        }
      }
    }
    return files;
  }
};

TEST_P(UploadFailures, SayWhyAndLeaveTheStoredFilesAsTheyWere) {
  const FailureCase& c = GetParam();
  const QString folder = dir.file(c.folder);
  const QString target = QString(c.folder) + "/" + c.fileName;
  dir.write(target, "the stored file");
  dir.write(QString(c.folder) + "/other.dat", "another stored file");
  const QByteArray content = RandomBytes(2500, 10);
  const std::string fault = c.fault;
  std::unique_ptr<ReadOnlyMount> mount;
  const QString temporary = QString::fromStdString(
      TemporaryUploadName(QStringToCp949(QString(c.folder) + "/" + c.fileName)));
  if (fault == "readonly") {
    mount = std::make_unique<ReadOnlyMount>(folder);
    REQUIRE_READ_ONLY_MOUNT(*mount);
  } else if (fault == "file") {
    ASSERT_TRUE(QDir(folder).removeRecursively());
    dir.write(c.folder, "a file where the folder was");
  } else {
    ASSERT_TRUE(QDir().mkpath(dir.file(temporary)));
  }
  const auto before = Stored();

  // A file that cannot be created takes no block; one that cannot take its name takes every
  // block but the last, whose answer would say it is stored.
  ASSERT_TRUE(Upload(content, fault == "taken" ? 2 : 0));
  const auto lines = Logs();
  EXPECT_EQ(CountContaining(lines, "not stored: "), 1);
  EXPECT_EQ(CountContaining(lines, c.because), 1) << c.because;
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(NextBlock(), 0u);

  // The fault gone, the same upload is stored.
  if (fault == "readonly") {
    mount.reset();
  } else if (fault == "file") {
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    dir.write(target, "the stored file");
    dir.write(QString(c.folder) + "/other.dat", "another stored file");
  } else {
    ASSERT_TRUE(QDir(dir.file(temporary)).removeRecursively());
  }
  ASSERT_TRUE(Upload(content, 3));
  if (c.command == CmdImageBlock) {
    EXPECT_EQ(FileBytes(temporary), content);  // beside the stored file of its name
    EXPECT_EQ(FileBytes(target), "the stored file");
  } else if (c.command == CmdFontImageBlock86) {
    EXPECT_EQ(FileBytes(target), content);
  }
  EXPECT_EQ(CountContaining(Logs(), "not stored: "), 1);
  EXPECT_EQ(NextBlock(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UploadFailures,
    ::testing::Values(FailureCase{"ImageFolderReadOnly", "Data/Image", CmdImageBlock, "p.bmp",
                                  "readonly", "Read-only file system"},
                      FailureCase{"PlaylistFolderReadOnly", "Data/Playlist", CmdPlaylistBlock,
                                  "main_000.pla", "readonly", "Read-only file system"},
                      FailureCase{"SysFolderReadOnly", "Sys", CmdFontImageBlock86, "nfont_00.fnt",
                                  "readonly", "Read-only file system"},
                      FailureCase{"ImageFolderIsAFile", "Data/Image", CmdImageBlock, "p.bmp",
                                  "file", "Not a directory"},
                      FailureCase{"PlaylistNameHeldByAFolder", "Data/Playlist", CmdPlaylistBlock,
                                  "main_000.pla", "taken", "cannot rename"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The answer to the block that completes an upload (its generic reply or window token) leaves
// only once the file is whole under its name; every earlier answer finds it unfinished.
TEST(UploadReply, TheLastBlockIsAnsweredOnceItsFileIsStoredUnderItsName) {
  struct Case {
    const char* name;
    uint8_t command;
    int ackWindow;
    const char* stored;  // where the file is stored
  };
  const Case cases[] = {
      {"picture, generic replies", CmdImageBlock, 0, "Data/Image/r.bin"},
      {"picture, window tokens", CmdImageBlock92, 2, "Data/Image/r.bin"},
      {"video, both", CmdVideoBlock, 2, "Data/Video/r.bin"},
      {"main play list", CmdPlaylistBlock, 0, "Data/Playlist/main_000.~pla"},
      {"glyph file", CmdFontImageBlock98, 1, "Sys/nfont_00.fnt"},
      {"firmware", CmdFirmwareBlock, 0, "Sys/Firmware.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempAppDir dir;
    auto form = dir.makeForm();
    form->Setup.ComKind = LinkServerSocket;
    form->Setup.AckWindow = c.ackWindow;
    const QByteArray content = RandomBytes(3000, 11);
    // At each answer: the block it answers, and whether the file was whole under its name.
    std::string seen, expected;
    int block = 0;
    form->LinkWriteHook = [&](LinkKind, const QByteArray&) {
      QFile f(dir.file(c.stored));
      seen += std::to_string(block) +
              (f.open(QIODevice::ReadOnly) && f.readAll() == content ? "S " : "- ");
      expected += std::to_string(block) + (block == 2 ? "S " : "- ");
    };
    for (int i = 0; i < 3; ++i) {
      block = i;
      const QByteArray payload = content.mid(i * 1024, 1024);
      QByteArray data;
      switch (c.command) {
        case CmdPlaylistBlock:
          data = host::PlaylistBlock(3, i, payload);
          break;
        case CmdFontImageBlock98:
          data = host::GlyphBlock(3, i, content.left(16), i == 0 ? content.mid(16, 1008) : payload);
          break;
        case CmdFirmwareBlock:
          data = host::FirmwareBlock(3, i, payload);
          break;
        case CmdVideoBlock:
          data = host::VideoBlock(3, static_cast<uint32_t>(i), "r.bin", payload);
          break;
        default:
          data = host::ImageBlock(3, i, "r.bin", payload);
      }
      const QByteArray frame = HostFrame(c.command, data);
      form->ReceiveHostData(static_cast<int>(frame.size()),
                            reinterpret_cast<const uint8_t*>(frame.constData()));
    }
    EXPECT_NE(seen.find("2S"), std::string::npos) << seen;
    EXPECT_EQ(seen, expected);
    CloseForm(form);
  }
}

}  // namespace

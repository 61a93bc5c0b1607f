/*
 * Tests for ImportPlaylistFile, which turns a waiting host list (main_000.~pla for index 0,
 * book_000.~bgp for index 1) into schedule rows, writes them as the .pla or .bgp schedule file and
 * removes the waiting list. BuildPlaylist lays out the list bytes, each test writes them into a
 * TempAppDir, and the fixture's form is built in that folder. The tests cover extended and compact
 * lists, name cutting, refusal of short or junk lists with the state left as it was, media swaps,
 * reloading an already converted background list, and a block selection reading the stored
 * background schedule.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTextEdit>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "hostlink/frame_codec.h"
#include "hostlink/host_commands.h"
#include "hostlink/upload_frames.h"
#include "temp_app_dir.h"

// A named namespace: the unity build puts this file beside others whose helpers share names.
namespace playlist_import {

// One list entry before encoding; every field defaults to zero, and the name is UTF-16, of which
// at most 35 units are written, low byte first.
struct Entry {
  uint8_t listType = 0;
  uint8_t n = 0;
  uint8_t background = 0;
  std::array<uint8_t, 6> effects{};  // entry bytes 22, 23, 24, 32, 33, 34
  uint8_t speed = 0, speed2 = 0, duration = 0, value35 = 0, value37 = 0, duration2 = 0;
  // Written only in extended lists, at entry bytes 39 to 47.
  std::array<uint8_t, 9> extra{};
  std::u16string name;
};

// A play list as the host writes it: 19 header bytes, then entries 104 (extended) or 95
// (compact) bytes apart, each with its fields from byte 19 of its base.
std::string BuildPlaylist(const std::vector<Entry>& entries, bool extended, uint8_t count8,
                          uint8_t count9) {
  // Entry i has its base at i * stride, so entry 2 of an extended list starts at byte 208 and its
  // listType lands at file byte 227.
  const size_t stride = extended ? 104 : 95;
  // Header plus one stride per entry; five extended entries make 19 + 520 = 539 bytes.
  std::string file(19 + stride * entries.size(), '\0');
  // Bytes 8 and 9 are two count bytes; the tests treat their sum as the number of entries the list
  // announces (3 + 2 for five entries).
  file[8] = static_cast<char>(count8);
  file[9] = static_cast<char>(count9);
  // Byte 10 marks the format: 2 for extended, 0 for compact.
  file[10] = extended ? 2 : 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    // Entries are written in order, so a later entry overwrites whatever an earlier one's long
    // name spilled into its bytes; the size check only stops the last entry writing past the end.
    auto put = [&](size_t offset, uint8_t value) {
      if (i * stride + offset < file.size()) file[i * stride + offset] = static_cast<char>(value);
    };
    put(19, e.listType);
    put(20, e.n);
    put(21, e.background);
    const size_t effectAt[6] = {22, 23, 24, 32, 33, 34};
    for (int k = 0; k < 6; ++k) put(effectAt[k], e.effects[k]);
    put(25, e.speed);
    put(27, e.speed2);
    put(28, e.duration);
    put(35, e.value35);
    put(37, e.value37);
    put(38, e.duration2);
    if (extended) {
      for (int k = 0; k < 9; ++k) put(39 + k, e.extra[k]);
    }
    // A compact entry's name bytes run from 48 to 117 of a 95-byte slot, so the last four reach
    // the next entry's bytes 19 to 22.
    for (size_t k = 0; k < e.name.size() && k < 35; ++k) {
      put(48 + 2 * k, static_cast<uint8_t>(e.name[k] & 0xFF));
      put(49 + 2 * k, static_cast<uint8_t>(e.name[k] >> 8));
    }
  }
  return file;
}

// The raw bytes of one row; the test expects the schedule file to be the converted rows laid end
// to end.
std::string RowBytes(const _STItem& row) {
  return std::string(reinterpret_cast<const char*>(&row), sizeof row);
}

class PlaylistImport : public ::testing::Test {
 protected:
  // Labels for the info and message rows; the message label's trailing spaces are dropped in the
  // row name.
  void SetUp() override {
    form->FileTypeNames[20] = "Info.01";
    form->FileTypeNames[22] = "Info.03";
    form->FileTypeNames[51] = "Message01  ";
  }
  // Read as a C string, so the name ends at the first NUL.
  std::string Name(const _STItem& row) { return row.ContentName; }
  AnsiString PlaylistPath(const char* name) {
    // Converted the way the form stores its paths, so LastSchName and BlockImageFileName can be
    // compared byte for byte.
    return QStringToCp949(dir.file(QString("Data/Playlist/") + name));
  }

  TempAppDir dir;
  // Members are built in declaration order, so the folder exists before the form is made in it.
  std::unique_ptr<TFormMain> form = dir.makeForm();
};

TEST_F(PlaylistImport, ExtendedListGivesTheRows) {
  // The message row takes this index, 7, as its BGIndex instead of the entry's own 9.
  form->Setup.ProtocolInfo.BGImage[1][0] = 7;  // message slot 1, line 1
  Entry clock{.listType = 16, .n = 2, .background = 3, .name = u"clock"};
  Entry message{.listType = 64, .n = 1, .background = 9, .name = u"ignored"};
  Entry unknown{.listType = 3, .name = u"odd  "};
  Entry picture{.listType = 2,
                .background = 4,
                .effects = {6, 11, 121, 16, 57, 200},
                .speed = 5,
                .speed2 = 6,
                .duration = 243,
                .value35 = 35,
                .value37 = 37,
                .duration2 = 120,
                .extra = {1, 2, 3, 4, 5, 6, 7, 8, 9},
                .name = u"photo.jpg"};
  // List type 1 becomes file type 4, and the waiting clip.~mp4 replaces clip.mp4 during the
  // import.
  Entry video{.listType = 1, .duration = 2, .name = u"clip.mp4"};
  dir.write("Data/Playlist/main_000.~pla",
            BuildPlaylist({clock, message, unknown, picture, video}, true, 3, 2));
  dir.write("Data/Video/clip.mp4", "old video");
  dir.write("Data/Video/clip.~mp4", "new video");

  ASSERT_TRUE(form->ImportPlaylistFile(0));
  ASSERT_EQ(form->ScheduleCount, 5);
  const _STItem* rows = form->Schedule.get();
  EXPECT_EQ(rows[0].FileType, 22);
  EXPECT_EQ(Name(rows[0]), "Info.03-clock");
  EXPECT_EQ(int32_t{rows[0].BGIndex}, 3);
  EXPECT_EQ(rows[1].FileType, 51);
  EXPECT_EQ(Name(rows[1]), "Message01");
  EXPECT_EQ(int32_t{rows[1].BGIndex}, 7);
  EXPECT_EQ(rows[2].FileType, 255);
  EXPECT_EQ(Name(rows[2]), "odd");

  const _STItem& p = rows[3];
  // Number is the row's position counted from 1.
  EXPECT_EQ(int32_t{p.Number}, 4);
  EXPECT_EQ(p.FileType, 3);
  EXPECT_EQ(Name(p), "photo.jpg");
  EXPECT_EQ(int32_t{p.BGIndex}, 4);
  const std::pair<_STEffectPair, std::pair<int, int>> pairs[] = {
      {p.MainEnterEffect, {2, 5}},    {p.Div2EnterEffect, {2, 11}}, {p.MainLastEffect, {1, 31}},
      {p.DivEnterEffect, {255, 255}}, {p.Div2LastEffect, {11, 8}},  {p.DivLastEffect, {255, 255}},
  };
  for (const auto& [pair, expected] : pairs) {
    EXPECT_EQ(pair.EffectType, expected.first);
    EXPECT_EQ(pair.DirType, expected.second);
  }
  EXPECT_EQ(int32_t{p.ItemSpeed}, 5);
  EXPECT_EQ(int32_t{p.DivSpeed}, 6);
  EXPECT_EQ(int32_t{p.StayTime}, 1200);
  EXPECT_EQ(int32_t{p.DivStayTime}, 240);
  EXPECT_EQ(int32_t{p.Reserved251}, 35);
  EXPECT_EQ(int32_t{p.Reserved259}, 37);
  // Extended lists carry these nine bytes into the row unchanged.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.ExtraBytes), 9),
            std::string("\1\2\3\4\5\6\7\x08\x09", 9));
  EXPECT_EQ(rows[4].FileType, 4);
  EXPECT_EQ(int32_t{rows[4].StayTime}, 2);
  EXPECT_EQ(dir.read("Data/Video/clip.mp4"), "new video");
  EXPECT_FALSE(QFile::exists(dir.file("Data/Video/clip.~mp4")));

  // The list file is now the schedule file of these rows, and the current schedule.
  std::string expected;
  for (int r = 0; r < 5; ++r) expected += RowBytes(rows[r]);
  EXPECT_EQ(dir.read("Data/Playlist/main_000.pla"), expected);
  EXPECT_EQ(form->Setup.LastSchName, PlaylistPath("main_000.pla"));
  // The row after the last converted one is all zero.
  EXPECT_EQ(RowBytes(rows[5]), RowBytes(_STItem{}));
}

TEST_F(PlaylistImport, CompactListHasNoExtraBytes) {
  // These extra bytes are not written in a compact list, so both rows expect zeros.
  Entry a{.listType = 4, .extra = {9, 9, 9, 9, 9, 9, 9, 9, 9}, .name = u"page.dat"};
  Entry b{.listType = 8, .effects = {7}, .name = u"two.dat"};
  dir.write("Data/Playlist/main_000.~pla", BuildPlaylist({a, b}, false, 2, 0));
  ASSERT_TRUE(form->ImportPlaylistFile(0));
  ASSERT_EQ(form->ScheduleCount, 2);
  // A compact entry's name field runs four bytes into the next entry, so only the last
  // entry's name is clean.
  EXPECT_EQ(Name(form->Schedule[0]).substr(0, 8), "page.dat");
  EXPECT_EQ(Name(form->Schedule[1]), "two.dat");
  EXPECT_EQ(form->Schedule[1].FileType, 0);
  EXPECT_EQ(form->Schedule[1].MainEnterEffect.DirType, 6);
  for (const _STItem* row : {&form->Schedule[0], &form->Schedule[1]}) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(row->ExtraBytes), 9), std::string(9, '\0'));
  }
}

TEST_F(PlaylistImport, LongTwoByteNameIsCutToSeventyBytes) {
  // 35 Hangul syllables: 70 bytes in code page 949, so the label and "-" push 8 bytes out.
  Entry clock{.listType = 16, .n = 0, .name = std::u16string(35, u'\uAC00')};
  dir.write("Data/Playlist/main_000.~pla", BuildPlaylist({clock}, true, 1, 0));
  ASSERT_TRUE(form->ImportPlaylistFile(0));
  std::string hangul;
  for (int i = 0; i < 31; ++i) hangul += "\xB0\xA1";
  EXPECT_EQ(Name(form->Schedule[0]), "Info.01-" + hangul);
  EXPECT_EQ(form->Schedule[0].ContentName[70], '\0');
}

// A list cut short, or bytes that are no list, would replace the stored schedule with a part
// of a table or with rubbish: refused with a red line, the schedule file and the table stay.
TEST_F(PlaylistImport, ListShortOfItsEntriesIsRefused) {
  Entry a{.listType = 2, .name = u"a.jpg"};
  Entry b{.listType = 2, .name = u"b.jpg"};
  // Two rows' worth of filler at 288 bytes a row, the size one converted entry takes in the later
  // tests.
  const std::string stored(2 * 288, '\x42');
  const std::pair<const char*, std::string> lists[] = {
      {"announces 500, holds 2", BuildPlaylist({a, b}, true, 250, 250)},
      {"junk", std::string(3000, '\xA5')},
      {"shorter than its header", std::string(10, '\3')},
  };
  // Each case restores the stored file, the waiting list, a marker row and an empty log, so every
  // refusal is checked on its own.
  for (const auto& [what, list] : lists) {
    dir.write("Data/Playlist/main_000.pla", stored);
    dir.write("Data/Playlist/main_000.~pla", list);
    form->Schedule[0].FileType = 42;
    form->ScheduleCount = 1;
    form->RichEditLog->clear();
    EXPECT_FALSE(form->ImportPlaylistFile(0)) << what;
    EXPECT_EQ(form->ScheduleCount, 1) << what;
    EXPECT_EQ(form->Schedule[0].FileType, 42) << what;
    EXPECT_EQ(dir.read("Data/Playlist/main_000.pla"), stored) << what;
    // Even a refused list is removed.
    EXPECT_FALSE(QFile::exists(dir.file("Data/Playlist/main_000.~pla"))) << what;
    EXPECT_TRUE(form->RichEditLog->toPlainText().contains("main_000.pla refused")) << what;
  }
}

TEST_F(PlaylistImport, UnreadableListChangesNothing) {
  form->Schedule[0].FileType = 42;
  form->ScheduleCount = 1;
  // With neither a waiting list nor a schedule file the call fails and the rows keep their values.
  EXPECT_FALSE(form->ImportPlaylistFile(0));  // no file
  EXPECT_EQ(form->ScheduleCount, 1);
  EXPECT_EQ(form->Schedule[0].FileType, 42);
}

// A background list too short to convert, uploaded whole, then a block selection: the stored
// background schedule is still what the selection reads, and it stays on disk as it was.
TEST_F(PlaylistImport, ShortBackgroundUploadLeavesTheStoredScheduleToTheSelection) {
  form->Setup.LogAutoSave = 0;
  // Anything the form would send over the link is dropped.
  form->LinkWriteHook = [](LinkKind, const QByteArray&) {};
  dir.write("Data/Playlist/book_000.~bgp", BuildPlaylist({Entry{.listType = 2, .name = u"bg1.jpg"},
                                                          Entry{.listType = 2, .name = u"bg2.jpg"}},
                                                         true, 2, 0));
  ASSERT_TRUE(form->ImportPlaylistFile(1));
  const std::string stored = dir.read("Data/Playlist/book_000.bgp");
  // Two entries at 288 bytes each.
  ASSERT_EQ(stored.size(), 576u);

  // Wraps the payload in a link frame and feeds it to ReceiveHostData as bytes received from the
  // host.
  auto send = [&](uint8_t command, const QByteArray& data) {
    const QByteArray frame =
        BuildLinkFrame(1, command, reinterpret_cast<const uint8_t*>(data.constData()),
                       static_cast<int>(data.size()), false, false);
    form->ReceiveHostData(static_cast<int>(frame.size()),
                          reinterpret_cast<const uint8_t*>(frame.constData()));
  };
  send(CmdBgPlaylistBlock99, host::PlaylistBlock(1, 0, QByteArray(6, '\1')));
  EXPECT_EQ(dir.read("Data/Playlist/book_000.bgp"), stored);
  // Selecting block 2 loads the stored background schedule, which gives one row named after the
  // second entry.
  send(CmdSelectBlock, QByteArray(1, '\2'));
  EXPECT_EQ(dir.read("Data/Playlist/book_000.bgp"), stored);
  ASSERT_EQ(form->ScheduleCount, 1);
  EXPECT_EQ(Name(form->Schedule[0]), "bg2.jpg");
  // Stops any display the selection started.
  if (form->Preview) form->SetDisplayRunning(false);
}

TEST_F(PlaylistImport, WaitingUploadReplacesTheList) {
  dir.write("Data/Playlist/main_000.pla",
            BuildPlaylist({Entry{.listType = 2, .name = u"old.jpg"}}, true, 1, 0));
  dir.write("Data/Playlist/main_000.~pla",
            BuildPlaylist({Entry{.listType = 2, .name = u"new.jpg"}}, true, 1, 0));
  ASSERT_TRUE(form->ImportPlaylistFile(0));
  EXPECT_EQ(Name(form->Schedule[0]), "new.jpg");
  EXPECT_FALSE(QFile::exists(dir.file("Data/Playlist/main_000.~pla")));
}

TEST_F(PlaylistImport, BackgroundListIsNotConvertedTwice) {
  form->Setup.LastSchName = "main.sch";
  dir.write("Data/Playlist/book_000.~bgp",
            BuildPlaylist({Entry{.listType = 2, .name = u"bg.jpg"}}, true, 1, 0));
  ASSERT_TRUE(form->ImportPlaylistFile(1));
  const std::string converted = dir.read("Data/Playlist/book_000.bgp");
  ASSERT_EQ(converted.size(), 288u);
  EXPECT_EQ(form->Setup.BlockImageFileName, PlaylistPath("book_000.bgp"));
  EXPECT_EQ(form->Setup.LastSchName, "main.sch");

  // Asked again with no upload in between: the schedule file is loaded, not rewritten.
  std::memset(form->Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
  form->ScheduleCount = 0;
  ASSERT_TRUE(form->ImportPlaylistFile(1));
  EXPECT_EQ(dir.read("Data/Playlist/book_000.bgp"), converted);
  EXPECT_EQ(form->ScheduleCount, 1);
  EXPECT_EQ(Name(form->Schedule[0]), "bg.jpg");
}

// A name that climbs out of the media folder with "../" swaps nothing: the target keeps its bytes
// and the waiting copy stays.
TEST_F(PlaylistImport, HostileContentNameSwapsNothing) {
  dir.write("Data/evil.jpg", "kept");
  dir.write("Data/evil.~jpg", "intruder");
  dir.write("Data/Playlist/main_000.~pla",
            BuildPlaylist({Entry{.listType = 2, .name = u"../evil.jpg"}}, true, 1, 0));
  ASSERT_TRUE(form->ImportPlaylistFile(0));
  EXPECT_EQ(dir.read("Data/evil.jpg"), "kept");
  EXPECT_TRUE(QFile::exists(dir.file("Data/evil.~jpg")));
}

}  // namespace playlist_import

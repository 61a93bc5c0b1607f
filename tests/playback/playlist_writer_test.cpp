// The play-list writer's lists convert into the schedule rows they describe, and its command
// writes what its encoder makes.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "temp_app_dir.h"
#include "tools/playlist-writer/playlist_encoder.h"

namespace {

using playlist_writer::Entry;

// ListType and Background keep Entry's defaults; callers set them where needed.
Entry Page(const char* name, uint8_t enter, uint8_t exit, uint8_t speed, uint8_t hold) {
  Entry e;
  e.Name = QString::fromUtf8(name);
  e.EnterEffect = enter;
  e.ExitEffect = exit;
  e.Speed = speed;
  e.HoldCode = hold;
  return e;
}

// The encoder's list is imported as a waiting main list and each field is checked in the row it
// becomes.
TEST(PlaylistWriter, ListConvertsIntoTheRowsItDescribes) {
  TempAppDir dir;
  auto form = dir.makeForm();
  Entry picture = Page("photo.jpg", 12, 1, 0, 243);
  picture.ListType = 2;
  picture.Background = 3;
  // 35 units fill the name field to its end.
  const std::vector<Entry> entries = {Page("page1.dat", 6, 8, 40, 6), picture,
                                      Page("abcdefghijklmnopqrstuvwxyz012345678", 1, 1, 0, 4)};
  dir.write("Data/Playlist/main_000.~pla", playlist_writer::MakePlaylist(entries).toStdString());
  ASSERT_TRUE(form->ImportPlaylistFile(0));
  ASSERT_EQ(form->ScheduleCount, 3);
  const _STItem* rows = form->Schedule.get();
  EXPECT_EQ(rows[0].FileType, 0);
  EXPECT_STREQ(rows[0].ContentName, "page1.dat");
  EXPECT_EQ(rows[0].MainEnterEffect.EffectType, 2);  // Shift left
  EXPECT_EQ(rows[0].MainEnterEffect.DirType, 5);
  EXPECT_EQ(rows[0].MainLastEffect.EffectType, 2);  // Shift up
  EXPECT_EQ(rows[0].MainLastEffect.DirType, 7);
  EXPECT_EQ(int32_t{rows[0].ItemSpeed}, 40);
  EXPECT_EQ(int32_t{rows[0].StayTime}, 6);
  EXPECT_EQ(rows[1].FileType, 3);
  EXPECT_STREQ(rows[1].ContentName, "photo.jpg");
  EXPECT_EQ(int32_t{rows[1].BGIndex}, 3);
  EXPECT_EQ(int32_t{rows[1].StayTime}, 1200);  // ten minutes
  EXPECT_STREQ(rows[2].ContentName, "abcdefghijklmnopqrstuvwxyz012345678");

  // An empty list or 511 entries gives an empty array; 510 is accepted, and the two count bytes
  // add up to 510.
  EXPECT_TRUE(playlist_writer::MakePlaylist({}).isEmpty());
  EXPECT_TRUE(
      playlist_writer::MakePlaylist(std::vector<Entry>(511, Page("x", 1, 1, 0, 4))).isEmpty());
  const QByteArray most =
      playlist_writer::MakePlaylist(std::vector<Entry>(510, Page("x", 1, 1, 0, 4)));
  EXPECT_EQ(static_cast<uint8_t>(most[8]) + static_cast<uint8_t>(most[9]), 510);
}

// The tool takes an output path and then entries "name:enter:exit:speed:hold[:listType]". A bare
// name gets the fields 1, 1, 0, 4, as the expected list shows. Exit code 0 means written and 2
// means refused.
TEST(PlaylistWriterTool, WritesTheEncodersListAndRefusesABadEntry) {
  QTemporaryDir dir;
  const QString tool = QStringLiteral(ZEBL_BINARY_DIR "/playlist-writer");
  EXPECT_EQ(QProcess::execute(tool, {dir.filePath("main_000.pla"), "page1.dat:6:1:40:6",
                                     "photo.jpg:12:1:0:243:2", "page2.dat"}),
            0);
  Entry photo = Page("photo.jpg", 12, 1, 0, 243);
  photo.ListType = 2;
  QFile out(dir.filePath("main_000.pla"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), playlist_writer::MakePlaylist({Page("page1.dat", 6, 1, 40, 6), photo,
                                                          Page("page2.dat", 1, 1, 0, 4)}));

  // The bad entries are a non-number, a value above 255, an empty name and too many fields; none
  // of them may leave an output file.
  for (const char* bad : {"page.dat:6:x", "page.dat:256", ":1", "a:1:1:1:1:1:1"})
    EXPECT_EQ(QProcess::execute(tool, {dir.filePath("bad.pla"), bad}), 2) << bad;
  EXPECT_FALSE(QFile::exists(dir.filePath("bad.pla")));
}

}  // namespace

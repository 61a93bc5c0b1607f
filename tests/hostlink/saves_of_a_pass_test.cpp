// What a command saves is what it made, whatever else the table in memory holds and whatever
// later commands change in memory only: the commands of each case sent in one read (one pass,
// the saves written as it ends) and one by one (a pass each) leave the same files, and the
// files read back the same into a new main window on the same folder.  The table in memory,
// what plays, is the commands' own either way.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "hostlink/command_fixture.h"
#include "hostlink/host_commands.h"
#include "hostlink/upload_frames.h"
#include "ini_keys.h"

namespace {

using Frames = std::vector<std::pair<uint8_t, QByteArray>>;

// A page block: the 16 header bytes as given, attribute bytes, then the text.
QByteArray Block(std::vector<uint8_t> header, const QByteArray& attributes,
                 const QByteArray& text) {
  header.resize(16, 0);
  return QByteArray(reinterpret_cast<const char*>(header.data()), 16) + attributes + text;
}

constexpr uint8_t kClock = 20;         // a clock screen row
constexpr uint8_t kMessagePage0 = 50;  // message page 0's row
constexpr uint8_t kMessagePage1 = 51;

// Block 0 of a message page: a control (98 is stored 99), speed 7, hold code 37 (37 half
// seconds), background 5, not shown at once.
QByteArray MessageBlock(uint8_t page, uint8_t control = 98) {
  return Block({page, 0, control, 0, 0, 4, 12, 44, 0, 7, 37, 0, 0, 0, 0, 5}, "\x01", "A");
}
const QByteArray kPage0Block = MessageBlock(0);
constexpr int32_t kBlockSpeed = 7;
constexpr int32_t kBlockHold = 37;

// The fields of a schedule row a case looks at (a null name, a negative hold or speed: any).
struct Row {
  uint8_t kind;
  const char* name;
  int32_t hold;   // StayTime
  int32_t speed;  // ItemSpeed
};
constexpr uint8_t kEnvironmentRow = 100;

_STItem MakeRow(const Row& r) {
  _STItem row;
  std::memset(&row, 0, sizeof row);
  row.FileType = r.kind;
  std::strncpy(row.ContentName, r.name, sizeof row.ContentName - 1);
  row.StayTime = r.hold;
  row.ItemSpeed = r.speed;
  return row;
}

std::string RowsBytes(const std::vector<Row>& rows) {
  std::string bytes;
  for (const Row& r : rows) {
    const _STItem row = MakeRow(r);
    bytes.append(reinterpret_cast<const char*>(&row), sizeof row);
  }
  return bytes;
}

// The stored schedule every case starts with: a clock that holds 9, message pages 0 and 1.
const std::vector<Row> kSchedule = {
    {kClock, "clock", 9, 2}, {kMessagePage0, "page0", 4, 1}, {kMessagePage1, "page1", 4, 1}};
// Page 0's row and page 1's as a block of theirs leaves them.
constexpr Row kPage0Changed = {kMessagePage0, "page0", kBlockHold, kBlockSpeed};
constexpr Row kPage1Changed = {kMessagePage1, "page1", kBlockHold, kBlockSpeed};
constexpr uint8_t kMessagePage3 = 53;  // in the background list only
// The background list of select-block: message page 0, a clock, message page 3.
const std::vector<Row> kBackgroundList = {{kMessagePage0, "bg page0", 6, 3},
                                          {kClock + 1, "bg clock", 5, 3},
                                          {kMessagePage3, "bg page3", 6, 3}};

struct Case {
  const char* name;
  Frames frames;
  std::vector<Row> file;   // the schedule file after them
  std::vector<Row> table;  // the table in memory after them (what plays)
  int32_t storedControl;   // DispControl21 in the settings file, after a restart
  int32_t controlNow;      // page 0 block 0's control in memory after them
  const char* blockFile;   // page 0 block 0's text file (null: none)
  std::vector<std::array<const char*, 3>> keys;   // section, key, value in the settings file
  std::function<void(const TFormMain&)> alsoNow;  // more of memory after them, if any
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const Case kCases[] = {
    // The block finds page 0 in select-block's row and changes it; the file gets the change
    // in the stored schedule's row of page 0, never select-block's table.
    {"SelectBlockThenMessageBlock",
     {{CmdSelectBlock, QByteArray(1, '\x01')}, {CmdMessageData, kPage0Block}},
     {kSchedule[0], kPage0Changed, kSchedule[2]},
     {{kMessagePage0, "bg page0", kBlockHold, kBlockSpeed}},
     99,
     99,
     "A",
     {},
     nullptr},
    // Select-block plays page 3, which the stored schedule has no row of: the block changes
    // the row that plays, and neither the page's section nor the schedule file.
    {"SelectBlockThenBlockOfAPageOnlyItPlays",
     {{CmdSelectBlock, QByteArray(1, '\x03')}, {CmdMessageData, MessageBlock(3)}},
     kSchedule,
     {{kMessagePage3, "bg page3", kBlockHold, kBlockSpeed}},
     5,
     5,
     nullptr,
     {{"ProtocolInfo", "DispControl51", "<none>"}, {"ProtocolInfo", "PageNo2", "<none>"}},
     [](const TFormMain& f) { EXPECT_EQ(f.Setup.ProtocolInfo.DispControl[3][0], 99); }},
    // The clock rows hold 30 in memory only; the file keeps their own 9.
    {"ClockScreensThenMessageBlock",
     {{CmdTimeSet, QByteArray(253, '\x02')}, {CmdMessageData, kPage0Block}},
     {kSchedule[0], kPage0Changed, kSchedule[2]},
     {{kClock, "clock", 30, 2}, kPage0Changed, kSchedule[2]},
     99,
     99,
     "A",
     {},
     nullptr},
    // An environment page's own table has no row of page 0: nothing plays the block's row,
    // but the stored schedule has one, and the block changes it as it would have.
    {"EnvironmentPageThenMessageBlock",
     {{CmdEnvData, Block({0, 0, 1, 1}, "\x01", "E")}, {CmdMessageData, kPage0Block}},
     {kSchedule[0], kPage0Changed, kSchedule[2]},
     {{kEnvironmentRow, nullptr, -1, -1}},
     99,
     99,
     "A",
     {},
     nullptr},
    // The clear switches the page off in memory only: the settings file keeps the block's 99,
    // and the block's text file goes with the page.
    {"MessageBlockThenClearOfItsPage",
     {{CmdMessageData, kPage0Block}, {CmdClearMessage, QByteArray(1, '\x00')}},
     {kSchedule[0], kPage0Changed, kSchedule[2]},
     {kSchedule[0], kPage0Changed, kSchedule[2]},
     99,
     0,
     nullptr,
     {},
     nullptr},
    // The new layout purges the page files, its block file with them, and makes the schedule
    // one default row; the page's settings keep what the block saved.
    {"MessageBlockThenScreenLayout",
     {{CmdMessageData, kPage0Block}, {CmdScreenLayout, QByteArray("\x02\x04\x18", 3)}},
     {{3, "", 1, 200}},
     {{3, "", 1, 200}},
     99,
     0,
     nullptr,
     {},
     nullptr},
    // The count's table is the schedule the block changes: its save is still queued in one
    // pass, written in two.
    {"MessageCountThenSelectBlockThenMessageBlock",
     {{CmdMessageCount, QByteArray(1, '\x02')},
      {CmdSelectBlock, QByteArray(1, '\x01')},
      {CmdMessageData, kPage0Block}},
     {{kMessagePage0, nullptr, kBlockHold, kBlockSpeed}, {kMessagePage1, nullptr, 2, 30}},
     {{kMessagePage0, "bg page0", kBlockHold, kBlockSpeed}},
     99,
     99,
     "A",
     {},
     nullptr},
    // Each block saves its page's section; the keys both write (the page number) are the
    // later block's.
    {"BlockOfPage1ThenBlockOfPage0",
     {{CmdMessageData, MessageBlock(1)}, {CmdMessageData, kPage0Block}},
     {kSchedule[0], kPage0Changed, kPage1Changed},
     {kSchedule[0], kPage0Changed, kPage1Changed},
     99,
     99,
     "A",
     {{"ProtocolInfo", "PageNo2", "0"}, {"ProtocolInfo", "DispControl31", "99"}},
     nullptr},
    // The later block of the same page stands.
    {"TwoBlocksOfOnePage",
     {{CmdMessageData, kPage0Block}, {CmdMessageData, MessageBlock(0, 5)}},
     {kSchedule[0], kPage0Changed, kSchedule[2]},
     {kSchedule[0], kPage0Changed, kSchedule[2]},
     6,
     6,
     "A",
     {},
     nullptr},
    // Page 2 has no row, stored or playing: neither its section nor the schedule is written.
    {"BlockOfAPageWithoutARow",
     {{CmdMessageData, MessageBlock(2)}},
     kSchedule,
     kSchedule,
     5,
     5,
     nullptr,
     {{"ProtocolInfo", "DispControl41", "<none>"}},
     nullptr},
    // The hide saves the settings; the on/off times that follow stay in memory only.
    {"HideThenOnOffTimes",
     {{CmdScreenControl, QByteArray(1, '\x01')},
      {CmdOnOffTime, QByteArray("\x00\x07\x30\x22\x15", 5)}},
     kSchedule,
     kSchedule,
     5,
     5,
     nullptr,
     {{{"Main", "MainFormHide", "1"},
       {"Time", "StartTime.Hour", "6"},
       {"Time", "EndTime.Hour", "18"}}},
     [](const TFormMain& f) {
       EXPECT_EQ(f.MainFormHide, 1);
       EXPECT_EQ(f.Setup.StartTime.Hour, 7);
       EXPECT_EQ(f.Setup.EndTime.Hour, 22);
     }},
};

enum class Delivery { OneRead, OneByOne };

void PrintTo(Delivery d, std::ostream* os) {
  *os << (d == Delivery::OneRead ? "InOneRead" : "OneByOne");
}

class SavesOfAPass : public HostCommandFixture,
                     public ::testing::WithParamInterface<std::tuple<Case, Delivery>> {
 protected:
  void SetUp() override {
    HostCommandFixture::SetUp();
    Prepare(*form);
    form->Setup.StartTime.Hour = 6;
    form->Setup.EndTime.Hour = 18;
    dir.write("Data/Playlist/main_000.pla", RowsBytes(kSchedule));
    dir.write("Data/Playlist/book_000.bgp", RowsBytes(kBackgroundList));
    dir.write("zebl-display.ini", "[ProtocolInfo]\r\nDispControl21=5\r\n");
    ASSERT_TRUE(form->LoadSchedule(form->Setup.LastSchName));  // the schedule plays
    form->LoadPageSettings();
  }
  // The folders and the names of the stored schedule and the background list.
  void Prepare(TFormMain& f) const {
    f.Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/main_000.pla"));
    f.Setup.BlockImageFileName = QStringToCp949(dir.file("Data/Playlist/book_000.bgp"));
  }
  static void ExpectRows(const _STItem* rows, int count, const std::vector<Row>& expected,
                         const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(count, static_cast<int>(expected.size()));
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      const Row& e = expected[static_cast<size_t>(i)];
      EXPECT_EQ(rows[i].FileType, e.kind);
      if (e.name) {
        EXPECT_STREQ(rows[i].ContentName, e.name);
      }
      if (e.hold >= 0) {
        EXPECT_EQ(int32_t(rows[i].StayTime), e.hold);
      }
      if (e.speed >= 0) {
        EXPECT_EQ(int32_t(rows[i].ItemSpeed), e.speed);
      }
    }
  }
  void ExpectFiles(const Case& c) const {
    const std::string file = dir.read("Data/Playlist/main_000.pla");
    ASSERT_EQ(file.size() % sizeof(_STItem), 0u);
    ExpectRows(reinterpret_cast<const _STItem*>(file.data()),
               static_cast<int>(file.size() / sizeof(_STItem)), c.file, "the schedule file");
    const std::string ini = Ini();
    EXPECT_EQ(ValueOf(ini, "ProtocolInfo", "DispControl21"), std::to_string(c.storedControl));
    for (const auto& [section, key, value] : c.keys)
      EXPECT_EQ(ValueOf(ini, section, key), value) << section << " " << key;
    if (c.blockFile) {
      EXPECT_EQ(dir.read("Sys/MessageData00.dat"), c.blockFile);
    } else {
      EXPECT_FALSE(QFile::exists(dir.file("Sys/MessageData00.dat")));
    }
  }
};

TEST_P(SavesOfAPass, TheFilesHoldWhatEachCommandSaved) {
  const auto& [c, delivery] = GetParam();
  if (delivery == Delivery::OneRead) {
    SendInOneRead(c.frames);
  } else {
    for (const auto& [command, data] : c.frames) Send(command, data);
  }
  ExpectRows(form->Schedule.get(), form->ScheduleCount, c.table, "the table that plays");
  EXPECT_EQ(form->Setup.ProtocolInfo.DispControl[0][0], c.controlNow);
  if (c.alsoNow) c.alsoNow(*form);
  ExpectFiles(c);

  // A restart: a new main window on the same folder reads what was stored.
  CloseForm(form);
  form = dir.makeFormFedByHand();
  form->LoadSettings();
  form->LoadPageSettings();
  Prepare(*form);
  ASSERT_TRUE(form->LoadSchedule(form->Setup.LastSchName));
  ExpectRows(form->Schedule.get(), form->ScheduleCount, c.file, "the table read back");
  EXPECT_EQ(form->Setup.ProtocolInfo.DispControl[0][0], c.storedControl);
  ExpectFiles(c);
}

INSTANTIATE_TEST_SUITE_P(Cases, SavesOfAPass,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Delivery::OneRead,
                                                              Delivery::OneByOne)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Delivery::OneRead ? "_InOneRead"
                                                                                : "_OneByOne");
                         });

// The settings file's bytes, whatever saved its sections and in what order: the commands of
// each case sent in one read (one write) and one by one (a write each) leave the same file.
class SettingsBytesOfAPass : public HostCommandFixture {
 protected:
  // The settings file after `frames`, from a fresh folder state: the stored schedule and a
  // settings file of one page section.
  std::string FileAfter(const Frames& frames, bool oneRead) {
    CloseForm(form);
    dir.write("Data/Playlist/main_000.pla", RowsBytes(kSchedule));
    dir.write("zebl-display.ini", "[ProtocolInfo]\r\nDispControl21=5\r\n");
    form = dir.makeFormFedByHand();
    HostCommandFixture::SetUp();
    form->Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/main_000.pla"));
    form->LoadPageSettings();
    if (oneRead) {
      SendInOneRead(frames);
    } else {
      for (const auto& [command, data] : frames) Send(command, data);
    }
    return Ini();
  }
};

TEST_F(SettingsBytesOfAPass, OnePassOrTwoTheSectionsStandInOneOrder) {
  const QByteArray show(1, '\x00');
  const struct {
    const char* name;
    Frames frames;
  } cases[] = {
      {"ClockScreensThenShow", {{CmdTimeSet, QByteArray(253, '\x02')}, {CmdScreenControl, show}}},
      {"ShowThenClockScreens", {{CmdScreenControl, show}, {CmdTimeSet, QByteArray(253, '\x02')}}},
      {"EnvironmentPageThenMessageCount",
       {{CmdEnvData, Block({0, 0, 1, 1}, "\x01", "E")}, {CmdMessageCount, QByteArray(1, '\x02')}}},
      {"MeasurementThenMessageBlockThenHide",
       {{CmdMsgInfo, QByteArray(56, '\0')},
        {CmdMessageData, kPage0Block},
        {CmdScreenControl, QByteArray(1, '\x01')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string oneByOne = FileAfter(c.frames, false);
    EXPECT_EQ(FileAfter(c.frames, true), oneByOne);
    // The sections in the order the start reads them.
    std::vector<std::string> sections;
    for (size_t at = oneByOne.find('['); at != std::string::npos; at = oneByOne.find('[', at + 1))
      sections.push_back(oneByOne.substr(at, oneByOne.find(']', at) - at + 1));
    std::vector<std::string> known = {"[Main]",    "[Time]",    "[Bright]",      "[TimeSet]",
                                      "[MsgInfo]", "[EntInfo]", "[ProtocolInfo]"};
    std::erase_if(known, [&](const std::string& name) {
      return std::find(sections.begin(), sections.end(), name) == sections.end();
    });
    EXPECT_EQ(sections, known);
  }
}

// A save of the main settings writes memory as it is over what a command of the same pass
// queued: a screen word queues the old schedule name, then the last block of a main play list
// makes the new one the schedule and saves at once.  The file names the new one, so a start
// plays it.
TEST_F(SettingsBytesOfAPass, AMainSaveWritesNewerValuesOverTheQueuedOnes) {
  // A one-entry play list (extended form): a clock screen.
  QByteArray list(19 + 104, '\0');
  list[8] = 1;
  list[10] = 2;
  list[19] = static_cast<char>(kClock);
  const Frames frames = {{CmdScreenControl, QByteArray(1, '\x01')},
                         {CmdPlaylistBlock, host::PlaylistBlock(1, 0, list)}};
  const std::string newName = QStringToCp949(dir.file("Data/Playlist/main_000.pla"));
  for (const bool oneRead : {true, false}) {
    SCOPED_TRACE(oneRead ? "one read" : "one by one");
    CloseForm(form);
    dir.write("zebl-display.ini", "");
    QFile::remove(dir.file("Data/Playlist/main_000.pla"));
    form = dir.makeFormFedByHand();
    HostCommandFixture::SetUp();
    form->Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/old.pla"));
    if (oneRead) {
      SendInOneRead(frames);
    } else {
      for (const auto& [command, data] : frames) Send(command, data);
    }
    ASSERT_EQ(form->Setup.LastSchName, newName);
    EXPECT_EQ(ValueOf(Ini(), "Main", "LastSchName"), newName);
    EXPECT_EQ(ValueOf(Ini(), "Main", "MainFormHide"), "1");
    CloseForm(form);
    form = dir.makeFormFedByHand();
    form->LoadSettings();
    EXPECT_EQ(form->Setup.LastSchName, newName);
  }
}

}  // namespace

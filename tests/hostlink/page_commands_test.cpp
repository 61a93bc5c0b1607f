// The environment and message page commands (0x94, 0x95, 0x4B, 0x4C), fed frame by frame
// through the host receiver: the block files, the page settings and their keys, the schedule
// rows and the restarts of playback.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hostlink/command_fixture.h"
#include "hostlink/host_commands.h"
#include "hostlink/upload_frames.h"
#include "ini_keys.h"

namespace {

// A page block: the 16 header bytes as given, attribute bytes, then the text.
QByteArray Block(std::vector<uint8_t> header, const QByteArray& attributes,
                 const QByteArray& text) {
  header.resize(16, 0);
  return QByteArray(reinterpret_cast<const char*>(header.data()), 16) + attributes + text;
}

class PageCommands : public HostCommandFixture {
 protected:
  void SetUp() override {
    HostCommandFixture::SetUp();
    form->LoadPageSettings();
    form->Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/main_000.pla"));
  }
  // Rows of the given kinds, each named after its row.
  void SetTable(std::initializer_list<uint8_t> kinds) {
    std::memset(form->Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
    int i = 0;
    for (uint8_t kind : kinds) {
      form->Schedule[i].FileType = kind;
      std::snprintf(form->Schedule[i].ContentName, 100, "row%d", i);
      ++i;
    }
    form->ScheduleCount = i;
    form->ScheduleIndex = 0;
  }
  // The table as a schedule file under LastSchName.
  void SaveTable() { ASSERT_TRUE(form->SaveSchedule(form->Setup.LastSchName)); }
  std::string Pi(const std::string& key) const { return ValueOf(Ini(), "ProtocolInfo", key); }
  bool GenericReplyOnly() const {
    return writes.size() == 1 && host::ParseReply(writes[0]).data == QByteArray(1, '\x03');
  }
};

TEST_F(PageCommands, AnEnvironmentBlockIsStoredAndFollowsTheItemOnScreen) {
  SetTable({3, 150});  // a picture on screen
  // Block 1: 5 repeats, not at once, code kind 1, font byte 0, entry Shift (6), exit an
  // unknown code, colour type 7, speed 0, hold code 241, box 1 2 3 4, background 255.
  const QByteArray text("\xB0\xA1XYZ\x10", 6);
  Send(CmdEnvData, Block({0xEE, 1, 0x85, 0, 1, 0, 6, 200, 7, 0, 241, 1, 2, 3, 4, 255},
                         QByteArray("\x21\x0F\x00\x35\x44\x12", 6), text));

  EXPECT_TRUE(GenericReplyOnly());
  EXPECT_EQ(dir.read("Sys/EnvData1.dat"), text.toStdString());
  const auto& p = form->Setup.ProtocolInfo;
  EXPECT_EQ(p.BlockNo, 1);
  EXPECT_EQ(p.DispControl1[1], 5);
  EXPECT_EQ(p.CodeKind1[1], 1);
  EXPECT_EQ(p.FontSize1[1], -2);
  EXPECT_EQ(p.EntEffect1[1], QStringToCp949(form->EffectTypeNames[2]));
  EXPECT_EQ(p.EntDirect1[1], QStringToCp949(form->DirTypeNames[5]));
  EXPECT_EQ(p.LasEffect1[1], "");
  EXPECT_EQ(p.LasDirect1[1], "");
  EXPECT_EQ(p.Speed1[1], "0(Fastest)");
  EXPECT_EQ(p.Delay1[1], "180(3Min)");
  EXPECT_EQ(p.BGImage1[1], 75);
  EXPECT_EQ(p.Color1[1], "1F0542");
  EXPECT_EQ(p.BGColor1[1], "200341");

  // [place holder of the picture, environment page]; the picture plays on.
  ASSERT_EQ(form->ScheduleCount, 2);
  EXPECT_EQ(form->ScheduleIndex, 0);
  EXPECT_EQ(form->Schedule[0].FileType, 3);
  EXPECT_EQ(form->Schedule[0].ContentName[0], 0);
  const _STItem& env = form->Schedule[1];
  EXPECT_EQ(env.FileType, 100);
  EXPECT_EQ(env.DivEnterEffect.EffectType, 2);
  EXPECT_EQ(env.DivEnterEffect.DirType, 5);
  EXPECT_EQ(env.DivLastEffect.EffectType, 255);
  // Blocks 0 and 2 hold the Korean "no effect" names, which no English table entry has.
  EXPECT_EQ(env.MainEnterEffect.EffectType, 255);
  EXPECT_EQ(int32_t(env.ItemSpeed), 0);
  EXPECT_EQ(int32_t(env.StayTime), 180);
  EXPECT_EQ(int32_t(env.RepeatTimes), 5);
  EXPECT_EQ(int32_t(env.BGIndex), 75);
  EXPECT_EQ(form->Schedule[2].FileType, 0);
  EXPECT_EQ(form->Preview, nullptr);
  EXPECT_EQ(Logs().back(), "Normal Message");

  // The environment page's keys, in their order, with the block's values.
  const std::vector<std::string> keys = KeysOf(Ini(), "ProtocolInfo");
  ASSERT_EQ(keys.size(), 59u);
  EXPECT_EQ(keys[0], "TabKind");
  EXPECT_EQ(keys[1], "BlockNo");
  const std::vector<std::string> family = {
      "DispControl", "DispType",  "CodeKind",  "FontSize", "EntEffect", "EntDirect", "LasEffect",
      "LasDirect",   "StartXPos", "StartYPos", "EndXPos",  "EndYPos",   "BGImage",   "ColorType",
      "Speed",       "Delay",     "Color",     "BGColor",  "Data"};
  for (int b = 0; b < 3; ++b) {
    for (size_t f = 0; f < family.size(); ++f) {
      EXPECT_EQ(keys[2 + 19 * b + f], family[f] + "1" + std::to_string(b + 1));
    }
  }
  EXPECT_EQ(Pi("DispControl12"), "5");
  EXPECT_EQ(Pi("Speed12"), "0(Fastest)");
  EXPECT_EQ(Pi("Color12"), "1F0542");
  EXPECT_EQ(Pi("EndYPos12"), "4");
}

TEST_F(PageCommands, AnEnvironmentBlockShownAtOnceRestartsPlaybackOnIt) {
  SetTable({150, 150});
  ASSERT_TRUE(PlayAsSet(*form));
  Send(CmdEnvData, Block({0, 0, 99, 1, 0, 3, 1, 1, 0, 30, 4}, "\x01\x01", "AB"));
  ASSERT_EQ(form->ScheduleCount, 1);
  ASSERT_NE(form->Preview, nullptr);
  EXPECT_EQ(form->Preview->Item.FileType, 100);
  EXPECT_EQ(int32_t(form->Schedule[0].RepeatTimes), 99);
  EXPECT_EQ(int32_t(form->Schedule[0].StayTime), 4);
  EXPECT_EQ(form->Schedule[0].MainEnterEffect.EffectType, 0);
  EXPECT_EQ(form->Schedule[0].MainEnterEffect.DirType, 0);
}

TEST_F(PageCommands, AnEnvironmentPageOnScreenIsReplacedWithoutAPlaceHolder) {
  SetTable({150, 100});
  form->ScheduleIndex = 1;
  Send(CmdEnvData, Block({0, 2, 4, 0, 0, 3, 0, 0, 0, 30, 6}, "", ""));
  ASSERT_EQ(form->ScheduleCount, 1);
  EXPECT_EQ(form->ScheduleIndex, 0);
  EXPECT_EQ(form->Schedule[0].FileType, 100);
  EXPECT_EQ(int32_t(form->Schedule[0].RepeatTimes), 4);
  EXPECT_EQ(int32_t(form->Schedule[0].ItemSpeed), 30);
  EXPECT_EQ(form->Schedule[1].FileType, 0);
}

TEST_F(PageCommands, TheLastEnvironmentBlockSwitchedOffBringsTheScheduleBack) {
  SetTable({150, 150, 150});
  SaveTable();
  // The screen plays (the display's own start said so); the pages below take it over.
  form->Play.startUpPlays = true;
  Send(CmdEnvData, Block({0, 0, 1, 0}, "", ""));
  Send(CmdEnvData, Block({0, 2, 1, 0}, "", ""));
  ASSERT_EQ(form->ScheduleCount, 2);
  const size_t logsBefore = Logs().size();

  // Block 2 off while block 0 is on: the table stays.
  Send(CmdEnvData, Block({0, 2, 0x80, 0}, "", ""));
  EXPECT_EQ(form->ScheduleCount, 2);
  EXPECT_EQ(form->Schedule[1].FileType, 100);
  EXPECT_EQ(form->Preview, nullptr);
  // Block 0 off too: the schedule file is loaded and played from its first row.
  Send(CmdEnvData, Block({0, 0, 0, 0}, "", ""));
  EXPECT_EQ(form->ScheduleCount, 3);
  EXPECT_STREQ(form->Schedule[0].ContentName, "row0");
  ASSERT_NE(form->Preview, nullptr);
  EXPECT_EQ(form->ScheduleIndex, 0);
  EXPECT_EQ(Logs().size(), logsBefore);  // no line on the switch-off path
  EXPECT_EQ(Pi("DispControl11"), "0");
  EXPECT_EQ(Pi("DispControl13"), "0");
}

TEST_F(PageCommands, AMessageBlockUpdatesTheFirstRowOfItsPage) {
  SetTable({150, 52, 52});
  SaveTable();
  // Page 2, block 1: 27 data bytes give 5 attributes and 5 text bytes; the last byte unused.
  Send(CmdMessageData, Block({2, 1, 98, 0, 0, 4, 12, 44, 0, 7, 37, 0, 0, 0, 0, 5},
                             "\x01\x02\x03\x04\x05", "HELLO!"));
  EXPECT_TRUE(GenericReplyOnly());
  EXPECT_EQ(dir.read("Sys/MessageData21.dat"), "HELLO");
  const auto& p = form->Setup.ProtocolInfo;
  EXPECT_EQ(p.PageNo2, 2);
  EXPECT_EQ(p.BlockNo2, 1);
  EXPECT_EQ(p.DispControl[2][1], 99);
  EXPECT_EQ(p.FontSize[2][1], 2);
  EXPECT_EQ(p.Speed[2][1], "7");
  EXPECT_EQ(p.Color[2][1], "12345");

  const _STItem& row = form->Schedule[1];
  EXPECT_EQ(row.DivEnterEffect.EffectType, 3);  // code 12: Wipe
  EXPECT_EQ(row.DivEnterEffect.DirType, 5);
  EXPECT_EQ(row.DivLastEffect.EffectType, 9);  // code 44: BlinkBG
  EXPECT_EQ(int32_t(row.ItemSpeed), 7);
  EXPECT_EQ(int32_t(row.StayTime), 37);
  EXPECT_EQ(int32_t(row.BGIndex), 5);
  EXPECT_STREQ(row.ContentName, "row1");
  EXPECT_EQ(int32_t(form->Schedule[2].ItemSpeed), 0);  // only the first row of the page
  EXPECT_EQ(Logs().back(), "Urgent Message");

  // The schedule file holds the updated row; the settings file only page 2's keys.
  const std::string file = dir.read("Data/Playlist/main_000.pla");
  ASSERT_EQ(file.size(), 3 * sizeof(_STItem));
  EXPECT_EQ(std::memcmp(file.data() + sizeof(_STItem), &row, sizeof(_STItem)), 0);
  const std::vector<std::string> keys = KeysOf(Ini(), "ProtocolInfo");
  ASSERT_EQ(keys.size(), 59u);
  EXPECT_EQ(keys[0], "BlockNo2");
  EXPECT_EQ(keys[1], "PageNo2");
  EXPECT_EQ(keys[2], "DispControl41");
  EXPECT_EQ(keys.back(), "Data43");
  EXPECT_EQ(Pi("DispControl42"), "99");
  EXPECT_EQ(form->Preview, nullptr);
}

TEST_F(PageCommands, AMessageBlockShownAtOnceStartsAtItsRow) {
  SetTable({150, 150, 57});
  SaveTable();
  ASSERT_TRUE(PlayAsSet(*form));
  Send(CmdMessageData, Block({7, 0, 1, 1}, "\x01", "A"));
  ASSERT_NE(form->Preview, nullptr);
  EXPECT_EQ(form->ScheduleIndex, 2);
  EXPECT_EQ(form->Preview->Item.FileType, 57);
}

TEST_F(PageCommands, AMessageBlockOfAPageWithoutARowSavesNothing) {
  SetTable({150, 52});
  Send(CmdMessageData, Block({3, 0, 1, 1}, "\x01\x01", "AB"));
  EXPECT_EQ(dir.read("Sys/MessageData30.dat"), "AB");
  EXPECT_EQ(form->Setup.ProtocolInfo.DispControl[3][0], 2);
  EXPECT_EQ(Logs().back(), "Urgent Message");
  EXPECT_EQ(Ini().find("[ProtocolInfo]"), std::string::npos);
  EXPECT_FALSE(QFile::exists(dir.file("Data/Playlist/main_000.pla")));
  EXPECT_EQ(form->Preview, nullptr);
}

// The environment page's short table is never written as the schedule: the file gets the
// block's change in the stored schedule's row of the page, and nothing else.
TEST_F(PageCommands, AMessageBlockDuringAnEnvironmentPageChangesOnlyTheStoredRow) {
  SetTable({52, 150, 150});
  SaveTable();
  const std::string saved = dir.read("Data/Playlist/main_000.pla");
  // Message page 2 on screen, then an environment page queued behind it.
  Send(CmdEnvData, Block({0, 0, 1, 0}, "", ""));
  ASSERT_EQ(form->ScheduleCount, 2);
  ASSERT_EQ(form->Schedule[0].FileType, 52);
  Send(CmdMessageData, Block({2, 0, 1, 0, 0, 3, 0, 0, 0, 9}, "\x01", "A"));
  EXPECT_EQ(int32_t(form->Schedule[0].ItemSpeed), 9);
  EXPECT_EQ(form->ScheduleCount, 2);
  const std::string file = dir.read("Data/Playlist/main_000.pla");
  ASSERT_EQ(file.size(), saved.size());
  _STItem row;
  std::memcpy(&row, file.data(), sizeof row);
  EXPECT_EQ(row.FileType, 52);
  EXPECT_STREQ(row.ContentName, "row0");
  EXPECT_EQ(int32_t(row.ItemSpeed), 9);
  EXPECT_EQ(file.substr(sizeof(_STItem)), saved.substr(sizeof(_STItem)));
  EXPECT_EQ(Pi("DispControl41"), "2");  // the page settings are saved all the same
}

// Whether a message block saves its page's section follows the stored schedule alone, never
// the table that plays: that table is empty until playback first starts (about a second after
// the start), the stored schedule once it has, or another one (select-block's row).  The same
// commands leave the same settings file whichever table plays, in one read or one by one.
TEST_F(PageCommands, AMessageBlockSavesItsSectionByTheStoredScheduleWhateverTablePlays) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stored;  // the schedule file's rows (none: no file)
    bool deletedFirst;            // a host deletes the schedule file just before the block
    bool saves;
  };
  const Case cases[] = {
      {"AStoredRowOfThePage", {20, 50}, false, true},
      {"NoStoredRowOfThePage", {20, 51}, false, false},
      {"TheStoredScheduleDeletedFirst", {20, 50}, true, false},
      {"NoScheduleFile", {}, false, false},
  };
  const struct {
    const char* name;
    std::vector<uint8_t> rows;  // empty: the first second, nothing loaded yet
    bool stored;                // the rows are the stored schedule's
  } tables[] = {{"NothingLoadedYet", {}, false},
                {"TheStoredSchedule", {}, true},
                {"ARowOfThePageOnly", {50}, false}};
  // Block 1 of message page 0: control 98 (stored 99), hold code 4.
  const QByteArray block = Block({0, 1, 98, 0, 0, 3, 0, 0, 0, 9, 4}, "\x01", "A");
  for (const Case& c : cases) {
    for (const auto& table : tables) {
      for (const bool oneRead : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", " + table.name + (oneRead ? ", one read" : ""));
        dir.write("zebl-display.ini", "");
        QFile::remove(dir.file("Data/Playlist/main_000.pla"));
        if (!c.stored.empty()) {
          SetTable({});
          for (uint8_t kind : c.stored) form->Schedule[form->ScheduleCount++].FileType = kind;
          SaveTable();
        }
        std::memset(form->Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
        form->ScheduleCount = 0;
        if (table.stored && !c.stored.empty()) {
          ASSERT_TRUE(form->LoadSchedule(form->Setup.LastSchName));
        } else {
          for (uint8_t kind : table.rows) form->Schedule[form->ScheduleCount++].FileType = kind;
        }
        std::vector<std::pair<uint8_t, QByteArray>> frames;
        if (c.deletedFirst) frames.push_back({CmdFileDelete, host::FileDelete({"main_000.pla"})});
        frames.push_back({CmdMessageData, block});
        if (oneRead) {
          SendInOneRead(frames);
        } else {
          for (const auto& [command, data] : frames) Send(command, data);
        }
        if (c.saves) {
          EXPECT_EQ(Pi("DispControl22"), "99");
          EXPECT_EQ(Pi("BlockNo2"), "1");
        } else {
          EXPECT_EQ(Ini(), "");
        }
      }
    }
  }
}

TEST_F(PageCommands, NumbersOutsideTheTablesAndShortFramesAreRefused) {
  SetTable({52, 150});
  SaveTable();
  const std::string savedSchedule = dir.read("Data/Playlist/main_000.pla");
  const auto before = form->Setup.ProtocolInfo.DispControl[2][0];
  const struct {
    uint8_t command;
    QByteArray data;
  } cases[] = {
      {CmdEnvData, Block({0, 3, 1, 1}, "\x01", "A")},
      {CmdEnvData, QByteArray("\x00", 1)},
      {CmdMessageData, Block({10, 0, 1, 1}, "\x01", "A")},
      {CmdMessageData, Block({2, 3, 1, 1}, "\x01", "A")},
      {CmdMessageData, QByteArray("\x02", 1)},
      {CmdClearMessage, QByteArray("\x0C", 1)},
      {CmdClearMessage, QByteArray()},
      {CmdMessageCount, QByteArray()},
      {CmdSelectBlock, QByteArray()},
  };
  dir.write("Sys/MessageData20.dat", "kept");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.command) << " " << c.data.size());
    const size_t logsBefore = Logs().size();
    Send(c.command, c.data);
    ASSERT_EQ(Logs().size(), logsBefore + 1);
    EXPECT_TRUE(Logs().back().find("[FAIL]") != std::string::npos) << Logs().back();
  }
  EXPECT_EQ(Ini(), "");
  EXPECT_EQ(dir.read("Data/Playlist/main_000.pla"), savedSchedule);
  EXPECT_EQ(dir.read("Sys/MessageData20.dat"), "kept");
  EXPECT_FALSE(QFile::exists(dir.file("Sys/EnvData0.dat")));
  EXPECT_FALSE(QFile::exists(dir.file("Sys/MessageData23.dat")));
  EXPECT_EQ(form->Setup.ProtocolInfo.DispControl[2][0], before);
  EXPECT_EQ(form->ScheduleCount, 2);
  EXPECT_EQ(form->Setup.SvrMsgMaxCnt, 0);
}

TEST_F(PageCommands, AStatedLengthBeyondTheDataReadsNothingPastIt) {
  // Stuffed, with a header that states 2,047 bytes: 20 arrived, so k is 2.
  const QByteArray data = Block({0, 0, 1, 0}, "\x01\x02", "OK");
  QByteArray frame = BuildLinkFrame(1, CmdEnvData, reinterpret_cast<const uint8_t*>(data.data()),
                                    static_cast<int>(data.size()), false, true);
  frame[3] = static_cast<char>(frame[3] | 0x07);
  frame[4] = static_cast<char>(0xFF);
  form->ReceiveHostData(static_cast<int>(frame.size()),
                        reinterpret_cast<const uint8_t*>(frame.constData()));
  ASSERT_TRUE(PumpUntil([&] { return !form->QueuedSavesPosted; }));  // written as the pass ends
  EXPECT_EQ(dir.read("Sys/EnvData0.dat"), "OK");
  EXPECT_EQ(form->Setup.ProtocolInfo.Color1[0], "12");
}

TEST_F(PageCommands, ClearingDeletesTheBlockFilesAndSwitchesTheBlocksOff) {
  for (int m = 0; m < 10; ++m) {
    for (int n = 0; n < 3; ++n) {
      dir.write(QString("Sys/MessageData%1%2.dat").arg(m).arg(n), "x");
      form->Setup.ProtocolInfo.DispControl[m][n] = 1;
    }
  }
  Send(CmdClearMessage, QByteArray("\x04", 1));
  for (int m = 0; m < 10; ++m) {
    for (int n = 0; n < 3; ++n) {
      EXPECT_EQ(QFile::exists(dir.file(QString("Sys/MessageData%1%2.dat").arg(m).arg(n))), m != 4);
      EXPECT_EQ(form->Setup.ProtocolInfo.DispControl[m][n], m == 4 ? 0 : 1);
    }
  }
  Send(CmdClearMessage, QByteArray("\x80", 1));
  EXPECT_TRUE(QDir(dir.file("Sys")).entryList({"MessageData*"}).isEmpty());
  EXPECT_EQ(form->Setup.ProtocolInfo.DispControl[9][2], 0);
  EXPECT_EQ(Ini(), "");  // nothing saved
}

TEST_F(PageCommands, TheMessageCountRebuildsAndSavesTheSchedule) {
  SetTable({3, 3, 3, 3});
  ASSERT_TRUE(PlayAsSet(*form));
  for (int count : {3, 60, 0}) {
    SCOPED_TRACE(count);
    Send(CmdMessageCount, QByteArray(1, static_cast<char>(count)));
    EXPECT_EQ(form->Setup.SvrMsgMaxCnt, count);
    EXPECT_EQ(ValueOf(Ini(), "Main", "SvrMsgMaxCnt"), std::to_string(count));
    ASSERT_EQ(form->ScheduleCount, count);
    EXPECT_EQ(form->ScheduleIndex, 0);
    ASSERT_NE(form->Preview, nullptr);
    const std::string file = dir.read("Data/Playlist/main_000.pla");
    ASSERT_EQ(file.size(), count * sizeof(_STItem));
    for (int i = 0; i < count; ++i) {
      const _STItem& row = form->Schedule[i];
      EXPECT_EQ(row.FileType, 50 + i);
      EXPECT_STREQ(row.ContentName, "Message");
      EXPECT_EQ(row.MainEnterEffect.EffectType, 0);
      EXPECT_EQ(row.DivLastEffect.EffectType, 255);
      EXPECT_EQ(row.DivLastEffect.DirType, 255);
      EXPECT_EQ(int32_t(row.ItemSpeed), 30);
      EXPECT_EQ(int32_t(row.StayTime), 2);
      EXPECT_EQ(int32_t(row.RepeatTimes), 1);
      EXPECT_EQ(int32_t(row.BGIndex), 0);
      EXPECT_EQ(std::memcmp(file.data() + i * sizeof(_STItem), &row, sizeof(_STItem)), 0);
    }
    EXPECT_EQ(form->Schedule[count].FileType, 0);
  }
}

TEST_F(PageCommands, WithTheFrameDumpTheHandlersWriteNoLineOfTheirOwn) {
  form->Setup.FlagPacketLogView = 1;
  SetTable({52});
  Send(CmdEnvData, Block({0, 0, 1, 0}, "", ""));
  Send(CmdMessageData, Block({2, 0, 1, 0}, "", ""));
  const QString text = form->RichEditLog->toPlainText();
  EXPECT_FALSE(text.contains("Message")) << text.toStdString();
  EXPECT_TRUE(text.contains("Receive : 10 02 01 00 11 94 ")) << text.toStdString();
  EXPECT_TRUE(text.contains("Receive : 10 02 01 00 11 95 ")) << text.toStdString();
  EXPECT_EQ(form->Schedule[1].FileType, 100);  // the commands ran all the same
}

TEST_F(PageCommands, KoreanTextsUnderTheKoreanLanguage) {
  dir.write("zebl-display.ini", "[Main]\r\nLang=korea\r\n");
  form->LoadSettings();
  form->LoadLanguage(form->Setup.Lang);
  SetTable({150});
  SaveTable();
  Send(CmdEnvData, Block({0, 0, 1, 0, 0, 3, 0, 0, 0, 0}, "", ""));
  Send(CmdMessageData, Block({0, 0, 1, 0, 0, 3, 0, 0, 0, 255}, "", ""));
  const std::vector<std::string> logs = Logs();
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[logs.size() - 2], Cp949("일반 메시지"));
  EXPECT_EQ(logs.back(), Cp949("긴급 메시지"));
  EXPECT_EQ(form->Setup.ProtocolInfo.Speed1[0], Cp949("0(가장빠름)"));
  EXPECT_EQ(form->Setup.ProtocolInfo.Speed[0][0], Cp949("255(가장늦음)"));
  EXPECT_EQ(Pi("Speed11"), Cp949("0(가장빠름)"));
}

}  // namespace

// The clock screen, measurement, font directory, Windows font and background-row commands
// (0x96, 0x97, 0x4D, 0x81, 0x89, 0x4F), fed frame by frame through the host receiver.
#include <gtest/gtest.h>

#include <QFile>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostlink/command_fixture.h"
#include "hostlink/host_commands.h"
#include "hostlink/upload_frames.h"
#include "ini_keys.h"

namespace {

// Clock screen data: every line zero but line 0 of screen 0.
QByteArray ClockScreens(const QByteArray& handsName) {
  // Lays out 253 bytes: three screens of 60 bytes at 0, 60 and 120, each four 15-byte lines, then
  // an analog flag, X and Y at 180 to 182 and a 70-byte hands name from 183.
  QByteArray d(253, '\0');
  // A line is a font byte holding font plus one, X, Y, then six colour and field-code pairs; the
  // test expects 3 back as font 2 and the pair 2, 9 as colour 2 with field 27.
  const uint8_t line[15] = {3, 10, 20, 1, 16, 2, 9, 0, 30, 4, 45, 5, 58, 6, 151};
  d.replace(0, 15, QByteArray(reinterpret_cast<const char*>(line), 15));
  // Offset 60 + 15 * 3 = 105 is the font byte of the fourth line of the second screen; 9 is
  // expected back as Font2[3] == 8.
  d[60 + 15 * 3] = 9;  // screen 2, line 4: font 8
  d[180] = 1;
  d[181] = 12;
  d[182] = 34;
  d.replace(183, 70, handsName);
  return d;
}

class ClockFontCommands : public HostCommandFixture {};

TEST_F(ClockFontCommands, TheClockScreensAreStoredAndSaved) {
  // Seeded so the command's effects show: rows of types 20 and 24 are expected to take a stay time
  // of 30 while the type 3 row keeps 8, Line2[1] and Count3[3][5] are reset from the data, and
  // Analog2 keeps 5.
  form->ScheduleCount = 3;
  form->Schedule[0].FileType = 20;
  form->Schedule[1].FileType = 3;
  form->Schedule[2].FileType = 24;
  for (int i = 0; i < 3; ++i) form->Schedule[i].StayTime = 8;
  form->Setup.TimeSet.Line2[1] = 0;
  form->Setup.TimeSet.Count3[3][5] = 7;
  form->Setup.TimeSet.Analog2 = 5;

  Send(CmdTimeSet, ClockScreens(host::WideName("hand.ani")));
  ASSERT_EQ(writes.size(), 1u);
  const auto& t = form->Setup.TimeSet;
  EXPECT_EQ(t.Font1[0], 2);
  EXPECT_EQ(t.XPos1[0], 10);
  EXPECT_EQ(t.YPos1[0], 20);
  const int colours[6] = {1, 2, 0, 4, 5, 6};
  const int fields[6] = {1, 27, 0, 19, 20, 14};
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(t.Color1[0][f], colours[f]) << f;
    EXPECT_EQ(t.Code1[0][f], fields[f]) << f;
  }
  EXPECT_EQ(t.Font1[1], -1);  // a font byte of 0
  EXPECT_EQ(t.Font2[3], 8);
  EXPECT_EQ(t.Line2[1], 1);
  EXPECT_EQ(t.Count3[3][5], 0);
  EXPECT_EQ(t.Analog1, 1);
  EXPECT_EQ(t.AnalogXPos1, 12);
  EXPECT_EQ(t.AnalogYPos1, 34);
  EXPECT_EQ(t.Analog2, 5);  // screens 2 and 3 have no analog bytes
  EXPECT_EQ(t.AnalogFileName, QStringToCp949(dir.file("Data/Video/hand.ani")));
  EXPECT_EQ(int32_t(form->Schedule[0].StayTime), 30);
  EXPECT_EQ(int32_t(form->Schedule[1].StayTime), 8);
  EXPECT_EQ(int32_t(form->Schedule[2].StayTime), 30);
  EXPECT_EQ(Logs().back(), "Information Message");

  // The saved TimeSet section has 280 keys in a fixed order, checked at its first, fifth, ninth
  // and last key.
  const std::vector<std::string> keys = KeysOf(Ini(), "TimeSet");
  ASSERT_EQ(keys.size(), 280u);
  EXPECT_EQ(keys[0], "TimeType");
  EXPECT_EQ(keys[4], "FirstLine1");
  EXPECT_EQ(keys[8], "AnalogFileName");
  EXPECT_EQ(keys.back(), "FourthCount36");
  EXPECT_EQ(ValueOf(Ini(), "TimeSet", "FirstCode12"), "27");
  EXPECT_EQ(ValueOf(Ini(), "TimeSet", "FirstFont1"), "2");
  EXPECT_EQ(ValueOf(Ini(), "TimeSet", "AnalogFileName"), t.AnalogFileName);

  // An all-zero name keeps the file; a name with a folder part is refused and keeps it too.
  for (const QByteArray& name :
       {QByteArray(70, '\0'), host::WideName("../hand.ani"), host::WideName("x/y.ani")}) {
    Send(CmdTimeSet, ClockScreens(name));
    EXPECT_EQ(t.AnalogFileName, QStringToCp949(dir.file("Data/Video/hand.ani")));
  }
  // The entry before last, from the x/y.ani send, is expected to carry the failure mark.
  EXPECT_NE(Logs()[Logs().size() - 2].find("[FAIL]"), std::string::npos);
}

TEST_F(ClockFontCommands, MeasurementRecordsAreFourLinesOfFourteenBytes) {
  auto record = [](int k) {
    QByteArray r;
    for (int j = 0; j < 4; ++j) {
      r += static_cast<char>(j + 1);  // font + 1
      r += static_cast<char>(10 * k + j);
      r += static_cast<char>(20 + j);
      r += static_cast<char>(j + 2);
      QByteArray text = QString("R%1L%2").arg(k).arg(j).toLatin1();
      if (j == 3) text = "0123456789";  // ten bytes, no zero byte
      r += text + QByteArray(10 - text.size(), '\0');
    }
    return r;
  };
  const struct {
    int size;
    int records;
  } cases[] = {{112, 2}, {111, 1}, {55, 0}, {9 * 56, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Removing the ini and reloading gives each case the defaults unfilled records must keep: font
    // 2, X 6, Y 2, colour 1 and text 1234567890.
    QFile::remove(dir.file("zebl-display.ini"));
    form->LoadPageSettings();  // defaults again
    QByteArray data;
    for (int k = 0; k < 9; ++k) data += record(k);
    Send(CmdMsgInfo, data.left(c.size));
    const auto& m = form->Setup.MsgInfo;
    for (int k = 0; k < 8; ++k) {
      const bool filled = k < c.records;
      EXPECT_EQ(m.MIFont[k][3], filled ? 3 : 2) << k;
      EXPECT_EQ(m.MIXPos[k][1], filled ? 10 * k + 1 : 6) << k;
      EXPECT_EQ(m.MIYPos[k][3], filled ? 23 : 2) << k;
      EXPECT_EQ(m.MIColor[k][0], filled ? 2 : 1) << k;
      EXPECT_EQ(m.MIData[k][1], filled ? QString("R%1L1").arg(k).toStdString() : "1234567890");
      EXPECT_EQ(m.MIData[k][3], filled ? "0123456789" : "1234567890");
    }
    EXPECT_EQ(m.MIFont[0][0], c.records > 0 ? 0 : 2);
    EXPECT_EQ(KeysOf(Ini(), "MsgInfo").size(), 168u);
    EXPECT_EQ(ValueOf(Ini(), "MsgInfo", "MI1Data2"), c.records > 0 ? "R0L1" : "1234567890");
    const std::vector<std::string> logs = Logs();
    EXPECT_EQ(logs.back(), "Measurement");
    if (c.records == 8) {
      EXPECT_NE(logs[logs.size() - 2].find("the first 8 taken"), std::string::npos);
    }
  }
}

TEST_F(ClockFontCommands, TheFontDirectoryIsFiftySevenBytes) {
  QByteArray sixty(60, '\0');
  for (int i = 0; i < 60; ++i) sixty[i] = static_cast<char>(i + 1);
  // Exactly 57 bytes are stored, in the file and in FontInforData: a 60-byte frame is cut to 57
  // and a 20-byte one is padded with 37 zeros.
  const struct {
    QByteArray sent;
    QByteArray stored;
  } cases[] = {{sixty.left(57), sixty.left(57)},
               {sixty, sixty.left(57)},
               {sixty.left(20), sixty.left(20) + QByteArray(37, '\0')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent.size());
    Send(CmdFontInfo, c.sent);
    EXPECT_EQ(QByteArray::fromStdString(dir.read("Sys/FontInforData.dat")), c.stored);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(form->FontInforData.data()), 57), c.stored);
    EXPECT_EQ(Logs().back(), "Font Information");
  }
}

TEST_F(ClockFontCommands, WindowsFontNamesWaitForTheNextSave) {
  for (uint8_t command : {CmdWindowsFonts81, CmdWindowsFonts89}) {
    SCOPED_TRACE(int(command));
    // Three 50-byte name slots start at 0, 50 and 100, and bytes from 150 on are not read; a name
    // of one space is expected with check 0, the other two with 1.
    QByteArray data(600, '\0');
    const std::string gulim = QStringToCp949(QString::fromUtf8("굴림체"));
    data.replace(0, static_cast<int>(gulim.size()), QByteArray::fromStdString(gulim));
    data.replace(50, 1, " ");
    data.replace(100, 50, QByteArray(50, 'W'));
    data.replace(150, 5, "Other");  // group 1: not read
    Send(command, data);
    EXPECT_EQ(form->Setup.FontName11, gulim);
    EXPECT_EQ(form->Setup.FontCheck1, 1);
    EXPECT_EQ(form->Setup.FontName12, " ");
    EXPECT_EQ(form->Setup.FontCheck2, 0);
    EXPECT_EQ(form->Setup.FontName13, std::string(50, 'W'));
    EXPECT_EQ(form->Setup.FontCheck3, 1);
    // The names change only in Setup until FormCloseQuery saves them at the end.
    EXPECT_EQ(ValueOf(Ini(), "Main", "FontName11"), "<none>");  // not saved yet

    // A short frame: the names it lacks are empty.
    Send(command, QByteArray("Ari", 3));
    // A three-byte frame fills only the first slot, so the second name reads empty with check 0.
    EXPECT_EQ(form->Setup.FontName11, "Ari");
    EXPECT_EQ(form->Setup.FontName12, "");
    EXPECT_EQ(form->Setup.FontCheck2, 0);
  }
  form->FormCloseQuery();
  EXPECT_EQ(ValueOf(Ini(), "Main", "FontName11"), "Ari");
  EXPECT_EQ(ValueOf(Ini(), "Main", "FontCheck1"), "1");
  EXPECT_EQ(ValueOf(Ini(), "Main", "FontCheck3"), "0");
}

class SelectBlock : public ClockFontCommands {
 protected:
  // The stored background list has five rows of type 150 named bg1 to bg5, pointed at by
  // BlockImageFileName, while playback runs a separate two-row table at index 1.
  void SetUp() override {
    ClockFontCommands::SetUp();
    // A background list converted before: five rows of a kind that shows nothing.
    std::string rows(5 * sizeof(_STItem), '\0');
    for (int i = 0; i < 5; ++i) {
      _STItem row{};
      row.FileType = 150;
      std::snprintf(row.ContentName, 100, "bg%d", i + 1);
      std::memcpy(&rows[i * sizeof(_STItem)], &row, sizeof row);
    }
    dir.write("Data/Playlist/book_000.bgp", rows);
    form->Setup.BlockImageFileName = QStringToCp949(dir.file("Data/Playlist/book_000.bgp"));
    // Playback runs on a table of its own.
    form->ScheduleCount = 2;
    form->Schedule[0].FileType = form->Schedule[1].FileType = 150;
    std::strcpy(form->Schedule[0].ContentName, "main1");
    std::strcpy(form->Schedule[1].ContentName, "main2");
    form->ScheduleIndex = 1;
    ASSERT_TRUE(PlayAsSet(*form));
  }
};

TEST_F(SelectBlock, ARowOfTheBackgroundListPlaysAlone) {
  // Row numbers count from one: 3 selects bg3, which replaces the table as its only row at index 0
  // while the list file stays five rows long.
  Send(CmdSelectBlock, QByteArray("\x03", 1));
  ASSERT_EQ(form->ScheduleCount, 1);
  EXPECT_EQ(form->ScheduleIndex, 0);
  EXPECT_STREQ(form->Schedule[0].ContentName, "bg3");
  EXPECT_EQ(form->Schedule[1].FileType, 0);
  ASSERT_NE(form->Preview, nullptr);
  EXPECT_EQ(form->Preview->ContentText, "bg3");
  EXPECT_EQ(dir.read("Data/Playlist/book_000.bgp").size(), 5 * sizeof(_STItem));
}

TEST_F(SelectBlock, ARowOutsideTheListLeavesPlaybackOnItsTable) {
  // 0, 6 and 255 all fall outside rows 1 to 5 of the list.
  for (uint8_t row : {0, 6, 255}) {
    SCOPED_TRACE(int(row));
    TFormPreview* running = form->Preview;
    Send(CmdSelectBlock, QByteArray(1, static_cast<char>(row)));
    EXPECT_EQ(form->Preview, running);
    EXPECT_EQ(form->ScheduleCount, 2);
    EXPECT_EQ(form->ScheduleIndex, 1);
    EXPECT_STREQ(form->Schedule[1].ContentName, "main2");
    EXPECT_NE(Logs().back().find("[FAIL]"), std::string::npos);
  }
}

TEST_F(SelectBlock, WithoutTheBackgroundListNothingChanges) {
  QFile::remove(dir.file("Data/Playlist/book_000.bgp"));
  TFormPreview* running = form->Preview;
  const size_t logs = Logs().size();
  Send(CmdSelectBlock, QByteArray("\x01", 1));
  EXPECT_EQ(form->Preview, running);
  EXPECT_EQ(form->ScheduleCount, 2);
  // Without the list file not even a log entry is added.
  EXPECT_EQ(Logs().size(), logs);
}

TEST_F(ClockFontCommands, KoreanLogTextsUnderTheKoreanLanguage) {
  // Under Lang=korea the first two commands' log texts are expected in Korean as CP949, while the
  // font directory's text stays English.
  dir.write("zebl-display.ini", "[Main]\r\nLang=korea\r\n");
  form->LoadSettings();
  form->LoadLanguage(form->Setup.Lang);
  Send(CmdTimeSet, ClockScreens(QByteArray(70, '\0')));
  Send(CmdMsgInfo, QByteArray(56, '\0'));
  Send(CmdFontInfo, QByteArray(57, '\0'));
  const std::vector<std::string> logs = Logs();
  ASSERT_GE(logs.size(), 3u);
  EXPECT_EQ(logs[logs.size() - 3], QStringToCp949(QString::fromUtf8("정보 메시지")));
  EXPECT_EQ(logs[logs.size() - 2], QStringToCp949(QString::fromUtf8("측정문구")));
  EXPECT_EQ(logs.back(), "Font Information");
}

}  // namespace

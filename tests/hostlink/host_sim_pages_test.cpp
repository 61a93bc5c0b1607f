// The host simulator's page commands against the display's own TCP server link: real
// loopback TCP both ways, the files, settings sections and schedule they leave behind, and
// the pages and clock screen they make, typeset by the real renderer with no window.
#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <cstring>

#include "hostlink/host_sim_run.h"
#include "hostlink/link_test_support.h"
#include "hostlink/loopback_host.h"
#include "hostlink/page_data.h"
#include "ini_keys.h"
#include "platform/clock.h"
#include "playback/bitmap_glyphs.h"
#include "playback/clock_fields.h"
#include "playback/fake_timer_device.h"
#include "playback/form_preview.h"
#include "playback/glyph_fixture.h"
#include "playback/glyph_settings.h"
#include "playback/mm_timer.h"
#include "playback/pixel_formats.h"
#include "playback/text_image.h"
#include "temp_app_dir.h"

namespace {

class HostSimPages : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::SetTickSource([this] { return ++tick; });
    form->Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/main_000.pla"));
    form->LoadPageSettings();
    ASSERT_NE(port = OpenServerLink(*form), 0);
  }
  void TearDown() override { CloseForm(form); }
  // Runs one host-sim action; true when the display gave its generic reply.
  bool Sim(QStringList args) {
    args.prepend(QString("127.0.0.1:%1").arg(port));
    args.prepend("--tcp");
    const SimRun run = RunHostSim(args);
    return run.code == 0 && run.output.contains("data=03");
  }
  std::string Ini() const { return dir.read("zebl-display.ini"); }
  std::string Key(const char* section, const char* key) const {
    return ValueOf(Ini(), section, key);
  }

  FakeTimerDevice device;
  TempAppDir dir;
  std::unique_ptr<TFormMain> form = dir.makeForm();
  int port = 0;
  int64_t tick = 0;
};

TEST_F(HostSimPages, EveryPageCommandOverTcp) {
  form->LoadLanguage("english");
  // The regular schedule: a row of a kind that shows nothing and message page 2.
  _STItem rows[2]{};
  rows[0].FileType = 150;
  rows[1].FileType = 52;
  dir.write("Data/Playlist/main_000.pla", std::string(reinterpret_cast<char*>(rows), sizeof rows));
  ASSERT_TRUE(form->LoadSchedule(form->Setup.LastSchName));
  // The screen plays, as the display's own start says: the pages below take it over.
  form->Play.startUpPlays = true;

  // Environment page, block 0, not at once: it queues behind the row on screen.
  EXPECT_TRUE(Sim({"env-data", "0", "ABC", "type=0", "control=3", "speed=0", "delay=241"}));
  EXPECT_EQ(dir.read("Sys/EnvData0.dat"), "ABC");
  EXPECT_EQ(Key("ProtocolInfo", "DispControl11"), "3");
  EXPECT_EQ(Key("ProtocolInfo", "Speed11"), "0(Fastest)");
  EXPECT_EQ(Key("ProtocolInfo", "Delay11"), "180(3Min)");
  EXPECT_EQ(Key("ProtocolInfo", "Color11"), "111");
  EXPECT_EQ(KeysOf(Ini(), "ProtocolInfo").size(), 59u);
  ASSERT_EQ(form->ScheduleCount, 2);
  EXPECT_EQ(form->Schedule[1].FileType, 100);
  EXPECT_EQ(int32_t(form->Schedule[1].RepeatTimes), 3);
  // Switched off again: the schedule file comes back and plays.
  EXPECT_TRUE(Sim({"env-data", "0", "", "control=0"}));
  EXPECT_EQ(form->Schedule[1].FileType, 52);
  EXPECT_NE(form->Preview, nullptr);

  // Message page 2, block 0, with Korean text from a file.
  const std::string korean = Cp949("안내 ABC");
  dir.write("up/text.txt", korean);
  EXPECT_TRUE(Sim({"message-data", "2", "0", "@" + dir.file("up/text.txt"), "type=0", "color=2",
                   "bgcolor=1", "bg=201"}));
  EXPECT_EQ(dir.read("Sys/MessageData20.dat"), korean);
  EXPECT_EQ(Key("ProtocolInfo", "Color41"), std::string(korean.size(), '2'));
  EXPECT_EQ(Key("ProtocolInfo", "BGColor41"), std::string(korean.size(), '1'));
  EXPECT_EQ(Key("ProtocolInfo", "BGImage41"), "21");
  EXPECT_EQ(Key("ProtocolInfo", "PageNo2"), "2");
  EXPECT_EQ(int32_t(form->Schedule[1].BGIndex), 21);

  // Clearing page 2 deletes its file and saves nothing.
  EXPECT_TRUE(Sim({"clear-message", "2"}));
  EXPECT_FALSE(QFile::exists(dir.file("Sys/MessageData20.dat")));
  EXPECT_EQ(form->Setup.ProtocolInfo.DispControl[2][0], 0);
  EXPECT_EQ(Key("ProtocolInfo", "DispControl41"), "2");

  // Clock screens from a layout file, with the hands' name from the command line.
  QByteArray layout(253, '\0');
  layout[0] = 3;
  layout[4] = 16;
  dir.write("up/clock.bin", layout.toStdString());
  EXPECT_TRUE(Sim({"time-set", dir.file("up/clock.bin"), "hand.ani"}));
  EXPECT_EQ(Key("TimeSet", "FirstFont1"), "2");
  EXPECT_EQ(Key("TimeSet", "FirstCode11"), "1");
  EXPECT_EQ(Key("TimeSet", "AnalogFileName"), QStringToCp949(dir.file("Data/Video/hand.ani")));
  EXPECT_EQ(KeysOf(Ini(), "TimeSet").size(), 280u);

  // Measurement screens, font directory and Windows fonts.
  QByteArray records(2 * 56, '\0');
  records.replace(4, 5, "12.5C");
  records.replace(56 + 14 * 3 + 4, 3, "72%");
  dir.write("up/measure.bin", records.toStdString());
  EXPECT_TRUE(Sim({"msg-info", dir.file("up/measure.bin")}));
  EXPECT_EQ(Key("MsgInfo", "MI1Data1"), "12.5C");
  EXPECT_EQ(Key("MsgInfo", "MI2Data4"), "72%");
  EXPECT_EQ(Key("MsgInfo", "MI3Data1"), "1234567890");

  dir.write("up/fonts.dat", std::string(30, '\x7F'));
  EXPECT_TRUE(Sim({"font-info", dir.file("up/fonts.dat")}));
  EXPECT_EQ(dir.read("Sys/FontInforData.dat"), std::string(30, '\x7F') + std::string(27, '\0'));

  // Three message pages replace the schedule.
  EXPECT_TRUE(Sim({"message-count", "3"}));
  EXPECT_EQ(Key("Main", "SvrMsgMaxCnt"), "3");
  EXPECT_EQ(dir.read("Data/Playlist/main_000.pla").size(), 3 * sizeof(_STItem));

  // One row of the background list alone.
  std::string background(2 * sizeof(_STItem), '\0');
  background[sizeof(_STItem) + 13] = static_cast<char>(150);
  std::strcpy(&background[sizeof(_STItem) + 15], "second");
  dir.write("Data/Playlist/book_000.bgp", background);
  form->Setup.BlockImageFileName = QStringToCp949(dir.file("Data/Playlist/book_000.bgp"));
  EXPECT_TRUE(Sim({"select-block", "2"}));
  ASSERT_EQ(form->ScheduleCount, 1);
  ASSERT_NE(form->Preview, nullptr);
  EXPECT_EQ(form->Preview->ContentText, "second");

  // The Windows fonts reach the settings file when the program closes.
  EXPECT_TRUE(Sim({"windows-fonts89", QString::fromUtf8("굴림체"), " "}));
  EXPECT_EQ(form->Setup.FontName11, Cp949("굴림체"));
  EXPECT_EQ(form->Setup.FontCheck2, 0);
  EXPECT_EQ(Key("Main", "FontName11"), "");
  form->FormCloseQuery();
  EXPECT_EQ(Key("Main", "FontName11"), Cp949("굴림체"));
  EXPECT_EQ(Key("Main", "FontCheck1"), "1");
  EXPECT_EQ(Key("Main", "FontCheck2"), "0");
}

TEST_F(HostSimPages, KoreanLinesAndRefusalsOverTcp) {
  dir.write("zebl-display.ini", "[Main]\r\nLang=korea\r\n");
  form->LoadSettings();
  form->LoadLanguage(form->Setup.Lang);
  form->LoadPageSettings();
  EXPECT_TRUE(Sim({"env-data", "1", "A", "type=0"}));
  EXPECT_TRUE(Sim({"message-data", "0", "0", "B"}));
  QByteArray layout(253, '\0');
  dir.write("up/clock.bin", layout.toStdString());
  EXPECT_TRUE(Sim({"time-set", dir.file("up/clock.bin")}));
  EXPECT_TRUE(Sim({"msg-info", dir.file("up/clock.bin")}));
  // Out of the tables: the generic reply still comes first, then a red line, nothing written.
  EXPECT_TRUE(Sim({"env-data", "3", "C"}));
  EXPECT_TRUE(Sim({"message-data", "10", "0", "D"}));
  const std::vector<std::string> logs = LogTexts(*form);
  ASSERT_GE(logs.size(), 6u);
  const std::vector<std::string> expected = {Cp949("일반 메시지"), Cp949("긴급 메시지"),
                                             Cp949("정보 메시지"), Cp949("측정문구")};
  EXPECT_EQ(std::vector<std::string>(logs.end() - 6, logs.end() - 2), expected);
  EXPECT_NE(logs[logs.size() - 2].find("[FAIL]"), std::string::npos);
  EXPECT_NE(logs.back().find("[FAIL]"), std::string::npos);
  EXPECT_FALSE(QFile::exists(dir.file("Sys/EnvData3.dat")));
  EXPECT_FALSE(QFile::exists(dir.file("Sys/MessageData100.dat")));
  EXPECT_EQ(ValueOf(Ini(), "ProtocolInfo", "Speed12"), "30");
}

}  // namespace

namespace {

TColor C(uint8_t index) {
  return ColorIndexToTColor(index, 24);
}

// Pages and a clock screen written over the link and shown by the renderer on virtual time:
// a 128 x 80 full-colour screen, a patterned glyph file with a font directory sent by the
// host, so a glyph drawn from the wrong place, in the wrong colour or box shows.
class HostSimPagesShown : public HostSimPages {
 protected:
  void SetUp() override {
    HostSimPages::SetUp();
    form->LoadLanguage("english");
    SetScreen(*form, 8, 5);
    form->Setup.EffectSpeed = 2;
    form->Setup.SvrMsgMaxCnt = 10;
    glyphs.glyphFilePath = glyph_fixture::WritePatternFile(dir, 65536 + 256 * 32);
    glyphs.directory = glyph_fixture::Directory({6, 0x8861, 0}, {64, 0xE000, 0});
    dir.write("up/fonts.dat", std::string(reinterpret_cast<const char*>(glyphs.directory.data()),
                                          glyphs.directory.size()));
    ASSERT_TRUE(Sim({"font-info", dir.file("up/fonts.dat")}));
    ASSERT_EQ(form->FontInforData, glyphs.directory);
  }
  void TearDown() override {
    HostSimPages::TearDown();
    Clock::SetNowSource(nullptr);
  }
  void Show(const _STItem& row) {
    if (form->Preview) form->SetDisplayRunning(false);
    std::memset(form->Schedule.get(), 0, sizeof(_STItem) * kScheduleRows);
    form->Schedule[0] = row;
    form->ScheduleCount = 1;
    form->ScheduleIndex = 0;
    ASSERT_TRUE(PlayAsSet(*form));
    ASSERT_NE(form->Preview, nullptr);
  }
  static _STItem Row(uint8_t fileType, int32_t stay = 4) {
    _STItem row{};
    std::strcpy(row.ContentName, "Message");
    row.FileType = fileType;
    row.StayTime = stay;
    return row;
  }
  TFormPreview& P() { return *form->Preview; }
  const QImage& Page() { return P().PageImage->Image1; }
  static QImage Black() { return MakeBitmap(128, 80); }

  GlyphSource glyphs;
};

// Message page 0: a long first line wraps to the rows of its box and runs over two pages, a
// second line keeps its own box and colours, a third line switched off by the host is not
// shown; the second page holds the rest of the first line.
TEST_F(HostSimPagesShown, MessageLinesWrapIntoTheirBoxesAndPages) {
  // 40 letters, 16 to a row of narrow cells, two rows to the box (0,0)-(128,32).
  std::string letters;
  for (int k = 0; k < 40; ++k) letters += static_cast<char>('A' + k % 26);
  ASSERT_TRUE(Sim({"message-data", "0", "0", QString::fromStdString(letters), "type=0", "font=3",
                   "y2=8", "color=2"}));
  ASSERT_TRUE(Sim({"message-data", "0", "1", QString::fromUtf8("Ab가"), "type=0", "font=2", "y1=8",
                   "x2=16", "y2=12", "color=5", "bgcolor=4"}));
  ASSERT_TRUE(Sim({"message-data", "0", "2", "zz", "type=0", "control=0", "y1=12"}));
  EXPECT_EQ(dir.read("Sys/MessageData00.dat"), letters);
  Show(Row(50));

  TFormPreview& p = P();
  EXPECT_EQ(p.Phase, PhaseShow);
  EXPECT_EQ(int32_t{p.Item.PageCount}, 2);
  EXPECT_EQ(p.LineShown, (std::array<int32_t, 3>{2, 2, 0}));  // control 1 is stored as 2
  EXPECT_EQ(p.AreaDoneAtStart, (std::array<uint8_t, 3>{0, 0, 1}));
  EXPECT_EQ(p.AreaWidth[0], 128);
  EXPECT_EQ(p.AreaHeight[0], 32);
  EXPECT_EQ(p.AreaWidth[1], 64);
  EXPECT_EQ(p.AreaHeight[1], 16);

  auto withLines = [&](int firstLetter, int count) {
    QImage e = Black();
    for (int k = 0; k < count; ++k)
      DrawAsciiGlyph(glyphs, e, letters[static_cast<size_t>(firstLetter + k)], 2, C(2), 0,
                     (k % 16) * 8, (k / 16) * 16);
    // Line 2 at the small size: cells 12 high, narrow 8, wide 12; background 4 throughout.
    DrawAsciiGlyph(glyphs, e, 'A', 1, C(5), C(4), 0, 32);
    DrawAsciiGlyph(glyphs, e, 'b', 1, C(5), C(4), 8, 32);
    DrawJohabSyllable(glyphs, e, 0x8861, 1, C(5), C(4), 16, 32);
    return e;
  };
  EXPECT_EQ(Page(), withLines(0, 32));
  // The hold ends and the first tick of the exit phase builds page 2: letters 33 to 40 on
  // the first row of line 1's box; line 2 ended on page 1 and keeps it.
  for (int i = 0; i < 1000 && p.Phase != PhaseExit; ++i) device.Advance(10);
  device.Advance(10);
  ASSERT_EQ(p.PageIndex, 1);
  EXPECT_EQ(Page(), withLines(32, 8));
}

// The environment page: two blocks, the second three pages long; the host's repeat count and
// the extra pages of the long line.
TEST_F(HostSimPagesShown, EnvironmentBlocksMakeTheirPage) {
  ASSERT_TRUE(Sim({"env-data", "0", "env", "type=0", "control=3", "font=3", "y2=4", "color=3"}));
  ASSERT_TRUE(Sim({"env-data", "1", QString(40, 'E'), "type=0", "control=3", "font=3", "y1=4",
                   "y2=8", "color=6", "bgcolor=1"}));
  ASSERT_EQ(form->Schedule[form->ScheduleCount - 1].FileType, 100);
  const _STItem row = form->Schedule[form->ScheduleCount - 1];
  EXPECT_EQ(int32_t{row.RepeatTimes}, 3);
  Show(row);

  TFormPreview& p = P();
  EXPECT_EQ(p.Phase, PhaseShow);
  EXPECT_EQ(form->RepeatCount, 3);
  EXPECT_EQ(int32_t{p.Item.PageCount}, 3);
  EXPECT_EQ(p.AreaExtraPages, (std::array<int32_t, 3>{0, 2, 0}));
  EXPECT_EQ(p.AreaWidth[0], 128);
  EXPECT_EQ(p.AreaHeight[0], 16);
  EXPECT_EQ(p.AreaWidth[1], 128);
  EXPECT_EQ(p.AreaHeight[1], 16);
  QImage expected = Black();
  for (int k = 0; k < 3; ++k) DrawAsciiGlyph(glyphs, expected, "env"[k], 2, C(3), 0, 8 * k, 0);
  for (int k = 0; k < 16; ++k) DrawAsciiGlyph(glyphs, expected, 'E', 2, C(6), C(1), 8 * k, 16);
  EXPECT_EQ(Page(), expected);
}

// Measurement page 26 shows lines 1 to 3 of the second record the host sent; its first line
// is the measured value of the values file.
TEST_F(HostSimPagesShown, MeasurementRecordsMakeTheirPage) {
  QByteArray records(2 * 56, '\0');
  auto line = [&](int record, int l, int font, int x, int y, int colour, const QByteArray& text) {
    const int at = 56 * record + 14 * l;
    records[at] = static_cast<char>(font + 1);
    records[at + 1] = static_cast<char>(x);
    records[at + 2] = static_cast<char>(y);
    records[at + 3] = static_cast<char>(colour);
    records.replace(at + 4, static_cast<qsizetype>(text.size()), text);
  };
  line(1, 0, 2, 1, 0, 2, "-");
  line(1, 1, 3, 0, 4, 3, "V");
  line(1, 2, 2, 20, 12, 4, "\xB0\xA1!");
  line(1, 3, 2, 0, 0, 5, "never");
  dir.write("up/measure.bin", records.toStdString());
  ASSERT_TRUE(Sim({"msg-info", dir.file("up/measure.bin")}));
  dir.write("Sys/BackupData.dat", "12.345 67.890 11.111 22.222 \r\n");
  Show(Row(26));

  EXPECT_EQ(int32_t{P().Item.PageCount}, 1);
  EXPECT_EQ(P().AreaDoneAtStart, (std::array<uint8_t, 3>{0, 1, 1}));
  QImage expected = Black();
  const char* value = "67.890";
  for (int k = 0; k < 6; ++k) DrawAsciiGlyph(glyphs, expected, value[k], 1, C(2), 0, 4 + 8 * k, 0);
  DrawAsciiGlyph(glyphs, expected, 'V', 2, C(3), 0, 0, 16);
  DrawJohabSyllable(glyphs, expected, 0x8861, 1, C(4), 0, 80, 48);
  DrawAsciiGlyph(glyphs, expected, '!', 1, C(4), 0, 92, 48);
  EXPECT_EQ(Page(), expected);
}

// Clock screen 1 from the host's 253-byte layout at a fixed time: "15:47" in yellow at size 2
// from (4, 8); the other lines have no fields.
TEST_F(HostSimPagesShown, ClockScreenLayoutShowsTheTime) {
  const QDateTime now(QDate(2026, 12, 16), QTime(15, 47, 30));
  Clock::SetNowSource([now] { return now; });
  auto wireCode = [](int field) {
    for (int code = 0; code < 256; ++code)
      if (pagedata::ClockFieldType(static_cast<uint8_t>(code)) == field) return code;
    return -1;
  };
  QByteArray layout(253, '\0');
  layout[0] = 3;  // font 2
  layout[1] = 1;
  layout[2] = 2;
  const int fields[3] = {7, 20, 11};  // hour, colon, minute
  for (int f = 0; f < 3; ++f) {
    layout[3 + 2 * f] = 3;
    ASSERT_GE(wireCode(fields[f]), 0);
    layout[4 + 2 * f] = static_cast<char>(wireCode(fields[f]));
  }
  dir.write("up/clock.bin", layout.toStdString());
  ASSERT_TRUE(Sim({"time-set", dir.file("up/clock.bin")}));
  Show(Row(20));

  EXPECT_EQ(P().Phase, PhaseShow);
  QImage expected = Black();
  const ClockFieldContext context = ClockFieldContextOf(*form);
  int32_t x = 4;
  for (int32_t field : fields) x += DrawClockField(context, expected, C(3), 2, field, x, 8);
  EXPECT_NE(expected, Black());
  EXPECT_EQ(Page(), expected);
}

}  // namespace

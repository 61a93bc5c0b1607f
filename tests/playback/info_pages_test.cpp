// Measurement, message and environment pages through the real renderer: page text files and
// page settings as the page-data commands store them (settings file sections ProtocolInfo and
// MsgInfo, files in Sys), schedule rows of FileType 25 to 100, the display cycle and the
// multimedia timers on virtual time.
#include <gtest/gtest.h>

#include <QLocalServer>
#include <string>
#include <vector>

#include "glyph_fixture.h"
#include "message_page_fixture.h"
#include "playback/bitmap_glyphs.h"
#include "playback/pixel_formats.h"
#include "playback/text_image.h"

namespace {

_STItem Row(uint8_t fileType, _STEffectPair enter = {0, 0}, int32_t stay = 0,
            _STEffectPair exit = {0, 0}) {
  _STItem item = ScheduleRow("Message", fileType, stay, enter);
  item.MainLastEffect = exit;
  return item;
}

std::pair<int, int> Pair(const _STEffectPair& e) {
  return {e.EffectType, e.DirType};
}

TColor C(uint8_t index) {
  return ColorIndexToTColor(index, 24);
}

class InfoPages : public MessagePageFixture {
 protected:
  // The page sections of the settings file, as lines "Key=Value", read in as at start.
  void Settings(const std::string& section, const std::vector<std::string>& lines) {
    std::string text = "[" + section + "]\r\n";
    for (const std::string& l : lines) text += l + "\r\n";
    dir.write("zebl-display.ini", text);
    form->LoadPageSettings();
  }
  QImage Black() const { return MakeBitmap(128, 80); }
};

// Three lines of message slot 0 (block 2): each in its box, with its colours per character
// and its effects; a line whose switch is off keeps its area done.
TEST_F(InfoPages, MessageLinesTakeTheirBoxesColoursAndEffects) {
  Settings("ProtocolInfo",
           {"DispControl21=1",  "CodeKind21=0",     "FontSize21=1",      "EntEffect21=Shift",
            "EntDirect21=Left", "LasEffect21=Stop", "LasDirect21=NoDir", "EndYPos21=4",
            "Color21=12345",    "BGColor21=00000",  "DispControl22=1",   "FontSize22=0",
            "EntEffect22=Wipe", "EntDirect22=Up",   "LasEffect22=Shift", "LasDirect22=Down",
            "StartYPos22=4",    "EndXPos22=16",     "EndYPos22=8",       "Color22=7a6",
            "BGColor22=004",    "DispControl23=0",  "StartYPos23=8",     "Color23=11"});
  form->Setup.EntInfo.LModuleCnt2 = 3;
  dir.write("Sys/MessageData00.dat", "HELLO");
  dir.write("Sys/MessageData01.dat", "Ab\xB0\xA1");  // A, b, 가
  dir.write("Sys/MessageData02.dat", "zz");
  Play({Row(50, {2, 5}, 4)});

  TFormPreview& p = P();
  EXPECT_EQ(p.Phase, PhaseShow);
  EXPECT_TRUE(p.ImageTimer->Enabled());
  EXPECT_EQ(int32_t{p.Item.DivMode}, 3);
  EXPECT_EQ(p.LineShown, (std::array<int32_t, 3>{1, 1, 0}));
  EXPECT_EQ(p.AreaDoneAtStart, (std::array<uint8_t, 3>{0, 0, 1}));
  EXPECT_EQ(Pair(p.Item.MainEnterEffect), std::make_pair(2, 5));
  EXPECT_EQ(Pair(p.Item.MainLastEffect), std::make_pair(0, 0));
  EXPECT_EQ(Pair(p.Item.DivEnterEffect), std::make_pair(3, 7));
  EXPECT_EQ(Pair(p.Item.DivLastEffect), std::make_pair(2, 8));
  EXPECT_EQ(Pair(p.Item.Div2EnterEffect), std::make_pair(255, 255));  // names not in the tables
  EXPECT_EQ(p.AreaWidth[0], 128);
  EXPECT_EQ(p.AreaHeight[0], 16);
  EXPECT_EQ(p.AreaWidth[1], 64);
  EXPECT_EQ(p.AreaHeight[1], 16);
  EXPECT_EQ(p.AreaRedraw, (std::array<uint8_t, 3>{1, 0, 1}));  // exit Stop redraws, Shift not
  EXPECT_EQ(int32_t{p.Item.PageCount}, 1);
  EXPECT_EQ(p.PageLayout, 3);
  EXPECT_EQ(p.SplitModules, 3);

  QImage expected = Black();
  const char* hello = "HELLO";
  for (int k = 0; k < 5; ++k)
    DrawAsciiGlyph(glyphs, expected, hello[k], 2, C(static_cast<uint8_t>(k + 1)), 0, k * 8, 0);
  // Line 2 at size index 1: cells 12 high, narrow 8, wide 12.
  DrawAsciiGlyph(glyphs, expected, 'A', 1, C(7), 0, 0, 16);
  DrawAsciiGlyph(glyphs, expected, 'b', 1, C(10), 0, 8, 16);
  DrawJohabSyllable(glyphs, expected, 0x8861, 1, C(6), C(4), 16, 16);
  EXPECT_EQ(Page(), expected);
}

TEST_F(InfoPages, ALongLineRunsOverPagesAndCountsThem) {
  Settings("ProtocolInfo", {"DispControl21=1", "FontSize21=1", "EntEffect21=Shift",
                            "EntDirect21=Left", "LasEffect21=Shift", "LasDirect21=Left"});
  dir.write("Sys/MessageData00.dat", std::string(200, 'A'));
  Play({Row(50, {2, 5}, 2)});
  EXPECT_EQ(int32_t{P().Item.PageCount}, 3);  // 80 narrow characters a page
  EXPECT_EQ(P().AreaRedraw[0], 1);
  EXPECT_EQ(P().AreaExtraPages[0], 0);  // kept for the environment page only
}

// Three screen-wide pages: the first with the entry effect and the hold, the next two with
// the Shift continuing to the left, and the item ends 10 ms after the last page has run.
TEST_F(InfoPages, AThreePageMessageTurnsItsPagesAndEndsOnTime) {
  Settings("ProtocolInfo",
           {"DispControl21=1", "FontSize21=1", "EntEffect21=Shift", "EntDirect21=Left",
            "LasEffect21=Shift", "LasDirect21=Left", "Color21=" + std::string(200, '3')});
  std::string text;
  for (int k = 0; k < 200; ++k) text += static_cast<char>('A' + k / 80);  // A.., B.., C..
  dir.write("Sys/MessageData00.dat", text);
  dir.write("Data/Image/next.dat", "");  // the row after: a page that is missing
  _STItem next = Row(0);
  std::strcpy(next.ContentName, "next.txt");
  Play({Row(50, {2, 5}, 2), next});  // held 1 s; ticks of 10 ms

  auto pageOf = [&](char letter, int count) {
    QImage e = Black();
    for (int k = 0; k < count; ++k)
      DrawAsciiGlyph(glyphs, e, letter, 2, C(3), 0, (k % 16) * 8, (k / 16) * 16);
    return e;
  };
  TFormPreview& p = P();
  EXPECT_EQ(Page(), pageOf('A', 80));
  // The entry: steps 1 to 128 of a 128-pixel shift, one every 10 ms from the load on.
  device.Advance(1270);
  EXPECT_EQ(p.PageIndex, 1);
  EXPECT_EQ(p.Phase, PhaseShow);
  device.Advance(10);  // the page change holds the first page instead
  EXPECT_FALSE(p.ImageTimer->Enabled());
  EXPECT_EQ(p.PaintBox->Canvas, pageOf('A', 80));
  device.Advance(1000);  // the hold ends: the exit phase
  EXPECT_EQ(p.Phase, PhaseExit);
  device.Advance(10);  // its first tick builds page 2
  EXPECT_EQ(Page(), pageOf('B', 80));
  EXPECT_EQ(p.SrcPImage, pageOf('A', 80));
  EXPECT_EQ(Pair(p.Item.MainEnterEffect), std::make_pair(2, 35));
  EXPECT_EQ(Pair(p.CurEffect), std::make_pair(2, 35));
  device.Advance(1280);  // page 2 shifts in
  EXPECT_EQ(p.PageIndex, 2);
  EXPECT_EQ(p.PaintBox->Canvas, pageOf('B', 80));
  device.Advance(10);
  EXPECT_EQ(Page(), pageOf('C', 40));
  EXPECT_EQ(p.SrcPImage2, pageOf('A', 80));
  device.Advance(1280);
  EXPECT_EQ(p.PageIndex, 3);
  EXPECT_EQ(p.PaintBox->Canvas, pageOf('C', 40));
  EXPECT_EQ(form->ScheduleIndex, 0);
  device.Advance(10);  // the last page has been shown: the end in 10 ms
  EXPECT_EQ(form->ScheduleIndex, 0);
  device.Advance(9);
  EXPECT_EQ(form->ScheduleIndex, 0);
  device.Advance(1);
  EXPECT_EQ(form->ScheduleIndex, 1);
}

// The page change restarts only the areas with text on the new page; a line that ended on an
// earlier page keeps that page and stays done.  A page that restarts no area ends the item.
TEST_F(InfoPages, OnlyLinesWithTextOnTheNewPageRestart) {
  Settings("ProtocolInfo", {"DispControl21=1", "FontSize21=1", "EndYPos21=4", "EntEffect21=Shift",
                            "EntDirect21=Left", "LasEffect21=Shift", "LasDirect21=Left",
                            "Color21=" + std::string(40, '2'), "DispControl22=1", "FontSize22=1",
                            "StartYPos22=8", "EntEffect22=Stop", "EntDirect22=NoDir",
                            "LasEffect22=Stop", "LasDirect22=NoDir", "Color22=55"});
  dir.write("Sys/MessageData00.dat", std::string(40, 'L'));  // 16 a page: three pages
  dir.write("Sys/MessageData01.dat", "ok");
  dir.write("Data/Image/next.dat", "");
  _STItem next = Row(0);
  std::strcpy(next.ContentName, "next.txt");
  Play({Row(50, {2, 5}, 2), next});
  TFormPreview& p = P();
  ASSERT_EQ(int32_t{p.Item.PageCount}, 3);
  for (int i = 0; i < 400 && p.Phase != PhaseExit; ++i) device.Advance(10);
  device.Advance(10);  // the first tick of the exit phase builds page 2
  ASSERT_EQ(p.PageIndex, 1);
  QImage expected = Black();
  for (int k = 0; k < 16; ++k) DrawAsciiGlyph(glyphs, expected, 'L', 2, C(2), 0, k * 8, 0);
  DrawAsciiGlyph(glyphs, expected, 'o', 2, C(5), 0, 0, 32);
  DrawAsciiGlyph(glyphs, expected, 'k', 2, C(5), 0, 8, 32);
  EXPECT_EQ(Page(), expected);
  // Line 1 starts its effect again; line 2 ended on page 1 and only runs out its exit.
  EXPECT_EQ(p.AreaDone[0], 0);
  EXPECT_EQ(p.AreaStep[0], 1);
  device.Advance(20);
  EXPECT_EQ(p.AreaDone, (std::array<uint8_t, 3>{0, 1, 1}));
  EXPECT_EQ(Page(), expected);

  // The host replaces the line while the item runs: the next page change restarts no area,
  // and the item ends 10 ms after it instead of ticking on forever.
  dir.write("Sys/MessageData00.dat", "x");
  for (int i = 0; i < 400 && p.PageIndex < 2; ++i) device.Advance(10);
  ASSERT_EQ(p.PageIndex, 2);
  device.Advance(10);
  EXPECT_EQ(p.Phase, PhaseExit);
  EXPECT_FALSE(p.ImageTimer->Enabled());
  EXPECT_EQ(form->ScheduleIndex, 0);
  device.Advance(10);
  EXPECT_EQ(form->ScheduleIndex, 1);
}

TEST_F(InfoPages, EnvironmentPageRepeatsAndKeepsItsExtraPages) {
  Settings("ProtocolInfo", {"FontSize11=1", "EndYPos11=4", "EntEffect11=Shift", "EntDirect11=Left",
                            "LasEffect11=Shift", "LasDirect11=Up", "FontSize12=1", "StartYPos12=4",
                            "EndYPos12=8", "EntEffect12=3D Effect", "EntDirect12=Left",
                            "LasEffect12=Wipe", "LasDirect12=Left", "BGImage11=0"});
  form->Setup.ProtocolInfo.DispControl1[0] = 3;  // as the environment command sets them
  form->Setup.ProtocolInfo.DispControl1[1] = 3;
  dir.write("Sys/EnvData0.dat", "env");
  dir.write("Sys/EnvData1.dat", std::string(40, 'E'));  // three pages of 16
  _STItem row = Row(100, {0, 0}, 2);
  row.RepeatTimes = 99;
  Play({row});
  TFormPreview& p = P();
  EXPECT_EQ(form->RepeatCount, 65536);
  EXPECT_EQ(int32_t{p.Item.PageCount}, 3);
  EXPECT_EQ(p.AreaExtraPages, (std::array<int32_t, 3>{0, 2, 0}));
  EXPECT_EQ(p.AreaRedraw, (std::array<uint8_t, 3>{0, 1, 0}));
  EXPECT_EQ(Pair(p.Item.DivLastEffect), std::make_pair(11, 5));  // Effect3D runs out
  EXPECT_EQ(Pair(p.CurEffect), std::make_pair(2, 5));            // line 1's entry
  form->SetDisplayRunning(false);

  row.RepeatTimes = 3;
  Play({row});
  EXPECT_EQ(form->RepeatCount, 3);
}

// Pages that show nothing end after 100 ms.  A message or environment page that plays
// nothing says why, once however often it comes;
// a measurement entry without a record is the settings' matter and says nothing.
TEST_F(InfoPages, PagesWithNothingToShowEndAfter100ms) {
  struct Case {
    const char* name;
    uint8_t fileType;
    int32_t messageSlots;
    bool lineOn, file;
    const char* why;
  };
  const Case cases[] = {
      {"slot not in use", 50, 0, true, true,
       "Message page 0: not played: the message count (0) leaves it out"},
      {"no line switched on", 50, 10, false, true,
       "Message page 0: not played: no block of it is switched on (control 0)"},
      {"no line file", 50, 10, true, false,
       "Message page 0: not played: no block switched on has its text "
       "(Sys/MessageData0N.dat)"},
      {"measurement entry without a record", 40, 10, true, true, nullptr},
      {"environment page without a line file", 100, 10, true, false,
       "Environment page: not played: no block switched on has its text (Sys/EnvDataN.dat)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings("ProtocolInfo", {std::string("DispControl21=") + (c.lineOn ? "1" : "0"),
                              "DispControl22=0", "DispControl23=0"});
    form->Setup.ProtocolInfo.DispControl1[0] = c.lineOn ? 1 : 0;
    form->Setup.SvrMsgMaxCnt = c.messageSlots;
    QFile::remove(dir.file("Sys/MessageData00.dat"));
    if (c.file) dir.write("Sys/MessageData00.dat", "x");
    form->RichEditLog->clear();
    Play({Row(c.fileType), Row(c.fileType)});
    EXPECT_EQ(P().Phase, PhaseEnd);
    EXPECT_FALSE(P().ImageTimer->Enabled());
    EXPECT_EQ(device.periodOf(P().DisplayTimer), 100u);
    device.Advance(99);
    EXPECT_EQ(form->ScheduleIndex, 0);
    device.Advance(1);
    EXPECT_EQ(form->ScheduleIndex, 1);
    // The next pass shows the page again: nothing more is said.
    AdvanceWithPasses(100);
    AdvanceWithPasses(100);
    if (c.why) {
      EXPECT_EQ(LogLines(c.why), 1) << form->RichEditLog->toPlainText().toStdString();
      EXPECT_EQ(LogColour(c.why), QColor(Qt::red));
    } else {
      EXPECT_TRUE(form->RichEditLog->toPlainText().isEmpty());
    }
    form->SetDisplayRunning(false);
  }
}

// Measurement page 26 shows lines 1 to 3 of entry 2; the values file gives the first lines of
// entries 1 to 4.
TEST_F(InfoPages, MeasurementPageShowsItsEntryWithTheMeasuredValues) {
  Settings("MsgInfo",
           {"MI2Font1=2", "MI2XPos1=1", "MI2YPos1=0", "MI2Color1=2", "MI2Font2=3", "MI2XPos2=0",
            "MI2YPos2=4", "MI2Color2=259", "MI2Data2=V", "MI2Font3=2", "MI2XPos3=20", "MI2YPos3=12",
            "MI2Color3=4", "MI2Data3=\xB0\xA1!", "MI2Font4=2", "MI2Data4=never"});
  dir.write("Sys/BackupData.dat", "12.345 67.890 11.111 22.222 \r\n");
  Play({Row(26, {0, 0}, 2)});
  const _STSetup::_STMsgInfo& mi = form->Setup.MsgInfo;
  EXPECT_EQ(mi.MIData[0][0], "12.345");
  EXPECT_EQ(mi.MIData[1][0], "67.890");
  EXPECT_EQ(mi.MIData[2][0], "11.111");
  EXPECT_EQ(mi.MIData[3][0], "22.222");
  EXPECT_EQ(int32_t{P().Item.PageCount}, 1);
  EXPECT_EQ(int32_t{P().Item.DivMode}, 0);
  EXPECT_EQ(P().AreaDoneAtStart, (std::array<uint8_t, 3>{0, 1, 1}));

  QImage expected = Black();
  const char* value = "67.890";
  for (int k = 0; k < 6; ++k) DrawAsciiGlyph(glyphs, expected, value[k], 1, C(2), 0, 4 + 8 * k, 0);
  DrawAsciiGlyph(glyphs, expected, 'V', 2, C(3), 0, 0, 16);  // the low byte of 259
  DrawJohabSyllable(glyphs, expected, 0x8861, 1, C(4), 0, 80, 48);
  DrawAsciiGlyph(glyphs, expected, '!', 1, C(4), 0, 92, 48);
  EXPECT_EQ(Page(), expected);
}

TEST_F(InfoPages, AShortValuesFileGivesShortValues) {
  dir.write("Sys/BackupData.dat", "1234567890");
  Play({Row(25, {0, 0}, 2)});
  const _STSetup::_STMsgInfo& mi = form->Setup.MsgInfo;
  EXPECT_EQ(mi.MIData[0][0], "123456");
  EXPECT_EQ(mi.MIData[1][0], "890");
  EXPECT_EQ(mi.MIData[2][0], "");
  EXPECT_EQ(mi.MIData[3][0], "");
}

// Text that no font can draw (no glyph file, no Windows font chosen for its kind) shows
// nothing: said once, for the block, however often the page plays; with a font, nothing is said.
TEST_F(InfoPages, TextWithoutAFontSaysWhyOnce) {
  Settings("ProtocolInfo", {"DispControl21=2", "DispControl22=2", "StartYPos22=8"});
  dir.write("Sys/MessageData00.dat", "HELLO");
  dir.write("Sys/MessageData01.dat", "\xB0\xA1");  // 가
  const struct {
    const char* name;
    bool glyphFile, windowsFonts;
    const char* why;
  } cases[] = {
      {"no glyph file", false, false,
       "Message page 0: block 0 no font for its text: Sys/nfont_00.fnt is missing and FontCheck1"},
      {"Windows fonts", false, true, nullptr},
      {"the glyph file", true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.glyphFile) QFile::remove(QString::fromStdString(glyphs.glyphFilePath));
    if (c.glyphFile) glyph_fixture::WritePatternFile(dir, 65536 + 256 * 32);
    form->Setup.FontCheck1 = form->Setup.FontCheck2 = c.windowsFonts ? 1 : 0;
    form->RichEditLog->clear();
    Play({Row(50, {0, 0}, 0)});
    // Shown to its end, and again in the next pass.
    ASSERT_TRUE(
        RunUntil(20000, [&] { return form->PassPauseTimer && form->PassPauseTimer->isActive(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->PassPauseTimer->isActive(); }, 20000));
    if (c.why) {
      EXPECT_EQ(LogLines(c.why), 1) << form->RichEditLog->toPlainText().toStdString();
      EXPECT_EQ(LogLines("block 1 no font for its text"), 1);
    } else {
      EXPECT_EQ(LogLines("no font"), 0) << form->RichEditLog->toPlainText().toStdString();
    }
    form->SetDisplayRunning(false);
  }
}

// A block switched on whose text a host sent empty plays its time dark: said once for the
// block, however often the page plays; a block with text beside it says nothing.
TEST_F(InfoPages, ASwitchedOnBlockWithNoTextSaysWhyOnce) {
  const struct {
    const char* name;
    uint8_t fileType;
    const char* block0;
    const char* block0Says;  // nullptr: nothing about block 0
    const char* block1Says;
  } cases[] = {
      {"message page, every block empty", 50, "",
       "Message page 0: block 0 is switched on but has no text: Sys/MessageData00.dat is empty",
       "Message page 0: block 1 is switched on but has no text: Sys/MessageData01.dat is empty"},
      {"message page, one block with text", 50, "HELLO", nullptr,
       "Message page 0: block 1 is switched on but has no text: Sys/MessageData01.dat is empty"},
      {"environment page", 100, "",
       "Environment page: block 0 is switched on but has no text: Sys/EnvData0.dat is empty",
       "Environment page: block 1 is switched on but has no text: Sys/EnvData1.dat is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings("ProtocolInfo",
             {"DispControl21=1", "DispControl22=1", "StartYPos22=8", "StartYPos12=8"});
    form->Setup.ProtocolInfo.DispControl1[0] = 1;  // as the environment command sets them
    form->Setup.ProtocolInfo.DispControl1[1] = 1;
    const QString file = c.fileType == 100 ? "Sys/EnvData" : "Sys/MessageData0";
    dir.write(file + "0.dat", c.block0);
    dir.write(file + "1.dat", "");
    form->PageReasonsSaid.clear();  // a page the display has not shown before
    form->RichEditLog->clear();
    // Shown, and shown again.
    for (int start = 0; start < 2; ++start) {
      Play({Row(c.fileType, {0, 0}, 2)});
      EXPECT_EQ(P().Phase, PhaseShow);  // the page plays, dark where the block has no text
      form->SetDisplayRunning(false);
    }
    const std::string log = form->RichEditLog->toPlainText().toStdString();
    EXPECT_EQ(LogLines(c.block1Says), 1) << log;
    EXPECT_EQ(LogColour(c.block1Says), QColor(Qt::red));
    if (c.block0Says) {
      EXPECT_EQ(LogLines(c.block0Says), 1) << log;
    } else {
      EXPECT_EQ(LogLines("block 0"), 0) << log;
    }
  }
}

TEST_F(InfoPages, AnUnreadableLineFileLogsItsPageKind) {
  Settings("ProtocolInfo", {"DispControl21=1", "DispControl22=1", "StartYPos22=4"});
  dir.write("Sys/MessageData00.dat", "ok");
  // A socket in the file's place: it exists, but cannot be opened for reading.
  QLocalServer socket;
  ASSERT_TRUE(socket.listen(dir.file("Sys/MessageData01.dat")));
  Play({Row(50, {0, 0}, 2)});
  EXPECT_EQ(P().Phase, PhaseShow);
  EXPECT_EQ(form->RichEditLog->toPlainText().count("Normal Message Can't read file."), 1);
}

}  // namespace

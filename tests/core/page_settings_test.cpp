/*
 * Checks how page settings are read from the settings file into Setup and written back. It covers
 * which defaults fill in when a key is absent or unreadable, which keys each write puts out and in
 * what order, and how sections and pages outside the table are refused. Each write goes through
 * SavePage, which queues a section and then writes the file. KeysOf lists a section's keys in file
 * order and Holds tests for one whole line, so together they pin the file's layout. Text fields
 * pass through code page 949 both ways.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTextEdit>

#include "core/form_main.h"
#include "ini_keys.h"
#include "temp_app_dir.h"

namespace {

// Requires CR LF on both sides, so FirstLine1=1 matches neither FirstLine1=10 nor a longer key
// that merely ends in FirstLine1.
bool Holds(const std::string& text, const std::string& line) {
  return text.find("\r\n" + line + "\r\n") != std::string::npos;
}

// A page section queued as a command queues it, and the settings file written as the pass's
// end writes it; false when the section is refused or the file could not be written.
bool SavePage(TFormMain& form, uint8_t selector, uint8_t page) {
  // The && skips the file write when the section is refused, which is why a refused page leaves no
  // file behind.
  return form.QueuePageSettingsSave(selector, page) && form.WriteSettingsFile(false);
}

// The default entry effect text, held as code page 949 bytes so it compares equal both with Setup
// and with the raw file.
const AnsiString kNoEffect = QStringToCp949(QString::fromUtf8("효과 없음"));

TEST(PageSettings, WithoutAFileEveryFieldTakesItsDefault) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->LoadPageSettings();
  const _STSetup& s = form->Setup;
  for (int l = 0; l < 4; ++l) {
    EXPECT_EQ(s.TimeSet.Line3[l], 1);
    EXPECT_EQ(s.TimeSet.Font2[l], 2);
    EXPECT_EQ(s.TimeSet.XPos1[l], 0);
    EXPECT_EQ(s.TimeSet.Code3[l][5], 0);
    EXPECT_EQ(s.TimeSet.Color1[l][0], 1);
  }
  EXPECT_EQ(s.MsgInfo.MICheck[0], 1);
  EXPECT_EQ(s.MsgInfo.MICheck[7], 0);
  EXPECT_EQ(s.MsgInfo.MIXPos[7][3], 6);
  EXPECT_EQ(s.MsgInfo.MIYPos[0][0], 2);
  EXPECT_EQ(s.MsgInfo.MIData[4][2], "1234567890");
  EXPECT_EQ(s.EntInfo.TabKind, 1);
  EXPECT_EQ(s.EntInfo.FrameDEffect2, 6);
  EXPECT_EQ(s.EntInfo.EntUserFont, "e000e001e002e003");
  EXPECT_EQ(s.EntInfo.EntColor2, "3");
  EXPECT_EQ(s.ProtocolInfo.DispControl[9][2], 1);
  EXPECT_EQ(s.ProtocolInfo.DispControl[10][0], 0);
  EXPECT_EQ(s.ProtocolInfo.Data[0][0], "ABCDEF");
  EXPECT_EQ(s.ProtocolInfo.Data[10][0], "");
  EXPECT_EQ(s.ProtocolInfo.Data1[2], "1234567890");
  EXPECT_EQ(s.ProtocolInfo.EntEffect1[0], kNoEffect);
  EXPECT_EQ(s.ProtocolInfo.FontSize[3][1], 1);
  EXPECT_EQ(s.ProtocolInfo.Delay[3][1], "2");
  // Loading alone never creates the file.
  EXPECT_FALSE(QFile::exists(dir.file("zebl-display.ini")));
}

TEST(PageSettings, EachWriteHasItsKeysInReadingOrder) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->LoadPageSettings();
  ASSERT_TRUE(SavePage(*form, 1, 0));
  ASSERT_TRUE(SavePage(*form, 2, 0));
  ASSERT_TRUE(SavePage(*form, 4, 0));
  const std::string text = dir.read("zebl-display.ini");

  const auto timeSet = KeysOf(text, "TimeSet");
  // After TimeType, group 1 takes indexes 1 to 95, and groups 2 and 3 take 92 each from 96 and
  // 188: 1 + 95 + 92 + 92 = 280.
  ASSERT_EQ(timeSet.size(), 280u);
  // In group 1 each field's four lines sit together, with six codes, colours and counts per line:
  // codes at 24 to 47, colours at 48 to 71, counts at 72 to 95.
  const std::pair<size_t, const char*> timeKeys[] = {
      {0, "TimeType"},           {1, "SelectType1"},    {4, "FirstLine1"},
      {8, "AnalogFileName"},     {9, "Analog1"},        {12, "FirstFont1"},
      {16, "FirstXPos1"},        {20, "FirstYPos1"},    {24, "FirstCode11"},
      {47, "FourthCode16"},      {48, "FirstColor11"},  {72, "FirstCount11"},
      {95, "FourthCount16"},     {96, "FirstLine2"},    {100, "Analog2"},
      {103, "BGImageFileName2"}, {104, "FirstFont2"},   {188, "FirstLine3"},
      {195, "BGImageFileName3"}, {279, "FourthCount36"}};
  for (const auto& [index, key] : timeKeys) EXPECT_EQ(timeSet[index], key) << index;
  EXPECT_TRUE(Holds(text, "ThirdColor25=1"));
  EXPECT_TRUE(Holds(text, "SecondLine3=1"));

  const auto msgInfo = KeysOf(text, "MsgInfo");
  // Eight rows of 21 keys each: a check, then five keys for each of four lines. So row 2 begins at
  // 21, and 8 × 21 = 168.
  ASSERT_EQ(msgInfo.size(), 168u);
  EXPECT_EQ(msgInfo[0], "MICheck1");
  EXPECT_EQ(msgInfo[1], "MI1Font1");
  EXPECT_EQ(msgInfo[5], "MI1Data1");
  EXPECT_EQ(msgInfo[21], "MICheck2");
  EXPECT_EQ(msgInfo[167], "MI8Data4");
  EXPECT_TRUE(Holds(text, "MICheck8=0"));

  const auto env = KeysOf(text, "ProtocolInfo");
  const std::vector<std::string> block1 = {
      "DispControl11", "DispType11",  "CodeKind11",  "FontSize11",  "EntEffect11",
      "EntDirect11",   "LasEffect11", "LasDirect11", "StartXPos11", "StartYPos11",
      "EndXPos11",     "EndYPos11",   "BGImage11",   "ColorType11", "Speed11",
      "Delay11",       "Color11",     "BGColor11",   "Data11"};
  // TabKind and BlockNo come first, then three blocks of the 19 keys above, the last digit naming
  // the block: 2 + 3 × 19 = 59.
  ASSERT_EQ(env.size(), 59u);
  EXPECT_EQ(env[0], "TabKind");
  EXPECT_EQ(env[1], "BlockNo");
  EXPECT_EQ(std::vector<std::string>(env.begin() + 2, env.begin() + 21), block1);
  EXPECT_EQ(env[58], "Data13");
  EXPECT_TRUE(Holds(text, "EntEffect12=" + kNoEffect));
  // Writing the environment section leaves DispControl1 in Setup unchanged.
  EXPECT_FALSE(form->Setup.ProtocolInfo.DispControl1[0]);
}

TEST(PageSettings, AMessagePageWriteTouchesOnlyItsRow) {
  TempAppDir dir;
  dir.write("zebl-display.ini",
            "[ProtocolInfo]\r\nTabKind=4\r\nDispControl11=3\r\nDispControl21=9\r\n");
  auto form = dir.makeForm();
  form->LoadPageSettings();
  // DispControl11 is not loaded into DispControl1, while DispControl21 lands in row 0. In message
  // rows the first digit is the row plus 2 and the second is the block plus 1.
  EXPECT_EQ(form->Setup.ProtocolInfo.DispControl1[0], 0);  // never read
  EXPECT_EQ(form->Setup.ProtocolInfo.DispControl[0][0], 9);
  form->Setup.ProtocolInfo.PageNo2 = 9;
  form->Setup.ProtocolInfo.DispControl[9][0] = 0;
  // Page 9 writes row 9 as DispControl111 and so on (9 + 2 = 11), after the three existing keys.
  // BlockNo2, PageNo2 and 3 × 19 row keys make the 59 added.
  ASSERT_TRUE(SavePage(*form, 0, 9));
  std::string text = dir.read("zebl-display.ini");
  auto keys = KeysOf(text, "ProtocolInfo");
  ASSERT_EQ(keys.size(), 3u + 59u);
  EXPECT_EQ(keys[3], "BlockNo2");
  EXPECT_EQ(keys[4], "PageNo2");
  EXPECT_EQ(keys[5], "DispControl111");
  EXPECT_EQ(keys.back(), "Data113");
  EXPECT_TRUE(Holds(text, "DispControl11=3"));
  EXPECT_TRUE(Holds(text, "DispControl21=9"));
  EXPECT_TRUE(Holds(text, "PageNo2=9"));
  EXPECT_TRUE(Holds(text, "DispControl111=0"));

  // The environment write stores its block controls as held and leaves row 0 alone.
  ASSERT_TRUE(SavePage(*form, 4, 0));
  text = dir.read("zebl-display.ini");
  // The environment write puts out DispControl1[0], still 0 since it was never read, over the
  // file's 3, and leaves DispControl21 as it was.
  EXPECT_TRUE(Holds(text, "DispControl11=0"));
  EXPECT_TRUE(Holds(text, "DispControl21=9"));
  EXPECT_TRUE(Holds(text, "TabKind=4"));
}

TEST(PageSettings, PageBeyondTheTableIsRefusedWithARedLine) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->LoadPageSettings();
  // Pages 50 and 255 and selector 3 are each refused before the file is touched.
  for (uint8_t page : {50, 255}) EXPECT_FALSE(SavePage(*form, 0, page));
  EXPECT_FALSE(SavePage(*form, 3, 0));
  EXPECT_FALSE(QFile::exists(dir.file("zebl-display.ini")));
  EXPECT_TRUE(form->RichEditLog->toPlainText().contains("Message Page 50 Save [FAIL]"));
}

TEST(PageSettings, HandEditedValuesReadWithDefaultsAndWriteBackNormalised) {
  TempAppDir dir;
  dir.write("zebl-display.ini",
            "[TimeSet]\r\nFirstLine1=5\r\nSecondLine1=0\r\nFirstFont1=abc\r\nThirdColor25=7\r\n"
            "[MsgInfo]\r\nMI2Font3=9\r\nMI8Data4=xy z\r\n"
            "[EntInfo]\r\nLModuleCnt=2\r\nEntColor=5x\r\n"
            "[ProtocolInfo]\r\nEntEffect21=Custom\r\n");
  auto form = dir.makeForm();
  form->LoadPageSettings();
  const _STSetup& s = form->Setup;
  // FirstLine1=5 falls back to the default 1, while SecondLine1=0 is kept, and the unreadable
  // FirstFont1 takes its default 2. Names map to indexes: ThirdColor25 is Color2[2][4], MI2Font3
  // is MIFont[1][2] and EntEffect21 is EntEffect[0][0].
  EXPECT_EQ(s.TimeSet.Line1[0], 1);
  EXPECT_EQ(s.TimeSet.Line1[1], 0);
  EXPECT_EQ(s.TimeSet.Font1[0], 2);
  EXPECT_EQ(s.TimeSet.Color2[2][4], 7);
  EXPECT_EQ(s.MsgInfo.MIFont[1][2], 9);
  // Text values keep their inner spaces, and EntInfo values are read as written, even ones that
  // are not numbers.
  EXPECT_EQ(s.MsgInfo.MIData[7][3], "xy z");
  EXPECT_EQ(s.EntInfo.LModuleCnt, 2);
  EXPECT_EQ(s.EntInfo.EntColor, "5x");
  EXPECT_EQ(s.ProtocolInfo.EntEffect[0][0], "Custom");
  // Data11 is absent from the file, so row 0, block 0 keeps its default.
  EXPECT_EQ(s.ProtocolInfo.Data[0][0], "ABCDEF");
  ASSERT_TRUE(SavePage(*form, 1, 0));
  const std::string text = dir.read("zebl-display.ini");
  EXPECT_TRUE(Holds(text, "FirstLine1=1"));
  EXPECT_TRUE(Holds(text, "FirstFont1=2"));
  // Nothing writes EntInfo.
  EXPECT_EQ(KeysOf(text, "EntInfo").size(), 2u);
}

TEST(PageSettings, KoreanBlockTextsRoundTripInCodePage949) {
  TempAppDir dir;
  const QString korean = QString::fromUtf8("긴급 안내 한글");
  {
    auto form = dir.makeForm();
    form->LoadPageSettings();
    // By the row-plus-2, block-plus-1 naming, Data[2][1] is written by the page 2 save as Data42;
    // Data1[0] is written by the environment save.
    form->Setup.ProtocolInfo.Data[2][1] = korean;
    form->Setup.ProtocolInfo.Data1[0] = korean;
    ASSERT_TRUE(SavePage(*form, 0, 2));
    ASSERT_TRUE(SavePage(*form, 4, 0));
  }
  // The form above has been destroyed, so the new one sees only what the file holds.
  const std::string text = dir.read("zebl-display.ini");
  EXPECT_TRUE(Holds(text, "Data42=" + QStringToCp949(korean)));
  auto form = dir.makeForm();
  form->LoadPageSettings();
  EXPECT_EQ(form->Setup.ProtocolInfo.Data[2][1], korean);
  EXPECT_EQ(form->Setup.ProtocolInfo.Data1[0], korean);
}

}  // namespace

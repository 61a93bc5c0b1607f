#include <gtest/gtest.h>

#include <QDir>
#include <QTextEdit>

#include "core/form_main.h"
#include "core/settings_keys.h"
#include "core/settings_round_trip.h"
#include "hostlink/hex_bytes.h"
#include "ini_keys.h"
#include "temp_app_dir.h"

namespace {

TEST(MainWindow, CreatesTheDataFolderTreeAndKeepsWhatExists) {
  TempAppDir dir;
  dir.write("Data/keep.txt", "x");
  auto form = dir.makeForm();
  for (const char* sub : {"Data", "Data/Image", "Data/Playlist", "Data/Video", "Sys", "Sys/Font",
                          "Sys/Lang", "Log", "Sys/Backup"}) {
    EXPECT_TRUE(QDir(dir.file(sub)).exists()) << sub;
  }
  EXPECT_EQ(dir.read("Data/keep.txt"), "x");
  EXPECT_EQ(QDir::currentPath() + "/", QString::fromStdString(form->AppDir));
  EXPECT_EQ(form->DataPath(form->ImageDir, "a.bmp"), form->AppDir + "Data/Image/a.bmp");
  EXPECT_EQ(form->DataPath(form->DataDir, "a"), form->AppDir + "Data/a");
  EXPECT_EQ(FormMain, form.get());
}

// What a window can do before FormCreate has run.  (That the first showing of an item counts
// as showing 1 is checked with the repeats, in the renderer's tests.)
TEST(MainWindow, AFreshWindowCountsAsOnHasNoRendererYetAndWritesKilobyteBlocks) {
  TempAppDir dir;
  auto form = dir.makeForm();
  // No renderer window, no message box and no module data until something makes them.
  EXPECT_FALSE(form->ShowPreview());
  EXPECT_EQ(form->MessageForm, nullptr);
  EXPECT_EQ(form->LedBufferAllocated, 0u);

  // The display counts as switched on: an "on" decision (no day off, on all day) changes
  // nothing, so the window is neither shown nor started.
  form->Setup.Day = 0;
  form->Setup.StartTime.Hour = form->Setup.EndTime.Hour = 0;
  form->Setup.StartTime.Minute = form->Setup.EndTime.Minute = 0;
  form->DisplayTimerTimer();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->DisplayRunning, 0);

  // Upload blocks are 1,024 bytes apart in the file.
  HostTransfer& upload = form->CurrentTransfer();
  upload.TransferPath = QStringToCp949(dir.file("Data/blocks.bin"));
  const uint8_t first[2] = {'a', 'b'};
  const uint8_t second[3] = {'x', 'y', 'z'};
  form->WriteTransferBlock(upload, 0, {}, first, 2);
  form->WriteTransferBlock(upload, 1, {}, second, 3);
  form->CompleteTransferFile(upload);  // the upload's file takes its name
  const std::string file = dir.read("Data/blocks.bin");
  ASSERT_EQ(file.size(), 1027u);
  EXPECT_EQ(file.substr(0, 2), "ab");
  EXPECT_EQ(file.substr(1024), "xyz");
}

TEST(MainWindow, LaysOutPanelAndWindowInModules) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->LoadSettings();
  form->LayoutMainWindow();
  EXPECT_EQ(form->pnPreveiw->geometry(), QRect(-1, -1, 130, 82));
  EXPECT_EQ(form->size(), QSize(133, 85));
  EXPECT_EQ(form->pos(), QPoint(0, 0));
  // Only the panel's visible part is left by the shape mask.
  EXPECT_EQ(form->mask().boundingRect(), QRect(0, 0, 129, 81));
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(form->cursor().shape(), Qt::BlankCursor);

  form->Setup.ModuleWidth = 4;
  form->Setup.ModuleHeight = 2;
  form->Setup.PreviewXPos = 10;
  form->Setup.PreviewYPos = 20;
  form->LayoutMainWindow();
  EXPECT_EQ(form->pnPreveiw->size(), QSize(66, 34));
  EXPECT_EQ(form->geometry(), QRect(10, 20, 69, 37));
}

TEST(MainSettings, FreshFolderGetsEmptyFileThenEveryKeyInOrder) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->LoadSettings();
  EXPECT_EQ(dir.read("zebl-display.ini"), "");
  ASSERT_TRUE(form->SaveSettings());
  const std::string text = dir.read("zebl-display.ini");

  std::vector<std::string> expectMain;
  for (const SettingEntry& e : MainSettingEntries()) expectMain.push_back(e.key);
  EXPECT_EQ(KeysOf(text, "Main"), expectMain);
  EXPECT_EQ(expectMain.size(), 77u);
  EXPECT_EQ(KeysOf(text, "Time"),
            (std::vector<std::string>{"Day", "PowerBoot", "Option", "StartTime.Month",
                                      "StartTime.Day", "StartTime.WeekDay", "StartTime.Hour",
                                      "StartTime.Minute", "EndTime.Month", "EndTime.Day",
                                      "EndTime.WeekDay", "EndTime.Hour", "EndTime.Minute"}));
  EXPECT_EQ(
      KeysOf(text, "Bright"),
      (std::vector<std::string>{"Bright1", "Bright2", "Bright3", "Bright4", "BrightR", "BrightG",
                                "btTime1", "btTime2", "btTime3", "btTime4", "BrightnessAuto",
                                "CDSMin", "CDSMax", "BrightLow", "BrightHigh", "EffectSpeed"}));
  // Defaults as written.
  const std::string app = form->AppDir;
  for (const std::string& line :
       {std::string("[Main]\r\nPortUse1=COM1\r\nBaudRate1=6\r\nPortUse2=COM2\r\nBaudRate2=2\r\n"),
        std::string("ComKind=2\r\nUseFTP=0\r\n"),
        "LastSchName=" + app + "Data/Playlist/Korvo.pla\r\n",
        "FontFileName21=" + app + "Sys/Font/\r\n",
        std::string("FontName12=\xB9\xD9\xC5\xC1\xC3\xBC\r\n"),
        std::string("LogAutoSave=1\r\nLogFileCnt=1\r\nOldLogDate="),
        std::string("[Time]\r\nDay=0\r\nPowerBoot=1\r\nOption=0\r\n"),
        std::string("btTime1=6\r\nbtTime2=10\r\nbtTime3=18\r\nbtTime4=22\r\n"),
        std::string("EffectSpeed=2\r\n")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  for (const char* readOnly : {"FTPPort=", "ImageSendingBlockCount=", "Restart=", "Lang="}) {
    EXPECT_EQ(text.find(std::string("\n") + readOnly), std::string::npos) << readOnly;
  }
}

TEST(MainSettings, HandEditedFileFollowsTheValueRules) {
  TempAppDir dir;
  dir.write("zebl-display.ini",
            "[main]\r\nbaudrate1=300\r\nBaudRate2=200\r\nCOMKIND=200\r\nLogAutoSave=2\r\n"
            "ModuleWidth=wide\r\nLastSchName=C:\\Lists\\today.pla\r\n"
            "FontFileName11=/opt/fonts/f.fnt\r\nShowTitleLeft=\xC0\xFC\xB1\xA4\xC6\xC7\r\n"
            "MyOwnKey=stays\r\nLang=japan\r\nFTPPort=2121\r\nUseFTP=1\r\n"
            "[Time]\r\nDay=127\r\nStartTime.Hour=70000\r\n"
            "[TimeSet]\r\nFont1=3\r\n");
  auto form = dir.makeForm();
  form->LoadSettings();
  const _STSetup& s = form->Setup;
  EXPECT_EQ(s.BaudRate1, 44);  // 300 keeps its low 8 bits
  EXPECT_EQ(static_cast<uint8_t>(s.BaudRate2), 200);
  EXPECT_EQ(s.ComKind, 200);
  EXPECT_EQ(s.LogAutoSave, 1);
  EXPECT_EQ(s.ModuleWidth, 8);
  EXPECT_EQ(s.LastSchName, form->AppDir + "Data/Playlist/today.pla");
  EXPECT_EQ(s.FontFileName11, form->AppDir + "Sys/Font/f.fnt");
  EXPECT_EQ(s.FontFileName21, form->AppDir + "Sys/Font/");
  EXPECT_EQ(Cp949ToQString(s.ShowTitleLeft), QString::fromUtf8("전광판"));
  EXPECT_EQ(s.Lang, "japan");
  EXPECT_EQ(s.FTPPort, 2121);
  EXPECT_EQ(s.Day, 127);
  EXPECT_EQ(s.StartTime.Hour, 70000 & 0xFFFF);
  EXPECT_EQ(form->ActiveProgramType, 24);

  ASSERT_TRUE(form->SaveSettings());
  const std::string text = dir.read("zebl-display.ini");
  EXPECT_EQ(text.rfind("[main]\r\nbaudrate1=44\r\nBaudRate2=-56\r\nCOMKIND=200\r\n"
                       "LogAutoSave=1\r\nModuleWidth=8\r\nLastSchName=" +
                           form->AppDir + "Data/Playlist/today.pla\r\n",
                       0),
            0u);
  for (const std::string& kept : {std::string("MyOwnKey=stays\r\n"), std::string("Lang=japan\r\n"),
                                  std::string("FTPPort=2121\r\n"), std::string("UseFTP=0\r\n"),
                                  std::string("ShowTitleLeft=\xC0\xFC\xB1\xA4\xC6\xC7\r\n"),
                                  std::string("[TimeSet]\r\nFont1=3\r\n")}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  }

  // Read again, the saved values come back the same.
  auto again = dir.makeForm();
  again->LoadSettings();
  EXPECT_EQ(again->Setup.LastSchName, s.LastSchName);
  EXPECT_EQ(again->Setup.FontFileName21, s.FontFileName21);
  EXPECT_EQ(again->Setup.BaudRate2, s.BaudRate2);
}

TEST(MainSettings, ASaveThatCannotWriteIsReportedNotThrown) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->LoadSettings();
  QDir().mkdir(dir.file("zebl-display.ini.tmp"));
  QFile::remove(dir.file("zebl-display.ini"));
  QDir().mkdir(dir.file("zebl-display.ini"));  // a folder where the file should be
  EXPECT_FALSE(form->SaveSettings());
  EXPECT_TRUE(form->RichEditLog->toPlainText().contains("[FAIL]"));
}

// A damaged settings file (NUL bytes, stray brackets, lone CRs, no line end at the end and
// no [Main] section), as a failing disk or a hand edit leaves it.  Through the program's own
// LoadSettings and SaveSettings it keeps every key: LogFileCnt, which the log writer changes
// and SaveSettings writes, reads back as saved, and the damaged lines stay as they stood.
const char kDamagedSettings[] =
    "5b4d696e615d0d0a4b00000000003d6f0a603d6f6c5b535d0d0a546578743d6f6c640d0a"
    "64653d310d0a743d0d03496c5b535d0d0a5465781e00743d6f6c640d0a64653d310d0a743d0d03496d616765436f6d"
    "4b"
    "3d310d0a603d6f6c640d0a646f0a654d3d300d0a623d6f6c640d0a64653d210d0a603d6f646c0d0a0a4d9464653d31"
    "64653d310d0a616c";

TEST(MainSettings, ADamagedFileKeepsLogFileCntAndEveryOtherKeyThroughSaveAndLoad) {
  TempAppDir dir;
  const QByteArray bytes = Hex(kDamagedSettings);
  dir.write("zebl-display.ini", bytes.toStdString());
  const auto makeForm = [&dir] { return dir.makeForm(); };
  for (int32_t count : {4, 5, 0}) {
    EXPECT_EQ(settings_round_trip::Check(makeForm, count), "") << "LogFileCnt " << count;
    auto form = dir.makeForm();
    form->LoadSettings();
    EXPECT_EQ(form->Setup.LogFileCnt, count);
  }
  // The damaged lines come first, each ended by CR LF now (a lone CR ends a line too), and
  // the program's sections follow.
  std::string damaged;
  const std::string raw = bytes.toStdString();
  for (size_t pos = 0; pos < raw.size();) {
    const size_t end = raw.find_first_of("\r\n", pos);
    damaged += raw.substr(pos, end == std::string::npos ? std::string::npos : end - pos) + "\r\n";
    if (end == std::string::npos) break;
    pos = end + (raw.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  const std::string text = dir.read("zebl-display.ini");
  EXPECT_EQ(text.rfind(damaged + "[Main]\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\nLogFileCnt=0\r\n"), std::string::npos);
}

// The same property on hand-edited files of every value kind: hexadecimal and out-of-range
// numbers, quoted and blank-padded values, repeated sections and keys, keys of no section.
TEST(MainSettings, EveryKeyKeepsItsValueThroughLoadSaveAndLoad) {
  const char* files[] = {
      "",
      "[Main]\r\nLogFileCnt=12\r\nBaudRate1=0x1FF\r\nPortUse1= \"COM3\" \r\nOwn=1\r\n",
      "orphan=1\r\n[main]\r\nlogfilecnt=$7FFFFFFF\r\n[MAIN]\r\nLogFileCnt=3\r\n",
      "[Time]\r\nStartTime.Hour=-1\r\nDay=999999999999\r\n[Bright]\r\nBright1=\r\n",
      "[Main]\r\nOldLogDate=\x01\x02\r\nLastSchName=..\\..\\x.pla\r\n[Main]\r\nLang=x\r\n",
      // Found by the settings fuzz target: a lone CR inside a value became a blank on the save.
      ("[Main]\rFoLg\nileCnt=11\r\nPortNo1=ttyS0\r\nOldLogDate=20260314 \r\xFF\xFF\xFFV\n"
       "portuse1=COM9\r\nTitlPortUse1MingLi43 = COM3 \r\nportuse\nBriPortNo\n"),
  };
  for (const char* file : files) {
    TempAppDir dir;
    dir.write("zebl-display.ini", file);
    EXPECT_EQ(settings_round_trip::Check([&dir] { return dir.makeForm(); }, 9), "") << file;
  }
}

TEST(MainSettings, LanguageDefaultFollowsTheSystemLanguage) {
  struct Case {
    int id;
    const char* name;
  } cases[] = {{1042, "korea"},   {1041, "japan"}, {1028, "china"},
               {2052, "china"},   {3076, "china"}, {1033, "english"},
               {1031, "english"}, {1025, "arap"},  {0x3801, "arap"}};
  for (const Case& c : cases) EXPECT_EQ(DefaultLanguageName(c.id), c.name) << c.id;
}

}  // namespace

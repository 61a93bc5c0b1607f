#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <vector>

#include "core/form_main.h"
#include "core/hour_bright.h"
#include "hostlink/frame_codec.h"
#include "hostlink/link_test_support.h"
#include "platform/clock.h"
#include "platform/process_snapshot.h"
#include "platform/pty_pair.h"
#include "playback/fake_timer_device.h"
#include "playback/form_preview.h"
#include "temp_app_dir.h"

namespace {

// Waits (processing events) until `done` holds or a generous limit passes; the limit only
// keeps a broken build from hanging, it is not what the test measures.
template <typename F>
bool WaitFor(F done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  return done();
}

// English texts and a server port of the test's own: start-up opens the host link, and the
// default port would meet other tests and programs running at the same time.
std::string English() {
  return "[Main]\r\nLang=english\r\nServerPort=" + std::to_string(FreeTcpPort()) + "\r\n";
}

// Everything the program wrote to its log files, as written.
std::string LogFiles(const TempAppDir& dir) {
  std::string all;
  for (const QString& name : QDir(dir.file("Log")).entryList({"*.log"}, QDir::Files))
    all += dir.read("Log/" + name);
  return all;
}

}  // namespace

TEST(StartUp, FormCreateLoadsSettingsLanguageAndFontDirectoryAndClearsEnvironmentPages) {
  TempAppDir dir;
  dir.write("zebl-display.ini", English() + "ShowTitleLeft=Gate 3\r\n");
  std::string font(30, '\0');
  for (int i = 0; i < 30; ++i) font[i] = static_cast<char>(i + 1);
  dir.write("Sys/FontInforData.dat", font);  // the host's spelling of the name
  for (const char* f : {"Sys/EnvData0.dat", "Sys/EnvData1.dat", "Sys/EnvData2.dat",
                        "Sys/EnvData3.dat", "Sys/nfont_00.fnt"}) {
    dir.write(f, "x");
  }
  auto form = dir.makeForm();
  form->FontInforData.fill(0xEE);
  form->FormCreate();

  EXPECT_EQ(form->VersionParts, (std::array<AnsiString, 4>{"5", "1", "0", "29"}));
  EXPECT_EQ(form->windowTitle(), "Gate 3 [Ver 5.10]");
  EXPECT_EQ(form->NExit->text(), "Exit(F6)    ");
  EXPECT_TRUE(QFile::exists(dir.file("Sys/Lang/zq_english.ini")));
  for (int i = 0; i < 57; ++i) EXPECT_EQ(form->FontInforData[i], i < 30 ? i + 1 : 0) << i;
  for (const char* f : {"Sys/EnvData0.dat", "Sys/EnvData1.dat", "Sys/EnvData2.dat"}) {
    EXPECT_FALSE(QFile::exists(dir.file(f))) << f;
  }
  EXPECT_TRUE(QFile::exists(dir.file("Sys/EnvData3.dat")));
  EXPECT_TRUE(QFile::exists(dir.file("Sys/nfont_00.fnt")));
  EXPECT_EQ(form->size(), QSize(133, 85));
  // The start line is the last thing FormCreate writes: after the links have reported.
  ASSERT_FALSE(LogTexts(*form).empty());
  EXPECT_EQ(LogTexts(*form).back(), "Gate 3 Start Program");
  EXPECT_TRUE(form->BootTimer->isActive());
  EXPECT_TRUE(form->DisplayTimer->isActive());
  EXPECT_EQ(form->Zoom, 1);
}

TEST(StartUp, OpensTheHostLinkOfComKindAndLogsItBeforeTheStartLine) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const std::string serial = QStringToCp949(pty.SlavePath());
  QTcpServer host;
  ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
  const std::string hostPort = std::to_string(host.serverPort());
  const std::string serverPort = std::to_string(FreeTcpPort());
  const std::string udpPort = std::to_string(FreeUdpPort());
  struct Case {
    std::string settings;
    std::string line;  // as the link writes it
  };
  const Case cases[] = {
      {"ComKind=0\r\nPortUse1=" + serial + "\r\nBaudRate1=2\r\n",
       serial + " : 9,600bps, 8, 1, N - OPEN [OK]"},
      {"ComKind=1\r\nIPAddress=127.0.0.1\r\nServerPort=" + hostPort +
           "\r\nCommWaitingTime=5000\r\n",
       "IP:127.0.0.1, PORT:" + hostPort + " Open [OK]"},
      {"ComKind=2\r\nServerPort=" + serverPort + "\r\n",
       "Server PORT:" + serverPort + " Open [OK]"},
      {"ComKind=3\r\nUDPIPAddress=127.0.0.1\r\nMain_DSP_PORT=" + udpPort + "\r\n",
       "UDP IP:127.0.0.1, PORT:" + udpPort + " UDP Open [OK]"},
  };
  for (const Case& c : cases) {
    TempAppDir dir;
    dir.write("zebl-display.ini", "[Main]\r\nLang=english\r\nLogAutoSave=1\r\n" + c.settings);
    auto form = dir.makeForm();
    form->FormCreate();
    form->CloseAllLinks();
    const std::string log = LogFiles(dir);
    const size_t open = log.find("]\t " + c.line + "\r\n");
    const size_t start = log.find("]\t ZEBL Display Start Program\r\n");
    EXPECT_NE(open, std::string::npos) << c.line << " in:\n" << log;
    EXPECT_NE(start, std::string::npos);
    EXPECT_LT(open, start) << c.line;
  }
}

TEST(StartUp, FontDirectoryTakesItsFirst57Bytes) {
  TempAppDir dir;
  dir.write("zebl-display.ini", English());
  std::string font(100, '\0');
  for (int i = 0; i < 100; ++i) font[i] = static_cast<char>(200 - i);
  dir.write("Sys/FontInforData.Dat", font);
  auto form = dir.makeForm();
  form->FormCreate();
  for (int i = 0; i < 57; ++i) EXPECT_EQ(form->FontInforData[i], 200 - i) << i;
}

TEST(StartUp, CopiesLeftByAKilledSettingsSaveAreRemoved) {
  TempAppDir dir;
  dir.write("zebl-display.ini", English());
  dir.write("zebl-display.ini.aB3xY9", "[Main]\r\n");  // a save cut short
  dir.write("zebl-display.ini.bak", "kept");           // not a save's copy
  dir.write("other.ini.aB3xY9", "kept");
  auto form = dir.makeForm();
  form->FormCreate();
  EXPECT_FALSE(QFile::exists(dir.file("zebl-display.ini.aB3xY9")));
  EXPECT_TRUE(QFile::exists(dir.file("zebl-display.ini.bak")));
  EXPECT_TRUE(QFile::exists(dir.file("other.ini.aB3xY9")));
  EXPECT_TRUE(QFile::exists(dir.file("zebl-display.ini")));
}

TEST(StartUp, FontDirectoryIsReadUnderTheNameTheHostWrites) {
  TempAppDir dir;
  dir.write("zebl-display.ini", English());
  dir.write("Sys/FontInforData.Dat", std::string(57, '\x11'));  // an old copy
  dir.write("Sys/FontInforData.dat", std::string(57, '\x22'));
  auto form = dir.makeForm();
  form->FormCreate();
  for (int i = 0; i < 57; ++i) EXPECT_EQ(form->FontInforData[i], 0x22) << i;
}

TEST(StartUp, BootTimerWithoutScheduleDecidesNoBrightness) {
  TempAppDir dir;
  dir.write("zebl-display.ini",
            English() + "LastSchName=" + dir.file("Data/Playlist/none.sch").toStdString() +
                "\r\n[Bright]\r\nBright1=10\r\n");
  auto form = dir.makeForm();
  form->FormCreate();
  form->BootTimerTimer();
  EXPECT_FALSE(form->BootTimer->isActive());
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->HourBright, (std::array<uint8_t, 24>{}));
  EXPECT_EQ(form->DisplayState, 0);
}

TEST(StartUp, BootTimerWithScheduleBuildsBrightnessTableAndMayHide) {
  TempAppDir dir;
  dir.write("Data/Playlist/main.sch", std::string(288, '\0'));
  dir.write("zebl-display.ini",
            English() + "CommWaitingTime=0\r\nMainFormHide=1\r\nLastSchName=" +
                dir.file("Data/Playlist/main.sch").toStdString() +
                "\r\n[Bright]\r\nBright1=10\r\nBright2=20\r\nBright3=30\r\nBright4=296\r\n"
                "btTime1=6\r\nbtTime2=10\r\nbtTime3=18\r\nbtTime4=22\r\n"
                // Off every day, so the first decision is no change.
                "[Time]\r\nDay=127\r\n");
  auto form = dir.makeForm();
  form->FormCreate();
  form->show();
  form->BootTimerTimer();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->DisplayState, 1);  // taken as off before the first decision
  std::array<uint8_t, 24> expected{};
  for (int h = 0; h < 24; ++h)
    expected[h] = h < 6 ? 40 : h < 10 ? 10 : h < 18 ? 20 : h < 22 ? 30 : 40;
  EXPECT_EQ(form->HourBright, expected);  // 296 keeps its low 8 bits: 40
}

TEST(StartUp, BootTimerInsideTheOnWindowStartsPlayback) {
  FakeTimerDevice device;
  TempAppDir dir;
  _STItem row{};
  row.FileType = 150;  // a kind that shows nothing
  std::strcpy(row.ContentName, "first");
  dir.write("Data/Playlist/main.sch", std::string(reinterpret_cast<char*>(&row), sizeof row));
  dir.write("zebl-display.ini", English() + "CommWaitingTime=0\r\nLastSchName=" +
                                    dir.file("Data/Playlist/main.sch").toStdString() +
                                    "\r\n[Time]\r\nStartTime.Hour=8\r\nEndTime.Hour=20\r\n");
  Clock::SetNowSource([] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0)); });
  struct RestoreClock {
    ~RestoreClock() { Clock::SetNowSource({}); }
  } restoreClock;
  auto form = dir.makeForm();
  form->FormCreate();
  form->BootTimerTimer();
  ASSERT_TRUE(PlaybackSettled(*form));
  EXPECT_EQ(form->DisplayState, 0);
  ASSERT_NE(form->Preview, nullptr);
  EXPECT_EQ(form->Preview->ContentText, "first");
  EXPECT_EQ(form->ScheduleIndex, 0);
  form->SetDisplayRunning(false);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  form->CloseAllLinks();
}

TEST(HourBright, PeriodsWrapAndLaterOnesWin) {
  struct Case {
    const char* t1;
    const char* t2;
    const char* t3;
    const char* t4;
    std::array<uint8_t, 24> expected;
  };
  auto fill = [](std::initializer_list<std::pair<int, int>> ranges) {
    // Each pair: up to (exclusive) hour, value; taken in order from hour 0.
    std::array<uint8_t, 24> t{};
    int h = 0;
    for (auto [end, v] : ranges)
      for (; h < end; ++h) t[h] = static_cast<uint8_t>(v);
    return t;
  };
  const Case cases[] = {
      {"6", "10", "18", "22", fill({{6, 4}, {10, 1}, {18, 2}, {22, 3}, {24, 4}})},
      // Period 1 first covers the whole day; the others overwrite all but nothing of it.
      {"8", "8", "18", "22", fill({{8, 4}, {18, 2}, {22, 3}, {24, 4}})},
      // Texts that are no number take their defaults.
      {"x", "", "18", "22", fill({{6, 4}, {10, 1}, {18, 2}, {22, 3}, {24, 4}})},
      // Hours past the day are bounded to its end; below it to its start.
      {"6", "30", "-5", "22", fill({{6, 4}, {22, 3}, {24, 4}})},
  };
  for (const Case& c : cases) {
    _STSetup setup;
    setup.btTime1 = c.t1;
    setup.btTime2 = c.t2;
    setup.btTime3 = c.t3;
    setup.btTime4 = c.t4;
    setup.Bright1 = 1;
    setup.Bright2 = 2;
    setup.Bright3 = 3;
    setup.Bright4 = 4;
    EXPECT_EQ(BuildHourBright(setup), c.expected) << c.t1 << " " << c.t2 << " " << c.t3;
  }
}

TEST(ShutDown, CloseSavesSettingsFreesBufferAndWritesExitLine) {
  TempAppDir dir;
  dir.write("zebl-display.ini", English());
  auto form = dir.makeForm();
  form->FormCreate();
  form->LedBuffer = std::make_unique<uint8_t[]>(16);
  form->Setup.ComKind = 3;
  form->hide();  // a hidden window closes the same way
  EXPECT_TRUE(form->close());
  EXPECT_EQ(form->LedBuffer, nullptr);
  EXPECT_NE(dir.read("zebl-display.ini").find("ComKind=3"), std::string::npos);
  EXPECT_EQ(LogTexts(*form).back(), "ZEBL Display Exit Program");
}

TEST(Watchdog, FindProcessIdMatchesTheFileNameInAnyLetterCase) {
  TempAppDir dir;
  // A name of this test process's own: the watchdog test that runs in parallel starts a real
  // Restart.exe, which must neither be found here nor be kept from starting by this one.
  const QString name = QString("RS%1.EXE").arg(QCoreApplication::applicationPid());
  const std::string lower = name.toLower().toStdString();
  ASSERT_TRUE(QFile::copy("/bin/sleep", dir.file(name)));
  QProcess watchdog;
  watchdog.start(dir.file(name), {"30"});
  ASSERT_TRUE(watchdog.waitForStarted());
  EXPECT_EQ(FindProcessId(dir.path().toStdString() + "/" + lower),
            static_cast<uint32_t>(watchdog.processId()));
  EXPECT_EQ(FindProcessId("C:\\Program\\" + lower), static_cast<uint32_t>(watchdog.processId()));
  watchdog.kill();
  watchdog.waitForFinished();
  EXPECT_EQ(FindProcessId(dir.path().toStdString() + "/" + lower), 0u);
  EXPECT_EQ(FindProcessId(""), 0u);
}

TEST(Watchdog, AScriptWatchdogIsFoundByItsOwnName) {
  TempAppDir dir;
  // A name of this test process's own, so watchdogs that parallel tests start cannot match.
  const QString name = QString("wd%1.exe").arg(QCoreApplication::applicationPid());
  dir.write(name, "#!/bin/sh\nsleep 30\n");
  QFile::setPermissions(dir.file(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcess watchdog;
  watchdog.start(dir.file(name), {});
  ASSERT_TRUE(watchdog.waitForStarted());
  EXPECT_EQ(FindProcessId(dir.file(name.toUpper()).toStdString()),
            static_cast<uint32_t>(watchdog.processId()));
  watchdog.kill();
  watchdog.waitForFinished();
}

TEST(Watchdog, AnEndedProcessDoesNotCountAsRunning) {
  // A child that names itself like a watchdog, ends and is not reaped yet: a zombie.  Where
  // nothing reaps orphans, an ended watchdog stays listed like this and must not stop the
  // next start.
  const std::string name = "zz" + std::to_string(QCoreApplication::applicationPid()) + ".exe";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    _exit(0);
  }
  siginfo_t info{};
  // Wait until it has ended, but leave it unreaped.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(FindProcessId("/any/folder/" + name), 0u);
  waitpid(child, nullptr, 0);
}

TEST(Watchdog, StartedFromTheProgramFolderWhenNotRunning) {
  TempAppDir dir;
  dir.write("zebl-display.ini", English());
  // A stand-in watchdog that notes its argument and working folder, then ends.
  dir.write("Restart.exe", "#!/bin/sh\necho \"$1|$(pwd)/\" > \"$1/started.txt\"\n");
  QFile::setPermissions(dir.file("Restart.exe"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  auto form = dir.makeForm();
  form->FormCreate();
  ASSERT_TRUE(WaitFor([&] { return dir.read("started.txt").find('\n') != std::string::npos; }));
  EXPECT_EQ(dir.read("started.txt"), form->AppDir + "|" + form->AppDir + "\n");
}

TEST(StartUp, PartialUploadsLeftByAKillAreRemoved) {
  TempAppDir dir;
  dir.write("zebl-display.ini", English());
  const std::vector<QString> partial = {"Data/Image/a.jpg.part", "Data/Image/b.~jpg.part",
                                        "Data/Video/c.avi.part", "Data/Playlist/main_000.~pla.part",
                                        "Sys/nfont_00.fnt.part"};
  const std::vector<QString> stored = {"Data/Image/a.jpg", "Data/Image/b.~jpg", "Data/Video/part",
                                       "Data/Playlist/main_000.pla", "Sys/nfont_00.fnt"};
  for (const QString& name : partial) dir.write(name, "cut");
  for (const QString& name : stored) dir.write(name, "whole");
  auto form = dir.makeForm();
  form->FormCreate();
  form->CloseAllLinks();
  for (const QString& name : partial)
    EXPECT_FALSE(QFile::exists(dir.file(name))) << name.toStdString();
  for (const QString& name : stored) EXPECT_EQ(dir.read(name), "whole") << name.toStdString();
}

// A page command that comes at once after start, before the boot step, writes its section
// from the stored page settings: the blocks it does not carry keep their values.
TEST(StartUp, APageCommandBeforeTheBootStepKeepsTheStoredPageSettings) {
  FakeTimerDevice device;
  TempAppDir dir;
  const int port = FreeTcpPort();
  dir.write("zebl-display.ini",
            "[Main]\r\nLang=english\r\nComKind=2\r\nServerPort=" + std::to_string(port) +
                "\r\n[ProtocolInfo]\r\nSpeed12=77\r\nFontSize12=3\r\nData12=kept\r\n");
  auto form = dir.makeForm();
  form->FormCreate();
  form->BootTimer->stop();  // the boot step has not come yet
  QTcpSocket host;
  host.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  ASSERT_TRUE(host.waitForConnected(5000));
  // Block 3 (index 2) of the environment page: the section is written whole.
  QByteArray block(16, '\0');
  block[0] = static_cast<char>(0xEE);
  block[1] = 2;
  block += QByteArray("\x21\x0F\x00\x35\x44\x12", 6) + "new";
  host.write(BuildLinkFrame(1, 0x94, reinterpret_cast<const uint8_t*>(block.constData()),
                            static_cast<int>(block.size()), false, false));
  host.flush();
  QByteArray reply;
  ASSERT_TRUE(WaitFor([&] {
    reply += host.readAll();
    return reply.size() >= 9;
  }));
  const std::string ini = dir.read("zebl-display.ini");
  EXPECT_NE(ini.find("Speed12=77\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("FontSize12=3\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Data12=kept\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("BlockNo=2\r\n"), std::string::npos) << ini;  // the command did write
  form->CloseAllLinks();
}

namespace {

// A play list of `entries` text pages in the extended form that announces `announced` entries.
std::string TextPageList(int entries, int announced) {
  constexpr int kStride = 104;
  std::string list(static_cast<size_t>(entries * kStride + 19), '\0');
  list[8] = static_cast<char>(announced);
  list[10] = 2;
  for (int i = 0; i < entries; ++i) list[static_cast<size_t>(i * kStride + 19)] = 4;
  return list;
}

}  // namespace

// A kill between a list's upload and its conversion leaves the list waiting under its
// temporary name, and killed saves leave their copies: the start converts a whole list before
// the first schedule load, refuses one that is cut short or no list (red line, the stored
// schedule kept), and removes the copies.
TEST(StartUp, FinishesWhatAKillLeftBeforeTheFirstScheduleLoad) {
  struct Case {
    const char* what;
    std::string list;
    bool converted;
  };
  const Case cases[] = {{"whole list", TextPageList(2, 2), true},
                        {"list cut short", TextPageList(2, 5), false},
                        {"junk", std::string(3000, '\xA5'), false}};
  const std::string stored(288, '\x42');
  const std::vector<QString> copies = {
      "Sys/FontInforData.dat.aB3xY9", "Sys/MessageData12.dat.Zz11Yy",
      "Data/Playlist/main_000.pla.Qw12Er", "Data/Playlist/book_000.bgp.Zx98Cv",
      "Data/Playlist/Korvo.pla.Ab34Cd"};
  for (const Case& c : cases) {
    TempAppDir dir;
    dir.write("zebl-display.ini", English());
    dir.write("Data/Playlist/main_000.pla", stored);
    dir.write("Data/Playlist/main_000.~pla", c.list);
    for (const QString& name : copies) dir.write(name, "cut");
    dir.write("Data/Playlist/notes.txt.Ab34Cd", "kept");  // no copy of a file the program saves
    auto form = dir.makeForm();
    form->FormCreate();
    form->CloseAllLinks();
    for (const QString& name : copies) {
      EXPECT_FALSE(QFile::exists(dir.file(name))) << c.what << ": " << name.toStdString();
    }
    EXPECT_EQ(dir.read("Data/Playlist/notes.txt.Ab34Cd"), "kept") << c.what;
    EXPECT_FALSE(QFile::exists(dir.file("Data/Playlist/main_000.~pla"))) << c.what;
    EXPECT_EQ(form->ScheduleCount, 0) << c.what << ": the table waits for the first load";
    const std::string now = dir.read("Data/Playlist/main_000.pla");
    if (c.converted) {
      EXPECT_EQ(now.size(), 2 * 288u) << c.what;
      EXPECT_EQ(form->Setup.LastSchName, form->AppDir + "Data/Playlist/main_000.pla");
      // Named in the settings file at once: a kill now still plays the new schedule.
      EXPECT_NE(dir.read("zebl-display.ini").find("main_000.pla"), std::string::npos);
    } else {
      EXPECT_EQ(now, stored) << c.what;
      EXPECT_TRUE(form->RichEditLog->toPlainText().contains("main_000.pla refused")) << c.what;
    }
  }
}

// The line that refuses a folder in the settings file's place is written before it is known
// whether to save the log; it reaches the day's file once the settings (defaults: saving on)
// are read, ahead of the lines written after.
TEST(StartUp, ARefusedSettingsFileIsInTheDaysLogFile) {
  Clock::SetNowSource([] { return QDateTime(QDate(2024, 3, 3), QTime(9, 5, 7)); });
  TempAppDir dir;
  dir.write("zebl-display.ini/inside.txt", "kept");
  auto form = dir.makeForm();
  form->LoadSettings();
  form->WriteLog("", "after", kLogBlack);
  Clock::SetNowSource({});
  const std::string log = dir.read("Log/20240303_1.log");
  const size_t refused = log.find(" Settings file refused: ");
  EXPECT_NE(refused, std::string::npos) << log;
  EXPECT_NE(log.find("is a folder; defaults in use\r\n"), std::string::npos) << log;
  EXPECT_LT(refused, log.find(" after\r\n")) << log;
}

// A folder where the settings file belongs: one red line at start, defaults in use, and the
// saves refuse it with a red line of their own; the folder and what it holds stay.
TEST(StartUp, ASettingsFileReplacedByAFolderIsRefusedAndLeftAlone) {
  TempAppDir dir;
  dir.write("zebl-display.ini/inside.txt", "kept");
  auto form = dir.makeForm();
  form->LoadSettings();
  EXPECT_TRUE(form->RichEditLog->toPlainText().contains("Settings file refused"));
  EXPECT_EQ(form->Setup.ServerPort, 5000);
  form->Setup.LogAutoSave = 0;
  EXPECT_FALSE(form->SaveSettings());
  EXPECT_TRUE(form->RichEditLog->toPlainText().contains("Settings Save [FAIL]"));
  EXPECT_TRUE(QFileInfo(dir.file("zebl-display.ini")).isDir());
  EXPECT_EQ(dir.read("zebl-display.ini/inside.txt"), "kept");
}

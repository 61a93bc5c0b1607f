// The host simulator's page commands against the display's own TCP server link: real
// loopback TCP both ways, the files, settings sections and schedule they leave behind.
#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <cstring>

#include "hostlink/host_sim_run.h"
#include "hostlink/link_test_support.h"
#include "ini_keys.h"
#include "platform/clock.h"
#include "playback/fake_timer_device.h"
#include "playback/form_preview.h"
#include "temp_app_dir.h"

namespace {

std::string ValueOf(const std::string& text, const std::string& section, const std::string& key) {
  bool in = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find("\r\n", pos);
    const std::string line = text.substr(pos, end - pos);
    pos = end == std::string::npos ? text.size() : end + 2;
    if (!line.empty() && line[0] == '[') {
      in = line == "[" + section + "]";
    } else if (in && line.rfind(key + "=", 0) == 0) {
      return line.substr(key.size() + 1);
    }
  }
  return "<none>";
}

std::string Cp949(const char* utf8) {
  return QStringToCp949(QString::fromUtf8(utf8));
}

class HostSimPages : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreeTcpPort();
    Clock::SetTickSource([this] { return ++tick; });
    form->Setup.ComKind = LinkServerSocket;
    form->Setup.LastSchName = QStringToCp949(dir.file("Data/Playlist/main_000.pla"));
    form->LoadPageSettings();
    ASSERT_EQ(form->OpenHostLink(LinkServerSocket, "", 0, 0, 0, "", port, 0), 1);
  }
  void TearDown() override {
    form->CloseHostLink(LinkServerSocket);
    if (form->Preview) form->SetDisplayRunning(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form.reset();
    Clock::SetTickSource(nullptr);
  }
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

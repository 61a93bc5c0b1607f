// The test tools a person runs by hand: each one's --help says what its arguments mean, with
// an X display and without; the tools that need X fail with a clear line, not a core dump,
// where there is none, and take a relative output folder from where they were started.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <ostream>

#include "e2e/e2e_support.h"

namespace {

struct ToolRun {
  int code = -1;  // -1: crashed or hung
  QString output;
};

ToolRun RunIn(const QString& tool, const QStringList& args, const QProcessEnvironment& env,
              const QString& folder = QString()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  if (!folder.isEmpty()) p.setWorkingDirectory(folder);
  p.start(QStringLiteral(ZEBL_BINARY_DIR "/") + tool, args);
  p.closeWriteChannel();  // a tool that reads its standard input sees it end
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished(5000);
    return {};
  }
  const QString output = QString::fromUtf8(p.readAll());
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, output};
}

// The environment with no window system at all.
QProcessEnvironment NoDisplay() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  return env;
}

struct HelpCase {
  const char* tool;
  QStringList mustSay;  // what the help explains
};

void PrintTo(const HelpCase& c, std::ostream* os) {
  *os << c.tool;
}

const HelpCase kHelpCases[] = {
    {"host-sim",
     {"read-clock", "system-info ext WINDOW | COLOUR [C]", "system-info-noack", "version [ext]",
      "version-notice", "screen-size COLOUR ROWS COLUMNS VALUE [ext]",
      "screen-layout ROWS COLUMNS COLOUR", "brightness B1 B2 B3 B4", "upload-KIND FILE"}},
    {"screen-grab", {"usage: screen-grab OUT.png [X Y]", "is black"}},
    {"dialog-shots", {"usage: dialog-shots OUT_FOLDER", "relative"}},
    {"dialog-driver", {"usage: dialog-driver PROGRAM_FOLDER ROUND", "settings", "log"}},
    {"page-writer", {"--layout N", "band of S modules", "two colours", "16-pixel modules"}},
    {"playlist-writer",
     {"ENTER", "6-9 shift left, right, up, down", "SPEED", "HOLD", "half seconds",
      "16 or 20 clock screen", "64 or 68 message page", "1 video or animation"}},
    {"line-pacer", {"--baud N", "N / 10 bytes a second", "115200"}},
    // Its numbers against the play lists' effect codes: shift left, the push, 3D down, random.
    {"effect-render", {"playlist-writer's ENTER", "6=2/5", "10=2/11", "57=11/8", "122=1/32"}},
    {"include-graph", {"usage: include-graph [SOURCE_ROOT]", "downward only"}},
    // The lines it takes on standard input as well as its options.
    {"board-sim",
     {"--device <path>", "--answer <code:n>", "hide ", "show ", "screen N ", "answer CODE N "}},
};

class ToolHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(ToolHelp, ExplainsItsArgumentsWithAndWithoutADisplay) {
  e2e::Child xvfb;
  QString error;
  const QString display = e2e::StartXvfb(xvfb, &error);
  ASSERT_FALSE(display.isEmpty()) << error.toStdString();
  QTemporaryDir runtime, folder;
  const std::pair<const char*, QProcessEnvironment> envs[] = {
      {"no display", NoDisplay()}, {"X display", e2e::XEnvironment(display, runtime.path())}};
  for (const auto& [name, env] : envs) {
    SCOPED_TRACE(name);
    const ToolRun run = RunIn(GetParam().tool, {"--help"}, env, folder.path());
    EXPECT_EQ(run.code, 0) << run.output.toStdString();
    for (const QString& words : GetParam().mustSay)
      EXPECT_TRUE(run.output.contains(words)) << words.toStdString() << "\n"
                                              << run.output.toStdString();
  }
  // Help is all it does: no folder or file named after the option.
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolHelp, ::testing::ValuesIn(kHelpCases),
                         [](const ::testing::TestParamInfo<HelpCase>& info) {
                           return QString(info.param.tool).remove('-').toStdString();
                         });

struct BadArgumentCase {
  const char* name;
  const char* tool;
  QStringList args;  // run in a folder that holds page.png, a 32 x 16 picture
  const char* says;  // the one line names the argument
};

void PrintTo(const BadArgumentCase& c, std::ostream* os) {
  *os << c.name;
}

const BadArgumentCase kBadArguments[] = {
    {"ScreenGrabOption", "screen-grab", {"--bogus"}, "screen-grab: unknown option --bogus"},
    {"ScreenGrabPixel", "screen-grab", {"out.png", "5", "abc"}, "screen-grab: Y abc"},
    {"DialogShotsOption", "dialog-shots", {"--bogus"}, "dialog-shots: unknown option --bogus"},
    {"DialogDriverOption",
     "dialog-driver",
     {"--bogus", "settings"},
     "dialog-driver: unknown option --bogus"},
    {"EffectTooHigh",
     "effect-render",
     {"--page", "page.png", "--out", "frames", "--effect", "99"},
     "effect-render: --effect 99: not a number from 0 to 13"},
    {"EffectNotANumber",
     "effect-render",
     {"--page", "page.png", "--out", "frames", "--effect", "abc"},
     "effect-render: --effect abc"},
    {"DirTooHigh",
     "effect-render",
     {"--page", "page.png", "--out", "frames", "--dir", "200"},
     "effect-render: --dir 200: not a number from 0 to 38"},
    {"HostSimPort",
     "host-sim",
     {"--tcp", "127.0.0.1:70000", "list"},
     "host-sim: --tcp 127.0.0.1:70000: the port is not a number from 1 to 65535"},
    {"HostSimUdpPort", "host-sim", {"--udp", "127.0.0.1:0", "list"}, "host-sim: --udp 127.0.0.1:0"},
    // An IPv6 host in brackets: its colons are the address's, the last one's the port's.
    {"HostSimIpv6Port",
     "host-sim",
     {"--tcp", "[::1]:70000", "list"},
     "host-sim: --tcp [::1]:70000: the port is not a number from 1 to 65535"},
    {"HostSimIpv6WithoutBrackets",
     "host-sim",
     {"--tcp", "::1:5000", "list"},
     "host-sim: --tcp ::1:5000: not HOST:PORT or [IPV6]:PORT"},
    {"HostSimIpv6Unclosed",
     "host-sim",
     {"--udp", "[::1:5000", "list"},
     "host-sim: --udp [::1:5000: not HOST:PORT or [IPV6]:PORT"},
    {"HostSimWait",
     "host-sim",
     {"--tcp", "127.0.0.1:1", "--wait", "abc", "list"},
     "host-sim: --wait abc"},
    {"PageWriterMode",
     "page-writer",
     {"--mode", "5", "page.png", "page.dat"},
     "page-writer: --mode 5: not 2, 3, 8 or 24"},
    {"PageWriterLayout",
     "page-writer",
     {"--layout", "x", "page.png", "page.dat"},
     "page-writer: --layout x"},
    {"PlaylistWriterOption",
     "playlist-writer",
     {"--bogus", "page.dat"},
     "playlist-writer: unknown option --bogus"},
    {"IncludeGraphOption", "include-graph", {"--bogus"}, "include-graph: unknown option --bogus"},
    {"LinePacerBaud", "line-pacer", {"--baud", "12x"}, "line-pacer: --baud 12x"},
    // An unknown option is answered with the options the tool takes.
    {"BoardSimOption",
     "board-sim",
     {"--device", "/dev/null", "--bogus"},
     "board-sim: unknown option --bogus (takes --device PATH, --baud RATE, --status N, --silent, "
     "--bad-crc, --version TEXT, --answer CODE:N, --help)"},
    {"HostSimOption",
     "host-sim",
     {"--bogus", "--tcp", "127.0.0.1:1", "list"},
     "host-sim: unknown option --bogus (takes --tcp HOST:PORT, --listen PORT, --udp HOST:PORT,"},
    {"EffectRenderOption",
     "effect-render",
     {"--page", "page.png", "--bogus"},
     "effect-render: unknown option --bogus (takes --page FILE, --effect N, --dir N, --exit,"},
    {"EffectRenderShortOption",
     "effect-render",
     {"-q"},
     "effect-render: unknown option -q (takes --page FILE,"},
    {"BoardSimBaud",
     "board-sim",
     {"--device", "/dev/null", "--baud", "fast"},
     "board-sim: --baud fast"},
    // A negative number, a word too many or too few: the line names the word and what the
    // tool takes, never the whole usage.
    {"ScreenGrabExtraArgument",
     "screen-grab",
     {"out.png", "1", "2", "3"},
     "screen-grab: unexpected argument 3 (takes OUT.png [X Y])"},
    {"ScreenGrabXWithoutY", "screen-grab", {"out.png", "5"}, "screen-grab: X 5 without Y"},
    {"ScreenGrabNegativeY",
     "screen-grab",
     {"out.png", "5", "-3"},
     "screen-grab: Y -3: not a number from 0 to 32767"},
    {"DialogShotsExtraArgument",
     "dialog-shots",
     {"shots", "more"},
     "dialog-shots: unexpected argument more (takes OUT_FOLDER)"},
    {"DialogDriverNoRound", "dialog-driver", {"folder"}, "dialog-driver: no ROUND after folder"},
    {"DialogDriverUnknownRound",
     "dialog-driver",
     {"folder", "bogus"},
     "dialog-driver: unknown round bogus (settings or log)"},
    {"PlaylistWriterNegativeField",
     "playlist-writer",
     {"out.pla", "page.dat:6:-1"},
     "playlist-writer: bad entry page.dat:6:-1: EXIT -1: not a number from 0 to 255"},
    {"PlaylistWriterNoEntry",
     "playlist-writer",
     {"out.pla"},
     "playlist-writer: no entry after out.pla"},
    {"PageWriterNoOutput", "page-writer", {"page.png"}, "page-writer: no page.dat after page.png"},
    {"PageWriterNegativePages",
     "page-writer",
     {"--pages", "-1", "page.png", "page.dat"},
     "page-writer: --pages -1: not a number from 0 to 255"},
    {"BoardSimNegativeStatus",
     "board-sim",
     {"--device", "/dev/null", "--status", "-5"},
     "board-sim: --status -5: not a number from 0 to 255"},
    {"BoardSimAnswerWithoutStatus",
     "board-sim",
     {"--device", "/dev/null", "--answer", "0x19"},
     "board-sim: --answer 0x19: not CODE:N"},
    {"BoardSimStrayNegative",
     "board-sim",
     {"--device", "/dev/null", "-5"},
     "board-sim: unexpected argument -5"},
    {"EffectStrayNegative", "effect-render", {"-5"}, "effect-render: unexpected argument -5"},
    {"EffectNegative",
     "effect-render",
     {"--page", "page.png", "--out", "frames", "--effect", "-1"},
     "effect-render: --effect -1: not a number from 0 to 13"},
    {"LinePacerNegativeBaud",
     "line-pacer",
     {"--baud", "-5"},
     "line-pacer: --baud -5: not a number from 1 to 100000000"},
    {"HostSimNegativeWait",
     "host-sim",
     {"--tcp", "127.0.0.1:1", "--wait", "-5", "list"},
     "host-sim: --wait -5: not a number from 1 to 86400000"},
    {"HostSimNoLink", "host-sim", {"list"}, "host-sim: list needs a link"},
};

class ToolArguments : public ::testing::TestWithParam<BadArgumentCase> {};

// What a tool cannot do is refused before it does anything: one line that names the
// argument, status 2, and nothing written.
TEST_P(ToolArguments, RefusesWhatItCannotDoWithOneLine) {
  QTemporaryDir folder;
  QImage page(32, 16, QImage::Format_RGB32);
  page.fill(Qt::red);
  ASSERT_TRUE(page.save(folder.filePath("page.png")));
  const ToolRun run = RunIn(GetParam().tool, GetParam().args, NoDisplay(), folder.path());
  EXPECT_EQ(run.code, 2) << run.output.toStdString();
  EXPECT_TRUE(run.output.startsWith(GetParam().says)) << run.output.toStdString();
  EXPECT_EQ(run.output.trimmed().count('\n'), 0) << run.output.toStdString();
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"page.png"});
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolArguments, ::testing::ValuesIn(kBadArguments),
                         [](const ::testing::TestParamInfo<BadArgumentCase>& info) {
                           return std::string(info.param.name);
                         });

// host-sim's actions take the words and ranges its help gives (one table): a word outside its
// range, an unknown action, a word that is not hex and a word too many or too few are refused
// with one line that names the word and what the action takes, and status 2, before the link
// is opened, so nothing reaches the display (a listening host sees no connection).
struct ActionArgumentCase {
  const char* name;
  QStringList words;  // the action and its words
  const char* says;
};

void PrintTo(const ActionArgumentCase& c, std::ostream* os) {
  *os << c.name;
}

const ActionArgumentCase kActionArguments[] = {
    {"BrightnessHour25",
     {"brightness", "10", "20", "30", "40", "6", "12", "18", "25", "0", "1", "9", "10", "200"},
     "host-sim: brightness H4 25: not a number from 0 to 23"},
    {"BrightnessAuto2",
     {"brightness", "10", "20", "30", "40", "6", "12", "18", "22", "2", "1", "9", "10", "200"},
     "host-sim: brightness AUTO 2: not a number from 0 to 1"},
    {"BrightnessTooFewWords",
     {"brightness", "10", "20"},
     "host-sim: brightness takes B1 B2 B3 B4 H1 H2 H3 H4 AUTO SMIN SMAX LOW HIGH"},
    {"FillRed256", {"fill", "256", "0", "0"}, "host-sim: fill R 256: not a number from 0 to 255"},
    {"FillModeWord", {"fill-mode", "2", "x"}, "host-sim: fill-mode D1 x: not a number"},
    {"DdayMonth13", {"dday", "2024-13-01"}, "host-sim: dday MM 13: not a number from 1 to 12"},
    {"DdayYear1999", {"dday", "1999-01-01"}, "host-sim: dday YYYY 1999: not a number from 2000"},
    {"DdayNoSuchDay", {"dday", "2023-02-29"}, "host-sim: dday 2023-02-29: no such day"},
    {"OnOffTimeMinute60",
     {"on-off-time", "0", "6:60", "22:00"},
     "host-sim: on-off-time MM 60: not a number from 0 to 59"},
    {"OnOffTimeHour24",
     {"on-off-time", "0", "6:00", "24:00"},
     "host-sim: on-off-time HH 24: not a number from 0 to 23"},
    {"OnOffTimeMask128",
     {"on-off-time", "128", "6:00", "22:00"},
     "host-sim: on-off-time MASK 128: not a number from 0 to 127"},
    {"BoardSwitchWord", {"board-switch", "1", "x"}, "host-sim: board-switch B x"},
    {"SystemInfoWindow256",
     {"system-info", "ext", "256"},
     "host-sim: system-info WINDOW 256: not a number from 0 to 255"},
    {"ScreenSizeNoRows",
     {"screen-size", "24", "0", "8", "0"},
     "host-sim: screen-size ROWS 0: not a number from 1 to 255"},
    {"ScreenLayoutColumns256",
     {"screen-layout", "4", "256", "24"},
     "host-sim: screen-layout COLUMNS 256: not a number from 1 to 255"},
    {"PowerMaybe", {"power", "maybe"}, "host-sim: power takes on or off (given: maybe)"},
    {"MessageCount300",
     {"message-count", "300"},
     "host-sim: message-count N 300: not a number from 0 to 255"},
    {"MessageDataSettingColour",
     {"message-data", "1", "0", "text", "color=16"},
     "host-sim: message-data color=16: not a colour index from 0 to 15"},
    // A negative number is the action's word, refused for its range, not an option.
    {"FillBlueNegative",
     {"fill", "0", "0", "-5"},
     "host-sim: fill B -5: not a number from 0 to 255"},
    {"BrightnessHourNegative",
     {"brightness", "10", "20", "30", "40", "-1", "12", "18", "22", "0", "1", "9", "10", "200"},
     "host-sim: brightness H1 -1: not a number from 0 to 23"},
    {"OnOffTimeHourNegative",
     {"on-off-time", "0", "-6:00", "22:00"},
     "host-sim: on-off-time HH -6: not a number from 0 to 23"},
    {"MessageCountNegative",
     {"message-count", "-1"},
     "host-sim: message-count N -1: not a number from 0 to 255"},
    {"ListPageNegative", {"list", "-1"}, "host-sim: list PAGE -1: not a number from 0 to 255"},
    {"ListPage256", {"list", "256"}, "host-sim: list PAGE 256: not a number from 0 to 255"},
    {"SendCommandNegative",
     {"send", "-1"},
     "host-sim: send CMD -1: not a command code in hex (00 to FF, as 45 or 0x45)"},
    {"SendCommandOfThreeDigits",
     {"send", "100"},
     "host-sim: send CMD 100: not a command code in hex (00 to FF, as 45 or 0x45)"},
    {"SendCommandNotHex",
     {"send", "4G"},
     "host-sim: send CMD 4G: not a command code in hex (00 to FF, as 45 or 0x45)"},
    // An unknown action, a word that is not hex, a word too many or too few.
    {"UnknownAction", {"bogus", "1"}, "host-sim: unknown action bogus (host-sim --help lists"},
    {"UnknownUploadKind",
     {"upload-bogus", "file"},
     "host-sim: unknown action upload-bogus (upload-KIND: KIND is playlist, bgplaylist"},
    {"SendWordNotHex", {"send", "0x6A", "30", "zz"}, "host-sim: send HEX zz: not hex digits"},
    {"RawOddHexDigits", {"raw", "6A", "1"}, "host-sim: raw HEX 6A 1: an odd count of hex digits"},
    {"DecodeWordNotHex", {"decode", "6G"}, "host-sim: decode HEX 6G: not hex digits"},
    {"ListExtraWord", {"list", "1", "2"}, "host-sim: list takes [PAGE] (given: 1 2)"},
    {"ReadMissingWord", {"read", "a.dat"}, "host-sim: read takes NAME OUT (given: a.dat)"},
    {"ReadCdsExtraWord", {"read-cds", "x"}, "host-sim: read-cds takes nothing (given: x)"},
    {"StopShortWord",
     {"stop", "5A45424"},
     "host-sim: stop takes the guard word as eight hex digits (given: 5A45424)"},
    {"ClearMessageExtraWord",
     {"clear-message", "1", "2"},
     "host-sim: clear-message takes PAGE or all (given: 1 2)"},
    {"TimeSetNoFile", {"time-set"}, "host-sim: time-set takes FILE [HANDS-NAME] (given: nothing)"},
    {"ControlCharacterShownAsMark",
     {"power", "on\noff"},
     "host-sim: power takes on or off (given: on?off)"},
};

class HostSimActionArguments : public ::testing::TestWithParam<ActionArgumentCase> {};

TEST_P(HostSimActionArguments, RefusesAWordOutOfRangeBeforeSending) {
  QTcpServer display;
  ASSERT_TRUE(display.listen(QHostAddress::LocalHost, 0));
  const ToolRun run = RunIn(
      "host-sim",
      QStringList{"--tcp", QString("127.0.0.1:%1").arg(display.serverPort()), "--wait", "2000"} +
          GetParam().words,
      NoDisplay());
  EXPECT_EQ(run.code, 2) << run.output.toStdString();
  EXPECT_TRUE(run.output.startsWith(GetParam().says)) << run.output.toStdString();
  EXPECT_EQ(run.output.trimmed().count('\n'), 0) << run.output.toStdString();
  // The kernel completes a connection by itself: one would be waiting by now.
  EXPECT_FALSE(display.waitForNewConnection(100)) << "host-sim connected";
}

INSTANTIATE_TEST_SUITE_P(OutOfRange, HostSimActionArguments, ::testing::ValuesIn(kActionArguments),
                         [](const ::testing::TestParamInfo<ActionArgumentCase>& info) {
                           return std::string(info.param.name);
                         });

// An action that gets no answer says so, over TCP (a peer that accepts and never answers, on
// IPv4 and on IPv6 named in brackets) and UDP (a socket that never answers), with the wait it
// gave; status 3.
TEST(HostSimNoAnswer, SaysHowLongItWaited) {
  QTcpServer tcp, tcp6;
  ASSERT_TRUE(tcp.listen(QHostAddress::LocalHost, 0));
  ASSERT_TRUE(tcp6.listen(QHostAddress::LocalHostIPv6, 0)) << tcp6.errorString().toStdString();
  QUdpSocket udp;
  ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
  const QString tcpLink = QString("127.0.0.1:%1").arg(tcp.serverPort());
  const QString tcp6Link = QString("[::1]:%1").arg(tcp6.serverPort());
  const QString udpLink = QString("127.0.0.1:%1").arg(udp.localPort());
  const std::pair<const char*, QStringList> runs[] = {
      {"tcp read-cds", {"--tcp", tcpLink, "--wait", "300", "read-cds"}},
      {"tcp over IPv6 read-cds", {"--tcp", tcp6Link, "--wait", "300", "read-cds"}},
      {"tcp send", {"--tcp", tcpLink, "--wait", "300", "send", "0x6A"}},
      {"udp read-cds", {"--udp", udpLink, "--wait", "300", "read-cds"}},
      {"udp list", {"--udp", udpLink, "--wait", "300", "list"}},
  };
  for (const auto& [name, args] : runs) {
    SCOPED_TRACE(name);
    const ToolRun run = RunIn("host-sim", args, NoDisplay());
    EXPECT_EQ(run.code, 3) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QRegularExpression("host-sim: no answer.* within 300 ms\n")))
        << run.output.toStdString();
  }
}

// Without a display, or with one that is not there, the X tools say so and fail: status 1,
// no abort.
TEST(XTools, FailWithAClearLineWhereThereIsNoDisplay) {
  QTemporaryDir folder;
  QProcessEnvironment gone = NoDisplay();
  gone.insert("DISPLAY", ":1999");  // no server behind it
  gone.insert("QT_QPA_PLATFORM", "xcb");
  const std::pair<const char*, QStringList> tools[] = {
      {"screen-grab", {"out.png"}},
      {"dialog-shots", {"shots"}},
      {"dialog-driver", {folder.path(), "settings"}},
  };
  for (const auto& [tool, args] : tools) {
    for (const auto& [name, env] : {std::pair{"unset", NoDisplay()}, std::pair{"gone", gone}}) {
      SCOPED_TRACE(std::string(tool) + ", DISPLAY " + name);
      const ToolRun run = RunIn(tool, args, env, folder.path());
      EXPECT_EQ(run.code, 1) << run.output.toStdString();
      EXPECT_TRUE(run.output.contains(QString(tool) + ": no ")) << run.output.toStdString();
    }
  }
  EXPECT_FALSE(QFileInfo::exists(folder.filePath("out.png")));
}

// screen-grab runs on the platform the caller names; X only when none is named.
TEST(XTools, ScreenGrabKeepsTheOffscreenPlatform) {
  QTemporaryDir folder;
  QProcessEnvironment env = NoDisplay();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  const ToolRun run = RunIn("screen-grab", {"grab.png"}, env, folder.path());
  EXPECT_NE(run.code, -1) << run.output.toStdString();
  EXPECT_FALSE(run.output.contains("xcb")) << run.output.toStdString();
  EXPECT_FALSE(run.output.contains("no X display")) << run.output.toStdString();
}

// dialog-shots makes its main window's folder the working one: a relative output folder is
// still the one below where it was started.
TEST(XTools, DialogShotsWritesARelativeOutputFolderWhereItWasStarted) {
  e2e::Child xvfb;
  QString error;
  const QString display = e2e::StartXvfb(xvfb, &error, "1024x768x24");
  ASSERT_FALSE(display.isEmpty()) << error.toStdString();
  QTemporaryDir runtime, folder;
  const ToolRun run = RunIn("dialog-shots", {"shots_rel"},
                            e2e::XEnvironment(display, runtime.path()), folder.path());
  ASSERT_EQ(run.code, 0) << run.output.toStdString();
  for (const char* shot : {"settings-korean.png", "log-english.png"})
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QString("shots_rel/") + shot))) << shot;
}

}  // namespace

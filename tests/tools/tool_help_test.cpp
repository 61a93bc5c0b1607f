// The test tools a person runs by hand: each one's --help says what its arguments mean, with
// an X display and without; the tools that need X fail with a clear line, not a core dump,
// where there is none, and take a relative output folder from where they were started.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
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

// Keys, the popup menu, the dialogs and the ways out of the program, on the real program:
// build/zebl-display runs from a copy in a temporary folder on its own Xvfb server (no window
// manager), with a schedule of three text pages that change every half second or faster, and
// xdotool types and clicks as a person would (real X events through the XTEST extension).
// Each row of the table is one run of the program: a script of steps, then the way it ends.
// A run passes when every window showed and went as the script says, the program ended with
// exit code 0 and, on the way, saved its settings and wrote its exit line; a run that keeps
// the program must find it still answering a host command before SIGTERM ends it.
//
// The program's crashes here were reads of freed widgets inside Qt, which the sanitizers do
// not see: the exit status is the judge.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "missing_tool.h"

namespace {

using namespace e2e;

constexpr int kModulesWide = 8, kModulesHigh = 4;
const QRgb kColours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};

// The windows, by their English titles (xdotool takes extended regular expressions).
const char kMain[] = "^ZEBL Display \\[Ver";
const char kSettings[] = "^ZEBL Display V";
const char kBoard[] = "^ZEBL780 Setup$";
const char kLog[] = "^Communication Log$";
const char kLogSaveTitle[] = "^Log File Save$";

// The buttons, at their places in the stored layouts of the dialogs (no window manager, so no
// frame: a window's origin is its client area's).
struct Spot {
  int x, y;
};
constexpr Spot kSettingsOk{617 + 40, 353 + 16};
constexpr Spot kSettingsCancel{709 + 40, 353 + 16};
constexpr Spot kBoardOk{185 + 40, 295 + 16};
constexpr Spot kLogOk{357 + 45, 377 + 13};
constexpr Spot kLogSave{165 + 45, 377 + 13};
constexpr Spot kOnDisplay{40, 30};  // over the display panel, in the main window

// Escapes into a dialog before it must have gone, and how long each waits for it to go (a
// loaded machine; an Escape after the one that closed the dialog lands in the main window,
// where it does nothing).
constexpr int kEscapesToClose = 4;
constexpr int kEscapeMs = 15000;

enum class Op {
  Press,            // focus the window `target`, then press `keys` (xdotool key names)
  MenuKeys,         // press `keys` into the open popup menu (it holds the keyboard)
  Shown,            // the window `target` shows
  Gone,             // no window `target` shows
  Click,            // left click at `at` in the window `target`
  RightClick,       // right click at `at` in the window `target`: the popup menu opens there
  ClickFirstItem,   // left click on the first item of the menu just opened
  EscapeUntilGone,  // Escape into the window `target` until it goes (at most a few times)
  Terminate,        // SIGTERM to the program
  HostAnswers,      // a host command is answered
};

struct Step {
  Op op;
  const char* target = nullptr;
  const char* keys = nullptr;
  Spot at{0, 0};
};

Step Press(const char* target, const char* keys) {
  return {Op::Press, target, keys};
}
Step Shown(const char* target) {
  return {Op::Shown, target};
}
Step Gone(const char* target) {
  return {Op::Gone, target};
}
Step Click(const char* target, Spot at) {
  return {Op::Click, target, nullptr, at};
}
Step MenuAt(Spot at) {
  return {Op::RightClick, kMain, nullptr, at};
}
Step MenuKeys(const char* keys) {
  return {Op::MenuKeys, nullptr, keys};
}
Step ClickFirstItem() {
  return {Op::ClickFirstItem};
}
Step EscapeUntilGone(const char* target) {
  return {Op::EscapeUntilGone, target};
}
Step Terminate() {
  return {Op::Terminate};
}
Step HostAnswers() {
  return {Op::HostAnswers};
}

// Opens the dialog `title` with `key` from the display and checks that it shows.
std::vector<Step> Open(const char* key, const char* title) {
  return {Press(kMain, key), Shown(title)};
}
// Closes it with `keys` pressed in it, and checks that it went.
std::vector<Step> CloseBy(const char* title, const char* keys) {
  return {Press(title, keys), Gone(title)};
}
std::vector<Step> CloseByClick(const char* title, Spot at) {
  return {Click(title, at), Gone(title)};
}
// Enter: closes a dialog whose focused button takes it; the others stay, and the Escape typed
// after it then closes them.  Whether the dialog is still there is never asked between the
// two keys: the program may not have seen the first yet.  An Escape that comes after Enter
// closed the dialog lands in the main window, where it does nothing.
std::vector<Step> CloseByEnter(const char* title) {
  return {Press(title, "Return Escape"), Gone(title)};
}
// Keys that must do nothing, then `sentinel`, which opens the window `opens`: once that shows,
// the program has handled every key before it, so the windows that must not have opened are
// known to be gone for good.  The sentinel's window is closed again.
std::vector<Step> IgnoredThenOpen(const char* where, const char* keys, const char* sentinel,
                                  const char* opens, std::initializer_list<const char*> notOpened) {
  std::vector<Step> steps = {Press(where, keys), Press(kMain, sentinel), Shown(opens)};
  for (const char* title : notOpened) steps.push_back(Gone(title));
  steps.push_back(EscapeUntilGone(opens));
  return steps;
}

std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each dialog in turn, its key pressed as soon as the one before has gone; `rounds` times.
std::vector<Step> DialogsOneAfterAnother(int rounds) {
  std::vector<Step> steps;
  for (int i = 0; i < rounds; ++i) {
    steps = Join({steps,
                  Open("F3", kSettings),
                  CloseBy(kSettings, "Escape"),
                  Open("F4", kBoard),
                  {EscapeUntilGone(kBoard)},
                  Open("F5", kLog),
                  CloseBy(kLog, "Escape")});
  }
  return steps;
}

struct Scenario {
  const char* name;
  std::vector<Step> steps;
  bool endsItself;  // the script ends the program; otherwise the test does, with SIGTERM
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

std::vector<Scenario> Scenarios() {
  // Escape first: a dialog that one of the others opened by mistake must stay to be seen.
  const char* kOtherKeys = "Escape F1 F2 F7 F8 F9 F10 F11 F12";
  std::vector<Scenario> rows = {
      // Each round ends with a key that opens a dialog: the others are judged once it shows.
      {"OtherKeysDoNothing",
       Join({IgnoredThenOpen(kMain, kOtherKeys, "F3", kSettings, {kBoard, kLog}),
             IgnoredThenOpen(kMain, kOtherKeys, "F4", kBoard, {kSettings, kLog}),
             IgnoredThenOpen(kMain, kOtherKeys, "F5", kLog, {kSettings, kBoard})}),
       false},
      {"SettingsDialogByF3ClosedByEscapeEnterOkCancel",
       Join({Open("F3", kSettings), CloseBy(kSettings, "Escape"), Open("F3", kSettings),
             CloseByEnter(kSettings), Open("F3", kSettings), CloseByClick(kSettings, kSettingsOk),
             Open("F3", kSettings), CloseByClick(kSettings, kSettingsCancel)}),
       false},
      {"BoardDialogByF4AndAltF4ClosedByEscapeEnterOk",
       Join({Open("F4", kBoard), CloseBy(kBoard, "Escape"), Open("F4", kBoard),
             CloseByEnter(kBoard), Open("alt+F4", kBoard), CloseByClick(kBoard, kBoardOk)}),
       false},
      {"LogWindowByF5ClosedByEscapeEnterOk",
       Join({Open("F5", kLog), CloseBy(kLog, "Escape"), Open("F5", kLog), CloseByEnter(kLog),
             Open("F5", kLog), CloseByClick(kLog, kLogOk)}),
       false},
      {"DialogsByTheMenu",
       Join({{MenuAt(kOnDisplay), ClickFirstItem(), Shown(kSettings)},
             CloseBy(kSettings, "Escape"),
             {MenuAt(kOnDisplay), MenuKeys("Down Down Return"), Shown(kBoard)},
             CloseByClick(kBoard, kBoardOk),
             // The Return's release often comes while the dialog blocks the main window and
             // is dropped; the first key after the dialog closed by a click still counts.
             Open("F5", kLog),
             CloseBy(kLog, "Escape"),
             {MenuAt(kOnDisplay), MenuKeys("Down Down Down Return"), Shown(kLog)},
             CloseBy(kLog, "Escape"),
             {MenuAt(kOnDisplay), MenuKeys("Escape"), HostAnswers()},
             // Up from no item is the last item: Exit.
             {MenuAt(kOnDisplay), MenuKeys("Up Return")}}),
       true},
      // The keys go into the dialog, which is closed after them; the next dialog opened from
      // the main window shows only once the program has handled them all (a dialog they had
      // opened would hold the keyboard), and the others are judged then.
      {"SecondDialogKeysInsideADialogAreIgnored",
       Join({Open("F3", kSettings),
             {Press(kSettings, "F4 F5 F3 alt+F4"), Shown(kSettings)},
             CloseBy(kSettings, "Escape"),
             Open("F5", kLog),
             {Gone(kSettings), Gone(kBoard)},
             {Press(kLog, "F3 F4 F5"), Shown(kLog)},
             CloseBy(kLog, "Escape"),
             Open("F4", kBoard),
             {Gone(kSettings), Gone(kLog)},
             // F4 also opens the list of a focused combo box, and the first Escape closes
             // that. An Escape that comes while the list still holds the keyboard goes to
             // the list, closed by then, and is lost: the next one waits for the first.
             {Press(kBoard, "F3 F5 F4"), Shown(kBoard), EscapeUntilGone(kBoard)},
             Open("F3", kSettings),
             {Gone(kBoard), Gone(kLog)},
             CloseBy(kSettings, "Escape")}),
       false},
      {"ADialogKeyRightAfterADialogClosedCounts", DialogsOneAfterAnother(3), false},
      {"F6WhilePagesChange", {Press(kMain, "F6")}, true},
      {"F6InsideTheSettingsDialog", Join({Open("F3", kSettings), {Press(kSettings, "F6")}}), true},
      {"F6InsideTheBoardDialog", Join({Open("F4", kBoard), {Press(kBoard, "F6")}}), true},
      {"F6InsideTheLogWindow", Join({Open("F5", kLog), {Press(kLog, "F6")}}), true},
      {"SigtermInsideTheSettingsDialog", Join({Open("F3", kSettings), {Terminate()}}), true},
      {"SigtermInsideTheBoardDialog", Join({Open("F4", kBoard), {Terminate()}}), true},
      {"SigtermInsideTheLogWindow", Join({Open("F5", kLog), {Terminate()}}), true},
      {"SigtermInsideTheLogFileDialog",
       Join({Open("F5", kLog), {Click(kLog, kLogSave), Shown(kLogSaveTitle), Terminate()}}), true},
      {"SigtermWhileTheMenuIsOpen", {MenuAt(kOnDisplay), Terminate()}, true},
  };
  return rows;
}

// One run of the program on its own X server.
class KeysRun : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    const QString missing = XdoToolMissing();
    if (!missing.isEmpty()) ZEBL_SKIP_FOR_MISSING_TOOL(missing.toStdString());
    bin_ = QStringLiteral(ZEBL_BINARY_DIR);
    ASSERT_TRUE(QFile::exists(bin_ + "/zebl-display")) << "zebl-display is not built";
    ASSERT_TRUE(QFile::exists(bin_ + "/host-sim")) << "host-sim is not built";
    QString error;
    // Large enough for the settings dialog, which stands at the bottom centre of the screen.
    display_ = StartXvfb(xvfb_, &error, "1024x768x24");
    if (display_.isEmpty() && error.contains("missing"))
      ZEBL_SKIP_FOR_MISSING_TOOL(error.toStdString());
    ASSERT_FALSE(display_.isEmpty()) << error.toStdString();
    env_ = XEnvironment(display_, runtime_.path());
    port_ = FreePort();
    ASSERT_GT(port_, 0);
    error = MakeProgramFolder(bin_, dir_.path(), port_, kModulesWide, kModulesHigh);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Three pages that change at once or after half a second, so playback starts by itself.
    error = WriteChangingPages(dir_.path(), kModulesWide, kModulesHigh, kColours);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    ASSERT_TRUE(StartProgram(program_, dir_.path(), env_));
    ASSERT_TRUE(PollUntil(kStartMs, [&] {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
      return probe.waitForConnected(500) || Ended();
    }));
    ASSERT_FALSE(Ended()) << "the display ended at its start";
    ASSERT_TRUE(WaitShown(kMain, true)) << "the main window never showed";
    // A page shows before the first key.
    const QString shot = dir_.filePath("shot.png");
    ASSERT_TRUE(PollUntil(kPlayMs, [&] {
      QFile::remove(shot);
      if (RunTool(bin_ + "/screen-grab", {shot}, env_) != 0) return false;
      const QImage screen(shot);
      const QRgb centre = screen.isNull() ? 0 : screen.pixel(kModulesWide * 8, kModulesHigh * 8);
      for (QRgb c : kColours)
        if ((centre & 0xFFFFFF) == (c & 0xFFFFFF)) return true;
      return false;
    })) << "no page showed";
  }

  // Whether the program has ended; QProcess learns it only when asked to wait.
  bool Ended() { return program_->state() == QProcess::NotRunning || program_->waitForFinished(0); }

  // The first visible window whose title matches, or empty.
  QString WindowOf(const char* title) {
    const QStringList windows = VisibleWindows(env_, {"--name", title});
    return windows.isEmpty() ? QString() : windows.first().trimmed();
  }

  bool WaitShown(const char* title, bool shown) {
    return PollUntil(kStartMs, [&] { return WindowOf(title).isEmpty() != shown || Ended(); }) &&
           !Ended();
  }

  ::testing::AssertionResult Run(const Step& step) {
    auto fail = [&](const QString& what) {
      return ::testing::AssertionFailure()
             << what.toStdString() << (step.target ? std::string(" ") + step.target : "")
             << (step.keys ? std::string(" keys ") + step.keys : "");
    };
    if (Ended()) return fail("the program had ended before");
    switch (step.op) {
      case Op::Press: {
        const QString window = WindowOf(step.target);
        if (window.isEmpty()) return fail("no window to press keys in:");
        if (XdoTool(env_, {"windowfocus", "--sync", window}) != 0) return fail("no focus:");
        const QStringList keys = QString(step.keys).split(' ');
        if (XdoTool(env_, QStringList{"key", "--delay", "40"} + keys) != 0)
          return fail("xdotool key failed:");
        return ::testing::AssertionSuccess();
      }
      case Op::EscapeUntilGone:
        for (int i = 0; i < kEscapesToClose; ++i) {
          const QString window = WindowOf(step.target);
          if (window.isEmpty()) return ::testing::AssertionSuccess();
          if (XdoTool(env_, {"windowfocus", "--sync", window}) != 0) return fail("no focus:");
          if (XdoTool(env_, {"key", "Escape"}) != 0) return fail("xdotool key failed:");
          if (PollUntil(kEscapeMs, [&] { return WindowOf(step.target).isEmpty() || Ended(); }))
            return Ended() ? fail("the program ended after an Escape in")
                           : ::testing::AssertionSuccess();
        }
        return fail("never went after " + QString::number(kEscapesToClose) + " Escapes:");
      case Op::MenuKeys:
        if (XdoTool(env_, QStringList{"key", "--delay", "40"} + QString(step.keys).split(' ')) != 0)
          return fail("xdotool key failed:");
        return ::testing::AssertionSuccess();
      case Op::Shown:
      case Op::Gone:
        if (!WaitShown(step.target, step.op == Op::Shown))
          return fail(step.op == Op::Shown ? "never showed:" : "never went:");
        return ::testing::AssertionSuccess();
      case Op::Click:
      case Op::RightClick: {
        const QString window = WindowOf(step.target);
        if (window.isEmpty()) return fail("no window to click in:");
        const Spot at = step.at;
        const QString button = step.op == Op::Click ? "1" : "3";
        if (XdoTool(env_, {"mousemove", "--window", window, "--sync", QString::number(at.x),
                           QString::number(at.y), "click", button}) != 0)
          return fail("xdotool click failed:");
        return ::testing::AssertionSuccess();
      }
      case Op::ClickFirstItem:
        // The menu opens with its top left corner at the pointer; its first item is just
        // below and right of it.
        if (XdoTool(env_, {"mousemove_relative", "--sync", "30", "10", "click", "1"}) != 0)
          return fail("xdotool click failed:");
        return ::testing::AssertionSuccess();
      case Op::Terminate:
        ::kill(static_cast<pid_t>(program_->processId()), SIGTERM);
        return ::testing::AssertionSuccess();
      case Op::HostAnswers: {
        QByteArray output;
        const int code =
            RunTool(bin_ + "/host-sim",
                    {"--tcp", QString("127.0.0.1:%1").arg(port_), "--wait", "20000", "list"}, env_,
                    &output);
        if (code != 0) return fail("no answer to a host command: " + output);
        return ::testing::AssertionSuccess();
      }
    }
    return fail("unknown step");
  }

  QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
  }

  QString bin_, display_;
  Child xvfb_, program_;
  QTemporaryDir dir_, runtime_;
  QProcessEnvironment env_;
  int port_ = 0;
};

TEST_P(KeysRun, EveryStepThenAnEndWithCodeZeroAndTheSettingsSaved) {
  const Scenario& s = GetParam();
  for (size_t i = 0; i < s.steps.size(); ++i) {
    ASSERT_TRUE(Run(s.steps[i])) << "step " << i;
  }
  if (!s.endsItself) {
    ASSERT_TRUE(Run(HostAnswers())) << "after the steps";
    ASSERT_TRUE(Run(Terminate()));
  }
  ASSERT_TRUE(program_->waitForFinished(kStartMs)) << "the program did not end";
  EXPECT_EQ(program_->exitStatus(), QProcess::NormalExit) << "the program crashed";
  EXPECT_EQ(program_->exitCode(), 0);
  // The close saved the settings (the folder's file held a few keys only) and wrote its exit
  // line into the day's log file.
  EXPECT_TRUE(ReadAll(dir_.filePath("zebl-display.ini")).contains("\r\nLogLife="));
  QString logs;
  for (const QFileInfo& log : QDir(dir_.filePath("Log")).entryInfoList({"*.log"}, QDir::Files))
    logs += ReadAll(log.filePath());
  EXPECT_TRUE(logs.contains("Exit Program")) << logs.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scripts, KeysRun, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

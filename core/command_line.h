#pragma once
// The program's own command line, read before anything starts: `--help` prints the usage and
// opens nothing; an option that is neither ours nor one of Qt's own is refused.  The program
// takes no other arguments: everything else comes from its settings file.
#include <string>
#include <vector>

struct CommandLine {
  enum class Action { Run, Help, Refuse } action = Action::Run;
  std::string problem;  // with Refuse: one line naming the argument, without the program name
  // Whether Qt's platform is chosen here (`-platform NAME`, `--platform NAME`,
  // `-platform=NAME`), and the name; `-display NAME` likewise for the X display.
  bool namesPlatform = false;
  std::string platform;
  std::string display;
  // The arguments as the application object is to read them, argv[0] first: every Qt option
  // that takes a value in the form Qt reads everywhere, `-name VALUE`.  QGuiApplication reads
  // `-platform=NAME` (and `-display=`, `-qwindowtitle=` ...) as no option at all and would
  // choose the platform the environment names: the opposite of what was typed.
  std::vector<std::string> qtArguments;
};

// The exit statuses, one meaning each (`--help` lists them).
inline constexpr int kExitAlreadyRunning = 1;  // another display of this user or folder runs
inline constexpr int kExitUsage = 2;           // an argument the program does not take
inline constexpr int kExitNoScreen = 3;        // the screen named cannot be opened
inline constexpr int kExitScreenLost = 4;      // the screen went away while the display ran
inline constexpr int kExitFolderName = 5;      // the program folder's name cannot be used

// The usage text of `--help`.
extern const char kProgramUsage[];

// Reads argv[1..argc-1].  Qt's own options (-platform NAME, -style=NAME, --reverse, ...) are
// left to QApplication (through `qtArguments`), with the value that follows them where they
// take one.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// Started by a service manager or over ssh, nothing names a screen, and Qt would try the X
// platform, fail to connect and abort before a host link opened.  When none of DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM is set to something and `commandLine` names no platform,
// this sets QT_QPA_PLATFORM=offscreen (read when the application object is made), says so in
// one line on standard error and returns true; otherwise it changes nothing and returns false.
// A screen that is named but cannot be opened ends the start with kExitNoScreen (main.cpp).
bool RunOffscreenWithoutScreen(const CommandLine& commandLine);
inline constexpr char kOffscreenLine[] =
    "zebl-display: no screen named (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM and -platform "
    "unset): running offscreen\n";

#pragma once
// The program's own command line, read before anything starts: `--help` prints the usage and
// opens nothing; an option that is neither ours nor one of Qt's own is refused.  The program
// takes no other arguments: everything else comes from its settings file.
#include <string>

struct CommandLine {
  enum class Action { Run, Help, Refuse } action = Action::Run;
  std::string problem;  // with Refuse: one line naming the argument, without the program name
  // Whether Qt's platform is chosen here: `-platform NAME` or `--platform NAME`, the forms
  // QGuiApplication reads (it leaves `-platform=NAME` alone).
  bool namesPlatform = false;
};

// Exit statuses of a start that did not run the display.
inline constexpr int kExitAlreadyRunning = 1;  // another display of this user runs
inline constexpr int kExitUsage = 2;           // an argument the program does not take

// The usage text of `--help`.
extern const char kProgramUsage[];

// Reads argv[1..argc-1].  Qt's own options (-platform NAME, -style=NAME, --reverse, ...) are
// left to QApplication, with the value that follows them where they take one.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// Started by a service manager or over ssh, nothing names a screen, and Qt would try the X
// platform, fail to connect and abort before a host link opened.  When none of DISPLAY,
// WAYLAND_DISPLAY and QT_QPA_PLATFORM is set to something and `commandLine` names no platform,
// this sets QT_QPA_PLATFORM=offscreen (read when the application object is made), says so in
// one line on standard error and returns true; otherwise it changes nothing and returns false.
// A screen that is named but cannot be opened is left to Qt, which says so and ends.
bool RunOffscreenWithoutScreen(const CommandLine& commandLine);
inline constexpr char kOffscreenLine[] =
    "zebl-display: no screen named (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM and -platform "
    "unset): running offscreen\n";

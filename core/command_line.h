#pragma once
// The program's own command line, read before anything starts: `--help` prints the usage and
// opens nothing; an option that is neither ours nor one of Qt's own is refused.  The program
// takes no other arguments: everything else comes from its settings file.
#include <string>

struct CommandLine {
  enum class Action { Run, Help, Refuse } action = Action::Run;
  std::string problem;  // with Refuse: one line naming the argument, without the program name
};

// Exit statuses of a start that did not run the display.
inline constexpr int kExitAlreadyRunning = 1;  // another display of this user runs
inline constexpr int kExitUsage = 2;           // an argument the program does not take

// The usage text of `--help`.
extern const char kProgramUsage[];

// Reads argv[1..argc-1].  Qt's own options (-platform NAME, -style=NAME, --reverse, ...) are
// left to QApplication, with the value that follows them where they take one.
CommandLine ParseCommandLine(int argc, const char* const* argv);

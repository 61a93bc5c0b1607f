/*
 * Turns argv into a CommandLine. `--help` stops the scan at once; Qt's own options are passed on
 * in qtArguments, normalised to the `-name VALUE` form, and anything else stops with Refuse and a
 * one-line problem. Also holds the usage text, and switches Qt to the offscreen platform when
 * nothing names a screen.
 */
#include "core/command_line.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/std_streams.h"

const char kProgramUsage[] =
    "usage: zebl-display [--help]\n"
    "  The display controller of an LED information board: shows a schedule of pages in a\n"
    "  borderless window and is programmed by a host over a serial line, TCP or UDP.\n"
    "  It takes no arguments but Qt's own (-platform NAME, ...): it works in the folder of\n"
    "  its program file, which holds its settings file zebl-display.ini (section [Main];\n"
    "  written when the display ends, so edit it with the display stopped), the data\n"
    "  folders Data and Sys, and the log folder Log (one file a day, YYYYMMDD_N.log).\n"
    "  One display runs per user and per program folder; a second start says\n"
    "  \"Now, Program is running!\".\n"
    "  Start it with scripts/run-display.sh from the source folder (builds what is missing).\n"
    "  With no screen named (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM, -platform) it runs on\n"
    "  the offscreen platform, so the host links still serve.  A screen that is named but\n"
    "  cannot be opened, or that goes away, ends it with a line that says so.\n"
    "  Exit status: 0 ended, 1 another display of this user or in this folder runs,\n"
    "  2 wrong arguments, 3 the screen cannot be opened, 4 the screen was lost,\n"
    "  5 the program folder's name is not UTF-8 (it is named on standard error).\n";

namespace {

// Qt's own options (QGuiApplication and QApplication), as "-name"; Qt also takes "--name".
// Those in kQtValueOptions take a value as the next argument or after "=".
constexpr std::string_view kQtValueOptions[] = {
    "-platform",        "-platformpluginpath", "-platformtheme", "-plugin",
    "-qwindowgeometry", "-qwindowicon",        "-qwindowtitle",  "-session",
    "-display",         "-geometry",           "-style",         "-stylesheet"};
// These are taken only as `-name=VALUE`. Without '=' they fall through and are refused as unknown,
// just as a flag given with '=' is.
constexpr std::string_view kQtValueOnlyWithEquals[] = {"-qmljsdebugger", "-dialogs", "-fontengine"};
constexpr std::string_view kQtFlags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};

// A linear, exact comparison with each entry.
template <size_t N>
bool In(const std::string_view (&names)[N], std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  // argv[0] goes first, or the program name when argc is 0.
  result.qtArguments.emplace_back(argc > 0 ? argv[0] : "zebl-display");
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help wins only when no refused argument comes before it: "--bogus --help" is refused.
    if (arg == "--help" || arg == "-h") {
      result.action = CommandLine::Action::Help;
      return result;
    }
    // Qt reads "--name" as "-name".
    std::string_view name = arg.substr(0, arg.find('='));
    // Here "--style=fusion" gives the name "-style". A bare "--" is too short to shorten and is
    // refused as an unknown option.
    if (name.size() > 2 && name.substr(0, 2) == "--") name.remove_prefix(1);
    const size_t equals = arg.find('=');
    const bool withValue = equals != std::string_view::npos;
    if ((In(kQtFlags, name) && !withValue) || (In(kQtValueOnlyWithEquals, name) && withValue)) {
      result.qtArguments.emplace_back(arg);
      continue;
    }
    if (In(kQtValueOptions, name)) {
      if (withValue || i + 1 < argc) {
        // The value comes after '=' or, without one, from the next argument, which is consumed.
        // Both "--style=fusion" and "-style fusion" become "-style", "fusion".
        const std::string value(withValue ? arg.substr(equals + 1) : std::string_view(argv[++i]));
        // "-platform=" and an empty following argument are both refused.
        if (value.empty()) {
          result.action = CommandLine::Action::Refuse;
          result.problem = std::string(arg) + " needs a value";
          return result;
        }
        // If the option is repeated, the last `-platform` wins.
        if (name == "-platform") {
          result.namesPlatform = true;
          result.platform = value;
        }
        if (name == "-display") result.display = value;
        result.qtArguments.emplace_back(name);
        result.qtArguments.push_back(value);
        continue;
      }
      // A value option that is the last argument and has no '='.
      result.action = CommandLine::Action::Refuse;
      result.problem = std::string(arg) + " needs a value";
      return result;
    }
    result.action = CommandLine::Action::Refuse;
    // An argument that starts with '-' is called an option; anything else is called an argument.
    result.problem = (arg.substr(0, 1) == "-" ? "unknown option " : "unexpected argument ") +
                     std::string(arg) + " (zebl-display --help says what it takes)";
    return result;
  }
  return result;
}

bool RunOffscreenWithoutScreen(const CommandLine& commandLine) {
  if (commandLine.namesPlatform) return false;
  // Qt takes an empty QT_QPA_PLATFORM for none, and an empty DISPLAY names no X server.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    if (value && *value) return false;
  }
  // If setenv fails, nothing is written and the start goes on as if a screen were named.
  if (::setenv("QT_QPA_PLATFORM", "offscreen", 1) != 0) return false;
  WriteStandardError(kOffscreenLine);
  return true;
}

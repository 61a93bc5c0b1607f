// The program's command line as Qt is to read it: every Qt option that takes a value reaches
// the application object as `-name VALUE`, the one form Qt reads for all of them, and the
// platform and X display named are known before the application object opens them.
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct CommandLineCase {
  const char* name;
  std::vector<const char*> args;  // after the program's name
  CommandLine::Action action;
  std::vector<std::string> qtArguments;  // after the program's name; with Run only
  std::string platform;                  // named on the command line, or empty
  std::string display;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
  *os << c.name;
}

const CommandLineCase kCases[] = {
    {"Nothing", {}, CommandLine::Action::Run, {}, "", ""},
    {"PlatformApart",
     {"-platform", "offscreen"},
     CommandLine::Action::Run,
     {"-platform", "offscreen"},
     "offscreen",
     ""},
    {"PlatformWithEquals",
     {"-platform=offscreen"},
     CommandLine::Action::Run,
     {"-platform", "offscreen"},
     "offscreen",
     ""},
    {"DoubleDashPlatformWithEquals",
     {"--platform=xcb"},
     CommandLine::Action::Run,
     {"-platform", "xcb"},
     "xcb",
     ""},
    {"PlatformWithOptions",
     {"-platform=offscreen:fontengine=freetype"},
     CommandLine::Action::Run,
     {"-platform", "offscreen:fontengine=freetype"},
     "offscreen:fontengine=freetype",
     ""},
    {"DisplayWithEquals",
     {"-display=:7", "-platform", "xcb"},
     CommandLine::Action::Run,
     {"-display", ":7", "-platform", "xcb"},
     "xcb",
     ":7"},
    {"StyleWithEquals", {"-style=fusion"}, CommandLine::Action::Run, {"-style", "fusion"}, "", ""},
    {"FlagAsItStands", {"--reverse"}, CommandLine::Action::Run, {"--reverse"}, "", ""},
    {"PlatformWithEqualsAndNoValue", {"-platform="}, CommandLine::Action::Refuse, {}, "", ""},
    {"PlatformWithNothingAfter", {"-platform"}, CommandLine::Action::Refuse, {}, "", ""},
    {"UnknownOption", {"--bogus"}, CommandLine::Action::Refuse, {}, "", ""},
    {"Help", {"--help"}, CommandLine::Action::Help, {}, "", ""},
};

class ProgramCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ProgramCommandLine, ReachesQtInTheFormQtReads) {
  const CommandLineCase& c = GetParam();
  std::vector<const char*> argv = {"zebl-display"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(line.action, c.action) << line.problem;
  if (c.action == CommandLine::Action::Refuse) {
    EXPECT_FALSE(line.problem.empty());
  }
  if (c.action != CommandLine::Action::Run) return;
  std::vector<std::string> expected = {"zebl-display"};
  expected.insert(expected.end(), c.qtArguments.begin(), c.qtArguments.end());
  EXPECT_EQ(line.qtArguments, expected);
  EXPECT_EQ(line.namesPlatform, !c.platform.empty());
  EXPECT_EQ(line.platform, c.platform);
  EXPECT_EQ(line.display, c.display);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramCommandLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CommandLineCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

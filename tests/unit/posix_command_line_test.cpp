// The Linux program's command line: --help, --version and --quit alone, anything else refused.
#include "platform/linux/posix/command_line.h"

#include <gtest/gtest.h>

namespace halvo::platform::posix {
namespace {

// Each row passes one argument list through ReadCommandLine and checks the action it gives, then
// the error text. An empty list runs the program, and a known option is accepted only as the sole
// argument. An unknown option is named even after a known one: "--help --bogus" complains of
// '--bogus', not of options that go alone. A single "-" counts as an argument, not an option.
TEST(CommandLineTest, AnswersHelpVersionAndQuitAndRefusesEverythingElse) {
  using Action = CommandLine::Action;
  const struct {
    std::vector<std::string_view> arguments;
    Action action;
    std::string_view said;  // a part of the message for a refusal
  } cases[] = {
      {{}, Action::kRun, ""},
      {{"--help"}, Action::kHelp, ""},
      {{"--version"}, Action::kVersion, ""},
      {{"--quit"}, Action::kQuit, ""},
      {{"--quit", "--quit"}, Action::kRefuse, "go alone"},
      {{"--quit", ":0"}, Action::kRefuse, "unexpected argument ':0'"},
      {{"--verbose"}, Action::kRefuse, "unrecognized option '--verbose'"},
      {{"-h"}, Action::kRefuse, "unrecognized option '-h'"},
      {{"settings.ini"}, Action::kRefuse, "unexpected argument 'settings.ini'"},
      {{"-"}, Action::kRefuse, "unexpected argument '-'"},
      {{"--help", "--bogus"}, Action::kRefuse, "unrecognized option '--bogus'"},
      {{"--help", "--version"}, Action::kRefuse, "go alone"},
  };
  for (const auto& c : cases) {
    const CommandLine read = ReadCommandLine(c.arguments);
    const std::string name = c.arguments.empty() ? "(none)" : std::string(c.arguments.front());
    EXPECT_EQ(read.action, c.action) << name;
    // A refusal must carry both its own reason and the hint to try --help; other actions must
    // leave the error empty.
    if (c.action == Action::kRefuse) {
      EXPECT_NE(read.error.find(c.said), std::string::npos) << read.error;
      EXPECT_NE(read.error.find("Try 'halvo5 --help'"), std::string::npos) << read.error;
    } else {
      EXPECT_TRUE(read.error.empty()) << name;
    }
  }
}

}  // namespace
}  // namespace halvo::platform::posix

// The Linux program's command line, as GNU tools answer theirs: --help and --version print and
// end without a display; any other argument is refused with a word on standard error and exit
// status 2, and no ring is started.
//
// Pure logic (no Qt, no X), so that it is tested natively.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvo::platform::x11 {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  std::string error;  // for kRefuse: what to say on standard error
};

inline constexpr std::string_view kUsage =
    "Usage: halvo5 [OPTION]\n"
    "Mark the mouse pointer with a coloured ring that follows it.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Ctrl+Alt+S shows or hides the ring and Ctrl+Alt+A opens its settings; the tray\n"
    "icon's menu has Settings, Show/Hide, Help and Exit. The settings are kept in\n"
    "$XDG_CONFIG_HOME/halvo5/halvo5.ini (~/.config/halvo5/halvo5.ini), or beside the\n"
    "program when it lies on a removable device. SIGTERM and SIGINT end it as Exit does.\n";

inline CommandLine ReadCommandLine(const std::vector<std::string_view>& arguments) {
  constexpr std::string_view kTry = "\nTry 'halvo5 --help' for more information.";
  if (arguments.empty()) return {};
  const std::string_view first = arguments.front();
  if (arguments.size() == 1 && first == "--help") return {CommandLine::Action::kHelp, {}};
  if (arguments.size() == 1 && first == "--version") return {CommandLine::Action::kVersion, {}};
  for (std::string_view argument : arguments) {
    if (argument != "--help" && argument != "--version") {
      const bool option = argument.size() > 1 && argument.front() == '-';
      return {CommandLine::Action::kRefuse,
              (option ? "halvo5: unrecognized option '" : "halvo5: unexpected argument '") +
                  std::string(argument) + "'" + std::string(kTry)};
    }
  }
  return {CommandLine::Action::kRefuse,
          "halvo5: --help and --version go alone" + std::string(kTry)};
}

}  // namespace halvo::platform::x11

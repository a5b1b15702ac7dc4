// The Linux program's command line, as GNU tools answer theirs: --help and --version print and
// end without a display; --quit ends the running instance of this user and display; any other
// argument is refused with a word on standard error and exit status 2, and no ring is started.
//
// Pure logic (no Qt, no X), so that it is tested natively.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvo::platform::posix {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kQuit, kRefuse };
  Action action = Action::kRun;
  std::string error;  // for kRefuse: what to say on standard error
};

inline constexpr std::string_view kUsage =
    "Usage: halvo5 [OPTION]\n"
    "Mark the mouse pointer with a coloured ring that follows it.\n"
    "\n"
    "      --quit     end the Halvo 5 running on this display as Exit does\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Ctrl+Alt+S shows or hides the ring and Ctrl+Alt+A opens its settings; the tray\n"
    "icon's menu has Settings, Show/Hide, Help and Exit. The settings are kept in\n"
    "$XDG_CONFIG_HOME/halvo5/halvo5.ini (~/.config/halvo5/halvo5.ini), or beside the\n"
    "program when it lies on a removable device. SIGTERM and SIGINT end it as Exit does.\n";

inline CommandLine ReadCommandLine(const std::vector<std::string_view>& arguments) {
  using Action = CommandLine::Action;
  constexpr std::string_view kTry = "\nTry 'halvo5 --help' for more information.";
  constexpr std::pair<std::string_view, Action> kOptions[] = {
      {"--help", Action::kHelp}, {"--version", Action::kVersion}, {"--quit", Action::kQuit}};
  const auto known = [&](std::string_view argument) {
    for (const auto& [name, action] : kOptions) {
      if (argument == name) return action;
    }
    return Action::kRefuse;
  };
  if (arguments.empty()) return {};
  if (arguments.size() == 1 && known(arguments.front()) != Action::kRefuse) {
    return {known(arguments.front()), {}};
  }
  for (std::string_view argument : arguments) {
    if (known(argument) == Action::kRefuse) {
      const bool option = argument.size() > 1 && argument.front() == '-';
      return {Action::kRefuse,
              (option ? "halvo5: unrecognized option '" : "halvo5: unexpected argument '") +
                  std::string(argument) + "'" + std::string(kTry)};
    }
  }
  return {Action::kRefuse, "halvo5: --help, --version and --quit go alone" + std::string(kTry)};
}

}  // namespace halvo::platform::posix

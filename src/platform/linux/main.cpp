// The Linux entry: reads the command line (posix/command_line.h), ends the running instance
// for --quit, checks for an X display, starts Qt on it and binds the program to the Linux
// backend.
#include <xcb/xcb.h>

#include <QApplication>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvo5_version.h"
#include "platform/linux/desktop.h"
#include "platform/linux/platform.h"
#include "platform/linux/posix/command_line.h"
#include "platform/linux/posix/system.h"
#include "shell/halvo5.h"

namespace {

// Qt ends the process when it cannot reach the display; say plainly what is missing instead.
bool DisplayReachable() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fprintf(stderr,
                 "halvo5: no X display (DISPLAY is not set); Halvo 5 needs an X11 session\n");
    return false;
  }
  // NOTE: only a connection asked for its screen checks that the server has that screen.
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (error == XCB_CONN_CLOSED_INVALID_SCREEN) {
    std::fprintf(stderr, "halvo5: the X display %s has no such screen\n", display);
  } else if (error != 0) {
    std::fprintf(stderr, "halvo5: cannot open the X display %s\n", display);
  }
  return error == 0;
}

// The process the display's instance selection names, when it is this user's halvo5; nothing
// without a display, an instance or such a process.
class SelectionHolder {
 public:
  explicit SelectionHolder(const std::string& selection)
      : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) return;
    selection_ = Atom(selection);
    pid_ = Atom("_NET_WM_PID");
  }
  ~SelectionHolder() { xcb_disconnect(connection_); }
  SelectionHolder(const SelectionHolder&) = delete;
  SelectionHolder& operator=(const SelectionHolder&) = delete;

  std::optional<int> operator()() {
    if (selection_ == XCB_NONE || pid_ == XCB_NONE) return std::nullopt;
    auto* owner = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
    const xcb_window_t window = owner != nullptr ? owner->owner : XCB_NONE;
    std::free(owner);
    if (window == XCB_NONE) return std::nullopt;
    auto* property = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pid_, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    std::optional<int> pid;
    if (property != nullptr && xcb_get_property_value_length(property) == 4) {
      pid = static_cast<int>(*static_cast<const std::uint32_t*>(xcb_get_property_value(property)));
    }
    std::free(property);
    if (pid && !halvo::platform::posix::IsOwnInstance(*pid)) return std::nullopt;
    return pid;
  }

 private:
  // Only an atom the server knows already: with none, no instance ever named it.
  xcb_atom_t Atom(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }

  xcb_connection_t* connection_;
  xcb_atom_t selection_ = XCB_NONE;
  xcb_atom_t pid_ = XCB_NONE;
};

// --quit: the instance of this user and display ends as Exit ends it, storing the settings.
// It is found by its lock file or, where this environment names another runtime folder, by
// the selection it owns on the display.
int QuitRunningInstance() {
  namespace posix = halvo::platform::posix;
  using posix::EndResult;
  const posix::UserEnvironment env = posix::CurrentEnvironment();
  const std::vector<std::string> folders = posix::InstanceLockFolders(env);
  const std::string lock = posix::InstanceLockName(env, halvo::kInstanceGuardName);
  constexpr std::chrono::seconds kWait{10};
  posix::EndOutcome outcome =
      posix::EndInstance([&] { return posix::InstanceLockHolder(folders, lock); }, kWait);
  if (outcome.result == EndResult::kNoneRunning && !env.display.empty()) {
    SelectionHolder holder(posix::InstanceSelectionName(env, halvo::kInstanceGuardName));
    outcome = posix::EndInstance(std::ref(holder), kWait);
  }
  switch (outcome.result) {
    case EndResult::kEnded:
      return 0;
    case EndResult::kNoneRunning:
      std::fprintf(stderr, "halvo5: no Halvo 5 of yours is running on the display %s\n",
                   env.display.empty() ? "(DISPLAY is not set)" : env.display.c_str());
      return 1;
    case EndResult::kStillRunning:
      std::fprintf(stderr,
                   "halvo5: Halvo 5 (process %d) has not ended within 10 seconds; it may be "
                   "showing why on its screen\n",
                   outcome.pid);
      return 1;
    case EndResult::kRefused:
      std::fprintf(stderr, "halvo5: cannot ask Halvo 5 (process %d) to end: %s\n", outcome.pid,
                   std::strerror(errno));
      return 1;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using halvo::platform::posix::CommandLine;
  const CommandLine command =
      halvo::platform::posix::ReadCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
  switch (command.action) {
    case CommandLine::Action::kHelp:
      std::fputs(halvo::platform::posix::kUsage.data(), stdout);
      return 0;
    case CommandLine::Action::kVersion:
      std::printf("halvo5 %s\n", HALVO5_VERSION);
      return 0;
    case CommandLine::Action::kQuit:
      return QuitRunningInstance();
    case CommandLine::Action::kRefuse:
      std::fprintf(stderr, "%s\n", command.error.c_str());
      return 2;
    case CommandLine::Action::kRun:
      break;
  }
  if (!DisplayReachable()) return 1;
  // Qt's windows (the dialog, the boxes) are XWayland's under Wayland: they go where they are
  // put, and the program keeps one X11 backend.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication qt(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const halvo::platform::DesktopKind desktop = halvo::platform::DetectDesktop();
  if (!halvo::platform::DesktopReady(desktop)) return 1;
  try {
    halvo::platform::LinuxPlatform platform(desktop);
    return halvo::Main(platform);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "halvo5: %s\n", error.what());
    return 1;
  }
}

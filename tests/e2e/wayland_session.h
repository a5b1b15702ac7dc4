// What every private headless Wayland desktop of the end-to-end tests has: its own home and XDG
// folders and session bus, the program started in it (on XWayland's display and the session's
// bus), a native Wayland window to click on, and the processes it started ended by their ids.
// gnome_session.h and kwin_session.h start the desktop itself.
//
// The test process first enters a mount and network namespace of its own
// (EnterPrivateNamespace), so that the desktop's XWayland sockets are private to it. Every wait
// is bounded.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halvo::e2e {

using namespace std::chrono_literals;

// Makes /tmp/.X11-unix and the abstract socket names private to this process and its children.
void EnterPrivateNamespace();

// Enters it once, before a test program's first test.
class PrivateNamespaceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { EnterPrivateNamespace(); }
};

std::string ReadFile(const std::string& path);

// Whether `done()` came true within `timeout`, asked every 50 ms.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class WaylandSession {
 public:
  virtual ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 800;

  // Runs a command in the session (XWayland's display, the session's bus); what it wrote, or
  // nothing when it failed.
  std::optional<std::string> Run(const std::vector<std::string>& argv);
  // Calls a method on the session bus as gdbus does; its output, or nothing on an error.
  std::optional<std::string> Call(const std::vector<std::string>& arguments);
  // Starts a command in the session that runs on; what it writes goes to `output`.
  pid_t Start(const std::vector<std::string>& argv, const std::string& output) {
    return Spawn(argv, Environment(DisplayVariables()), output);
  }
  // Starts halvo5 (the build's, or `program`) in the session; `env` adds NAME=VALUE or, for a
  // bare NAME, removes it.
  pid_t StartProgram(const std::vector<std::string>& env = {}, const std::string& program = {});
  // What StartProgram runs the program under from now on, such as valgrind; nothing, as is.
  void RunProgramsUnder(std::vector<std::string> runner) { programRunner_ = std::move(runner); }
  std::string StandardError(pid_t program) const;
  // A fullscreen native Wayland window that writes "x y" a line for each press it gets.
  pid_t StartClickTarget();
  std::string Clicks() const;
  // Starts another program that takes the program's bus name, as a squatter would, and answers
  // every call; waits until the name is its own.
  pid_t HoldProgramBusName();
  // "owned", then the member of each call it got, a line each.
  std::string CallsToNameHolder() const;
  std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds timeout);
  bool Running(pid_t pid);

  const std::string& Folder() const { return root_; }
  std::string SettingsPath() const { return root_ + "/config/halvo5/halvo5.ini"; }

 protected:
  // Makes the session's folders under /tmp/halvo-`kind`-...; `variables` are the desktop's
  // own, for every process started in it.
  WaylandSession(const std::string& kind, std::vector<std::string> variables);

  // The desktop's displays: XWayland's (with its key) and the Wayland one.
  std::vector<std::string> DisplayVariables() const;
  void AddVariable(std::string entry) { variables_.push_back(std::move(entry)); }
  std::vector<std::string> Environment(const std::vector<std::string>& changes = {}) const;
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& output);
  void WaitForSocket(const std::string& path, pid_t owner);
  void StartSessionBus();

  std::string root_;
  std::string waylandSocket_ = "halvo-wayland";
  std::string display_;  // XWayland's, and its key
  std::string authority_;

 private:
  std::vector<std::string> variables_;
  std::vector<std::string> programRunner_;
  std::vector<pid_t> started_;
};

}  // namespace halvo::e2e

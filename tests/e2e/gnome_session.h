// A private headless GNOME Shell (Wayland, with XWayland) for one end-to-end test: its own
// home and XDG folders, session bus and system bus, the program's extension (the build's) and
// a test-only extension that drives the shell and takes its pictures (gnome/halvo5-test@...).
//
// The test process first enters a mount and network namespace of its own
// (EnterPrivateNamespace), so that the shell's XWayland sockets are private to it. Every wait
// is bounded and every process started is ended by its id.
#pragma once

#include <sys/types.h>

#include <QImage>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace halvo::e2e {

using namespace std::chrono_literals;

// Makes /tmp/.X11-unix and the abstract socket names private to this process and its children.
void EnterPrivateNamespace();

struct GnomeOptions {
  bool installExtension = true;  // the program's, from the build
  bool enableExtension = true;
  bool appIndicatorHost = false;  // Debian's AppIndicator extension, a StatusNotifierItem host
};

class GnomeSession {
 public:
  explicit GnomeSession(const GnomeOptions& options = {});
  ~GnomeSession();
  GnomeSession(const GnomeSession&) = delete;
  GnomeSession& operator=(const GnomeSession&) = delete;

  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 800;

  // Runs JavaScript in the shell; the result as the shell writes it (JSON), or nothing when
  // it threw.
  std::optional<std::string> Eval(const std::string& code);
  // Calls a method on the session bus as gdbus does; its output, or nothing on an error.
  std::optional<std::string> Call(const std::vector<std::string>& arguments);
  // The virtual pointer and keyboard (Clutter key names, such as "Control_L", "s").
  void MovePointer(int x, int y);
  void Click(int x, int y, int button = 1);
  void PressKeys(const std::vector<std::string>& keys);
  // The whole stage, and the stage the moment the shell sees the pointer at (x, y).
  QImage Screenshot();
  QImage ScreenshotAfterMove(int x, int y);

  // Starts halvo5 in the session (XWayland's display, the session's bus and folders); `env`
  // adds NAME=VALUE or, for a bare NAME, removes it.
  pid_t StartProgram(const std::vector<std::string>& env = {});
  std::string StandardError(pid_t program) const;
  // A fullscreen native Wayland window that writes "x y" a line for each press it gets.
  pid_t StartClickTarget();
  std::string Clicks() const;
  // Runs gnome/impostor.js, which takes the program's bus name and sends garbage; its report.
  std::string RunImpostor();
  std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds timeout);
  bool Running(pid_t pid);
  // Waits until `done` holds for what Eval returns for `code`.
  bool WaitEval(const std::string& code, const std::string& expected,
                std::chrono::milliseconds timeout = 10s);

  const std::string& Folder() const { return root_; }
  pid_t Shell() const { return shell_; }
  std::string SettingsPath() const { return root_ + "/config/halvo5/halvo5.ini"; }
  std::string ShellLog() const;

 private:
  std::vector<std::string> Environment(const std::vector<std::string>& changes = {}) const;
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& output);
  void WaitForSocket(const std::string& path, pid_t owner);
  void StartBuses();
  void StartShell(const GnomeOptions& options);

  std::string root_;
  std::string display_;  // XWayland's, and its key
  std::string authority_;
  std::vector<pid_t> started_;
  pid_t shell_ = -1;
};

}  // namespace halvo::e2e

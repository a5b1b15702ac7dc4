// A private headless GNOME Shell (Wayland, with XWayland) for one end-to-end test: its own
// session and system buses, the program's extension (the build's) and a test-only extension
// that drives the shell and takes its pictures (gnome/test-driver/, in the form the shell loads).
#pragma once

#include <QImage>
#include <chrono>
#include <string>
#include <vector>

#include "wayland_session.h"

namespace halvo::e2e {

struct GnomeOptions {
  bool installExtension = true;  // the program's, from the build
  bool enableExtension = true;
  bool appIndicatorHost = false;  // Debian's AppIndicator extension, a StatusNotifierItem host
  // The virtual monitors' sizes; mutter lays them out left to right, their tops at 0.
  std::vector<std::pair<int, int>> monitors = {{WaylandSession::kWidth, WaylandSession::kHeight}};
  // Mutter lays the stage out in logical pixels, as with fractional scaling turned on (its
  // "scale-monitor-framebuffer" feature), rather than in physical ones, its default.
  bool logicalLayout = false;
  // A command the shell runs under, such as valgrind; the shell then has ten minutes to start.
  std::vector<std::string> shellRunner;
};

// Where a virtual monitor (its index in GnomeOptions::monitors) goes in a layout applied live.
struct MonitorPlace {
  int monitor = 0;
  int x = 0;  // in the stage's pixels: logical or physical as the layout is
  int y = 0;
  double scale = 1.0;  // the nearest that mutter offers for the monitor's mode
};

class GnomeSession final : public WaylandSession {
 public:
  explicit GnomeSession(const GnomeOptions& options = {});

  // Lays the monitors out anew while the shell runs, as the display settings do (for this
  // session, not stored): the first named is the primary, those not named are turned off. Why
  // it failed, or nothing.
  std::optional<std::string> ApplyMonitors(const std::vector<MonitorPlace>& places);
  // Whether mutter lays the stage out in logical pixels rather than physical ones (GNOME 50 and
  // later know no other way).
  bool LaysOutInLogicalPixels();

  // Runs JavaScript in the shell; the result as the shell writes it (JSON), or nothing when
  // it threw.
  std::optional<std::string> Eval(const std::string& code);
  // The virtual pointer and keyboard (Clutter key names, such as "Control_L", "s").
  void MovePointer(int x, int y);
  void Click(int x, int y, int button = 1);
  void PressKeys(const std::vector<std::string>& keys);
  // The whole stage, and the stage the moment the shell sees the pointer at (x, y).
  QImage Screenshot();
  QImage ScreenshotAfterMove(int x, int y);

  // Runs gnome/impostor.js, which takes the program's bus name and sends garbage (or, with
  // arguments, what they say); its report.
  std::string RunImpostor(const std::vector<std::string>& arguments = {});
  // The shell's resident memory in kB, after its JavaScript has collected its garbage.
  long ShellMemoryAfterCollection();
  // Waits until what Eval returns for `code` is `expected`, asking every `every`.
  bool WaitEval(const std::string& code, const std::string& expected,
                std::chrono::milliseconds timeout = 10s, std::chrono::milliseconds every = 50ms);

  pid_t Shell() const { return shell_; }
  std::string ShellLog() const;

 private:
  void StartSystemBus();
  void StartShell(const GnomeOptions& options);
  void WaitForDriver(std::chrono::seconds timeout);
  std::optional<std::string> DisplayConfig(const std::string& method,
                                           const std::vector<std::string>& args);

  pid_t shell_ = -1;
};

}  // namespace halvo::e2e

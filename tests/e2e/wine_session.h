// A private world for one end-to-end test: its own Xvfb display, its own Wine prefix (copied
// from a template), the processes it starts, and Xlib/XTest to drive and observe them.
//
// Every wait is bounded, every process started is ended by its id at teardown, and the
// prefix's wineserver is killed so nothing outlives the test.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace halvo::e2e {

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  friend bool operator==(Rgb, Rgb) = default;
  friend std::ostream& operator<<(std::ostream& out, Rgb c) {
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
  }
};

struct ToolResult {
  int exitCode = -1;
  std::string output;
};

using namespace std::chrono_literals;

class WineSession {
 public:
  // With `user`, every process of the session runs as that (unprivileged) account, in a
  // prefix and a home folder it owns.
  explicit WineSession(const std::string& user = "");
  ~WineSession();
  WineSession(const WineSession&) = delete;
  WineSession& operator=(const WineSession&) = delete;

  ::Display* Display() const { return display_; }
  const std::string& Prefix() const { return prefix_; }

  // Starts halvo5.exe (by default the built one); returns its process id.
  pid_t StartProgram(const std::string& exe = HALVO5_EXE);
  // Starts halvo5.exe with Wine's debug channels (WINEDEBUG) written to `logPath`.
  pid_t StartTracedProgram(const std::string& channels, const std::string& logPath);
  // Runs a Wine command line (reg, ...) in the prefix and waits for it; its exit code.
  int Wine(const std::vector<std::string>& args);
  // Ends the prefix's wineserver and every Windows process in it.
  void KillWineServer();
  // The settings file under the prefix's local application-data folder.
  std::string LocalSettingsPath() const;
  // Gives a file or folder to the session's user.
  void GiveToUser(const std::string& path) const;
  // Waits until the tool's message box with this caption is up; its text.
  std::optional<std::string> WaitMessageBox(const std::string& caption,
                                            std::chrono::milliseconds timeout = 20s);
  // Waits for a process to end; its exit code, or nothing after the timeout.
  std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds timeout);
  bool Running(pid_t pid);
  // Runs the Windows helper wintool.exe with arguments and returns what it printed.
  ToolResult Tool(const std::vector<std::string>& args);

  // The program's ring window (X name "Halvo 5", larger than one pixel), once it is mapped.
  std::optional<Window> FindRing(std::chrono::milliseconds timeout = 30s);
  // All mapped top-level X windows named `name`.
  std::vector<Window> WindowsNamed(const std::string& name);
  Geometry GeometryOf(Window window);
  // Waits until `window`'s geometry satisfies `done`; returns the last geometry seen.
  template <class Pred>
  Geometry WaitGeometry(Window window, Pred done, std::chrono::milliseconds timeout = 5s);

  // Presses the keys (X keysym names) together, then releases them in reverse order.
  void PressKeys(const std::vector<std::string>& keys);
  void Button(unsigned button, bool press);
  // Gives the X keyboard focus to a window (Wine's hot keys need a Wine window focused).
  void Focus(Window window);
  // The mapped, unnamed top-level windows wider than a pixel (popup menus), newest last.
  std::vector<Window> UnnamedWindows();
  void MovePointer(int x, int y);
  void Click(int x, int y, unsigned button = 1);
  Rgb Pixel(int x, int y);
  // Saves a part of the screen as a PNG (through ImageMagick's import).
  void Screenshot(int x, int y, int width, int height, const std::string& path);
  void Sync();

 private:
  struct TopLevel {
    Window window;
    std::string name;
    int width;
  };
  // The mapped children of the root window, bottom to top.
  std::vector<TopLevel> MappedTopLevels();
  pid_t Spawn(const std::vector<std::string>& command, int stdoutFd = -1, int stderrFd = -1,
              const std::string& wineDebug = "-all");
  std::vector<std::string> Environment(const std::string& wineDebug) const;

  pid_t xvfb_ = -1;
  int displayNumber_ = -1;
  ::Display* display_ = nullptr;
  std::string prefix_;
  std::string user_;  // empty: this process's own
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::vector<pid_t> started_;
};

void SleepFor(std::chrono::milliseconds duration);
std::optional<std::string> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& contents);

template <class Pred>
Geometry WineSession::WaitGeometry(Window window, Pred done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  Geometry g = GeometryOf(window);
  while (!done(g) && std::chrono::steady_clock::now() < end) {
    SleepFor(20ms);
    g = GeometryOf(window);
  }
  return g;
}

}  // namespace halvo::e2e

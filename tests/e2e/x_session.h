// A private X display for one end-to-end test: its own Xvfb, the processes the test starts on
// it, and Xlib/XTest to drive and observe them.
//
// Every wait is bounded and every process started is ended by its id at teardown, so nothing
// outlives the test.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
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

using namespace std::chrono_literals;

// How the session's X server is started.
struct ServerOptions {
  int depth = 24;
  // More arguments for Xvfb, such as {"-extension", "SHAPE"} to run without an extension.
  std::vector<std::string> arguments;
  // A program that runs Xvfb (its arguments first, then Xvfb's), such as valgrind.
  std::vector<std::string> launcher;
  std::chrono::milliseconds startTimeout = 20s;
  // Extensions the programs under test are told are missing (x_extension_filter.h), such as
  // "XInputExtension" or "SHAPE", which Xvfb cannot do without.
  std::vector<std::string> hiddenExtensions;
  // The real X server with its dummy video driver in place of Xvfb: outputs that RandR lays
  // out as monitors (SetMonitors). Xorg takes an absolute configuration path from root alone.
  bool dummyOutputs = false;
};

// A monitor of a dummy-driver session: its size (a mode the driver has) and its place.
struct Monitor {
  int width;
  int height;
  int x;
  int y;
};

class ExtensionFilter;

class XSession {
 public:
  explicit XSession(const ServerOptions& options = {});
  virtual ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  ::Display* Display() const { return display_; }
  int DisplayNumber() const { return displayNumber_; }
  // Ends the X server (after every process on it); its exit code, or nothing when it had died
  // of a signal or would not end within `timeout`.
  std::optional<int> StopServer(std::chrono::milliseconds timeout = 10s);
  // Lays the dummy driver's outputs out as `monitors`, the first the primary, and turns the
  // others off, as xrandr does; false when xrandr failed.
  bool SetMonitors(const std::vector<Monitor>& monitors);

  // Waits for a process to end; its exit code, or nothing after the timeout.
  std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds timeout);
  bool Running(pid_t pid);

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
  // Gives the X keyboard focus to a window.
  void Focus(Window window);
  // The mapped, unnamed top-level windows wider than a pixel (popup menus), newest last.
  std::vector<Window> UnnamedWindows();
  // Moves the pointer as a mouse does (XTest: raw motion and all).
  void MovePointer(int x, int y);
  // Moves the pointer as a program does (XWarpPointer: no raw motion).
  void WarpPointer(int x, int y);
  void Click(int x, int y, unsigned button = 1);
  Rgb Pixel(int x, int y);
  // Saves a rectangle of the screen as a PNG (through ImageMagick's import).
  void Screenshot(int x, int y, int width, int height, const std::string& path);
  void Sync();

 protected:
  // Starts `argv` with the environment `env` (the display's variable is added); its id.
  pid_t Spawn(const std::vector<std::string>& argv, std::vector<std::string> env, int stdoutFd = -1,
              int stderrFd = -1);
  // This process's environment without the display's variable and the ones `drop` names.
  static std::vector<std::string> InheritedEnvironment(const std::vector<std::string>& drop);
  // Kills every process still running.
  void EndProcesses();

 private:
  struct TopLevel {
    Window window;
    std::string name;
    int width;
  };
  // The mapped children of the root window, bottom to top.
  std::vector<TopLevel> MappedTopLevels();

  pid_t xvfb_ = -1;
  int displayNumber_ = -1;
  std::unique_ptr<ExtensionFilter> filter_;  // between the programs and the server, if asked
  ::Display* display_ = nullptr;
  std::vector<pid_t> started_;
};

void SleepFor(std::chrono::milliseconds duration);
std::optional<std::string> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& contents);

template <class Pred>
Geometry XSession::WaitGeometry(Window window, Pred done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  Geometry g = GeometryOf(window);
  while (!done(g) && std::chrono::steady_clock::now() < end) {
    SleepFor(20ms);
    g = GeometryOf(window);
  }
  return g;
}

}  // namespace halvo::e2e

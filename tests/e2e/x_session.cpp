/*
 * Runs a private X server for a test, starts programs on it, and watches and drives them through
 * Xlib and XTest. The constructor forks the server, reads the display number it chose from a pipe
 * and opens a connection of its own. Spawned programs are recorded in started_ until they are
 * waited for or killed, and go through the extension filter when there is one, while the session's
 * own connection stays direct. Teardown ends the programs first, then the connection, then the
 * server.
 */
#include "x_session.h"

#include "x_extension_filter.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace halvo::e2e {
namespace {

// Reads one line from `fd`, waiting at most `timeout`.
std::string ReadLine(int fd, std::chrono::milliseconds timeout) {
  // On a timeout or end of file, whatever has arrived is returned, possibly nothing. Reading byte
  // by byte leaves all that follows the newline in the pipe.
  std::string line;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char c;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

// A child that must not outlive the test, even when the test process dies.
void EndWithParent() {
  // Runs between fork and exec: the setting survives an ordinary exec but is not inherited by a
  // further fork. Linux ties it to the thread that forked, so that thread's end also kills the
  // child.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Windows come and go while the tests look at them; a request about one that has just gone
// fails, and the caller sees the failure in the request's result.
int IgnoreXErrors(::Display*, XErrorEvent*) {
  // Xlib's default handler would end the test process; the value returned here is ignored.
  return 0;
}

// The dummy driver makes this many outputs, DUMMY0 first.
constexpr std::size_t kDummyOutputs = 4;

// A configuration for Xorg's dummy driver: a framebuffer large enough for any layout of the
// tests, outputs that any mode fits, and no input devices but XTest's. Written once.
std::string WriteDummyConfig() {
  static const std::string path = [] {
    // The process id keeps test processes running side by side from sharing a file.
    const std::string file = "/tmp/halvo5-xorg-dummy-" + std::to_string(getpid()) + ".conf";
    std::ofstream(file) << R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
Section "Device"
  Identifier "Card"
  Driver "dummy"
  Option "ConstantDPI" "true"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "Monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "Screen"
  Device "Card"
  Monitor "Monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
)";
    return file;
  }();
  return path;
}

}  // namespace

void SleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

XSession::XSession(const ServerOptions& options) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // The launcher's words come first, so the server's command line becomes its arguments.
  std::vector<std::string> argv = options.launcher;
  const std::vector<std::string> server =
      options.dummyOutputs ? std::vector<std::string>{"/usr/lib/xorg/Xorg", "-config",
                                                      WriteDummyConfig(), "-logfile", "/dev/null"}
                           : std::vector<std::string>{"Xvfb", "-screen", "0",
                                                      "1280x1024x" + std::to_string(options.depth)};
  argv.insert(argv.end(), server.begin(), server.end());
  // With -displayfd the server picks a free display number and writes it to the pipe once it is
  // ready. With -noreset it does not reset when its last client leaves.
  for (const std::string& argument : std::vector<std::string>{"-displayfd", std::to_string(fds[1]),
                                                              "-nolisten", "tcp", "-noreset"}) {
    argv.push_back(argument);
  }
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  // These pointers refer to the strings in argv, which must not change from here until the exec.
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  xvfb_ = fork();
  if (xvfb_ == 0) {
    EndWithParent();
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its copy of the write end: then a server that dies early gives end of
  // file at once, not a wait for the whole timeout.
  close(fds[1]);
  const std::string number = ReadLine(fds[0], options.startTimeout);
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("the X server did not start");
  displayNumber_ = std::stoi(number);
  // The handler applies to the whole process, not just to this display.
  XSetErrorHandler(IgnoreXErrors);
  display_ = XOpenDisplay((":" + number).c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open the X server's display");
  if (!options.hiddenExtensions.empty()) {
    filter_ = std::make_unique<ExtensionFilter>(displayNumber_, options.hiddenExtensions);
  }
}

// Monitor i goes to output DUMMYi, and outputs without a monitor are turned off; entries past the
// fourth are not used. Two monitors, 800x600 at 0,0 and 1024x768 at 800,0, give DUMMY0 "--mode
// 800x600 --pos 0x0 --primary", DUMMY1 "--mode 1024x768 --pos 800x0", and "--off" for the other
// two. True when xrandr accepts that layout within 10 seconds.
bool XSession::SetMonitors(const std::vector<Monitor>& monitors) {
  const auto xrandr = [this](std::vector<std::string> arguments) {
    // A full path, because Spawn does not search PATH.
    arguments.insert(arguments.begin(), "/usr/bin/xrandr");
    return WaitExit(Spawn(arguments, {}), 10s) == 0;
  };
  std::vector<std::string> layout;
  for (std::size_t i = 0; i < kDummyOutputs; ++i) {
    const std::string output = "DUMMY" + std::to_string(i);
    layout.insert(layout.end(), {"--output", output});
    if (i >= monitors.size()) {
      layout.push_back("--off");
      continue;
    }
    const Monitor& m = monitors[i];
    const std::string mode = std::to_string(m.width) + "x" + std::to_string(m.height);
    // An output the driver calls disconnected takes only the modes it is given (given again,
    // the mode is refused and stays).
    xrandr({"--addmode", output, mode});
    layout.insert(layout.end(),
                  {"--mode", mode, "--pos", std::to_string(m.x) + "x" + std::to_string(m.y)});
    if (i == 0) layout.push_back("--primary");
  }
  const bool laidOut = xrandr(layout);
  XSync(display_, False);
  return laidOut;
}

XSession::~XSession() {
  StopServer();
  // Still positive only when the server did not stop in time; it is then killed and reaped.
  if (xvfb_ > 0) {
    kill(xvfb_, SIGKILL);
    waitpid(xvfb_, nullptr, 0);
  }
}

// Gives the server's exit code if it exits by itself in time. The result is empty when no server
// is left, when time runs out or when a signal ended it. After a timeout xvfb_ keeps its value, so
// the destructor can still kill the server.
std::optional<int> XSession::StopServer(std::chrono::milliseconds timeout) {
  EndProcesses();
  if (display_ != nullptr) XCloseDisplay(display_);
  display_ = nullptr;
  if (xvfb_ <= 0) return std::nullopt;
  kill(xvfb_, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (int round = 1; waitpid(xvfb_, &status, WNOHANG) == 0; ++round) {
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    SleepFor(20ms);
    // NOTE: a server under valgrind may sleep on with the signal noted; a client wakes it.
    if (round % 25 == 0) {
      if (::Display* poke = XOpenDisplay((":" + std::to_string(displayNumber_)).c_str())) {
        XCloseDisplay(poke);
      }
    }
  }
  // The process has been reaped and its id may be used again, so the destructor must not signal
  // it.
  xvfb_ = -1;
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

void XSession::EndProcesses() {
  for (pid_t pid : started_) {
    // Running may itself reap a child that has ended; the waitpid below then fails at once, which
    // does no harm.
    if (Running(pid)) kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  started_.clear();
}

// The names to drop are matched as prefixes: "WINE" removes both WINEPREFIX and WINEDEBUG, while
// "HOME=" removes just that variable. DISPLAY is left out so that Spawn fills in the session's
// own.
std::vector<std::string> XSession::InheritedEnvironment(const std::vector<std::string>& drop) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=")) continue;
    bool dropped = false;
    for (const std::string& name : drop) dropped = dropped || entry.starts_with(name);
    if (!dropped) env.push_back(entry);
  }
  return env;
}

// `env` is the program's entire environment, with DISPLAY added unless the caller set one. A
// negative descriptor sends that stream to /dev/null; descriptors passed in remain the caller's to
// close. The program must be given by path, and one that cannot be executed shows up as exit code
// 127.
pid_t XSession::Spawn(const std::vector<std::string>& argv, std::vector<std::string> env,
                      int stdoutFd, int stderrFd) {
  const bool ownDisplay = std::any_of(env.begin(), env.end(), [](const std::string& entry) {
    return entry.starts_with("DISPLAY=");
  });
  if (!ownDisplay) {
    env.push_back("DISPLAY=:" +
                  std::to_string(filter_ != nullptr ? filter_->DisplayNumber() : displayNumber_));
  }
  const pid_t pid = fork();
  if (pid == 0) {
    EndWithParent();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(stdoutFd >= 0 ? stdoutFd : devnull, 1);
    dup2(stderrFd >= 0 ? stderrFd : devnull, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  started_.push_back(pid);
  return pid;
}

// An empty file gives an empty string, and one that cannot be opened gives no value.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces an existing file and creates the folders above it as needed.
void WriteWholeFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// A program ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137. The result is
// empty on a timeout, and also when the process was already reaped. The state is looked at before
// the clock, so a zero timeout still checks once.
std::optional<int> XSession::WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Forgotten once reaped, so that EndProcesses cannot signal an unrelated process with the
      // same id.
      std::erase(started_, pid);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (done < 0 || std::chrono::steady_clock::now() >= end) return std::nullopt;
    SleepFor(20ms);
  }
}

// This reaps a child that has ended and discards its status: a WaitExit for it afterwards finds
// nothing. To learn the exit code, call WaitExit without asking here first.
bool XSession::Running(pid_t pid) {
  return waitpid(pid, nullptr, WNOHANG) == 0;
}

// Lists the root window's direct children from bottom to top of the stacking order, so the last
// entry is the topmost.
std::vector<XSession::TopLevel> XSession::MappedTopLevels() {
  std::vector<TopLevel> found;
  Window root;
  Window parent;
  Window* children = nullptr;
  unsigned count = 0;
  XSync(display_, False);
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
    return found;
  }
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // A window may vanish after the tree was read; its query then fails and it is skipped.
    if (!XGetWindowAttributes(display_, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    char* title = nullptr;
    std::string name;
    if (XFetchName(display_, children[i], &title) && title != nullptr) name = title;
    if (title != nullptr) XFree(title);
    found.push_back({children[i], name, attributes.width});
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::vector<Window> XSession::WindowsNamed(const std::string& name) {
  std::vector<Window> found;
  for (const TopLevel& w : MappedTopLevels()) {
    if (w.name == name) found.push_back(w.window);
  }
  return found;
}

std::optional<Window> XSession::FindRing(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The loop looks at least once, even with a zero timeout. Windows of the same name that are at
  // most one pixel wide do not count.
  do {
    for (Window w : WindowsNamed("Halvo 5")) {
      if (GeometryOf(w).width > 1) return w;
    }
    SleepFor(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

Geometry XSession::GeometryOf(Window window) {
  // Zeroed so that a window that has gone yields a width of 0, which FindRing passes over.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  int x = 0;
  int y = 0;
  Window child;
  // The attributes give a position relative to the parent; this one is relative to the root.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

// Takes keysym names and plays them as one chord: "Control_L", "q" presses Control, then q, and
// releases q before Control. Modifiers are not implied, so a capital letter needs its Shift key
// listed.
void XSession::PressKeys(const std::vector<std::string>& keys) {
  std::vector<KeyCode> codes;
  for (const std::string& key : keys) {
    codes.push_back(XKeysymToKeycode(display_, XStringToKeysym(key.c_str())));
  }
  for (KeyCode code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  }
  XSync(display_, False);
}

// Press and release are separate calls, so a button can be held while the caller moves the pointer
// or looks for a menu.
void XSession::Button(unsigned button, bool press) {
  XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
  XSync(display_, False);
}

void XSession::Focus(Window window) {
  // The window must be viewable, or the server refuses and IgnoreXErrors swallows the error. If it
  // later goes away, the focus reverts to the pointer's root.
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

std::vector<Window> XSession::UnnamedWindows() {
  std::vector<Window> found;
  for (const TopLevel& w : MappedTopLevels()) {
    if (w.name.empty() && w.width > 1) found.push_back(w.window);
  }
  return found;
}

void XSession::MovePointer(int x, int y) {
  // XTest plays this as device input; -1 means the screen the pointer is on.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);
}

void XSession::WarpPointer(int x, int y) {
  // Moves the pointer by a client request instead of simulated input. With no source window the
  // move is unconditional, and the root as destination makes x and y absolute.
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
  XSync(display_, False);
}

void XSession::Click(int x, int y, unsigned button) {
  MovePointer(x, y);
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  XSync(display_, False);
}

Rgb XSession::Pixel(int x, int y) {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  // Reached, for example, when the point lies off the screen; -1 cannot be mistaken for a colour.
  if (image == nullptr) return {-1, -1, -1};
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // Red is in the highest of the three bytes: 0xFF8000 gives 255, 128, 0. This fits a 24-bit
  // screen, not a 16-bit one.
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
          static_cast<int>(p & 0xFF)};
}

void XSession::Screenshot(int x, int y, int width, int height, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // A 200 x 100 area at 30,40 becomes "200x100+30+40".
  const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" +
                               std::to_string(x) + "+" + std::to_string(y);
  const std::string command = "import -display :" + std::to_string(displayNumber_) +
                              " -window root -crop " + geometry + " +repage '" + path + "'";
  // Blocks until the capture is done; its exit status is not passed on.
  std::system(command.c_str());
}

void XSession::Sync() {
  // Returns once the server has handled all requests of this connection, which does not mean that
  // the programs have reacted to them.
  XSync(display_, False);
}

}  // namespace halvo::e2e

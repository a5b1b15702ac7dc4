#include "wine_session.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pwd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace halvo::e2e {
namespace {

constexpr char kWine[] = "/usr/lib/wine/wine64";
constexpr char kWineServer[] = "/usr/lib/wine/wineserver";

// Reads one line from `fd`, waiting at most `timeout`.
std::string ReadLine(int fd, std::chrono::milliseconds timeout) {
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
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Windows come and go while the tests look at them; a request about one that has just gone
// fails, and the caller sees the failure in the request's result.
int IgnoreXErrors(::Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

void SleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

WineSession::WineSession(const std::string& user) : user_(user) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string fd = std::to_string(fds[1]);
  xvfb_ = fork();
  if (xvfb_ == 0) {
    EndWithParent();
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  const std::string number = ReadLine(fds[0], 20s);
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  displayNumber_ = std::stoi(number);
  XSetErrorHandler(IgnoreXErrors);
  display_ = XOpenDisplay((":" + number).c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open the Xvfb display");

  char dir[] = "/tmp/halvo5-e2e-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
  prefix_ = std::string(dir) + "/prefix";
  const std::string copy = "cp -a '" HALVO5_PREFIX_TEMPLATE "' '" + prefix_ + "'";
  if (std::system(copy.c_str()) != 0) throw std::runtime_error("cannot copy the Wine prefix");
  if (user_.empty()) return;

  // Wine runs only in a prefix its user owns; the home folder keeps Wine away from ours.
  const passwd* account = getpwnam(user_.c_str());
  if (account == nullptr) throw std::runtime_error("no user " + user_);
  uid_ = account->pw_uid;
  gid_ = account->pw_gid;
  std::filesystem::permissions(
      dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
               std::filesystem::perms::others_exec);
  std::filesystem::create_directory(std::string(dir) + "/home");
  // NOTE: Debian's Wine names the template's wineserver folder (root's own) in the prefix;
  // without that file the user's wineserver makes a folder of its own.
  std::filesystem::remove(prefix_ + "/wineserver");
  const std::string chown = "chown -R " + std::to_string(uid_) + ":" + std::to_string(gid_) + " '" +
                            prefix_ + "' '" + dir + "/home'";
  if (std::system(chown.c_str()) != 0) throw std::runtime_error("cannot give the prefix away");
}

void WineSession::GiveToUser(const std::string& path) const {
  if (!user_.empty() && chown(path.c_str(), uid_, gid_) != 0) {
    throw std::runtime_error("cannot give " + path + " to " + user_);
  }
}

WineSession::~WineSession() {
  for (pid_t pid : started_) {
    if (Running(pid)) kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  KillWineServer();
  if (display_ != nullptr) XCloseDisplay(display_);
  if (xvfb_ > 0) {
    kill(xvfb_, SIGTERM);
    waitpid(xvfb_, nullptr, 0);
  }
  const std::string dir = prefix_.substr(0, prefix_.rfind('/'));
  std::system(("rm -rf '" + dir + "'").c_str());
}

std::vector<std::string> WineSession::Environment(const std::string& wineDebug) const {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WINE")) continue;
    if (!user_.empty() && (entry.starts_with("HOME=") || entry.starts_with("USER="))) continue;
    env.push_back(entry);
  }
  if (!user_.empty()) {
    env.push_back("HOME=" + prefix_.substr(0, prefix_.rfind('/')) + "/home");
    env.push_back("USER=" + user_);
  }
  env.push_back("DISPLAY=:" + std::to_string(displayNumber_));
  env.push_back("WINEPREFIX=" + prefix_);
  env.push_back(std::string("WINELOADER=") + kWine);
  env.push_back("WINEDEBUG=" + wineDebug);
  env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  return env;
}

pid_t WineSession::Spawn(const std::vector<std::string>& command, int stdoutFd, int stderrFd,
                         const std::string& wineDebug) {
  const std::vector<std::string> env = Environment(wineDebug);
  std::vector<std::string> argv;
  if (!user_.empty()) {
    argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
            "--regid=" + std::to_string(gid_), "--clear-groups"};
  }
  argv.insert(argv.end(), command.begin(), command.end());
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

pid_t WineSession::StartProgram(const std::string& exe) {
  return Spawn({kWine, exe});
}

pid_t WineSession::StartTracedProgram(const std::string& channels, const std::string& logPath) {
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = Spawn({kWine, HALVO5_EXE}, -1, log, channels);
  close(log);
  return pid;
}

int WineSession::Wine(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kWine};
  argv.insert(argv.end(), args.begin(), args.end());
  return WaitExit(Spawn(argv), 60s).value_or(-1);
}

void WineSession::KillWineServer() {
  WaitExit(Spawn({kWineServer, "-k"}), 10s);
}

std::string WineSession::LocalSettingsPath() const {
  const passwd* self = getpwuid(getuid());
  const std::string user = !user_.empty() ? user_ : self != nullptr ? self->pw_name : "root";
  return prefix_ + "/drive_c/users/" + user + "/AppData/Local/Halvo5/halvo5.ini";
}

std::optional<std::string> WineSession::WaitMessageBox(const std::string& caption,
                                                       std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    const ToolResult box = Tool({"msgbox", caption});
    if (box.exitCode == 0) return box.output;
    SleepFor(200ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

std::optional<int> WineSession::WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      std::erase(started_, pid);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (done < 0 || std::chrono::steady_clock::now() >= end) return std::nullopt;
    SleepFor(20ms);
  }
}

bool WineSession::Running(pid_t pid) {
  return waitpid(pid, nullptr, WNOHANG) == 0;
}

ToolResult WineSession::Tool(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {kWine, HALVO5_WINTOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = Spawn(argv, fds[1]);
  close(fds[1]);
  ToolResult result;
  // Read until the tool has ended and its output is drained. (A program the tool starts may
  // inherit the pipe and keep it open, so the end of the output is not the end of the tool.)
  std::optional<int> exitCode;
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buffer[256];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (exitCode) break;  // ended, and nothing more to read
    exitCode = WaitExit(pid, 0ms);
  }
  close(fds[0]);
  result.exitCode = exitCode ? *exitCode : WaitExit(pid, 10s).value_or(-1);
  std::erase(result.output, '\r');  // Windows line ends
  while (!result.output.empty() && std::isspace(static_cast<unsigned char>(result.output.back()))) {
    result.output.pop_back();
  }
  return result;
}

std::vector<WineSession::TopLevel> WineSession::MappedTopLevels() {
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

std::vector<Window> WineSession::WindowsNamed(const std::string& name) {
  std::vector<Window> found;
  for (const TopLevel& w : MappedTopLevels()) {
    if (w.name == name) found.push_back(w.window);
  }
  return found;
}

std::optional<Window> WineSession::FindRing(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    for (Window w : WindowsNamed("Halvo 5")) {
      if (GeometryOf(w).width > 1) return w;
    }
    SleepFor(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

Geometry WineSession::GeometryOf(Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  int x = 0;
  int y = 0;
  Window child;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

void WineSession::PressKeys(const std::vector<std::string>& keys) {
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

void WineSession::Button(unsigned button, bool press) {
  XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
  XSync(display_, False);
}

void WineSession::Focus(Window window) {
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

std::vector<Window> WineSession::UnnamedWindows() {
  std::vector<Window> found;
  for (const TopLevel& w : MappedTopLevels()) {
    if (w.name.empty() && w.width > 1) found.push_back(w.window);
  }
  return found;
}

void WineSession::MovePointer(int x, int y) {
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);
}

void WineSession::Click(int x, int y, unsigned button) {
  MovePointer(x, y);
  XTestFakeButtonEvent(display_, button, True, CurrentTime);
  XTestFakeButtonEvent(display_, button, False, CurrentTime);
  XSync(display_, False);
}

Rgb WineSession::Pixel(int x, int y) {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return {-1, -1, -1};
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
          static_cast<int>(p & 0xFF)};
}

void WineSession::Screenshot(int x, int y, int width, int height, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" +
                               std::to_string(x) + "+" + std::to_string(y);
  const std::string command = "import -display :" + std::to_string(displayNumber_) +
                              " -window root -crop " + geometry + " +repage '" + path + "'";
  std::system(command.c_str());
}

void WineSession::Sync() {
  XSync(display_, False);
}

}  // namespace halvo::e2e

#include "gnome_session.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace halvo::e2e {
namespace {

constexpr char kWaylandSocket[] = "halvo-wayland";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Fail(const std::string& why) {
  throw std::runtime_error(why);
}

// A string as a JavaScript literal.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

// Root makes the namespaces directly; another user makes them inside a user namespace of its
// own, where it is root (Debian lets users make them).
void EnterPrivateNamespace() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const int user = uid == 0 ? 0 : CLONE_NEWUSER;
  if (unshare(user | CLONE_NEWNS | CLONE_NEWNET) != 0) {
    Fail(std::string("cannot enter a private namespace for the shell: ") + std::strerror(errno));
  }
  if (user != 0) {
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  mkdir("/tmp/.X11-unix", 01777);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/tmp/.X11-unix", "tmpfs", 0, "mode=1777") != 0) {
    Fail(std::string("cannot make /tmp/.X11-unix private: ") + std::strerror(errno));
  }
}

GnomeSession::GnomeSession(const GnomeOptions& options) {
  char pattern[] = "/tmp/halvo-gnome-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Fail("no temporary folder");
  root_ = pattern;
  for (const char* folder : {"/home", "/config", "/data/gnome-shell/extensions", "/cache"}) {
    std::filesystem::create_directories(root_ + folder);
  }
  std::filesystem::create_directories(root_ + "/runtime");
  chmod((root_ + "/runtime").c_str(), 0700);
  const auto extensions = std::filesystem::path(root_) / "data/gnome-shell/extensions";
  const auto copy = [&](const std::string& from) {
    std::filesystem::copy(from, extensions / std::filesystem::path(from).filename(),
                          std::filesystem::copy_options::recursive);
  };
  copy(HALVO5_GNOME_TEST_EXTENSION);
  if (options.installExtension) copy(HALVO5_GNOME_EXTENSION);
  StartBuses();
  StartShell(options);
}

GnomeSession::~GnomeSession() {
  for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
    if (Running(*it)) kill(*it, SIGTERM);
    if (!WaitExit(*it, 5s)) {
      kill(*it, SIGKILL);
      WaitExit(*it, 5s);
    }
  }
  std::error_code error;
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(root_, error);
}

std::vector<std::string> GnomeSession::Environment(const std::vector<std::string>& changes) const {
  std::vector<std::string> env;
  const std::vector<std::string> own = {
      "HOME=" + root_ + "/home",
      "XDG_CONFIG_HOME=" + root_ + "/config",
      "XDG_DATA_HOME=" + root_ + "/data",
      "XDG_CACHE_HOME=" + root_ + "/cache",
      "XDG_RUNTIME_DIR=" + root_ + "/runtime",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root_ + "/session-bus",
      "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + root_ + "/system-bus",
      "XDG_SESSION_TYPE=wayland",
      "XDG_CURRENT_DESKTOP=GNOME",
      "GSETTINGS_BACKEND=keyfile",
      "NO_AT_BRIDGE=1",
  };
  const auto named = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  const auto overridden = [&](const std::string& name) {
    for (const auto& list : {own, changes}) {
      for (const std::string& entry : list) {
        if (named(entry) == name) return true;
      }
    }
    return name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "SESSION_MANAGER" ||
           name == "XAUTHORITY";
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(named(*entry))) env.emplace_back(*entry);
  }
  for (const auto& list : {own, changes}) {
    for (const std::string& entry : list) {
      if (entry.find('=') != std::string::npos) env.push_back(entry);
    }
  }
  return env;
}

pid_t GnomeSession::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) Fail("cannot start " + argv[0] + ": " + std::strerror(error));
  started_.push_back(pid);
  return pid;
}

std::optional<int> GnomeSession::WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      std::erase(started_, pid);
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + WTERMSIG(status);
    }
    if (done < 0) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

bool GnomeSession::Running(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

void GnomeSession::WaitForSocket(const std::string& path, pid_t owner) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  struct stat info {};
  while (stat(path.c_str(), &info) != 0) {
    if (!Running(owner) || std::chrono::steady_clock::now() > end) Fail("no socket " + path);
    std::this_thread::sleep_for(20ms);
  }
}

// A system bus of the session's own (the shell aborts without one where a seat is listed) and
// a session bus.
void GnomeSession::StartBuses() {
  const std::string config = root_ + "/system-bus.conf";
  std::ofstream(config)
      << "<busconfig><type>system</type><listen>unix:path=" << root_
      << "/system-bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
         "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
         "<allow user=\"*\"/></policy></busconfig>\n";
  const std::vector<std::string> env = Environment();
  const pid_t system = Spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"},
                             env, root_ + "/buses.log");
  WaitForSocket(root_ + "/system-bus", system);
  const pid_t session =
      Spawn({"dbus-daemon", "--session", "--address=unix:path=" + root_ + "/session-bus",
             "--nofork", "--nopidfile"},
            env, root_ + "/buses.log");
  WaitForSocket(root_ + "/session-bus", session);
}

void GnomeSession::StartShell(const GnomeOptions& options) {
  std::string enabled = "'halvo5-test@example.org'";
  if (options.installExtension && options.enableExtension) enabled += ", 'halvo5@example.org'";
  if (options.appIndicatorHost) enabled += ", 'ubuntu-appindicators@ubuntu.com'";
  std::filesystem::create_directories(root_ + "/config/glib-2.0/settings");
  std::ofstream(root_ + "/config/glib-2.0/settings/keyfile")
      << "[org/gnome/shell]\nenabled-extensions=[" << enabled << "]\n"
      << "disable-extension-version-validation=true\nwelcome-dialog-last-shown-version='999'\n";
  shell_ = Spawn({"gnome-shell", "--headless", "--wayland", "--wayland-display", kWaylandSocket,
                  "--virtual-monitor", std::to_string(kWidth) + "x" + std::to_string(kHeight)},
                 Environment(), root_ + "/shell.log");
  if (!WaitEval("global.halvoTest ? global.halvoTest.ready() : false", "true", 90s)) {
    Fail("GNOME Shell did not start:\n" + ShellLog());
  }
  const std::optional<std::string> display = Eval("imports.gi.GLib.getenv('DISPLAY')");
  if (!display || display->size() < 3) Fail("GNOME Shell has no XWayland display");
  display_ = display->substr(1, display->size() - 2);
  const std::optional<std::string> authority = Eval("imports.gi.GLib.getenv('XAUTHORITY')");
  if (authority && authority->size() > 2) authority_ = authority->substr(1, authority->size() - 2);
}

std::string GnomeSession::ShellLog() const {
  return ReadFile(root_ + "/shell.log");
}

std::optional<std::string> GnomeSession::Call(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"gdbus", "call", "--session", "--timeout", "10"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string out = root_ + "/gdbus.out";
  std::filesystem::remove(out);
  const pid_t pid = Spawn(argv, Environment(), out);
  const std::optional<int> status = WaitExit(pid, 15s);
  if (!status) kill(pid, SIGKILL);
  if (status != 0) return std::nullopt;
  return ReadFile(out);
}

std::optional<std::string> GnomeSession::Eval(const std::string& code) {
  const std::optional<std::string> reply =
      Call({"--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell", "--method",
            "org.gnome.Shell.Eval", code});
  // "(true, 'result')"
  constexpr std::string_view kDone = "(true, '";
  if (!reply || reply->rfind(kDone, 0) != 0) return std::nullopt;
  const std::size_t end = reply->rfind("')");
  return reply->substr(kDone.size(), end - kDone.size());
}

bool GnomeSession::WaitEval(const std::string& code, const std::string& expected,
                            std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (Eval(code) == expected) return true;
    if (shell_ > 0 && !Running(shell_)) return false;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

void GnomeSession::MovePointer(int x, int y) {
  Eval("global.halvoTest.move(" + std::to_string(x) + ", " + std::to_string(y) + ")");
  const std::string at = "\"" + std::to_string(x) + "," + std::to_string(y) + "\"";
  if (!WaitEval("global.halvoTest.pointer()", at, 2s)) ADD_FAILURE() << "the pointer did not move";
}

void GnomeSession::Click(int x, int y, int button) {
  MovePointer(x, y);
  Eval("global.halvoTest.button(" + std::to_string(button) + ", true)");
  Eval("global.halvoTest.button(" + std::to_string(button) + ", false)");
}

void GnomeSession::PressKeys(const std::vector<std::string>& keys) {
  std::string list;
  for (const std::string& key : keys) {
    list += (list.empty() ? "" : ", ") + std::string("imports.gi.Clutter.KEY_") + key;
  }
  Eval("global.halvoTest.keys(" + list + ")");
}

namespace {

QImage LoadWhenWritten(const std::string& path) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  QImage image(QString::fromStdString(path));
  std::error_code error;
  std::filesystem::remove(path, error);
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

QImage GnomeSession::Screenshot() {
  const std::string path = root_ + "/stage.png";
  Eval("global.halvoTest.shoot(" + Quoted(path) + ")");
  return LoadWhenWritten(path);
}

QImage GnomeSession::ScreenshotAfterMove(int x, int y) {
  const std::string path = root_ + "/stage.png";
  Eval("global.halvoTest.shootAfterMove(" + std::to_string(x) + ", " + std::to_string(y) + ", " +
       Quoted(path) + ")");
  return LoadWhenWritten(path);
}

pid_t GnomeSession::StartProgram(const std::vector<std::string>& env) {
  std::vector<std::string> changes = {"DISPLAY=" + display_, "XAUTHORITY=" + authority_,
                                      std::string("WAYLAND_DISPLAY=") + kWaylandSocket};
  changes.insert(changes.end(), env.begin(), env.end());
  std::vector<std::string> full = Environment(changes);
  for (const std::string& change : env) {
    if (change.find('=') == std::string::npos) {
      std::erase_if(full, [&](const std::string& e) { return e.rfind(change + "=", 0) == 0; });
    }
  }
  const std::string log = root_ + "/program.err";
  const pid_t pid = Spawn({HALVO5_LINUX_EXE}, full, log + ".new");
  std::filesystem::rename(log + ".new", log + "." + std::to_string(pid));
  return pid;
}

std::string GnomeSession::StandardError(pid_t program) const {
  return ReadFile(root_ + "/program.err." + std::to_string(program));
}

pid_t GnomeSession::StartClickTarget() {
  return Spawn(
      {HALVO5_WAYLAND_CLICK_TARGET, root_ + "/clicks"},
      Environment({std::string("WAYLAND_DISPLAY=") + kWaylandSocket, "QT_QPA_PLATFORM=wayland"}),
      root_ + "/click-target.log");
}

std::string GnomeSession::RunImpostor() {
  const std::string report = root_ + "/impostor.out";
  const pid_t pid = Spawn({"gjs", HALVO5_GNOME_IMPOSTOR}, Environment(), report);
  if (!WaitExit(pid, 30s)) kill(pid, SIGKILL);
  return ReadFile(report);
}

std::string GnomeSession::Clicks() const {
  return ReadFile(root_ + "/clicks");
}

}  // namespace halvo::e2e

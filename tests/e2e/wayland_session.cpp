#include "wayland_session.h"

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

void Fail(const std::string& why) {
  throw std::runtime_error(why);
}

}  // namespace

// A file that is missing or can't be opened reads as an empty string, so callers can poll for
// output before its writer has made it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Root makes the namespaces directly; another user makes them inside a user namespace of its
// own, where it is root (Debian lets users make them).
void EnterPrivateNamespace() {
  // Both ids are read before unshare, because inside a new user namespace they read as the
  // overflow id until the maps below are written.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const int user = uid == 0 ? 0 : CLONE_NEWUSER;
  // The network namespace is what separates abstract socket names, which no mount can hide. With
  // CLONE_NEWUSER the kernel refuses a process that has several threads, so call this before any
  // start.
  if (unshare(user | CLONE_NEWNS | CLONE_NEWNET) != 0) {
    Fail(std::string("cannot enter a private namespace for the shell: ") + std::strerror(errno));
  }
  if (user != 0) {
    // The kernel accepts an unprivileged gid_map only after setgroups is denied, so this write
    // comes first. For uid 1000 the map reads "0 1000 1": root inside is that user outside.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  // The result is ignored since the folder may exist already; if it can't be made, the tmpfs mount
  // below fails and reports it.
  mkdir("/tmp/.X11-unix", 01777);
  // Propagation is turned off first, otherwise the tmpfs could spread to the host's mount tree and
  // cover its X sockets.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/tmp/.X11-unix", "tmpfs", 0, "mode=1777") != 0) {
    Fail(std::string("cannot make /tmp/.X11-unix private: ") + std::strerror(errno));
  }
}

WaylandSession::WaylandSession(const std::string& kind, std::vector<std::string> variables)
    : variables_(std::move(variables)) {
  std::string pattern = "/tmp/halvo-" + kind + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder");
  root_ = pattern;
  for (const char* folder : {"/home", "/config", "/data", "/cache"}) {
    std::filesystem::create_directories(root_ + folder);
  }
  std::filesystem::create_directories(root_ + "/runtime");
  chmod((root_ + "/runtime").c_str(), 0700);
}

WaylandSession::~WaylandSession() {
  for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
    if (Running(*it)) kill(*it, SIGTERM);
    if (!WaitExit(*it, 5s)) {
      kill(*it, SIGKILL);
      WaitExit(*it, 5s);
    }
  }
  std::error_code error;
  // A failed test keeps its folder with the logs. The error_code overload keeps a failed removal
  // from throwing out of the destructor.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(root_, error);
}

std::vector<std::string> WaylandSession::Environment(
    const std::vector<std::string>& changes) const {
  std::vector<std::string> env;
  std::vector<std::string> own = {
      "HOME=" + root_ + "/home",
      "XDG_CONFIG_HOME=" + root_ + "/config",
      "XDG_DATA_HOME=" + root_ + "/data",
      "XDG_CACHE_HOME=" + root_ + "/cache",
      "XDG_RUNTIME_DIR=" + root_ + "/runtime",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root_ + "/session-bus",
      "XDG_SESSION_TYPE=wayland",
      "NO_AT_BRIDGE=1",
  };
  own.insert(own.end(), variables_.begin(), variables_.end());
  // A bare NAME has no '=', so find gives npos and substr returns the whole entry.
  const auto named = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  const auto overridden = [&](const std::string& name) {
    for (const auto& list : {own, changes}) {
      for (const std::string& entry : list) {
        if (named(entry) == name) return true;
      }
    }
    // Inherited display variables are dropped even when nothing replaces them, so a process
    // reaches a display only if the caller passes one in `changes`.
    return name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "SESSION_MANAGER" ||
           name == "XAUTHORITY";
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(named(*entry))) env.emplace_back(*entry);
  }
  for (const auto& list : {own, changes}) {
    for (const std::string& entry : list) {
      // A bare NAME counts as overridden above but is not added here, which removes the inherited
      // variable.
      if (entry.find('=') != std::string::npos) env.push_back(entry);
    }
  }
  return env;
}

pid_t WaylandSession::Spawn(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env, const std::string& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  // Order matters: descriptor 1 must already be the output file when 2 is duplicated from it. Both
  // then share one file.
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
  // posix_spawnp returns the error number itself and does not report through errno.
  if (error != 0) Fail("cannot start " + argv[0] + ": " + std::strerror(error));
  started_.push_back(pid);
  return pid;
}

// Polls every 20 ms and checks at least once, even with a zero timeout. Death by a signal gives
// 128 plus its number, so SIGKILL (9) gives 137. Nothing is returned on timeout, or at once when
// the id is not a child left to wait for.
std::optional<int> WaylandSession::WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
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

bool WaylandSession::Running(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

void WaylandSession::WaitForSocket(const std::string& path, pid_t owner) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  struct stat info {};
  while (stat(path.c_str(), &info) != 0) {
    // Checking the owner too makes a daemon that died at startup fail at once instead of after ten
    // seconds.
    if (!Running(owner) || std::chrono::steady_clock::now() > end) Fail("no socket " + path);
    std::this_thread::sleep_for(20ms);
  }
}

void WaylandSession::StartSessionBus() {
  // With --nofork the spawned id stays the daemon's own, which the socket wait and the destructor
  // depend on.
  const pid_t session =
      Spawn({"dbus-daemon", "--session", "--address=unix:path=" + root_ + "/session-bus",
             "--nofork", "--nopidfile"},
            Environment(), root_ + "/buses.log");
  WaitForSocket(root_ + "/session-bus", session);
}

std::vector<std::string> WaylandSession::DisplayVariables() const {
  std::vector<std::string> variables = {"DISPLAY=" + display_, "WAYLAND_DISPLAY=" + waylandSocket_};
  if (!authority_.empty()) variables.push_back("XAUTHORITY=" + authority_);
  return variables;
}

std::optional<std::string> WaylandSession::Run(const std::vector<std::string>& argv) {
  const std::string out = root_ + "/command.out";
  // Spawn opens its output for appending, so an earlier command's text would otherwise come back
  // with this one's.
  std::filesystem::remove(out);
  const pid_t pid = Spawn(argv, Environment(DisplayVariables()), out);
  const std::optional<int> status = WaitExit(pid, 15s);
  if (!status) kill(pid, SIGKILL);
  // An empty optional also differs from 0, so a timeout and a nonzero exit both end here.
  if (status != 0) return std::nullopt;
  return ReadFile(out);
}

std::optional<std::string> WaylandSession::Call(const std::vector<std::string>& arguments) {
  // The 10 second limit is shorter than Run's 15, so gdbus gives up by itself before it would be
  // killed.
  std::vector<std::string> argv = {"gdbus", "call", "--session", "--timeout", "10"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Run(argv);
}

pid_t WaylandSession::StartProgram(const std::vector<std::string>& env,
                                   const std::string& program) {
  std::vector<std::string> changes = DisplayVariables();
  changes.insert(changes.end(), env.begin(), env.end());
  std::vector<std::string> full = Environment(changes);
  for (const std::string& change : env) {
    if (change.find('=') == std::string::npos) {
      std::erase_if(full, [&](const std::string& e) { return e.rfind(change + "=", 0) == 0; });
    }
  }
  const std::string log = root_ + "/program.err";
  std::vector<std::string> argv = programRunner_;
  argv.push_back(program.empty() ? std::string(HALVO5_LINUX_EXE) : program);
  const pid_t pid = Spawn(argv, full, log + ".new");
  std::filesystem::rename(log + ".new", log + "." + std::to_string(pid));
  return pid;
}

std::string WaylandSession::StandardError(pid_t program) const {
  return ReadFile(root_ + "/program.err." + std::to_string(program));
}

pid_t WaylandSession::StartClickTarget() {
  return Spawn({HALVO5_WAYLAND_CLICK_TARGET, root_ + "/clicks"},
               Environment({"WAYLAND_DISPLAY=" + waylandSocket_, "QT_QPA_PLATFORM=wayland"}),
               root_ + "/click-target.log");
}

std::string WaylandSession::Clicks() const {
  return ReadFile(root_ + "/clicks");
}

pid_t WaylandSession::HoldProgramBusName() {
  const std::string calls = root_ + "/name-holder.out";
  const pid_t holder = Spawn({HALVO5_BUS_NAME_HOLDER}, Environment(), calls);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (ReadFile(calls).find("owned\n") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
  // A timeout is recorded as a test failure rather than thrown, and the holder's id is still
  // returned.
  EXPECT_EQ(ReadFile(calls).substr(0, 6), "owned\n") << "the name holder did not get the name";
  return holder;
}

std::string WaylandSession::CallsToNameHolder() const {
  return ReadFile(root_ + "/name-holder.out");
}

}  // namespace halvo::e2e

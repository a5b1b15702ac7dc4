#include "wine_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace halvo::e2e {
namespace {

constexpr char kWine[] = "/usr/lib/wine/wine64";
constexpr char kWineServer[] = "/usr/lib/wine/wineserver";

}  // namespace

WineSession::WineSession(const std::string& user) : user_(user) {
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
  EndProcesses();
  KillWineServer();
  const std::string dir = prefix_.substr(0, prefix_.rfind('/'));
  std::system(("rm -rf '" + dir + "'").c_str());
}

pid_t WineSession::SpawnWine(const std::vector<std::string>& command, int stdoutFd, int stderrFd,
                             const std::string& wineDebug) {
  std::vector<std::string> drop = {"WINE"};
  if (!user_.empty()) drop.insert(drop.end(), {"HOME=", "USER="});
  std::vector<std::string> env = InheritedEnvironment(drop);
  if (!user_.empty()) {
    env.push_back("HOME=" + prefix_.substr(0, prefix_.rfind('/')) + "/home");
    env.push_back("USER=" + user_);
  }
  env.push_back("WINEPREFIX=" + prefix_);
  env.push_back(std::string("WINELOADER=") + kWine);
  env.push_back("WINEDEBUG=" + wineDebug);
  env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  std::vector<std::string> argv;
  if (!user_.empty()) {
    argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
            "--regid=" + std::to_string(gid_), "--clear-groups"};
  }
  argv.insert(argv.end(), command.begin(), command.end());
  return Spawn(argv, std::move(env), stdoutFd, stderrFd);
}

std::optional<Window> WineSession::StartProgramAndFindRing(pid_t& program, const std::string& exe) {
  program = StartProgram(exe);
  if (auto found = FindRing()) return found;
  // NOTE: once in about 500 starts under Wine (cause not found) no window came within 30 s. A
  // second start in a fresh wineserver tells that from a program that cannot start at all.
  std::cerr << "no ring within 30 s; the program has " << (Running(program) ? "not ended" : "ended")
            << "; starting it again\n";
  KillWineServer();
  program = StartProgram(exe);
  return FindRing();
}

pid_t WineSession::StartProgram(const std::string& exe) {
  return SpawnWine({kWine, exe});
}

pid_t WineSession::StartTracedProgram(const std::string& channels, const std::string& logPath) {
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = SpawnWine({kWine, HALVO5_EXE}, -1, log, channels);
  close(log);
  return pid;
}

int WineSession::Wine(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kWine};
  argv.insert(argv.end(), args.begin(), args.end());
  return WaitExit(SpawnWine(argv), 60s).value_or(-1);
}

void WineSession::KillWineServer() {
  WaitExit(SpawnWine({kWineServer, "-k"}), 10s);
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

ToolResult WineSession::Tool(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {kWine, HALVO5_WINTOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = SpawnWine(argv, fds[1]);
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

}  // namespace halvo::e2e

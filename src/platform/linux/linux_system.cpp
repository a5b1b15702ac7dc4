/*
 * Works out where the user's files belong, tells whether a path sits on a removable disk, takes
 * the single-instance lock and swaps in whole files. CurrentEnvironment gathers the facts from the
 * process and the account, and the two path functions compute from that struct alone.
 * InstanceLockPath yields the kind of path TakeInstanceLock expects: a file in a folder whose
 * parent already exists. System call failures come back in the return values.
 */
#include "platform/linux/linux_system.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace halvo::platform::x11 {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool ReadFlag(const std::filesystem::path& file) {
  std::ifstream in(file);
  char c = '0';
  return in >> c && c == '1';
}

bool WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    // A short write is no failure: if 4 of 10 bytes go out, the last 6 remain for the next round.
    // A result of zero is one, as retrying it could loop forever.
    const ssize_t n = write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x", so the result can be opened as
// a folder in each case.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder's own entry reaches the disk too, so the rename survives a power cut.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

UserEnvironment CurrentEnvironment() {
  UserEnvironment env;
  env.xdgConfigHome = Variable("XDG_CONFIG_HOME");
  env.xdgRuntimeDir = Variable("XDG_RUNTIME_DIR");
  env.home = Variable("HOME");
  env.display = Variable("DISPLAY");
  env.uid = getuid();
  if (const passwd* account = getpwuid(env.uid); account != nullptr && account->pw_dir) {
    env.accountHome = account->pw_dir;
  }
  return env;
}

std::optional<std::string> ConfigHome(const UserEnvironment& env) {
  if (IsAbsolute(env.xdgConfigHome)) return WithoutTrailingSlash(env.xdgConfigHome);
  // A relative or empty value is passed over, not an error. "/home/u/" gives "/home/u/.config",
  // and "/" alone gives "/.config" without a doubled slash.
  for (const std::string& home : {env.home, env.accountHome}) {
    if (IsAbsolute(home))
      return WithoutTrailingSlash(home) + (home == "/" ? ".config" : "/.config");
  }
  return std::nullopt;
}

std::string InstanceLockPath(const UserEnvironment& env, std::string_view name) {
  const std::string folder = IsAbsolute(env.xdgRuntimeDir)
                                 ? WithoutTrailingSlash(env.xdgRuntimeDir)
                                 : "/tmp/halvo5-" + std::to_string(env.uid);
  // With name "Halvo5", display ":0" and runtime folder "/run/user/1000" the result is
  // "/run/user/1000/halvo5-:0.lock". A slash in the display would otherwise start a subfolder
  // nobody creates.
  std::string display = env.display.empty() ? "none" : env.display;
  for (char& c : display) {
    if (c == '/') c = '_';
  }
  std::string file(name);
  for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folder + "/" + file + "-" + display + ".lock";
}

bool IsRemovableDevice(const std::filesystem::path& sysfs, unsigned major, unsigned minor) {
  std::error_code error;
  const std::filesystem::path link =
      sysfs / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
  // The sysfs entry is a symbolic link. It must be resolved first, because only in the real device
  // tree is a partition's parent folder its disk.
  const std::filesystem::path device = std::filesystem::canonical(link, error);
  if (error) return false;
  if (std::filesystem::exists(device / "removable")) return ReadFlag(device / "removable");
  // A partition: its disk is the folder above it.
  if (std::filesystem::exists(device / "partition")) {
    return ReadFlag(device.parent_path() / "removable");
  }
  return false;
}

bool IsOnRemovableDevice(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  return IsRemovableDevice("/sys", major(info.st_dev), minor(info.st_dev));
}

InstanceLock TakeInstanceLock(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // A folder in /tmp must be ours alone, or another user could hold our lock.
  struct stat info {};
  // lstat does not follow links, so a symbolic link planted under the folder's name fails the
  // directory test.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    return {};
  }
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  // The lock belongs to the open descriptor, so the caller must keep it open for as long as the
  // lock should last.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Read errno before close can change it. Only EWOULDBLOCK means another holder; other failures
    // return held as false.
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return {-1, held};
  }
  return {fd, false};
}

bool ReplaceWholeFile(const std::string& path, std::string_view contents) {
  struct stat old {};
  const bool exists = stat(path.c_str(), &old) == 0;
  // The mode bits are tested apart from access, which lets root write even to a read-only file.
  if (exists &&
      (S_ISDIR(old.st_mode) || (old.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)) {
    return false;
  }
  const std::string folder = FolderOf(path);
  // The same folder means the same file system, which rename needs to replace the target in one
  // step.
  std::string temp = folder + "/.halvo5-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The new file gets the old one's permissions, or those a new file of this user gets. A file
  // system without permissions (a FAT stick) may refuse: that changes nothing there.
  const mode_t umaskNow = umask(0);
  umask(umaskNow);
  (void)!fchmod(fd, exists ? old.st_mode & 07777 : 0666 & ~umaskNow);
  if (exists && geteuid() == 0) (void)!fchown(fd, old.st_uid, old.st_gid);
  bool ok = WriteAll(fd, contents) && fsync(fd) == 0;
  // close stands first so that it runs even after a failed write, and its own error also stops the
  // rename.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

}  // namespace halvo::platform::x11

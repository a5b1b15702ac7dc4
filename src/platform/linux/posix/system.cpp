#include "platform/linux/posix/system.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace halvo::platform::posix {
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
    const ssize_t n = write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    contents.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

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
  for (const std::string& home : {env.home, env.accountHome}) {
    if (IsAbsolute(home))
      return WithoutTrailingSlash(home) + (home == "/" ? ".config" : "/.config");
  }
  return std::nullopt;
}

std::string CanonicalDisplay(std::string_view display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::string(display);
  std::string_view host = display.substr(0, colon);
  std::string_view number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (host.starts_with("unix/")) host.remove_prefix(5);  // the protocol spelt out
  if (host == "unix") host = "";
  return std::string(host) + ":" + std::string(number);
}

std::vector<std::string> InstanceLockFolders(const UserEnvironment& env) {
  std::vector<std::string> folders;
  if (IsAbsolute(env.xdgRuntimeDir)) folders.push_back(WithoutTrailingSlash(env.xdgRuntimeDir));
  folders.push_back("/tmp/halvo5-" + std::to_string(env.uid));
  return folders;
}

std::string InstanceLockName(const UserEnvironment& env, std::string_view name) {
  std::string display = env.display.empty() ? "none" : CanonicalDisplay(env.display);
  for (char& c : display) {
    if (c == '/') c = '_';
  }
  std::string file(name);
  for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return file + "-" + display + ".lock";
}

bool IsRemovableDevice(const std::filesystem::path& sysfs, unsigned major, unsigned minor) {
  std::error_code error;
  const std::filesystem::path link =
      sysfs / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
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

namespace {

// A folder only this user can change: its own, a real folder, writable by no one else.
bool IsPrivateFolder(const std::string& folder) {
  struct stat info {};
  return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & 022) == 0;
}

// The lock file in a private folder, open; -1 when it is not this user's own regular file.
int OpenLockFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

InstanceLock TakeInstanceLock(const std::vector<std::string>& folders, const std::string& file) {
  for (const std::string& folder : folders) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) continue;
    if (!IsPrivateFolder(folder)) continue;
    const std::string path = folder + "/" + file;
    const int fd = OpenLockFile(path);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      close(fd);
      if (held) return {-1, true, path};
      continue;
    }
    return {fd, false, path};
  }
  return {};
}

// Each line of /proc/locks: "N: FLOCK  ADVISORY  WRITE PID MAJ:MIN:INODE START END", the
// device numbers in hexadecimal; a waiting request is listed as "N: -> FLOCK ...".
std::optional<int> LockHolder(std::string_view locks, unsigned long device, unsigned long inode) {
  std::istringstream in{std::string(locks)};
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, kind, mode, access, file;
    long pid = 0;
    if (!(fields >> id >> kind) || kind == "->") continue;
    if (!(fields >> mode >> access >> pid >> file) || pid <= 0) continue;
    unsigned long major = 0, minor = 0, node = 0;
    char colon1 = 0, colon2 = 0;
    std::istringstream numbers(file);
    if (!(numbers >> std::hex >> major >> colon1 >> minor >> colon2 >> std::dec >> node)) continue;
    if (colon1 == ':' && colon2 == ':' && makedev(major, minor) == device && node == inode) {
      return static_cast<int>(pid);
    }
  }
  return std::nullopt;
}

std::optional<int> InstanceLockHolder(const std::vector<std::string>& folders,
                                      const std::string& file) {
  for (const std::string& folder : folders) {
    if (!IsPrivateFolder(folder)) continue;
    struct stat info {};
    const std::string path = folder + "/" + file;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
      continue;
    }
    const std::optional<std::string> locks = ReadRegularFile("/proc/locks");
    if (!locks) return std::nullopt;
    // Where the lock file is, the lock is: the first safe folder holding one decides.
    return LockHolder(*locks, info.st_dev, info.st_ino);
  }
  return std::nullopt;
}

EndOutcome EndInstance(const std::function<std::optional<int>()>& holder,
                       std::chrono::milliseconds timeout) {
  const std::optional<int> pid = holder();
  if (!pid) return {EndResult::kNoneRunning, 0};
  if (kill(*pid, SIGTERM) != 0) return {EndResult::kRefused, *pid};
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (holder() == pid) {
    if (std::chrono::steady_clock::now() >= end) return {EndResult::kStillRunning, *pid};
    usleep(20'000);
  }
  return {EndResult::kEnded, *pid};
}

std::string InstanceSelectionName(const UserEnvironment& env, std::string_view name) {
  std::string selection = "_" + std::string(name) + "_INSTANCE_U" + std::to_string(env.uid);
  for (char& c : selection) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return selection;
}

bool IsOwnInstance(int pid) {
  if (pid <= 0) return false;
  const std::string process = "/proc/" + std::to_string(pid);
  struct stat info {};
  if (stat(process.c_str(), &info) != 0 || info.st_uid != getuid()) return false;
  const std::optional<std::string> name = ReadRegularFile(process + "/comm");
  return name && name == ReadRegularFile("/proc/self/comm");
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit) {
  // Looked at before it is opened: opening a pipe waits for a writer, a device may act on it.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string contents;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  char buffer[65536];
  while (ok) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    contents.append(buffer, static_cast<std::size_t>(n));
    ok = contents.size() <= limit;
  }
  close(fd);
  if (!ok) return std::nullopt;
  return contents;
}

namespace {

// Where a write to `path` lands: the end of its chain of symbolic links, which need not exist
// yet; nothing for a loop or too long a chain.
std::optional<std::string> FinalTarget(std::string path) {
  constexpr int kMaxLinks = 40;  // as the kernel allows in one lookup
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
  }
  return std::nullopt;
}

// A file with other names keeps them: written over in place, in one write (so a killed
// program leaves old or new unless the new text is shorter and the kill falls just before the
// cut), then cut to length.
bool RewriteInPlace(const std::string& path, const struct stat& old, std::string_view contents) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat now {};
  bool ok = fstat(fd, &now) == 0 && now.st_ino == old.st_ino && now.st_dev == old.st_dev &&
            WriteAll(fd, contents) && ftruncate(fd, static_cast<off_t>(contents.size())) == 0 &&
            fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok;
}

constexpr std::string_view kTemporaryPrefix = ".halvo5-";

// ".halvo5-" and six letters or digits, as mkostemp fills "XXXXXX".
bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + 6 || !name.starts_with(kTemporaryPrefix)) {
    return false;
  }
  for (char c : name.substr(kTemporaryPrefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A new temporary file in `folder`, open for writing, and locked through a second descriptor
// until it has its final name, so that a later start can tell a save in progress from one that
// a kill cut short. NOTE: a start that cleans up between our creating and locking it removes
// the name: then a new one is made.
struct Temporary {
  int fd = -1;
  int lock = -1;
  std::string path;
};
Temporary CreateTemporary(const std::string& folder) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    Temporary temp{-1, -1, folder + "/" + std::string(kTemporaryPrefix) + "XXXXXX"};
    temp.fd = mkostemp(temp.path.data(), O_CLOEXEC);
    if (temp.fd < 0) return {};
    temp.lock = open(temp.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (temp.lock >= 0 && flock(temp.lock, LOCK_EX) == 0 && fstat(temp.fd, &info) == 0 &&
        info.st_nlink > 0) {
      return temp;
    }
    if (temp.lock >= 0) close(temp.lock);
    close(temp.fd);
  }
  return {};
}

// A new file beside the old, then renamed over it.
bool ReplaceByRename(const std::string& path, const struct stat* old, std::string_view contents) {
  const std::string folder = FolderOf(path);
  const Temporary temp = CreateTemporary(folder);
  if (temp.fd < 0) return false;
  // The new file gets the old one's permissions, or those a new file of this user gets. A file
  // system without permissions (a FAT stick) may refuse: that changes nothing there.
  const mode_t umaskNow = umask(0);
  umask(umaskNow);
  (void)!fchmod(temp.fd, old != nullptr ? old->st_mode & 07777 : 0666 & ~umaskNow);
  if (old != nullptr && geteuid() == 0) (void)!fchown(temp.fd, old->st_uid, old->st_gid);
  bool ok = WriteAll(temp.fd, contents) && fsync(temp.fd) == 0;
  ok = close(temp.fd) == 0 && ok;
  ok = ok && rename(temp.path.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.path.c_str());
  close(temp.lock);
  if (ok) SyncFolder(folder);
  return ok;
}

}  // namespace

bool ReplaceWholeFile(const std::string& path, std::string_view contents) {
  const std::optional<std::string> target = FinalTarget(path);
  if (!target) return false;
  struct stat old {};
  if (lstat(target->c_str(), &old) != 0) {
    return errno == ENOENT && ReplaceByRename(*target, nullptr, contents);
  }
  if (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0 || access(target->c_str(), W_OK) != 0) {
    return false;
  }
  if (old.st_nlink > 1) return RewriteInPlace(*target, old, contents);
  return ReplaceByRename(*target, &old, contents);
}

void RemoveLeftoverTemporaries(const std::string& path) {
  std::vector<std::string> folders = {FolderOf(path)};
  if (const std::optional<std::string> target = FinalTarget(path)) {
    if (FolderOf(*target) != folders.front()) folders.push_back(FolderOf(*target));
  }
  for (const std::string& folder : folders) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (!IsTemporaryName(name)) continue;
      const std::string file = folder + "/" + name;
      struct stat info {};
      if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
        continue;
      }
      const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat opened {};
      // Unlocked: no save is writing it.
      if (fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino && opened.st_dev == info.st_dev &&
          flock(fd, LOCK_EX | LOCK_NB) == 0) {
        unlink(file.c_str());
      }
      close(fd);
    }
  }
}

std::string ProgramFile() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

bool IsFolder(std::string_view path) {
  struct stat info {};
  return stat(std::string(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(std::string_view path) {
  struct stat info {};
  return stat(std::string(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void MakeFolders(std::string_view path) {
  std::error_code error;
  std::filesystem::create_directories(std::string(path), error);
}

}  // namespace halvo::platform::posix

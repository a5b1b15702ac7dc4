// What the Linux backend asks of the system itself (no Qt, no X): where things live, which
// device holds a path, the single-instance lock and whole-file replacement. Kept apart from
// the window system so that it is tested natively, on fixture trees.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::platform::posix {

// The environment and account facts the folder rules read; empty for an unset variable.
struct UserEnvironment {
  std::string xdgConfigHome;
  std::string xdgRuntimeDir;
  std::string home;
  std::string accountHome;  // from the password database
  std::string display;      // $DISPLAY
  unsigned uid = 0;
};
UserEnvironment CurrentEnvironment();

// XDG's configuration home without a trailing slash: $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config, else the account's home/.config; nothing without any of them.
std::optional<std::string> ConfigHome(const UserEnvironment& env);

// The X display as a server is reached: ":0", ":0.0", "unix:0" and "unix/:0" all name the
// local display 0 (the screen does not matter). Other hosts, "localhost" among them (a TCP
// port, which an ssh tunnel may hold), keep their name.
std::string CanonicalDisplay(std::string_view display);

// Where the single-instance lock may live, best first: $XDG_RUNTIME_DIR when it is an absolute
// path, then /tmp/halvo5-<uid>.
std::vector<std::string> InstanceLockFolders(const UserEnvironment& env);
// The lock file's name: one per program and X display.
std::string InstanceLockName(const UserEnvironment& env, std::string_view name);

// Whether the block device major:minor is removable, from a sysfs tree: the device's own
// "removable" flag, or for a partition its disk's. Unknown devices are not removable.
bool IsRemovableDevice(const std::filesystem::path& sysfs, unsigned major, unsigned minor);
// Whether the file system holding `path` is on a removable device (sysfs at /sys).
bool IsOnRemovableDevice(const std::string& path);

// The lock held for the process's life: refused (with `held`) when another process of this
// user and display holds it. The kernel releases it when the process ends, however it ends.
struct InstanceLock {
  int fd = -1;        // open and locked, or -1
  bool held = false;  // another instance holds it
  std::string path;   // the lock file taken or held; empty when no folder was safe
};
// Takes the lock in the first of `folders` that is safe: a real folder (not a link) of this
// user that no one else may write to, made private when missing, whose lock file is this
// user's own regular file. Another user can neither hold our lock nor plant one for us.
InstanceLock TakeInstanceLock(const std::vector<std::string>& folders, const std::string& file);

// The process that holds a lock on the file `device`:`inode`, as the kernel's list of locks
// (/proc/locks) names it; nothing when none does.
std::optional<int> LockHolder(std::string_view locks, unsigned long device, unsigned long inode);
// The process that holds the lock `file` in the first of `folders` where a lock of ours can
// be (the same rules as for taking it); nothing when no instance runs.
std::optional<int> InstanceLockHolder(const std::vector<std::string>& folders,
                                      const std::string& file);

// How asking the running instance to end went.
enum class EndResult { kEnded, kNoneRunning, kStillRunning, kRefused };
struct EndOutcome {
  EndResult result = EndResult::kNoneRunning;
  int pid = 0;  // the instance asked
};
// Asks the instance that `holder` names to end as Exit does (SIGTERM, which stores the
// settings) and waits up to `timeout` until `holder` no longer names it.
EndOutcome EndInstance(const std::function<std::optional<int>()>& holder,
                       std::chrono::milliseconds timeout);

// The selection an instance owns on its X display, one per user.
std::string InstanceSelectionName(const UserEnvironment& env, std::string_view name);
// Whether process `pid` is this user's and runs a program of this one's name: what a process
// id that another X client announces must be before it is signalled.
bool IsOwnInstance(int pid);

// The largest settings file read: far beyond any the program writes, small enough that a
// wrong file (a disk image, a device) costs nothing.
inline constexpr std::size_t kMaxFileBytes = 16u << 20;
// The whole of a regular file of at most `limit` bytes, through any symbolic links. Nothing
// for anything else: a folder, a pipe or a device (never opened, so never waited on), a bigger
// file, a file that cannot be read.
std::optional<std::string> ReadRegularFile(const std::string& path,
                                           std::size_t limit = kMaxFileBytes);

// Replaces a file as a whole: a temporary file in the same folder, fsync, rename. A symbolic
// link is written through: its final target is replaced, in the target's own folder, and the
// link stays (a dangling link's target is made where its folder exists). A file with other hard
// links is rewritten in place, so that every name keeps seeing it. Only a regular file is ever
// replaced: refused, leaving everything alone, for a folder, a device or a pipe, a chain of
// links that does not end, a file without write permission for anyone (the read-only case,
// for every user), or one this user cannot open for writing. The new file keeps the old one's
// permissions and, when we may set it, its owner.
bool ReplaceWholeFile(const std::string& path, std::string_view contents);
// Removes what saves of `path` that were cut short (a kill, a power cut) left behind: the
// temporary files ReplaceWholeFile makes, in the folder of `path` and of the file its links
// lead to. Only ours: a regular file of this user, of that name, that no save is writing.
void RemoveLeftoverTemporaries(const std::string& path);

// The running program's own file, from /proc; empty where that cannot be read.
std::string ProgramFile();
// Whether `path` leads to a folder, or to anything else that is there.
bool IsFolder(std::string_view path);
bool IsFile(std::string_view path);
// Makes the folder `path` and any of its parents that are missing.
void MakeFolders(std::string_view path);

}  // namespace halvo::platform::posix

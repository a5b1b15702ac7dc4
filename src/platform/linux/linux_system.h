// What the Linux backend asks of the system itself (no Qt, no X): where things live, which
// device holds a path, the single-instance lock and whole-file replacement. Kept apart from
// the window system so that it is tested natively, on fixture trees.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvo::platform::x11 {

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

// The single-instance lock file: one per user and X display, in $XDG_RUNTIME_DIR when it is an
// absolute path, else in /tmp/halvo5-<uid> (made private to the user).
std::string InstanceLockPath(const UserEnvironment& env, std::string_view name);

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
};
InstanceLock TakeInstanceLock(const std::string& path);

// Replaces a file as a whole (temporary file in the same folder, fsync, rename). Refuses,
// leaving the file alone, when it is a folder, has no write permission for anyone (the
// read-only case, for every user), or cannot be opened for writing by this user. The new file
// keeps the old one's permissions and, when we may set it, its owner.
bool ReplaceWholeFile(const std::string& path, std::string_view contents);

}  // namespace halvo::platform::x11

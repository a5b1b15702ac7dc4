// The Linux backend's system rules: the configuration home, the lock's place and refusal of a
// second instance, removable devices read from a sysfs fixture, and whole-file replacement.
#include "platform/linux/linux_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace halvo::platform::x11 {
namespace {

namespace fs = std::filesystem;

// A folder of its own for one test, removed afterwards.
struct TempFolder {
  TempFolder() {
    char name[] = "/tmp/halvo5-unit-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;
};

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ConfigHomeTest, FollowsXdgThenHomeThenTheAccount) {
  const struct {
    const char* name;
    UserEnvironment env;
    std::optional<std::string> home;
  } cases[] = {
      {"XDG set", {.xdgConfigHome = "/x/cfg/", .home = "/home/me"}, "/x/cfg"},
      {"XDG relative is ignored", {.xdgConfigHome = "cfg", .home = "/home/me"}, "/home/me/.config"},
      {"HOME only", {.home = "/home/me/"}, "/home/me/.config"},
      {"no HOME: the account's", {.accountHome = "/var/lib/me"}, "/var/lib/me/.config"},
      {"home is the root", {.home = "/"}, "/.config"},
      {"nothing at all", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigHome(c.env), c.home) << c.name;
}

TEST(InstanceLockTest, OneLockPerUserAndDisplay) {
  EXPECT_EQ(
      InstanceLockPath({.xdgRuntimeDir = "/run/user/1000", .display = ":0", .uid = 1000}, "Halvo5"),
      "/run/user/1000/halvo5-:0.lock");
  EXPECT_EQ(InstanceLockPath({.display = "host/unix:1", .uid = 1000}, "Halvo5"),
            "/tmp/halvo5-1000/halvo5-host_unix:1.lock");
  EXPECT_EQ(InstanceLockPath({.xdgRuntimeDir = "run", .uid = 7}, "Halvo5"),
            "/tmp/halvo5-7/halvo5-none.lock");
}

TEST(InstanceLockTest, ASecondTakerIsRefusedUntilTheFirstLetsGo) {
  TempFolder temp;
  const std::string path = (temp.path / "run" / "halvo5-:9.lock").string();
  const InstanceLock first = TakeInstanceLock(path);
  ASSERT_GE(first.fd, 0);
  EXPECT_FALSE(first.held);
  const InstanceLock second = TakeInstanceLock(path);
  EXPECT_LT(second.fd, 0);
  EXPECT_TRUE(second.held);
  close(first.fd);  // as the kernel does when the process ends, however it ends
  const InstanceLock third = TakeInstanceLock(path);
  EXPECT_GE(third.fd, 0);
  close(third.fd);
  struct stat info {};
  ASSERT_EQ(stat((temp.path / "run").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the lock's folder is private";
}

// A sysfs fixture: sdb is a removable stick with one partition, sda a fixed disk, and 7:0 a
// loop device without a flag of its own.
struct SysfsFixture {
  SysfsFixture() {
    const fs::path devices = temp.path / "devices";
    Write(devices / "usb" / "block" / "sdb" / "removable", "1\n");
    Write(devices / "usb" / "block" / "sdb" / "sdb1" / "partition", "1\n");
    Write(devices / "ata" / "block" / "sda" / "removable", "0\n");
    Write(devices / "ata" / "block" / "sda" / "sda2" / "partition", "2\n");
    fs::create_directories(devices / "virtual" / "block" / "loop0");
    fs::create_directories(temp.path / "dev" / "block");
    const auto link = [&](const char* name, const fs::path& target) {
      fs::create_directory_symlink(fs::path("../..") / fs::relative(target, temp.path),
                                   temp.path / "dev" / "block" / name);
    };
    link("8:16", devices / "usb" / "block" / "sdb");
    link("8:17", devices / "usb" / "block" / "sdb" / "sdb1");
    link("8:0", devices / "ata" / "block" / "sda");
    link("8:2", devices / "ata" / "block" / "sda" / "sda2");
    link("7:0", devices / "virtual" / "block" / "loop0");
  }
  TempFolder temp;
};

TEST(RemovableDeviceTest, ReadsTheDevicesFlagOrItsDisks) {
  SysfsFixture sys;
  const struct {
    unsigned major;
    unsigned minor;
    bool removable;
  } cases[] = {{8, 16, true}, {8, 17, true}, {8, 0, false}, {8, 2, false},
               {7, 0, false}, {0, 44, false}};  // 0:44 has no block device at all (tmpfs, NFS)
  for (const auto& c : cases) {
    EXPECT_EQ(IsRemovableDevice(sys.temp.path, c.major, c.minor), c.removable)
        << c.major << ":" << c.minor;
  }
}

TEST(ReplaceWholeFileTest, ReplacesKeepingPermissionsAndRefusesWhatCannotBeWritten) {
  TempFolder temp;
  const fs::path file = temp.path / "halvo5.ini";
  EXPECT_TRUE(ReplaceWholeFile(file.string(), "new\r\n"));
  EXPECT_EQ(Read(file), "new\r\n");

  chmod(file.c_str(), 0640);
  EXPECT_TRUE(ReplaceWholeFile(file.string(), "second"));
  EXPECT_EQ(Read(file), "second");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // Read-only for everyone: refused, for root too, as the read-only attribute is on Windows.
  chmod(file.c_str(), 0444);
  EXPECT_FALSE(ReplaceWholeFile(file.string(), "third"));
  EXPECT_EQ(Read(file), "second");

  const fs::path folder = temp.path / "folder.ini";
  fs::create_directory(folder);
  EXPECT_FALSE(ReplaceWholeFile(folder.string(), "x"));
  EXPECT_TRUE(fs::is_directory(folder));

  EXPECT_FALSE(ReplaceWholeFile((temp.path / "missing" / "halvo5.ini").string(), "x"));
  // Nothing but what the test made is left in the folder: no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path), {}), 2);
}

}  // namespace
}  // namespace halvo::platform::x11

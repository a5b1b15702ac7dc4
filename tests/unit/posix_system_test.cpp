// The Linux backend's system rules: the configuration home, the lock's place and refusal of a
// second instance, who holds it and how it is asked to end, removable devices read from a sysfs
// fixture, and whole-file replacement.
#include "platform/linux/posix/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>

namespace halvo::platform::posix {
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

TEST(InstanceLockTest, OneLockPerUserAndXServerHoweverDisplayIsSpelt) {
  const struct {
    const char* display;
    const char* canonical;
  } cases[] = {
      {":0", ":0"},
      {":0.0", ":0"},
      {"unix:0", ":0"},
      {"unix/:0.1", ":0"},
      {"unix/unix:0", ":0"},
      {"host:1.0", "host:1"},
      {"tcp/host:1", "tcp/host:1"},
      {"localhost:10", "localhost:10"},
      {"[::1]:2", "[::1]:2"},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonicalDisplay(c.display), c.canonical) << c.display;

  EXPECT_EQ(InstanceLockName({.display = "unix:0.0"}, "Halvo5"), "halvo5-:0.lock");
  EXPECT_EQ(InstanceLockName({.display = "tcp/host:1"}, "Halvo5"), "halvo5-tcp_host:1.lock");
  EXPECT_EQ(InstanceLockName({}, "Halvo5"), "halvo5-none.lock");
  EXPECT_EQ(InstanceLockFolders({.xdgRuntimeDir = "/run/user/1000/", .uid = 1000}),
            (std::vector<std::string>{"/run/user/1000", "/tmp/halvo5-1000"}));
  EXPECT_EQ(InstanceLockFolders({.xdgRuntimeDir = "run", .uid = 7}),
            std::vector<std::string>{"/tmp/halvo5-7"});
}

TEST(InstanceLockTest, ASecondTakerIsRefusedUntilTheFirstLetsGo) {
  TempFolder temp;
  const std::vector<std::string> folders = {(temp.path / "run").string()};
  const InstanceLock first = TakeInstanceLock(folders, "halvo5-:9.lock");
  ASSERT_GE(first.fd, 0);
  EXPECT_FALSE(first.held);
  EXPECT_EQ(first.path, folders[0] + "/halvo5-:9.lock");
  const InstanceLock second = TakeInstanceLock(folders, "halvo5-:9.lock");
  EXPECT_LT(second.fd, 0);
  EXPECT_TRUE(second.held);
  close(first.fd);  // as the kernel does when the process ends, however it ends
  const InstanceLock third = TakeInstanceLock(folders, "halvo5-:9.lock");
  EXPECT_GE(third.fd, 0);
  close(third.fd);
  struct stat info {};
  ASSERT_EQ(stat(folders[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "the lock's folder is private";
}

// The kernel's list of locks names who holds ours: the holder of a FLOCK on that very file,
// not a waiter, not another file, not a line it cannot read.
TEST(InstanceLockTest, TheHolderIsReadFromTheKernelsListOfLocks) {
  const unsigned long device = makedev(0xfe, 0x01);
  constexpr char kLocks[] =
      "1: POSIX  ADVISORY  WRITE 300 fe:01:77 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 400 fe:01:99 0 EOF\n"
      "2: -> FLOCK  ADVISORY  WRITE 401 fe:01:42 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE garbage\n"
      "4: FLOCK  ADVISORY  WRITE 500 08:01:42 0 EOF\n"
      "5: FLOCK  ADVISORY  WRITE 600 fe:01:42 0 EOF\n";
  EXPECT_EQ(LockHolder(kLocks, device, 42), 600);
  EXPECT_EQ(LockHolder(kLocks, makedev(8, 1), 42), 500);
  EXPECT_EQ(LockHolder(kLocks, device, 99), 400);
  EXPECT_EQ(LockHolder(kLocks, device, 7), std::nullopt);
  EXPECT_EQ(LockHolder("", device, 42), std::nullopt);

  TempFolder temp;
  const std::vector<std::string> folders = {(temp.path / "run").string()};
  EXPECT_EQ(InstanceLockHolder(folders, "halvo5-:9.lock"), std::nullopt) << "no lock file yet";
  const InstanceLock lock = TakeInstanceLock(folders, "halvo5-:9.lock");
  ASSERT_GE(lock.fd, 0);
  EXPECT_EQ(InstanceLockHolder(folders, "halvo5-:9.lock"), getpid());
  EXPECT_EQ(InstanceLockHolder(folders, "halvo5-:8.lock"), std::nullopt) << "another display";
  close(lock.fd);
  EXPECT_EQ(InstanceLockHolder(folders, "halvo5-:9.lock"), std::nullopt) << "let go";
}

// A process id that another X client announces is signalled only when it is this user's
// program of this name; and each user has a selection of their own.
TEST(InstanceLockTest, OnlyOurOwnProgramIsTakenForAnInstance) {
  EXPECT_TRUE(IsOwnInstance(getpid()));
  EXPECT_FALSE(IsOwnInstance(1)) << "init";
  EXPECT_FALSE(IsOwnInstance(0));
  EXPECT_FALSE(IsOwnInstance(-5));
  EXPECT_EQ(InstanceSelectionName({.uid = 1000}, "Halvo5"), "_HALVO5_INSTANCE_U1000");
  EXPECT_EQ(InstanceSelectionName({.uid = 0}, "Halvo5"), "_HALVO5_INSTANCE_U0");
}

// An instance in a child process of the test: it takes the lock and waits, ending on SIGTERM
// unless told to stand firm.
struct ChildInstance {
  ChildInstance(const std::vector<std::string>& folders, bool ignoreTerm) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      if (ignoreTerm) signal(SIGTERM, SIG_IGN);
      const InstanceLock lock = TakeInstanceLock(folders, "halvo5-:9.lock");
      (void)!write(ready[1], lock.fd >= 0 ? "y" : "n", 1);
      for (;;) pause();
    }
    close(ready[1]);
    char answer = 'n';
    (void)!read(ready[0], &answer, 1);
    close(ready[0]);
    locked = answer == 'y';
  }
  ~ChildInstance() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
  bool locked = false;
};

TEST(InstanceLockTest, EndingTheInstanceAsksItsHolderAndWaitsUntilItLetsGo) {
  using namespace std::chrono_literals;
  TempFolder temp;
  const std::vector<std::string> folders = {(temp.path / "run").string()};
  const auto holder = [&] { return InstanceLockHolder(folders, "halvo5-:9.lock"); };
  EXPECT_EQ(EndInstance(holder, 1s).result, EndResult::kNoneRunning);

  {
    ChildInstance child(folders, /*ignoreTerm=*/false);
    ASSERT_TRUE(child.locked);
    const EndOutcome ended = EndInstance(holder, 5s);
    EXPECT_EQ(ended.result, EndResult::kEnded);
    EXPECT_EQ(ended.pid, child.pid);
  }
  {
    ChildInstance child(folders, /*ignoreTerm=*/true);
    ASSERT_TRUE(child.locked);
    const EndOutcome stuck = EndInstance(holder, 200ms);
    EXPECT_EQ(stuck.result, EndResult::kStillRunning);
    EXPECT_EQ(stuck.pid, child.pid);
  }
}

// Folders and lock files that another user could reach: each is passed over for the private
// fallback, which is then the one lock every instance of this user meets.
TEST(InstanceLockTest, AFolderOthersCanWriteOrALockNotOurOwnIsPassedOver) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;  // spoils the runtime folder
    bool needsRoot;
  } cases[] = {
      {"world-writable", [](const fs::path& run) { chmod(run.c_str(), 01777); }, false},
      {"group-writable", [](const fs::path& run) { chmod(run.c_str(), 0770); }, false},
      {"a link to a private folder",
       [](const fs::path& run) {
         fs::remove(run);
         fs::create_directory(run.string() + ".real");
         chmod((run.string() + ".real").c_str(), 0700);
         fs::create_directory_symlink(run.string() + ".real", run);
       },
       false},
      {"a lock file that is a link",
       [](const fs::path& run) {
         fs::create_symlink("/tmp/elsewhere.lock", run / "halvo5-:9.lock");
       },
       false},
      {"a lock file that is a pipe",
       [](const fs::path& run) { mkfifo((run / "halvo5-:9.lock").c_str(), 0600); }, false},
      {"a folder of another user",
       [](const fs::path& run) { (void)!chown(run.c_str(), 65534, 65534); }, true},
      {"a lock file of another user",
       [](const fs::path& run) {
         Write(run / "halvo5-:9.lock", "");
         (void)!chown((run / "halvo5-:9.lock").c_str(), 65534, 65534);
       },
       true},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && geteuid() != 0) {
      std::cout << "not root: \"" << c.name << "\" not tried\n";
      continue;
    }
    TempFolder temp;
    const fs::path run = temp.path / "run";
    fs::create_directory(run);
    chmod(run.c_str(), 0700);
    c.make(run);
    const std::vector<std::string> folders = {run.string(), (temp.path / "private").string()};
    const InstanceLock lock = TakeInstanceLock(folders, "halvo5-:9.lock");
    EXPECT_GE(lock.fd, 0) << c.name;
    EXPECT_EQ(lock.path, folders[1] + "/halvo5-:9.lock") << c.name;
    const InstanceLock second = TakeInstanceLock(folders, "halvo5-:9.lock");
    EXPECT_TRUE(second.held) << c.name << ": a second instance would start";
    if (lock.fd >= 0) close(lock.fd);
  }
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

// People keep their settings as a link into a folder of dotfiles: the link stays, the file it
// points at gets the new text, in its own folder.
TEST(ReplaceWholeFileTest, WritesThroughSymbolicLinksAndKeepsHardLinks) {
  TempFolder temp;
  const fs::path dotfiles = temp.path / "dotfiles";
  const fs::path config = temp.path / "config";
  fs::create_directories(dotfiles);
  fs::create_directories(config);

  Write(dotfiles / "halvo5.ini", "old");
  fs::create_symlink("../dotfiles/halvo5.ini", config / "halvo5.ini");
  EXPECT_TRUE(ReplaceWholeFile((config / "halvo5.ini").string(), "new"));
  EXPECT_TRUE(fs::is_symlink(config / "halvo5.ini"));
  EXPECT_EQ(Read(dotfiles / "halvo5.ini"), "new");

  // A chain of links, absolute and relative.
  fs::create_symlink(config / "halvo5.ini", temp.path / "chain.ini");
  EXPECT_TRUE(ReplaceWholeFile((temp.path / "chain.ini").string(), "chained"));
  EXPECT_TRUE(fs::is_symlink(temp.path / "chain.ini"));
  EXPECT_EQ(Read(dotfiles / "halvo5.ini"), "chained");

  // A dangling link: its target is made where the target's folder exists, and only there.
  fs::create_symlink(dotfiles / "new.ini", config / "dangling.ini");
  EXPECT_TRUE(ReplaceWholeFile((config / "dangling.ini").string(), "made"));
  EXPECT_TRUE(fs::is_symlink(config / "dangling.ini"));
  EXPECT_EQ(Read(dotfiles / "new.ini"), "made");
  fs::create_symlink(temp.path / "nowhere" / "x.ini", config / "nowhere.ini");
  EXPECT_FALSE(ReplaceWholeFile((config / "nowhere.ini").string(), "x"));
  EXPECT_TRUE(fs::is_symlink(config / "nowhere.ini"));

  // A hard link: both names see the new text.
  Write(dotfiles / "hard.ini", "a longer old text");
  fs::create_hard_link(dotfiles / "hard.ini", config / "hard.ini");
  EXPECT_TRUE(ReplaceWholeFile((config / "hard.ini").string(), "short"));
  EXPECT_EQ(Read(dotfiles / "hard.ini"), "short");
  EXPECT_EQ(fs::hard_link_count(config / "hard.ini"), 2u);

  // No temporary files are left in either folder.
  for (const fs::path& folder : {dotfiles, config}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_NE(entry.path().filename().string().rfind(".halvo5-", 0), 0u) << entry.path();
    }
  }
}

// Only a regular file is ever replaced: never a device, even as root, nor a loop of links.
TEST(ReplaceWholeFileTest, RefusesDevicesPipesAndLinkLoopsLeavingThemAlone) {
  TempFolder temp;
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    fs::file_type stays;
  } cases[] = {
      {"a link to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
       fs::file_type::character},
      {"a pipe", [](const fs::path& p) { mkfifo(p.c_str(), 0600); }, fs::file_type::fifo},
      {"a loop of links",
       [](const fs::path& p) {
         fs::create_symlink(p.string() + ".b", p);
         fs::create_symlink(p, p.string() + ".b");
       },
       fs::file_type::none},  // no type: the loop stays a loop
  };
  for (const auto& c : cases) {
    const fs::path file = temp.path / (std::to_string(&c - cases) + ".ini");
    c.make(file);
    EXPECT_FALSE(ReplaceWholeFile(file.string(), "x")) << c.name;
    std::error_code error;
    EXPECT_EQ(fs::status(file, error).type(), c.stays) << c.name;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)) || c.stays == fs::file_type::fifo)
        << c.name;
  }
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode)) << "/dev/null was replaced";
}

// What a save cut short left is removed; nothing else is: not a save in progress (its file
// locked), not a name of another shape, a folder, a link or another user's file.
TEST(ReplaceWholeFileTest, LeftoversOfCutShortSavesAreRemovedAndNothingElse) {
  TempFolder temp;
  const fs::path settings = temp.path / "halvo5.ini";
  Write(settings, "[Settings]\r\n");
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool removed;
  } cases[] = {
      {".halvo5-a1B2c3", [](const fs::path& p) { Write(p, "[Sett"); }, true},
      {".halvo5-empty0", [](const fs::path& p) { Write(p, ""); }, true},
      {".halvo5-abc12", [](const fs::path& p) { Write(p, "x"); }, false},
      {".halvo5-abc1234", [](const fs::path& p) { Write(p, "x"); }, false},
      {".halvo5-ab.123", [](const fs::path& p) { Write(p, "x"); }, false},
      {"halvo5-abc123", [](const fs::path& p) { Write(p, "x"); }, false},
      {".halvo5-dir123", [](const fs::path& p) { fs::create_directory(p); }, false},
      {".halvo5-lnk123", [&](const fs::path& p) { fs::create_symlink(settings, p); }, false},
      {".halvo5-other1",
       [](const fs::path& p) {
         Write(p, "x");
         if (geteuid() == 0) (void)!chown(p.c_str(), 65534, 65534);
       },
       geteuid() != 0},
  };
  for (const auto& c : cases) c.make(temp.path / c.name);
  // A save in progress: its temporary file held locked by the saver.
  const fs::path busy = temp.path / ".halvo5-busy12";
  Write(busy, "[Settings]");
  const int held = open(busy.c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  RemoveLeftoverTemporaries(settings.string());
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(fs::symlink_status(temp.path / c.name)), !c.removed) << c.name;
  }
  EXPECT_TRUE(fs::exists(busy)) << "a save in progress lost its file";
  EXPECT_EQ(Read(settings), "[Settings]\r\n");
  close(held);
  RemoveLeftoverTemporaries(settings.string());
  EXPECT_FALSE(fs::exists(busy)) << "left once its save had gone";

  // Through a link, the saves are made beside its target: cleared there too.
  const fs::path elsewhere = temp.path / "dotfiles";
  Write(elsewhere / "halvo5.ini", "");
  Write(elsewhere / ".halvo5-zzz999", "");
  const fs::path link = temp.path / "linked" / "halvo5.ini";
  fs::create_directories(link.parent_path());
  fs::create_symlink(elsewhere / "halvo5.ini", link);
  RemoveLeftoverTemporaries(link.string());
  EXPECT_FALSE(fs::exists(elsewhere / ".halvo5-zzz999"));
}

TEST(ReadRegularFileTest, ReadsRegularFilesWithinTheLimitAndNothingElseWithoutWaiting) {
  TempFolder temp;
  Write(temp.path / "small.ini", "[Settings]\r\n");
  fs::create_symlink(temp.path / "small.ini", temp.path / "link.ini");
  Write(temp.path / "big.ini", std::string(1001, 'x'));
  mkfifo((temp.path / "pipe.ini").c_str(), 0600);  // no writer: an open for reading would wait
  fs::create_symlink("/dev/zero", temp.path / "zero.ini");
  const struct {
    const char* name;
    std::optional<std::string> contents;
  } cases[] = {
      {"small.ini", "[Settings]\r\n"}, {"link.ini", "[Settings]\r\n"},
      {"big.ini", std::nullopt},       {"pipe.ini", std::nullopt},
      {"zero.ini", std::nullopt},      {"missing.ini", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadRegularFile((temp.path / c.name).string(), 1000), c.contents) << c.name;
  }
  EXPECT_EQ(ReadRegularFile(temp.path.string(), 1000), std::nullopt) << "a folder";
  EXPECT_EQ(ReadRegularFile((temp.path / "big.ini").string(), 1001), std::string(1001, 'x'));
}

}  // namespace
}  // namespace halvo::platform::posix

// The Linux program's settings through every ending and on every kind of file: signals, a
// menu or a box open at the end, the session manager's checkpoint and end, a lost display, a
// kill in the middle of the save; links, pipes and devices in the file's place; a lock that no
// other user can hold, one per X server however DISPLAY is spelt; and no home at all.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "linux_program.h"
#include "xsmp_manager.h"

namespace halvo::e2e {
namespace {

namespace fs = std::filesystem;

// A file the program reads as a 300 ring and stores back whole: what a store leaves.
constexpr char kHexFile[] = "[Settings]\r\nSize=0x12C\r\n";
constexpr char kStored[] = "[Settings]\r\nSize=300\r\nWidth=10\r\nColour=255\r\nShape=0\r\n";

struct LinuxEndingsTest : LinuxProgramSession {
  // Starts the program on a settings file; the ring's size.
  int StartOn(const std::string& file, const std::vector<std::string>& env = {}) {
    WriteWholeFile(session.SettingsPath(), file);
    return Start(env);
  }
  std::string Settings() { return ReadWholeFile(session.SettingsPath()).value_or("<none>"); }
};

TEST_F(LinuxEndingsTest, SighupAndSigintStoreTheSettingsAsSigtermDoes) {
  for (const int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    ASSERT_EQ(StartOn(kHexFile), 300) << session.StandardError();
    kill(program, signal);
    EXPECT_EQ(session.WaitExit(program, 10s), 0);
    EXPECT_EQ(Settings(), kStored);
  }
}

// A store that fails keeps the program running with its box up, but only once: the next
// signal ends it at once (exit 0), whatever box is open, so that `kill` and session managers
// can always end it.
TEST_F(LinuxEndingsTest, TheSecondSignalEndsTheProgramWhenTheStoreFails) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    int second;
  } cases[] = {
      {"a pipe", [](const std::string& path) { mkfifo(path.c_str(), 0600); }, SIGTERM},
      {"a link to /dev/null",
       [](const std::string& path) { fs::create_symlink("/dev/null", path); }, SIGINT},
      {"a folder", [](const std::string& path) { fs::create_directory(path); }, SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server may give the next program the window ids of the last.
    ASSERT_FALSE(session.WaitNamed("Halvo 5", false)) << "the last program's windows stayed";
    fs::create_directories(fs::path(session.SettingsPath()).parent_path());
    fs::remove_all(session.SettingsPath());
    c.make(session.SettingsPath());
    // (With a folder in the file's place, the first run's store of the defaults fails at once.)
    program = session.StartProgram();
    ASSERT_TRUE(session.FindRing()) << session.StandardError();
    SleepFor(300ms);
    kill(program, SIGTERM);
    ASSERT_TRUE(WaitErrorBox()) << "no box for the failed store: " << session.StandardError();
    SleepFor(200ms);
    ASSERT_TRUE(session.Running(program));
    kill(program, c.second);
    EXPECT_EQ(session.WaitExit(program, 3s), 0) << "the box held the end";
  }
}

// A burst of signals (a script in a loop, a session manager and a terminal at once) neither hangs
// the program nor stores more than once: it ends, the settings stored.
TEST_F(LinuxEndingsTest, ABurstOfSignalsEndsTheProgramWithTheSettingsStored) {
  ASSERT_EQ(StartOn(kHexFile), 300);
  for (int i = 0; i < 20000; ++i)
    kill(program, i % 3 == 0 ? SIGTERM : i % 3 == 1 ? SIGINT : SIGHUP);
  EXPECT_EQ(session.WaitExit(program, 10s), 0) << "hung after the burst";
  EXPECT_EQ(Settings(), kStored);
}

// `halvo5 --quit` ends the instance of this user and display as Exit does, storing the
// settings; an instance on another display is left alone, and with none running it says so.
TEST_F(LinuxEndingsTest, QuitEndsTheInstanceOfThisDisplayAsExitDoes) {
  ASSERT_EQ(StartOn(kHexFile), 300);
  const auto quit = [&](const std::vector<std::string>& env) {
    return session.WaitExit(session.StartProgram(env, HALVO5_LINUX_EXE, {"--quit"}), 15s);
  };
  const std::string other = ":" + std::to_string(session.DisplayNumber() + 50);
  EXPECT_EQ(quit({"DISPLAY=" + other}), 1);
  EXPECT_NE(session.StandardError().find("halvo5: no Halvo 5 of yours is running on the display " +
                                         other + "\n"),
            std::string::npos)
      << session.StandardError();
  ASSERT_TRUE(session.Running(program)) << "another display's --quit ended it";

  EXPECT_EQ(quit({}), 0) << session.StandardError();
  EXPECT_EQ(session.WaitExit(program, 1s), 0) << "--quit came back before the end";
  EXPECT_EQ(Settings(), kStored);
  EXPECT_EQ(quit({}), 1) << "nothing left to end";

  // Started with another runtime folder, where this --quit finds no lock: the instance's
  // selection on the display names it.
  const std::string elsewhere = session.Folder() + "/run2";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  ASSERT_EQ(StartOn(kHexFile, {"XDG_RUNTIME_DIR=" + elsewhere}), 300);
  EXPECT_EQ(quit({}), 0) << session.StandardError();
  EXPECT_EQ(session.WaitExit(program, 1s), 0);
  EXPECT_EQ(Settings(), kStored);
}

// The first Exit could not store (a read-only file) and its box is up; the user frees the file
// and the session ends: the end is not held by the box.
TEST_F(LinuxEndingsTest, ASignalWhileAMessageBoxIsOpenStoresAndEndsAtOnce) {
  ASSERT_EQ(StartOn(kHexFile), 300);
  fs::permissions(session.SettingsPath(), fs::perms::owner_read);
  kill(program, SIGTERM);
  ASSERT_TRUE(WaitErrorBox()) << "no error box";
  fs::permissions(session.SettingsPath(), fs::perms::owner_read | fs::perms::owner_write);
  kill(program, SIGTERM);
  EXPECT_EQ(session.WaitExit(program, 3s), 0) << "the box held the end";
  EXPECT_EQ(Settings(), kStored);
}

TEST(LinuxTrayMenuEndTest, ASignalWhileTheTrayMenuIsOpenStoresAndEndsAtOnce) {
  LinuxSession session(false, /*tray=*/true);
  WriteWholeFile(session.SettingsPath(), kHexFile);
  const pid_t program = session.StartProgram();
  ASSERT_TRUE(session.FindRing()) << session.StandardError();
  const auto icon = session.FindTrayIcon();
  ASSERT_TRUE(icon);
  const Geometry g = session.GeometryOf(*icon);
  session.Click(g.x + g.width / 2, g.y + g.height / 2);
  ASSERT_TRUE(session.FindMenu()) << "no menu";
  kill(program, SIGTERM);
  EXPECT_EQ(session.WaitExit(program, 3s), 0) << "the menu held the end";
  EXPECT_EQ(ReadWholeFile(session.SettingsPath()), kStored);
}

// A desktop's session manager: "save session" (a checkpoint) stores and the program goes on;
// the logout stores and ends it.
TEST_F(LinuxEndingsTest, TheSessionManagersCheckpointStoresAndItsEndStoresAndEnds) {
  XsmpManager manager;
  ASSERT_FALSE(manager.Address().empty()) << "the session manager cannot listen";
  WriteWholeFile(session.SettingsPath(), kHexFile);
  // The program joins the session as it starts, and waits for the manager's answer.
  program = session.StartProgram({"SESSION_MANAGER=" + manager.Address()});
  ASSERT_TRUE(manager.WaitClient()) << "the program did not join the session";
  const auto found = session.FindRing();
  ASSERT_TRUE(found) << session.StandardError();
  ring = *found;

  ASSERT_TRUE(manager.SaveYourself(/*shutdown=*/false)) << "no answer to the checkpoint";
  EXPECT_EQ(Settings(), kStored);
  SleepFor(500ms);
  ASSERT_TRUE(session.Running(program)) << "the checkpoint ended the program";
  EXPECT_TRUE(session.Viewable(ring));

  WriteWholeFile(session.SettingsPath(), "[Settings]\r\nSize=200\r\n");  // changed by hand
  ASSERT_TRUE(manager.SaveYourself(/*shutdown=*/true)) << "no answer at the end of the session";
  EXPECT_EQ(Settings(), "[Settings]\r\nSize=300\r\nWidth=10\r\nColour=255\r\nShape=0\r\n");
  manager.Die();
  EXPECT_EQ(session.WaitExit(program, 5s), 0) << "Die did not end the program";
  EXPECT_TRUE(manager.WaitClosed(2s));
}

// However the program is killed during its save, the file is the old one or the new one, and a
// whole save replaces it once.
TEST_F(LinuxEndingsTest, AKillDuringTheSaveLeavesTheOldFileOrTheNewAndAnExitReplacesItOnce) {
  constexpr char kOld[] =
      "[Settings]\r\nSize=0x12C\r\nWidth=abc\r\nShape=2\r\nColour=-16777201\r\n";
  constexpr char kNew[] = "[Settings]\r\nSize=300\r\nWidth=10\r\nShape=1\r\nColour=-16777201\r\n";
  int olds = 0;
  int news = 0;
  for (int delayUs = 0; delayUs <= 12000; delayUs += 1000) {
    ASSERT_EQ(StartOn(kOld), 300) << session.StandardError();
    kill(program, SIGTERM);
    usleep(static_cast<useconds_t>(delayUs));
    kill(program, SIGKILL);
    ASSERT_TRUE(session.WaitExit(program, 10s).has_value() || !session.Running(program));
    const std::string left = Settings();
    EXPECT_TRUE(left == kOld || left == kNew)
        << "killed " << delayUs << " us after SIGTERM: " << left;
    (left == kOld ? olds : news) += 1;
  }
  std::cout << "killed during the save: " << olds << " old, " << news << " new\n";

  // A whole exit, watched: one file moved into place, nothing written in place; and the start
  // cleared what the kills left (and one more cut-short save), but only files of that name.
  const std::string folder = fs::path(session.SettingsPath()).parent_path().string();
  WriteWholeFile(folder + "/.halvo5-Cut0ff", "[Sett");
  WriteWholeFile(folder + "/.halvo5-notours", "someone else's");
  ASSERT_EQ(StartOn(kOld), 300);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  inotify_add_watch(watch, fs::path(session.SettingsPath()).parent_path().c_str(),
                    IN_MOVED_TO | IN_CLOSE_WRITE);
  ASSERT_EQ(Terminate(), 0);
  int replaced = 0;
  int writtenInPlace = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0 && std::string(event->name) == "halvo5.ini") {
        replaced += (event->mask & IN_MOVED_TO) != 0;
        writtenInPlace += (event->mask & IN_CLOSE_WRITE) != 0;
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(writtenInPlace, 0);
  EXPECT_EQ(Settings(), kNew);
  std::vector<std::string> temporaries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".halvo5-")) temporaries.push_back(name);
  }
  EXPECT_EQ(temporaries, std::vector<std::string>{".halvo5-notours"});
}

TEST_F(LinuxEndingsTest, ALinkedSettingsFileIsWrittenThroughAndStaysALink) {
  const std::string dotfiles = session.Folder() + "/home/dotfiles/halvo5.ini";
  WriteWholeFile(dotfiles, kHexFile);
  fs::create_directories(fs::path(session.SettingsPath()).parent_path());
  fs::create_symlink("../../home/dotfiles/halvo5.ini", session.SettingsPath());
  program = session.StartProgram();
  const auto found = session.FindRing();
  ASSERT_TRUE(found) << session.StandardError();
  EXPECT_EQ(session.GeometryOf(*found).width, 300);
  ASSERT_EQ(Terminate(), 0);
  EXPECT_TRUE(fs::is_symlink(session.SettingsPath())) << "the link was replaced by a file";
  EXPECT_EQ(ReadWholeFile(dotfiles), kStored);
}

// A pipe or a device where the file should be: the program starts at once with the defaults,
// and Exit says that the settings cannot be written; the pipe and the device are left alone.
TEST_F(LinuxEndingsTest, APipeOrADeviceInTheFilesPlaceGivesTheDefaultsAndAnError) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    fs::file_type stays;
  } cases[] = {
      {"a pipe", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, fs::file_type::fifo},
      {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       fs::file_type::character},
      {"a link to /dev/null", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
       fs::file_type::character},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = session.SettingsPath();
    fs::remove(path);
    fs::create_directories(fs::path(path).parent_path());
    c.make(path);
    program = session.StartProgram();
    const auto found = session.FindRing(10s);
    ASSERT_TRUE(found) << "no ring: " << session.StandardError();
    ring = *found;
    EXPECT_EQ(session.GeometryOf(ring).width, 140);
    kill(program, SIGTERM);
    ASSERT_TRUE(WaitErrorBox()) << "Exit said nothing";
    EXPECT_NE(session.StandardError().find("Unable to write to " + path + "."), std::string::npos)
        << session.StandardError();
    kill(program, SIGKILL);
    session.WaitExit(program, 10s);
    EXPECT_EQ(fs::status(path).type(), c.stays);
    struct stat null {};
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode)) << "/dev/null was replaced";
    for (int i = 0; i < 100 && session.FindRing(0ms); ++i) SleepFor(50ms);
  }
}

// Another user could write into a world-writable runtime folder and hold our lock there: the
// lock goes to the private folder instead, and still keeps a second instance out.
TEST_F(LinuxEndingsTest, AnUnsafeRuntimeFolderMovesTheLockToThePrivateFolder) {
  const std::string run = session.Folder() + "/shared-run";
  fs::create_directory(run);
  chmod(run.c_str(), 01777);
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + run};
  ASSERT_EQ(StartOn(kHexFile, env), 300) << session.StandardError();
  const pid_t second = session.StartProgram(env);
  EXPECT_EQ(session.WaitExit(second, 10s), 0);
  EXPECT_TRUE(session.Running(program));
  EXPECT_TRUE(fs::is_empty(run)) << "a lock was left in the shared folder";
  const std::string lock = "/tmp/halvo5-" + std::to_string(getuid()) +
                           "/halvo5-:" + std::to_string(session.DisplayNumber()) + ".lock";
  EXPECT_TRUE(fs::exists(lock)) << lock;
}

TEST_F(LinuxEndingsTest, EverySpellingOfTheDisplayMeetsTheSameLock) {
  const std::string n = std::to_string(session.DisplayNumber());
  ASSERT_GT(StartOn(kHexFile, {"DISPLAY=:" + n}), 0);
  for (const std::string& display : {":" + n + ".0", "unix:" + n, "unix:" + n + ".0"}) {
    const pid_t second = session.StartProgram({"DISPLAY=" + display});
    EXPECT_EQ(session.WaitExit(second, 10s), 0) << display;
    EXPECT_TRUE(session.Running(program)) << display;
  }
  int rings = 0;
  for (Window w : session.WindowsNamed("Halvo 5")) rings += session.GeometryOf(w).width > 1;
  EXPECT_EQ(rings, 1);
}

// A user with neither HOME nor an entry in the account database (a service's uid, a container)
// has no place for settings: said on standard error, the ring runs with its design values, and
// Exit reports that nothing can be written. Nothing is made in the root folder.
TEST(LinuxNoHomeTest, SaysThereIsNoPlaceRunsWithTheDefaultsAndExitReportsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as a user without account";
  constexpr uid_t kNobodyKnown = 54321;
  ASSERT_EQ(getpwuid(kNobodyKnown), nullptr) << "uid " << kNobodyKnown << " has an account";
  LinuxSession session;
  const std::string display = ":" + std::to_string(session.DisplayNumber());
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t program = fork();
  if (program == 0) {
    dup2(err[1], 2);
    close(err[0]);
    if (setgid(kNobodyKnown) != 0 || setuid(kNobodyKnown) != 0) _exit(126);
    clearenv();
    setenv("DISPLAY", display.c_str(), 1);
    setenv("PATH", "/usr/bin:/bin", 1);
    execl(HALVO5_LINUX_EXE, HALVO5_LINUX_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  std::string said;
  const auto readSaid = [&] {
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    return said;
  };
  const auto ring = session.FindRing();
  ASSERT_TRUE(ring) << readSaid();
  EXPECT_EQ(session.GeometryOf(*ring).width, 142) << "the design size";
  EXPECT_NE(readSaid().find("halvo5: no place for the settings"), std::string::npos) << said;
  kill(program, SIGTERM);
  bool reported = false;
  for (int i = 0; i < 100 && !reported; ++i, SleepFor(50ms)) {
    reported = readSaid().find("halvo5: Unable to write to halvo5.ini.\n") != std::string::npos;
  }
  EXPECT_TRUE(reported) << said;
  EXPECT_TRUE(session.Running(program)) << "the failed Exit ended the program";
  kill(program, SIGKILL);
  session.WaitExit(program, 10s);
  close(err[0]);
  EXPECT_FALSE(fs::exists("/halvo5")) << "settings made in the root folder";
  fs::remove_all("/tmp/halvo5-" + std::to_string(kNobodyKnown));
  // Qt's runtime folder for a user without a name.
  struct stat runtime {};
  if (stat("/tmp/runtime-", &runtime) == 0 && runtime.st_uid == kNobodyKnown) {
    fs::remove_all("/tmp/runtime-");
  }
}

}  // namespace
}  // namespace halvo::e2e

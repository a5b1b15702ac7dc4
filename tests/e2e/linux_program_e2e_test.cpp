// The Linux program's life: one instance per user and display, SIGTERM as a close request
// that stores the settings, a new start after a crash, the settings file read and written as
// on Windows, its failures, and a clear word when there is no display.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "linux_program.h"
#include "ring_probe.h"
#include "settings_cases.h"

namespace halvo::e2e {
namespace {

struct LinuxProgramTest : LinuxProgramSession {
  void Dismiss(Window box) {
    session.Focus(box);
    session.PressKeys({"Return"});
    for (int i = 0; i < 100 && !session.WindowsNamed("Halvo 5").empty(); ++i, SleepFor(50ms)) {
      if (session.WindowsNamed("Halvo 5").size() == 1) break;
    }
  }
};

TEST_F(LinuxProgramTest, FirstRunCreatesTheDefaultFileAndSigtermStoresTheSettings) {
  const int size = Start();
  ASSERT_GT(size, 0) << session.StandardError();
  EXPECT_EQ(ReadWholeFile(session.SettingsPath()),
            "[Settings]\r\nSize=140\r\nWidth=10\r\nShape=0\r\nColour=255\r\n");
  ASSERT_EQ(Terminate(), 0);
  EXPECT_EQ(ReadWholeFile(session.SettingsPath()), "[Settings]\r\nSize=" + std::to_string(size) +
                                                       "\r\nWidth=10\r\nShape=0\r\nColour=255\r\n");
}

// A second start on the same display ends at once, whatever its environment says of the
// runtime folder that holds the lock.
TEST_F(LinuxProgramTest, ASecondStartEndsAtOnceLeavingOneRing) {
  ASSERT_GT(Start(), 0);
  const std::string elsewhere = session.Folder() + "/run2";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
  const struct {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"the same environment", {}},
      {"no runtime folder", {"XDG_RUNTIME_DIR"}},
      {"another runtime folder", {"XDG_RUNTIME_DIR=" + elsewhere}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t second = session.StartProgram(c.env);
    EXPECT_EQ(session.WaitExit(second, 10s), 0);
    EXPECT_TRUE(session.Running(program));
    int rings = 0;
    for (Window w : session.WindowsNamed("Halvo 5")) rings += session.GeometryOf(w).width > 1;
    EXPECT_EQ(rings, 1);
  }
}

TEST_F(LinuxProgramTest, ANewStartAfterAKillSucceeds) {
  ASSERT_GT(Start(), 0);
  kill(program, SIGKILL);
  ASSERT_TRUE(session.WaitExit(program, 10s));
  for (int i = 0; i < 100 && session.FindRing(0ms); ++i) SleepFor(50ms);
  ASSERT_GT(Start(), 0) << "the lock outlived the killed program";
  EXPECT_EQ(Terminate(), 0);
}

class LinuxSettingsFileTest : public LinuxProgramTest,
                              public testing::WithParamInterface<FileCase> {};

TEST_P(LinuxSettingsFileTest, StartsWithTheFilesValuesAndStoresThemAtTheEnd) {
  const FileCase& c = GetParam();
  WriteWholeFile(session.SettingsPath(), c.file);
  ASSERT_EQ(Start(), c.size) << session.StandardError();
  ExpectCaseOnScreen(session, ring, c);
  ASSERT_EQ(Terminate(), 0);
  EXPECT_EQ(ReadWholeFile(session.SettingsPath()), c.saved);
}

INSTANTIATE_TEST_SUITE_P(Files, LinuxSettingsFileTest, kSettingsFileCases, SettingsCaseName);

// A signal asks the program to close as Exit does: a store that fails is reported and the
// program runs on with its hot keys, so that the user can free the file; the next signal ends
// it without a second box, the file left as it was.
TEST_F(LinuxProgramTest, AReadOnlyFileIsReportedOnceAndTheNextSignalEndsTheProgram) {
  const std::string path = session.SettingsPath();
  WriteWholeFile(path, "[Settings]\r\nSize=200\r\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  ASSERT_EQ(Start(), 200);
  kill(program, SIGTERM);
  const auto box = WaitErrorBox();
  ASSERT_TRUE(box) << "no error box";
  session.Screenshot(0, 0, 1280, 1024, HALVO5_EVIDENCE_DIR "/linux-error-box.png");
  // The box's text, which the program also says on standard error.
  const std::string said = "halvo5: Unable to write to " + path + ".\n";
  EXPECT_NE(session.StandardError().find(said), std::string::npos) << session.StandardError();
  Dismiss(*box);
  SleepFor(300ms);
  ASSERT_TRUE(session.Running(program)) << "the first failure ended the program";
  // The hot keys, let go for the close, are held again: Ctrl+Alt+S hides and shows.
  session.PressKeys({"Control_L", "Alt_L", "s"});
  EXPECT_TRUE(session.WaitViewable(ring, false)) << "Ctrl+Alt+S did not hide the ring";
  session.PressKeys({"Control_L", "Alt_L", "s"});
  EXPECT_TRUE(session.WaitViewable(ring, true)) << "Ctrl+Alt+S did not show the ring";

  kill(program, SIGTERM);
  EXPECT_EQ(session.WaitExit(program, 3s), 0);
  EXPECT_EQ(session.StandardError().find(said), session.StandardError().rfind(said))
      << "reported again: " << session.StandardError();
  EXPECT_EQ(ReadWholeFile(path), "[Settings]\r\nSize=200\r\n");
}

// Starts a program with its standard error in a pipe; its id.
pid_t StartWithStandardError(const std::vector<std::string>& env, int& errorPipe) {
  int err[2];
  if (pipe(err) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (env.empty()) unsetenv("DISPLAY");
    execl(HALVO5_LINUX_EXE, HALVO5_LINUX_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  errorPipe = err[0];
  return pid;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// The real program's command line: answered without a display; a wrong argument refused on a
// display, with no ring shown.
TEST(LinuxCommandLineTest, HelpPrintsUsageAndAWrongArgumentIsRefusedWithoutARing) {
  const auto run = [](const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
  };
  const std::string exe = HALVO5_LINUX_EXE;
  const auto [helpStatus, help] = run("env -u DISPLAY " + exe + " --help 2>&1");
  EXPECT_EQ(helpStatus, 0);
  EXPECT_EQ(help.rfind("Usage: halvo5 [OPTION]\n", 0), 0u) << help;
  EXPECT_NE(help.find("--version"), std::string::npos) << help;

  LinuxSession session;
  const auto [status, said] =
      run("DISPLAY=:" + std::to_string(session.DisplayNumber()) + " " + exe + " --frobnicate 2>&1");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(said,
            "halvo5: unrecognized option '--frobnicate'\nTry 'halvo5 --help' for more "
            "information.\n");
  EXPECT_FALSE(session.FindRing(500ms)) << "a ring was shown";
}

TEST(LinuxDisplayLostTest, StoresTheSettingsAndEndsWithAClearMessageAndAFailureCode) {
  // A display of this test's own, to take away while the program runs.
  XSession server;
  const std::string display = ":" + std::to_string(server.DisplayNumber());

  char dir[] = "/tmp/halvo5-lost-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string root = dir;
  std::filesystem::create_directory(root + "/run");
  std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
  const std::string settings = root + "/halvo5/halvo5.ini";
  WriteWholeFile(settings, "[Settings]\r\nSize=0x12C\r\n");
  int errorPipe = -1;
  const pid_t program = StartWithStandardError(
      {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + root, "XDG_RUNTIME_DIR=" + root + "/run"},
      errorPipe);
  // Under load the program may take seconds to start: the display goes once it shows the ring,
  // with the settings read.
  const bool started = server.FindRing().has_value();
  server.StopServer();

  int status = 0;
  for (int i = 0; i < 100 && waitpid(program, &status, WNOHANG) == 0; ++i) SleepFor(100ms);
  const bool ended = waitpid(program, &status, WNOHANG) != 0 || WIFEXITED(status);
  if (!ended) kill(program, SIGKILL);
  const std::string text = ReadAll(errorPipe);
  const std::optional<std::string> stored = ReadWholeFile(settings);
  std::filesystem::remove_all(root);
  ASSERT_TRUE(started) << "no ring was shown: " << text;
  ASSERT_TRUE(ended) << "the program ran on without its display";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << text;
  EXPECT_NE(WEXITSTATUS(status), 0);
  // Qt or our own connection notices first; either says that the X server is gone.
  EXPECT_TRUE(text.find("X11") != std::string::npos || text.find("X display") != std::string::npos)
      << text;
  // The values were in memory: they are stored on the way out.
  EXPECT_EQ(stored, "[Settings]\r\nSize=300\r\nWidth=10\r\nColour=255\r\nShape=0\r\n") << text;
}

// A live server named with a screen it does not have: said plainly, as for a dead display.
// A Wayland desktop that tells no one where the pointer is (sway, for one; here a session bus
// with neither GNOME Shell nor KWin on it): the program says so and ends, where it would
// otherwise run a ring that cannot follow.
TEST(LinuxWaylandTest, ADesktopThatCannotTellWhereThePointerIsIsNamedAndTheProgramEnds) {
  LinuxSession session;
  const pid_t program =
      session.StartProgram({"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-halvo-test"});
  const auto box = session.WaitMessageBox();
  ASSERT_TRUE(box) << session.StandardError();
  EXPECT_NE(
      session.StandardError().find("This Wayland desktop cannot tell Halvo 5 where the pointer is"),
      std::string::npos)
      << session.StandardError();
  EXPECT_TRUE(session.WindowsNamed("Halvo 5").size() == 1) << "a ring besides the box";
  session.Focus(*box);
  session.PressKeys({"Return"});
  EXPECT_EQ(session.WaitExit(program, 10s), 1);
}

TEST(LinuxNoDisplayTest, AScreenTheServerDoesNotHaveEndsWithAClearMessage) {
  XSession server;
  const std::string display = ":" + std::to_string(server.DisplayNumber()) + ".7";
  int errorPipe = -1;
  const pid_t program = StartWithStandardError({"DISPLAY=" + display}, errorPipe);
  const std::string text = ReadAll(errorPipe);
  int status = 0;
  waitpid(program, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << text;
  EXPECT_EQ(WEXITSTATUS(status), 1) << text;
  EXPECT_EQ(text, "halvo5: the X display " + display + " has no such screen\n");
}

TEST(LinuxNoDisplayTest, EndsWithAClearMessageAndAFailureCode) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    unsetenv("DISPLAY");
    execl(HALVO5_LINUX_EXE, HALVO5_LINUX_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(text.find("X11"), std::string::npos) << text;
}

}  // namespace
}  // namespace halvo::e2e

// The Windows release zips as a user meets them: unpacked into a folder whose path has spaces,
// the program runs from there under Wine, shows its ring and opens the help file beside it,
// and carries the project's version in its version resource.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "wine_session.h"
#include "wine_tray.h"

namespace halvo::e2e {
namespace {

namespace fs = std::filesystem;

struct WindowsZipTest : testing::TestWithParam<const char*> {
  std::string Zip() const {
    return std::string(HALVO5_PACKAGES_DIR) + "/halvo5-" + HALVO5_VERSION + "-windows-" +
           GetParam() + ".zip";
  }
  // Unpacks the zip as a user does, into `folder`; unzip's exit code.
  static int Unpack(const std::string& zip, const std::string& folder) {
    const pid_t pid = fork();
    if (pid == 0) {
      execlp("unzip", "unzip", "-q", zip.c_str(), "-d", folder.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  WineSession session;
};

TEST_P(WindowsZipTest, UnpackedIntoAFolderWithSpacesItRunsShowsItsRingAndOpensItsHelp) {
  const std::string inPrefix = "Program Files/Halvo 5 (test)";
  const std::string folder = session.Prefix() + "/drive_c/" + inPrefix;
  ASSERT_EQ(Unpack(Zip(), folder), 0) << Zip();
  const fs::path unpacked =
      fs::path(folder) / (std::string("halvo5-") + HALVO5_VERSION + "-windows-" + GetParam());
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(unpacked)) {
    files.insert(entry.path().filename().string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"halvo5.exe", "Halvo5.chm", "README.txt", "LICENSE"}));

  // The program as Windows names it: C:\Program Files\Halvo 5 (test)\...\halvo5.exe.
  std::string exe = "C:/" + inPrefix + "/" + unpacked.filename().string() + "/halvo5.exe";
  std::ranges::replace(exe, '/', '\\');
  const ToolResult version = session.Tool({"version", exe});
  // The fixed version, then FileVersion and ProductVersion.
  EXPECT_EQ(version.output,
            std::string(HALVO5_VERSION) + ".0\n" + HALVO5_VERSION + "\n" + HALVO5_VERSION);

  pid_t program = -1;
  ASSERT_TRUE(session.StartProgramAndFindRing(program, exe)) << "no ring from " << exe;
  WineTray tray;
  ASSERT_TRUE(tray.Find(session)) << "no notification area";
  ASSERT_TRUE(tray.OpenMenu(session));
  session.PressKeys({"e"});
  EXPECT_TRUE(WineTray::WaitHelpWindow(session)) << "no help window from the Halvo5.chm beside it";
  EXPECT_TRUE(session.Running(program));
}

INSTANTIATE_TEST_SUITE_P(Targets, WindowsZipTest, testing::Values("x64", "x86"));

}  // namespace
}  // namespace halvo::e2e

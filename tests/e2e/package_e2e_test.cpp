// The Windows release zips as a user meets them: unpacked into a folder whose path has spaces,
// the program runs from there under Wine, shows its ring and opens the help file beside it,
// and carries the project's version in its version resource.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>

#include "wine_session.h"
#include "wine_tray.h"

namespace halvo::e2e {
namespace {

namespace fs = std::filesystem;

// Whether this machine's kernel executes 32-bit programs (some hosts turn that off): asked
// once, of Wine's own 32-bit loader.
bool Runs32BitPrograms() {
  static const bool runs = [] {
    const pid_t pid = fork();
    if (pid == 0) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execl("/usr/lib/wine/wine", "wine", "--version", nullptr);
      _exit(126);  // not executable here
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return runs;
}

// The machine a Windows executable is built for, from its PE header.
std::uint16_t MachineType(const fs::path& exe) {
  const std::string bytes = ReadWholeFile(exe.string()).value_or("");
  const auto number = [&](std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
      value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
  };
  if (bytes.size() < 0x40) return 0;
  const std::uint32_t header = number(0x3C, 4);
  if (bytes.size() < header + 6 || bytes.compare(header, 4, std::string("PE\0\0", 4)) != 0) {
    return 0;
  }
  return static_cast<std::uint16_t>(number(header + 4, 2));
}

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
  const bool x86 = std::string(GetParam()) == "x86";
  EXPECT_EQ(MachineType(unpacked / "halvo5.exe"), x86 ? 0x014C : 0x8664);  // i386, AMD64

  if (x86 && !Runs32BitPrograms()) {
    GTEST_SKIP() << "the 32-bit halvo5.exe was built and checked (the zip's contents, its PE "
                    "machine type, its version resource) but not run: this machine's kernel "
                    "cannot execute 32-bit programs";
  }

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

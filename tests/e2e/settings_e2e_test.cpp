// The settings file on the real program: created on the first run, read at start, written at
// Exit, kept beside the executable on a removable drive, and its failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "ring_probe.h"
#include "settings_cases.h"
#include "wine_session.h"

namespace halvo::e2e {
namespace {

// Runs the program under Wine against a prepared settings file and compares what it leaves on
// disk, byte for byte, key order and line ends included. The file has to be in place before Start,
// because the program reads it at start. Start fills in `program` and `ring`, which the later
// checks and Exit rely on. From there a test ends the program through Exit, or through FailingExit
// where the file cannot be written and an error box is expected.
struct SettingsE2ETest : testing::Test {
  explicit SettingsE2ETest(const std::string& user = "") : session(user) {}
  // Starts the program and waits for its ring; the ring's size.
  int Start(const std::string& exe = HALVO5_EXE) {
    const auto found = session.StartProgramAndFindRing(program, exe);
    // No ring gives 0, which no test accepts as a size, so the caller's ASSERT stops the test.
    if (!found) return 0;
    ring = *found;
    SleepFor(300ms);
    return session.GeometryOf(ring).width;
  }
  // Sends the close request (as Exit does) and waits for the end.
  std::optional<int> Exit() {
    session.Tool({"close", "TForm1"});
    // If the wait yields no exit code, the empty optional compares unequal to 0 and fails the
    // caller's check.
    return session.WaitExit(program, 20s);
  }
  // Sends the close request that cannot store the settings: the error box's text, once the
  // box has been dismissed.
  std::optional<std::string> FailingExit() {
    session.Tool({"close", "TForm1"});
    const auto text = session.WaitMessageBox("Halvo 5");
    // The end of the program is not awaited here: after a first failure it keeps running, after a
    // second it exits, and the caller checks which.
    if (text) session.Tool({"dismiss", "Halvo 5"});
    return text;
  }
  // The settings file's Windows path, C:\users\<user>\AppData\Local\Halvo5\halvo5.ini.
  std::string WindowsSettingsPath() const {
    std::filesystem::path user = session.LocalSettingsPath();
    // Four steps up from halvo5.ini pass Halvo5, Local and AppData and end at the user's folder,
    // whose name goes into the path.
    for (int up = 0; up < 4; ++up) user = user.parent_path();
    return "C:\\users\\" + user.filename().string() + "\\AppData\\Local\\Halvo5\\halvo5.ini";
  }

  WineSession session;
  pid_t program = -1;
  Window ring = 0;
};

TEST_F(SettingsE2ETest, FirstRunCreatesTheDefaultFileAndTheFirstExitStoresTheDesignSize) {
  const std::string path = session.LocalSettingsPath();
  const int size = Start();
  ASSERT_GT(size, 0);
  EXPECT_EQ(ReadWholeFile(path), "[Settings]\r\nSize=140\r\nWidth=10\r\nShape=0\r\nColour=255\r\n");
  EXPECT_TRUE(size == 142 || size == 131) << "the design size, not the file's 140: " << size;
  ASSERT_EQ(Exit(), 0);
  // Only the Size value changes: the keys stay in the order of the created file, Shape before
  // Colour, whereas keys missing from an existing file are added with Colour first.
  EXPECT_EQ(ReadWholeFile(path), "[Settings]\r\nSize=" + std::to_string(size) +
                                     "\r\nWidth=10\r\nShape=0\r\nColour=255\r\n");
}

// The parameter comes from WithParamInterface because SettingsE2ETest already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class SettingsFileCaseTest : public SettingsE2ETest,
                             public testing::WithParamInterface<FileCase> {};

TEST_P(SettingsFileCaseTest, StartsWithTheFilesValuesAndStoresThemAtExit) {
  const FileCase& c = GetParam();
  WriteWholeFile(session.LocalSettingsPath(), c.file);
  ASSERT_EQ(Start(), c.size);
  ExpectCaseOnScreen(session, ring, c);
  ASSERT_EQ(Exit(), 0);
  EXPECT_EQ(ReadWholeFile(session.LocalSettingsPath()), c.saved);
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFileCaseTest, kSettingsFileCases, SettingsCaseName);

TEST_F(SettingsE2ETest, AnOutOfRangeColourSurvivesUnchanged) {
  // As 32 bits, -16777201 is 0xFF00000F: the top byte lies outside the 24 bits of an RGB colour,
  // yet the number must come back as written.
  WriteWholeFile(session.LocalSettingsPath(), "[Settings]\r\nColour=-16777201\r\n");
  ASSERT_EQ(Start(), 140);
  ASSERT_EQ(Exit(), 0);
  EXPECT_EQ(ReadWholeFile(session.LocalSettingsPath()),
            "[Settings]\r\nColour=-16777201\r\nSize=140\r\nWidth=10\r\nShape=0\r\n");
}

TEST_F(SettingsE2ETest, OnARemovableDriveTheFileLivesBesideTheExecutable) {
  const std::filesystem::path usb = std::filesystem::path(session.Prefix()).parent_path() / "usb";
  std::filesystem::create_directories(usb);
  std::filesystem::copy_file(HALVO5_EXE, usb / "halvo5.exe");
  // The link makes the folder drive E:, and the registry value below declares that drive a floppy,
  // hence removable.
  std::filesystem::create_directory_symlink(usb, session.Prefix() + "/dosdevices/e:");
  ASSERT_EQ(session.Wine(
                {"reg", "add", "HKLM\\Software\\Wine\\Drives", "/v", "e:", "/d", "floppy", "/f"}),
            0);
  session.KillWineServer();  // the mount manager reads drive types at start

  const int size = Start("E:\\halvo5.exe");
  ASSERT_GT(size, 0);
  // Checked while the program still runs, so the choice of place is tested at start and not just
  // at Exit.
  EXPECT_TRUE(std::filesystem::exists(usb / "halvo5.ini"));
  EXPECT_FALSE(std::filesystem::exists(session.LocalSettingsPath()));
  ASSERT_EQ(Exit(), 0);
  EXPECT_EQ(
      ReadWholeFile((usb / "halvo5.ini").string()),
      "[Settings]\r\nSize=" + std::to_string(size) + "\r\nWidth=10\r\nShape=0\r\nColour=255\r\n");
}

TEST_F(SettingsE2ETest, AReadOnlyFileLoadsButExitShowsTheErrorAndTheRingStaysWithItsHotKeys) {
  const std::string path = session.LocalSettingsPath();
  WriteWholeFile(path, "[Settings]\r\nSize=200\r\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  ASSERT_EQ(Start(), 200);
  session.Tool({"close", "TForm1"});
  const auto text = session.WaitMessageBox("Halvo 5");
  ASSERT_TRUE(text) << "no error box";
  EXPECT_EQ(*text, "Unable to write to " + WindowsSettingsPath() + ".");
  session.Tool({"dismiss", "Halvo 5"});
  // Gives a program that wrongly ends after the box time to do so before the check.
  SleepFor(500ms);
  EXPECT_TRUE(session.Running(program));
  // The ring is looked up afresh instead of trusting the window found at start.
  const auto shown = session.FindRing(2s);
  ASSERT_TRUE(shown);
  EXPECT_EQ(ReadWholeFile(path), "[Settings]\r\nSize=200\r\n");

  // The abandoned close gave the hot keys back: Ctrl+Alt+S still hides the ring.
  session.Focus(*shown);
  session.PressKeys({"Control_L", "Alt_L", "s"});
  bool hidden = false;
  // Polls up to 100 times, 50 ms apart, so about five seconds; a search that finds no ring counts
  // as hidden.
  for (int i = 0; i < 100 && !hidden; ++i, SleepFor(50ms)) hidden = !session.FindRing(0ms);
  EXPECT_TRUE(hidden) << "the hot keys stayed unregistered after the failed Exit";
}

TEST_F(SettingsE2ETest, ASecondFailedExitShowsTheErrorAgainAndEndsTheProgram) {
  const std::string path = session.LocalSettingsPath();
  WriteWholeFile(path, "[Settings]\r\nSize=200\r\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  ASSERT_EQ(Start(), 200);
  const std::string box = "Unable to write to " + WindowsSettingsPath() + ".";
  EXPECT_EQ(FailingExit(), box);
  SleepFor(500ms);
  ASSERT_TRUE(session.Running(program)) << "the first failed Exit ended the program";
  EXPECT_EQ(FailingExit(), box);
  // The exit code is 0 although the settings were never stored.
  EXPECT_EQ(session.WaitExit(program, 20s), 0);
  EXPECT_EQ(ReadWholeFile(path), "[Settings]\r\nSize=200\r\n");
}

// A file saved as "Unicode" by Notepad, with another section that holds characters outside
// ASCII (the unit tests' fixture).
std::string Utf16Le(std::string_view ascii) {
  std::string bytes;
  // The list form keeps the zero byte: "Si" becomes S, 0, i, 0. This holds for ASCII only, and no
  // byte order mark is added, so the result can be searched for in the middle of a file.
  for (char c : ascii) bytes.append({c, '\0'});
  return bytes;
}

TEST_F(SettingsE2ETest, AUtf16FileIsReadAndSurvivesExitIntact) {
  const std::string original = *ReadWholeFile(HALVO5_FIXTURES "/utf16le.ini");
  WriteWholeFile(session.LocalSettingsPath(), original);
  ASSERT_EQ(Start(), 200);
  ASSERT_EQ(Exit(), 0);
  std::string expected = original;
  const std::string colour = Utf16Le("Colour=255\r\n");
  // The expected file is the original with two lines inserted after Colour; all other bytes must
  // match. If the fixture lacked that Colour line, find would give npos and replace would throw.
  expected.replace(expected.find(colour), colour.size(),
                   Utf16Le("Colour=255\r\nWidth=10\r\nShape=0\r\n"));
  EXPECT_EQ(ReadWholeFile(session.LocalSettingsPath()), expected);
}

// Run as an unprivileged user: a settings file that belongs to another user (root here), in
// a folder this user may write.
struct ForeignFileE2ETest : SettingsE2ETest {
  ForeignFileE2ETest() : SettingsE2ETest("nobody") {}
};

TEST_F(ForeignFileE2ETest, IsReportedAndLeftAlone) {
  const std::string path = session.LocalSettingsPath();
  WriteWholeFile(path, "[Settings]\r\nSize=200\r\n");  // root's, readable by everyone
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // Climbs from the file's folder and stops below drive_c, handing over each folder but not the
  // file itself. The program's user can then create and rename files there while the settings file
  // stays root's.
  for (auto f = folder; f != std::filesystem::path(session.Prefix()); f = f.parent_path()) {
    if (f.filename() == "drive_c") break;
    session.GiveToUser(f.string());
  }
  ASSERT_EQ(Start(), 200);
  EXPECT_EQ(FailingExit(), "Unable to write to " + WindowsSettingsPath() + ".");
  SleepFor(500ms);
  EXPECT_TRUE(session.Running(program));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Write access to the folder is enough to swap the file for a new one with the same text, so
  // comparing contents alone would miss it; the owner gives it away.
  EXPECT_EQ(info.st_uid, 0u) << "the file was replaced by one of the program's user";
  EXPECT_EQ(ReadWholeFile(path), "[Settings]\r\nSize=200\r\n");
  // The default-constructed iterator is the end, so this counts the folder's entries: just the
  // settings file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1)
      << "a temporary file was left behind";
}

TEST_F(SettingsE2ETest, TheEndOfTheSessionStoresTheSettings) {
  const std::string path = session.LocalSettingsPath();
  WriteWholeFile(path, "[Settings]\r\nSize=200\r\n");
  ASSERT_EQ(Start(), 200);
  // No close request is sent here: the program has to store its settings and end by itself in
  // answer to the session's end.
  EXPECT_EQ(session.Tool({"endsession", "THalvoApplication"}).output, "1");
  EXPECT_EQ(session.WaitExit(program, 20s), 0);
  EXPECT_EQ(ReadWholeFile(path), "[Settings]\r\nSize=200\r\nWidth=10\r\nColour=255\r\nShape=0\r\n");
}

}  // namespace
}  // namespace halvo::e2e

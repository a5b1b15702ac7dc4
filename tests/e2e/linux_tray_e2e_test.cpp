// The Linux program's tray icon and menu in an XEmbed tray (trayer), on a bare X server and
// under a window manager: a left or right press opens the menu at the cursor, each letter
// chooses its item, Help starts the browser on the help page (or says why it cannot); without a
// tray, or with one that starts again, the program goes on as a user would expect.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "linux_session.h"
#include "ring_probe.h"

namespace halvo::e2e {
namespace {

std::string Desktop(const testing::TestParamInfo<bool>& param) {
  return param.param ? "UnderOpenbox" : "BareX";
}

struct LinuxTrayTest : testing::TestWithParam<bool> {
  LinuxTrayTest() : session(GetParam(), /*tray=*/true) {}

  void SetUp() override {
    program = session.StartProgram();
    const auto found = session.FindRing();
    ASSERT_TRUE(found) << "no ring; stderr: " << session.StandardError();
    ring = *found;
    const auto inTray = session.FindTrayIcon();
    ASSERT_TRUE(inTray) << "no icon in the tray; stderr: " << session.StandardError();
    icon = *inTray;
  }

  // Presses `button` on the icon's middle and, unless told otherwise, releases it; the menu
  // that opened.
  std::optional<Window> PressOnIcon(unsigned button = 1, bool release = true) {
    const Geometry g = session.GeometryOf(icon);
    pointer = {g.x + g.width / 2, g.y + g.height / 2, 0, 0};
    session.MovePointer(pointer.x, pointer.y);
    SleepFor(100ms);
    session.Button(button, true);
    const auto menu = session.FindMenu();
    if (release) session.Button(button, false);
    return menu;
  }

  // Opens the menu and presses a letter in it; false when the menu did not open or close.
  bool Choose(const char* letter) {
    // NOTE: a second press soon after the first is a double click, which opens no menu (as on
    // Windows, where it comes as its own message).
    SleepFor(500ms);
    if (!PressOnIcon()) return false;
    SleepFor(100ms);
    session.PressKeys({letter});
    return WaitMenuClosed();
  }
  bool WaitMenuClosed() {
    for (int i = 0; i < 50; ++i, SleepFor(20ms)) {
      if (!session.FindMenu(0ms)) return true;
    }
    return false;
  }
  bool WaitRingShown(bool shown) { return session.WaitViewable(ring, shown); }

  LinuxSession session;
  pid_t program = -1;
  Window ring = 0;
  Window icon = 0;
  Geometry pointer;
};

TEST_P(LinuxTrayTest, ALeftOrRightPressOpensTheMenuAtTheCursorStillOpenAfterTheRelease) {
  for (unsigned button : {1u, 3u}) {
    const auto menu = PressOnIcon(button, /*release=*/false);
    ASSERT_TRUE(menu) << "button " << button << " opened no menu";
    const Geometry g = session.GeometryOf(*menu);
    EXPECT_EQ(g.x, pointer.x) << "button " << button;
    EXPECT_EQ(g.y, pointer.y) << "button " << button;
    session.Button(button, false);
    SleepFor(300ms);
    EXPECT_TRUE(session.FindMenu(0ms)) << "button " << button << ": closed by the release";
    if (button == 1) {
      session.Screenshot(0, 0, 400, 200,
                         std::string(HALVO5_EVIDENCE_DIR) + "/linux-tray-menu" +
                             (GetParam() ? "-openbox" : "") + ".png");
    }
    session.PressKeys({"Escape"});
    EXPECT_TRUE(WaitMenuClosed()) << "Escape left the menu open";
  }
}

// A press that comes right after a program warped the pointer onto the icon (xdotool, a
// remote desktop) opens the menu where the press was, not where the pointer rested before.
TEST_P(LinuxTrayTest, APressRightAfterAWarpOntoTheIconOpensTheMenuAtThePress) {
  const Geometry g = session.GeometryOf(icon);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("warp " + std::to_string(i));
    session.MovePointer(600, 500);
    SleepFor(500ms);  // at rest, and no double click
    session.WarpPointer(g.x + g.width / 2, g.y + g.height / 2);
    session.Button(1, true);
    const auto menu = session.FindMenu();
    session.Button(1, false);
    ASSERT_TRUE(menu) << "no menu";
    const Geometry m = session.GeometryOf(*menu);
    EXPECT_EQ(m.x, g.x + g.width / 2);
    EXPECT_EQ(m.y, g.y + g.height / 2);
    session.PressKeys({"Escape"});
    ASSERT_TRUE(WaitMenuClosed());
  }
}

TEST_P(LinuxTrayTest, EachLetterChoosesItsItemAfterTheMenuHasClosed) {
  ASSERT_TRUE(Choose("h"));
  EXPECT_TRUE(WaitRingShown(false)) << "H did not hide the ring";
  ASSERT_TRUE(Choose("h"));
  EXPECT_TRUE(WaitRingShown(true)) << "H did not show the ring";

  ASSERT_TRUE(Choose("s"));
  EXPECT_TRUE(session.WaitNamed("Halvo 5 Settings")) << "S opened no settings";

  ASSERT_TRUE(Choose("e"));
  const std::string page =
      "file://" + std::filesystem::path(HALVO5_LINUX_EXE).parent_path().string() + "/Halvo5.htm";
  for (int i = 0; i < 50 && session.BrowserCalls().empty(); ++i) SleepFor(50ms);
  EXPECT_EQ(session.BrowserCalls(), page + "\n");

  ASSERT_TRUE(Choose("x"));
  EXPECT_EQ(session.WaitExit(program, 10s), 0);
  EXPECT_EQ(ReadWholeFile(session.SettingsPath()),
            "[Settings]\r\nSize=142\r\nWidth=10\r\nShape=0\r\nColour=255\r\n");
}

TEST_P(LinuxTrayTest, ATrayThatStartsAgainGetsTheIconBack) {
  ASSERT_TRUE(session.StopTray());
  ASSERT_FALSE(session.FindTrayIcon(300ms));
  session.StartTray();
  const auto again = session.FindTrayIcon();
  ASSERT_TRUE(again) << "the icon did not come back";
  icon = *again;
  EXPECT_TRUE(PressOnIcon()) << "the icon that came back opens no menu";
  EXPECT_TRUE(session.Running(program));
}

INSTANTIATE_TEST_SUITE_P(Desktops, LinuxTrayTest, testing::Values(false, true), Desktop);

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t times = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++times;
  return times;
}

// Without a tray the user is told once, where they look, how to do without it: by a desktop
// notification where a server runs, else in a box; the hot keys do the rest.
TEST(LinuxNoTrayTest, TheUserIsToldOnceOnScreenHowToReachTheSettingsAndEndTheProgram) {
  const std::string notice = "No system tray was found";
  const struct {
    const char* name;
    bool server;  // a notification server on the session bus
    bool bus;     // a session bus at all
  } cases[] = {
      {"a notification server", true, true},
      {"a bus without a notification server", false, true},
      {"no session bus", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxSession session;
    if (!c.server) {
      ASSERT_TRUE(session.StopNotifications());
    }
    const pid_t program = session.StartProgram(
        c.bus ? std::vector<std::string>{} : std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS"});
    const auto ring = session.FindRing();
    ASSERT_TRUE(ring) << session.StandardError();
    for (int i = 0; i < 150 && session.StandardError().find(notice) == std::string::npos; ++i) {
      SleepFor(50ms);
    }
    const auto box = session.WaitMessageBox(c.server ? 1s : 5s);
    const std::string said = session.StandardError();
    EXPECT_EQ(Count(said, notice), 1u) << said;
    EXPECT_NE(said.find("Ctrl+Alt+A opens its settings"), std::string::npos) << said;
    EXPECT_NE(said.find("halvo5 --quit ends it"), std::string::npos) << said;
    if (c.server) {
      EXPECT_FALSE(box) << "a box besides the notification";
      EXPECT_EQ(Count(session.Notifications(), notice), 1u) << session.Notifications();
      EXPECT_EQ(session.Notifications().find("Halvo 5\tHalvo 5\t"), 0u) << session.Notifications();
    } else {
      ASSERT_TRUE(box) << "no box";
      session.Screenshot(0, 0, 1280, 1024, HALVO5_EVIDENCE_DIR "/linux-no-tray-box.png");
      session.Focus(*box);
      session.PressKeys({"Return"});
      EXPECT_TRUE(session.WaitViewable(*box, false)) << "Enter did not close the box";
    }
    session.PressKeys({"Control_L", "Alt_L", "a"});
    EXPECT_TRUE(session.WaitNamed("Halvo 5 Settings")) << "Ctrl+Alt+A opened no settings";
    EXPECT_TRUE(session.Running(program));
  }
}

// A panel started with the session may come after the program: then nothing is said.
TEST(LinuxNoTrayTest, ATrayThatComesSoonAfterTheStartIsNoCauseForANotice) {
  LinuxSession session;
  session.StartProgram();
  const auto ring = session.FindRing();
  ASSERT_TRUE(ring) << session.StandardError();
  SleepFor(1s);
  session.StartTray();
  ASSERT_TRUE(session.FindTrayIcon()) << "the icon did not go to the tray that came";
  SleepFor(4s);
  EXPECT_EQ(session.StandardError().find("tray"), std::string::npos) << session.StandardError();
  EXPECT_EQ(session.Notifications(), "");
  EXPECT_FALSE(session.WaitMessageBox(0ms));
}

// Help through the tray menu: the page beside the program in the browser; when it cannot be
// shown there, a box says so and names the page; when the page is missing, as on Windows,
// nothing but a word on standard error.
struct LinuxHelpTest : testing::Test {
  LinuxHelpTest() : session(false, /*tray=*/true) {}

  // Starts the program (`exe`, with `env`) and chooses Help in its menu.
  void StartAndChooseHelp(const std::vector<std::string>& env = {},
                          const std::string& exe = HALVO5_LINUX_EXE) {
    program = session.StartProgram(env, exe);
    const auto found = session.FindRing();
    ASSERT_TRUE(found) << session.StandardError();
    ring = *found;
    const auto icon = session.FindTrayIcon();
    ASSERT_TRUE(icon);
    const Geometry g = session.GeometryOf(*icon);
    session.Click(g.x + g.width / 2, g.y + g.height / 2);
    ASSERT_TRUE(session.FindMenu());
    session.PressKeys({"e"});
  }

  LinuxSession session;
  pid_t program = -1;
  Window ring = 0;
};

TEST_F(LinuxHelpTest, WhenTheBrowserCannotShowThePageABoxNamesIt) {
  const std::string page =
      std::filesystem::path(HALVO5_LINUX_EXE).parent_path().string() + "/Halvo5.htm";
  const std::string browser = session.Folder() + "/bin/xdg-open";
  const struct {
    const char* name;
    const char* browser;  // the desktop's xdg-open, or none
    const char* why;
  } cases[] = {
      {"no browser for the page", "#!/bin/sh\nexit 3\n", "xdg-open ended with status 3"},
      {"xdg-open missing", nullptr, "xdg-open is not installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.browser != nullptr) {
      WriteWholeFile(browser, c.browser);
    } else {
      std::filesystem::remove(browser);
    }
    // Only the session's own folder of programs, so that the system's xdg-open is not found.
    StartAndChooseHelp({"PATH=" + session.Folder() + "/bin"});
    const auto box = session.WaitMessageBox(5s);
    ASSERT_TRUE(box) << "no box: " << session.StandardError();
    const std::string said = session.StandardError();
    EXPECT_NE(said.find("The help page could not be opened: " + std::string(c.why) + "."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("It is " + page + ";"), std::string::npos) << said;
    session.Screenshot(0, 0, 1280, 1024, HALVO5_EVIDENCE_DIR "/linux-help-box.png");
    session.Focus(*box);
    session.PressKeys({"Return"});
    EXPECT_TRUE(session.WaitViewable(*box, false)) << "Enter did not close the box";
    EXPECT_TRUE(session.Running(program));
    kill(program, SIGTERM);
    EXPECT_EQ(session.WaitExit(program, 10s), 0);
  }
}

TEST_F(LinuxHelpTest, WithoutItsPageBesideTheProgramHelpOpensNothing) {
  const std::string copy = session.Folder() + "/elsewhere/halvo5";
  std::filesystem::create_directories(session.Folder() + "/elsewhere");
  std::filesystem::copy_file(HALVO5_LINUX_EXE, copy);
  StartAndChooseHelp({}, copy);
  SleepFor(500ms);
  EXPECT_EQ(session.BrowserCalls(), "");
  EXPECT_FALSE(session.WaitMessageBox(0ms));
  EXPECT_TRUE(session.Running(program));
  EXPECT_NE(session.StandardError().find("Halvo5.htm"), std::string::npos)
      << session.StandardError();
}

// A StatusNotifierItem host (xfce4-panel's status tray) shows the icon's menu itself on a right
// press, from what the program publishes over D-Bus: the same items with their letters, each
// doing what it does in the program's own menu, which a left press still opens.
TEST(LinuxStatusNotifierTest, BothPressesOpenTheMenuWithItsLettersOnTheHost) {
  LinuxSession session;
  session.StartStatusNotifierPanel();
  const pid_t program = session.StartProgram();
  const auto ring = session.FindRing();
  ASSERT_TRUE(ring) << session.StandardError();
  for (int i = 0;
       i < 100 && session.StatusNotifierItems().find("StatusNotifierItem") == std::string::npos;
       ++i) {
    SleepFor(50ms);
  }
  ASSERT_NE(session.StatusNotifierItems().find("StatusNotifierItem"), std::string::npos)
      << "the icon did not register with the host: " << session.StandardError();
  SleepFor(500ms);  // the panel lays the new icon out
  // The status tray is the panel's only item: the icon is its first square, at the top left.
  const auto panel = session.FindNamed("xfce4-panel");
  ASSERT_TRUE(panel);
  const Geometry bar = session.GeometryOf(*panel);
  const int x = bar.x + bar.height / 3;
  const int y = bar.y + bar.height / 2;

  // Right: the host's rendering of our menu; S opens the settings.
  session.Click(x, y, 3);
  SleepFor(700ms);
  EXPECT_FALSE(session.FindMenu(0ms)) << "the program opened its own menu on a right press";
  session.PressKeys({"s"});
  const auto dialog = session.WaitNamed("Halvo 5 Settings");
  ASSERT_TRUE(dialog) << "S in the host's menu opened no settings";
  session.Screenshot(0, 0, 400, 200, HALVO5_EVIDENCE_DIR "/linux-sni-menu-chosen.png");
  session.Focus(*dialog);
  session.PressKeys({"Return"});  // OK hides it
  EXPECT_FALSE(session.WaitNamed("Halvo 5 Settings", false)) << "OK did not hide the settings";

  // Left: the program's own menu, as on every tray.
  SleepFor(500ms);
  session.Click(x, y, 1);
  ASSERT_TRUE(session.FindMenu()) << "a left press opened no menu";
  session.PressKeys({"Escape"});
  SleepFor(500ms);

  // Right again: X is Exit, which stores the settings and ends the program.
  session.Click(x, y, 3);
  SleepFor(700ms);
  session.Screenshot(0, 0, 400, 200, HALVO5_EVIDENCE_DIR "/linux-sni-menu.png");
  session.PressKeys({"x"});
  EXPECT_EQ(session.WaitExit(program, 10s), 0) << "X in the host's menu did not end the program";
  EXPECT_EQ(ReadWholeFile(session.SettingsPath()).value_or("").find("[Settings]"), 0u);
}

}  // namespace
}  // namespace halvo::e2e

// The commands on the real program: the global hot keys, the tray icon and its menu, Help,
// Exit, and the icon and help file that ship with the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "res/program_icon.h"
#include "ring_probe.h"
#include "wine_program.h"
#include "wine_session.h"
#include "wine_tray.h"

namespace halvo::e2e {
namespace {

struct CommandsE2ETest : ProgramTest {
  void SetUp() override {
    ProgramTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tray.Find(session)) << "no notification area";
    iconX = tray.iconX;
    iconY = tray.iconY;
  }

  bool RingShown() { return session.FindRing(0ms).has_value(); }
  bool WaitRingShown(bool shown) {
    for (int i = 0; i < 100; ++i) {
      if (RingShown() == shown) return true;
      SleepFor(50ms);
    }
    return false;
  }

  std::optional<Window> OpenMenu(unsigned button = 3) { return tray.OpenMenu(session, button); }
  bool MenuOpen() { return tray.MenuOpen(session); }

  void CtrlAlt(const char* key) { session.PressKeys({"Control_L", "Alt_L", key}); }

  WineTray tray;
  int iconX = 0;
  int iconY = 0;
};

TEST_F(CommandsE2ETest, CtrlAltSHidesTheRingAndShowsItAgainAroundTheNewPointerPosition) {
  CentreRingAt(session, ring, size, 400, 300);
  session.Focus(ring);  // Wine passes hot keys on while one of its windows has the focus
  CtrlAlt("s");
  ASSERT_TRUE(WaitRingShown(false)) << "Ctrl+Alt+S did not hide the ring";

  session.MovePointer(900, 700);
  SleepFor(200ms);  // the hidden ring keeps following
  session.Focus(session.WindowsNamed("Wine System Tray").front());
  CtrlAlt("s");
  ASSERT_TRUE(WaitRingShown(true)) << "Ctrl+Alt+S did not show the ring again";
  const Geometry g = session.GeometryOf(*session.FindRing());
  EXPECT_EQ(g.x, 900 - size / 2);
  EXPECT_EQ(g.y, 700 - size / 2);
}

TEST_F(CommandsE2ETest, CtrlAltAOpensTheSettingsWindow) {
  session.Focus(ring);
  CtrlAlt("a");
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i, SleepFor(50ms)) {
    shown = !session.WindowsNamed("Halvo 5 Settings").empty();
  }
  EXPECT_TRUE(shown);
  EXPECT_TRUE(RingShown());
}

TEST_F(CommandsE2ETest, ALeftOrRightPressOpensTheMenuAtTheCursorWithItsShortcutColumn) {
  for (unsigned button : {1u, 3u}) {
    const auto menu = OpenMenu(button);
    ASSERT_TRUE(menu) << "button " << button << " opened no menu at the cursor";
    SleepFor(300ms);
    EXPECT_TRUE(MenuOpen()) << "releasing the button closed the menu";
    const Geometry g = session.GeometryOf(*menu);
    // Six items: four rows of text and two separators, taller than a third of the width.
    EXPECT_GT(g.height * 3, g.width);
    // Dark text in the right half of the top quarter (the two shortcuts) and none there in the
    // bottom quarter (Exit has no shortcut).
    auto darkInRightHalf = [&](int top, int bottom) {
      int dark = 0;
      for (int y = g.y + top; y < g.y + bottom; ++y) {
        for (int x = g.x + g.width / 2; x < g.x + g.width - 4; ++x) {
          const Rgb c = session.Pixel(x, y);
          dark += c.r < 80 && c.g < 80 && c.b < 80;
        }
      }
      return dark;
    };
    EXPECT_GT(darkInRightHalf(2, g.height / 4), 20);
    EXPECT_EQ(darkInRightHalf(g.height * 3 / 4, g.height - 3), 0);
    session.PressKeys({"Escape"});
    for (int i = 0; i < 40 && MenuOpen(); ++i) SleepFor(50ms);
    EXPECT_FALSE(MenuOpen());
  }
  const std::string shot = std::string(HALVO5_EVIDENCE_DIR) + "/tray-menu.png";
  OpenMenu();
  SleepFor(300ms);
  session.Screenshot(iconX - 80, iconY - 80, 320, 220, shot);
  session.PressKeys({"Escape"});
}

TEST_F(CommandsE2ETest, ShowHideFromTheMenuByItsLetterAndByMouse) {
  ASSERT_TRUE(OpenMenu());
  session.PressKeys({"h"});
  ASSERT_TRUE(WaitRingShown(false)) << "H did not choose Show/Hide";

  const auto menu = OpenMenu();
  ASSERT_TRUE(menu);
  // Show/Hide is the second row; the first row is as tall as the second.
  const Geometry g = session.GeometryOf(*menu);
  session.MovePointer(g.x + g.width / 2, g.y + 27);
  SleepFor(300ms);
  session.Button(1, true);
  session.Button(1, false);
  ASSERT_TRUE(WaitRingShown(true)) << "clicking Show/Hide did not show the ring";
}

TEST_F(CommandsE2ETest, SOpensTheSettingsAndEOpensTheHelpFileBesideTheExecutable) {
  ASSERT_TRUE(OpenMenu());
  session.PressKeys({"s"});
  bool settings = false;
  for (int i = 0; i < 100 && !settings; ++i, SleepFor(50ms)) {
    settings = !session.WindowsNamed("Halvo 5 Settings").empty();
  }
  EXPECT_TRUE(settings);

  ASSERT_TRUE(OpenMenu());
  session.PressKeys({"e"});
  EXPECT_TRUE(WineTray::WaitHelpWindow(session)) << "no help window from Halvo5.chm";
  EXPECT_TRUE(session.Running(program));
}

TEST_F(CommandsE2ETest, XChoosesExitWhichStoresTheSettingsAndEndsWithExitCodeZero) {
  ASSERT_TRUE(OpenMenu());
  session.PressKeys({"x"});
  EXPECT_EQ(session.WaitExit(program, 20s), 0);
  EXPECT_EQ(
      ReadWholeFile(session.LocalSettingsPath()),
      "[Settings]\r\nSize=" + std::to_string(size) + "\r\nWidth=10\r\nShape=0\r\nColour=255\r\n");
}

TEST(ShippedFilesTest, TheExecutablesIconIsThreeBlueCirclesOnATransparentGround) {
  WineSession session;
  const ToolResult icon = session.Tool({"icon", HALVO5_EXE});
  ASSERT_EQ(icon.exitCode, 0);
  std::ostringstream expected;
  const auto mask = res::ProgramIconMask();
  for (const auto& row : mask) {
    for (bool on : row) expected << (on ? 'B' : '.');
    expected << '\n';
  }
  std::string text = expected.str();
  text.pop_back();
  EXPECT_EQ(icon.output, text);
}

TEST(ShippedFilesTest, TheHelpFileBesideTheExecutableHoldsTheTopic) {
  const auto chm = std::filesystem::path(HALVO5_EXE).parent_path() / "Halvo5.chm";
  const auto contents = ReadWholeFile(chm.string());
  ASSERT_TRUE(contents) << chm;
  EXPECT_EQ(contents->substr(0, 4), "ITSF");  // a compiled HTML Help file
  EXPECT_NE(contents->find("/Halvo5.htm"), std::string::npos);
}

}  // namespace
}  // namespace halvo::e2e

// The commands on the real program: the global hot keys, the tray icon and its menu, Help,
// Exit, and the icon and help file that ship with the executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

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

// Read from the executable as a user's desktop would, and checked against what the icon is
// meant to be, not against the code that draws it.
TEST(ShippedFilesTest, TheExecutablesIconIsThreeBlueCirclesOnATransparentGround) {
  WineSession session;
  const ToolResult icon = session.Tool({"icon", HALVO5_EXE});
  ASSERT_EQ(icon.exitCode, 0);
  std::vector<std::string> rows;
  std::istringstream lines(icon.output);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 32u) << icon.output;
  for (const std::string& row : rows) {
    ASSERT_EQ(row.size(), 32u) << icon.output;
    ASSERT_EQ(row.find_first_not_of("B."), std::string::npos) << "not pure blue on clear: " << row;
  }
  // Symmetric about both middles, with clear corners and a clear centre.
  for (std::size_t y = 0; y < 32; ++y) {
    for (std::size_t x = 0; x < 32; ++x) {
      EXPECT_EQ(rows[y][x], rows[y][31 - x]) << x << "," << y;
      EXPECT_EQ(rows[y][x], rows[31 - y][x]) << x << "," << y;
    }
  }
  EXPECT_EQ(rows[0][0], '.');
  EXPECT_EQ(rows[15][15], '.');
  // Across the middle row: three circles, each a run of blue on either side, their widths the
  // diameters 32 and 18, and 7 (6 or 7 pixels on a grid whose middle falls between pixels).
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // first and last column of each
  const std::string& middle = rows[15];
  for (std::size_t x = 0; x < 32; ++x) {
    if (middle[x] != 'B') continue;
    if (runs.empty() || runs.back().second + 1 != x) {
      runs.push_back({x, x});
    } else {
      runs.back().second = x;
    }
  }
  ASSERT_EQ(runs.size(), 6u) << middle;
  EXPECT_EQ(runs[5].second - runs[0].first + 1, 32u) << middle;
  EXPECT_EQ(runs[4].second - runs[1].first + 1, 18u) << middle;
  EXPECT_NEAR(static_cast<double>(runs[3].second - runs[2].first + 1), 6.5, 0.5) << middle;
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
